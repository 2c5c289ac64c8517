/*
 * Runs the parts of a main-loop pass around a game clock that stands still during a pause.
 * beginMainLoopPass starts the platform's pass and turns a pending signal into the quit flag. Once
 * input has been queued, finishMainLoopPass polls the joystick, runs one frame over the queue,
 * empties it and adds the pass's time to the clock if the frame ended unpaused. The frame itself
 * goes in a fixed order: timing, input, scripts, physics, sound, rendering.
 */
#include "shell/main_loop.h"

#include <csignal>
#include <cstdio>

#include "base/frame_state.h"
#include "base/services.h"
#include "platform/win/paths.h"
#include "platform/win/win.h"
#include "render/scene.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "shell/input_devices.h"
#include "sound/mixer.h"
#include "world/hex_take_in.h"
#include "world/motion.h"

namespace {

// Main-loop state.
uint32_t g_unpausedTime = 0;
int32_t g_frameRatePassCount = 0;
// Kept apart from quitFlag so that the next pass sets the quit again, even if the frame state was
// rewritten in between.
volatile std::sig_atomic_t g_signalled = 0;

void (*g_mixerUpdate)(int32_t) = mixerUpdate;

void onSignal(int) { g_signalled = 1; frameState.quitFlag = 1; }  // loops inside a frame (a movie) see it too

}  // namespace

uint32_t currentGameClock() { return winTimeMs() - frameState.lastPassTime + g_unpausedTime; }

int runGameFrame(InputEvent* events, int count, uint32_t gameClock) {
  int32_t* entry = profileEntry(frameState.frameCounter);
  int32_t t0 = msSinceFrameStart();

  // Taken as a signed difference of wrapping clocks, so a wrap between two frames still gives the
  // right step.
  int32_t raw = static_cast<int32_t>(gameClock - static_cast<uint32_t>(frameState.lastFrameClock));
  if (raw <= 0) raw = 1;
  frameState.rawFrameMs = raw;
  // A 250 ms hitch leaves rawFrameMs at 250 for the mixer but frameMs at 99, so one physics step
  // covers at most 0.099 s.
  frameState.frameMs = raw > 99 ? 99 : raw;
  if (!frameState.pauseFlag) {
    frameState.lastFrameClock = static_cast<int32_t>(gameClock);
    // Worked in double and rounded once, so that 99 ms is the float nearest 0.099 s.
    frameState.frameSeconds = static_cast<float>(frameState.frameMs * 0.001);
  }

  int32_t t = msSinceFrameStart();
  dispatchInput(events, count);
  scriptRunFrame();
  entry[kProfileScript] = msSinceFrameStart() - t;

  // Read again here, so a pause set by input or a script takes effect within the same frame.
  if (!frameState.pauseFlag) {
    t = msSinceFrameStart();
    stepPhysics(frameState.frameSeconds);
    entry[kProfilePhysics] = msSinceFrameStart() - t;
    t = msSinceFrameStart();
    postFrameMessage();
    entry[kProfileScript] += msSinceFrameStart() - t;
  }

  t = msSinceFrameStart();
  g_mixerUpdate(frameState.pauseFlag ? 100 : frameState.rawFrameMs);
  entry[kProfileSound] = msSinceFrameStart() - t;

  if (isLoadDone()) takeInHexBlock();

  t = msSinceFrameStart();
  renderFrame(sceneCameraSector());
  entry[kProfileRender] = msSinceFrameStart() - t;

  entry[kProfileTotal] = msSinceFrameStart() - t0;
  // Wraps after 2^31 frames rather than overflowing.
  frameState.frameCounter = static_cast<int32_t>(static_cast<uint32_t>(frameState.frameCounter) + 1u);
  return frameState.pauseFlag == 0 ? 1 : 0;
}

void beginMainLoopPass() {
  winBeginPass();
  if (g_signalled) frameState.quitFlag = 1;
}

void finishMainLoopPass() {
  uint32_t now = winTimeMs();
  pollJoystick();
  // The same reading of the clock serves the frame and the bookkeeping, so no milliseconds are
  // lost between them.
  if (runGameFrame(inputQueue.events, inputQueue.count, now - frameState.lastPassTime + g_unpausedTime))
    g_unpausedTime += now - frameState.lastPassTime;
  inputQueue.count = 0;
  frameState.lastPassTime = now;
  if (frameState.frameRateLogStart)
    g_frameRatePassCount = static_cast<int32_t>(static_cast<uint32_t>(g_frameRatePassCount) + 1u);
}

void writeFrameRateFile() {
  if (!frameState.frameRateLogStart) return;
  uint32_t elapsed = winTimeMs() - frameState.frameRateLogStart;
  std::string path = resolveGamePath("c:\\framrate.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  // 600 passes in 20000 ms give 30 fps; an elapsed time of 0 gives 0 instead of a division by
  // zero.
  double fps = elapsed ? static_cast<double>(g_frameRatePassCount) * 1000.0 / elapsed : 0.0;
  std::fprintf(f, "frame update = %d\telapsed time = %d ms\tfps = %f\n", g_frameRatePassCount,
               static_cast<int>(elapsed), fps);
  std::fclose(f);
}

void installQuitSignals() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
}

void setMixerUpdateForTest(void (*update)(int32_t)) { g_mixerUpdate = update ? update : mixerUpdate; }

void resetMainLoopForTest() {
  resetFrameState();
  g_unpausedTime = 0;
  g_frameRatePassCount = 0;
  g_signalled = 0;
}

int32_t rawFrameMs() { return frameState.rawFrameMs; }

void setFrameRatePassCountForTest(int32_t count) { g_frameRatePassCount = count; }
