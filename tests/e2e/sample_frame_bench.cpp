// The sample game's frame, stage by stage: the built sample folder played headless by one program (pc-rw, or
// pc-glide when built with VANTREL_BENCH_GLIDE) inside this process, through its own entry point and main loop,
// with the fixed step, for a number of frames. Then the busiest second (the 30 consecutive frames with the most
// CPU time) is printed frame by frame, with its mean: the CPU time of each stage of the frame.
//
// The stages are the steps that the frame's profile ring brackets: scripts (input dispatch, the script frame
// and the frame message), physics, sound, render, and the hex take-in beside them. The ring itself cannot give
// these figures: it holds whole wall-clock milliseconds, and under the fixed step the clock stands still within
// a pass, so every entry reads 0. So each stage is timed here, in CPU time of the main thread, around the very
// calls that the ring brackets: the linker routes the frame's calls of the stage functions through the timers
// below (see tests/CMakeLists.txt), and the mixer's update goes through the frame's own mixer hook. The ring
// has no AI figure at all: AI is the perception, steering, path, DCN and group natives, which run inside the
// scripts; their entries in the native table are wrapped with a timer of their own. Each stage's time is its
// own: time spent in a stage nested in another (an AI native inside a script, a script frame inside a level
// load) counts for the inner one only. "whole" is the whole main-loop pass, from the end of one frame's render
// to the end of the next; "other" is what of it lies outside the stages: events, the joystick, the frame's
// bookkeeping. The loader thread's reads and the audio device's thread are no part of a frame. Each timer
// reading costs a fraction of a microsecond, carried by the stage it closes.
//
// tools/bench-frame builds and runs it for both programs.
//
//   VANTREL_BENCH_FRAMES=N   frames to run (900 unless given); the program may end sooner by itself
//   VANTREL_FIXED_STEP_MS=N  the step (20 unless given)
//   VANTREL_INPUT=FILE       input to play; unless given, a recorded demo of the sample (a file demo*.input,
//                            demo*.txt or demo*.in in the built folder or in sample/) when there is one
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "characters/dcn_points.h"
#include "characters/groups.h"
#include "characters/path_network.h"
#include "characters/perception.h"
#include "characters/steering.h"
#include "script/native_table.h"
#include "shell/main_loop.h"
#include "sound/mixer.h"
#ifdef VANTREL_BENCH_GLIDE
#include "render/glide/pc_glide_main.h"
#endif

struct InputEvent;

namespace {

#ifdef VANTREL_BENCH_GLIDE
const char* const kProgramName = "pc-glide";
int runBenchProgram() { return WinMain(nullptr, nullptr, "", 1); }
#else
const char* const kProgramName = "pc-rw";
int runBenchProgram() { return runProgram(); }
#endif

enum Stage { kStageScripts, kStagePhysics, kStageAi, kStageRender, kStageSound, kStageTakeIn, kStageCount };
const char* const kStageNames[kStageCount] = {"scripts", "physics", "AI", "render", "sound", "take-in"};
constexpr int kBusiestFrames = kProfileFrames;  // one second at 30 frames a second

struct FrameCpu {
  double stage[kStageCount] = {};
  double total = 0.0;  // the whole pass, in ms
};

std::vector<FrameCpu> g_frames;  // by frame counter
int g_framesDone = 0;            // frames whose render has finished
int g_frameLimit = 0;
bool g_inGame = false;           // from the first frame on; start-up is no frame
double g_lastMark = 0.0;         // CPU ms at the last change of stage
double g_lastFrameEnd = 0.0;
int g_stack[64];
int g_depth = 0;

double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The CPU time since the last mark goes to the stage on top, in the running frame.
void chargeStage() {
  const double now = cpuMs();
  const int frame = frameState.frameCounter;
  if (g_inGame && g_depth > 0 && frame >= 0 && frame < static_cast<int>(g_frames.size()))
    g_frames[frame].stage[g_stack[std::min(g_depth, static_cast<int>(std::size(g_stack))) - 1]] += now - g_lastMark;
  g_lastMark = now;
}

void enterStage(Stage stage) {
  chargeStage();
  // Deeper than the stack (never in practice) is charged to the deepest stage kept.
  if (g_depth < static_cast<int>(std::size(g_stack))) g_stack[g_depth] = stage;
  ++g_depth;
}

void leaveStage() {
  chargeStage();
  --g_depth;
}

// AI natives: each index keeps its own entry, called through a timer.
NativeFunction g_aiNative[kNativeCount];
int g_aiNativeCount = 0;
long g_aiCalls = 0;

template <int Index>
Addr timedAiNative(Addr* slot, Addr* tempTop, Addr cursor) {
  ++g_aiCalls;
  enterStage(kStageAi);
  const Addr next = g_aiNative[Index](slot, tempTop, cursor);
  leaveStage();
  return next;
}

template <int... Index>
constexpr std::array<NativeFunction, kNativeCount> makeTimedAiNatives(std::integer_sequence<int, Index...>) {
  return {&timedAiNative<Index>...};
}
constexpr std::array<NativeFunction, kNativeCount> kTimedAiNatives =
    makeTimedAiNatives(std::make_integer_sequence<int, kNativeCount>{});

// Fills the native table as start-up would, with the AI files' natives behind their timers. The AI indexes
// are those that the AI files' own registrations fill, found by running them alone into the empty table first.
void registerNativesWithAiTimers() {
  registerPerceptionNatives();
  registerSteeringNatives();
  registerPathNatives();
  registerDcnNatives();
  registerGroupNatives();
  std::vector<int> aiIndexes;
  for (int i = 0; i < kNativeCount; ++i)
    if (nativeTable[i]) aiIndexes.push_back(i);
  for (int i : aiIndexes) nativeTable[i] = nullptr;
  registerAllNatives();  // the program's own call at start-up then does nothing
  for (int i : aiIndexes) {
    g_aiNative[i] = nativeTable[i];
    nativeTable[i] = kTimedAiNatives[i];
  }
  g_aiNativeCount = static_cast<int>(aiIndexes.size());
}

void timedMixerUpdate(int32_t ms) {
  enterStage(kStageSound);
  mixerUpdate(ms);
  leaveStage();
}

}  // namespace

// The frame's calls of its stage functions arrive here (the linker's --wrap); each calls the real one.
void realDispatchInput(InputEvent* events, int32_t count) __asm__("__real__Z13dispatchInputP10InputEventi");
int32_t realScriptRunFrame() __asm__("__real__Z14scriptRunFramev");
void realStepPhysics(float seconds) __asm__("__real__Z11stepPhysicsf");
void realPostFrameMessage() __asm__("__real__Z16postFrameMessagev");
void realTakeInHexBlock() __asm__("__real__Z14takeInHexBlockv");
int realRenderFrame(Addr cameraSector) __asm__("__real__Z11renderFramej");

// Input dispatch opens the frame.
void timedDispatchInput(InputEvent* events, int32_t count) __asm__("__wrap__Z13dispatchInputP10InputEventi");
void timedDispatchInput(InputEvent* events, int32_t count) {
  if (!g_inGame) {
    g_inGame = true;
    g_lastFrameEnd = cpuMs();
  }
  enterStage(kStageScripts);
  realDispatchInput(events, count);
  leaveStage();
}

int32_t timedScriptRunFrame() __asm__("__wrap__Z14scriptRunFramev");
int32_t timedScriptRunFrame() {
  enterStage(kStageScripts);
  const int32_t result = realScriptRunFrame();
  leaveStage();
  return result;
}

void timedStepPhysics(float seconds) __asm__("__wrap__Z11stepPhysicsf");
void timedStepPhysics(float seconds) {
  enterStage(kStagePhysics);
  realStepPhysics(seconds);
  leaveStage();
}

void timedPostFrameMessage() __asm__("__wrap__Z16postFrameMessagev");
void timedPostFrameMessage() {
  enterStage(kStageScripts);
  realPostFrameMessage();
  leaveStage();
}

void timedTakeInHexBlock() __asm__("__wrap__Z14takeInHexBlockv");
void timedTakeInHexBlock() {
  enterStage(kStageTakeIn);
  realTakeInHexBlock();
  leaveStage();
}

// Render closes the frame: the pass's CPU time since the last frame's end is this frame's whole time.
int timedRenderFrame(Addr cameraSector) __asm__("__wrap__Z11renderFramej");
int timedRenderFrame(Addr cameraSector) {
  enterStage(kStageRender);
  const int result = realRenderFrame(cameraSector);
  leaveStage();
  const int frame = frameState.frameCounter;
  if (g_inGame && g_depth == 0 && frame >= 0 && frame < static_cast<int>(g_frames.size())) {
    const double now = cpuMs();
    g_frames[frame].total = now - g_lastFrameEnd;
    g_lastFrameEnd = now;
    g_framesDone = frame + 1;
    if (g_framesDone >= g_frameLimit) setQuitFlag(1);
  }
  return result;
}

namespace {

std::filesystem::path demoInputIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && name.rfind("demo", 0) == 0 && (ext == ".input" || ext == ".txt" || ext == ".in"))
      found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found.empty() ? std::filesystem::path() : found.front();
}

int envNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// The first of the 30 consecutive frames (fewer when fewer ran) with the most CPU time in all.
int busiestSecondStart(int frames, int length) {
  int best = 0;
  double bestSum = -1.0, sum = 0.0;
  for (int i = 0; i < frames; ++i) {
    sum += g_frames[i].total;
    if (i >= length) sum -= g_frames[i - length].total;
    if (i >= length - 1 && sum > bestSum) {
      bestSum = sum;
      best = i - length + 1;
    }
  }
  return best;
}

void printRow(const char* label, const double* stage, double total) {
  double staged = 0.0;
  std::printf("%-8s", label);
  for (int s = 0; s < kStageCount; ++s) {
    std::printf(" %8.3f", stage[s]);
    staged += stage[s];
  }
  std::printf(" %8.3f %8.3f\n", total - staged, total);
}

void BM_SampleFrameStages(benchmark::State& state) {
  // A program starts and shuts down once in a process: its tables and devices are not made for a second run.
  static bool ran = false;
  if (ran) {
    state.SkipWithError("the program runs once in a process");
    return;
  }
  ran = true;
  const std::filesystem::path built = std::filesystem::path(std::getenv("VANTREL_BUILD_DIR")) / "sample";
  if (!std::filesystem::exists(built / "startup.ksb")) {
    state.SkipWithError("the sample folder is not built");
    return;
  }
  char pattern[] = "/tmp/vantrel-frame-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path folder = made;
  std::filesystem::copy(built, folder, std::filesystem::copy_options::recursive);

  g_frameLimit = envNumber("VANTREL_BENCH_FRAMES", 900);
  g_frames.assign(static_cast<size_t>(g_frameLimit), FrameCpu{});
  setenv("VANTREL_FIXED_STEP_MS", std::to_string(envNumber("VANTREL_FIXED_STEP_MS", 20)).c_str(), 1);
  setenv("VANTREL_REGISTRY", (folder / "registry").c_str(), 1);
  std::string input = std::getenv("VANTREL_INPUT") ? std::getenv("VANTREL_INPUT") : "";
  std::string inputLabel = input;
  if (input.empty()) {
    std::filesystem::path demo = demoInputIn(folder);
    inputLabel = demo.empty() ? "" : demo.filename().string() + " of the built sample";
    if (demo.empty()) {
      demo = demoInputIn(std::filesystem::path(VANTREL_SOURCE_DIR) / "sample");
      inputLabel = demo.string();
    }
    input = demo.string();
    if (!input.empty()) setenv("VANTREL_INPUT", input.c_str(), 1);
  }

  registerNativesWithAiTimers();
  setMixerUpdateForTest(timedMixerUpdate);

  // The program's own lines go to a file, so that the table stands alone; they are shown when it fails.
  const std::filesystem::path logPath = folder / "stderr.txt";
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::fflush(stderr);
  const int savedStderr = dup(2);
  const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (logFd >= 0) dup2(logFd, 2);
  std::filesystem::current_path(folder);
  int status = -1;
  for (auto _ : state) status = runBenchProgram();
  std::filesystem::current_path(cwd);
  std::fflush(stderr);
  dup2(savedStderr, 2);
  close(savedStderr);
  if (logFd >= 0) close(logFd);

  const int frames = g_framesDone;
  if (status != 0 || frames == 0) {
    std::ifstream log(logPath);
    std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    std::filesystem::remove_all(folder);
    state.SkipWithError(status != 0 ? "the program failed" : "the program ran no frame");
    return;
  }
  std::filesystem::remove_all(folder);

  const int length = std::min(frames, kBusiestFrames);
  const int first = busiestSecondStart(frames, length);
  double mean[kStageCount] = {}, meanTotal = 0.0, runTotal = 0.0, worst = 0.0;
  for (int i = 0; i < frames; ++i) {
    runTotal += g_frames[i].total;
    worst = std::max(worst, g_frames[i].total);
  }
  std::printf("\n%s: %d frames of %s ms, input %s\n", kProgramName, frames, std::getenv("VANTREL_FIXED_STEP_MS"),
              inputLabel.empty() ? "none" : inputLabel.c_str());
  std::printf("busiest second: frames %d to %d, CPU ms of one core\n", first, first + length - 1);
  std::printf("%-8s", "frame");
  for (const char* name : kStageNames) std::printf(" %8s", name);
  std::printf(" %8s %8s\n", "other", "whole");
  for (int i = first; i < first + length; ++i) {
    printRow(std::to_string(i).c_str(), g_frames[i].stage, g_frames[i].total);
    for (int s = 0; s < kStageCount; ++s) mean[s] += g_frames[i].stage[s] / length;
    meanTotal += g_frames[i].total / length;
  }
  printRow("mean", mean, meanTotal);
  std::printf("whole run: mean frame %.3f ms, slowest %.3f ms; %ld calls of the %d AI natives\n", runTotal / frames,
              worst, g_aiCalls, g_aiNativeCount);
  int over = 0;
  for (int i = first; i < first + length; ++i) over += g_frames[i].total >= 2.0 ? 1 : 0;
  std::printf("target, the whole frame under 2 ms: the busiest second's mean %s, %d of its %d frames over\n\n",
              meanTotal < 2.0 ? "under" : "over", over, length);
  std::fflush(stdout);

  // The busiest second's means, in seconds (the counters print them with their own prefix: m, u).
  for (int s = 0; s < kStageCount; ++s) state.counters[kStageNames[s]] = mean[s] * 1e-3;
  state.counters["whole"] = meanTotal * 1e-3;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_SampleFrameStages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
