#include "shell/main_loop.h"

#include <csignal>
#include <cstdio>

#include "platform/mgl/mgl_events.h"
#include "platform/win/paths.h"
#include "platform/win/win.h"
#include "render/scene.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "shell/hex_take_in.h"
#include "shell/input_devices.h"
#include "shell/services.h"
#include "sound/mixer.h"
#include "world/motion.h"

namespace {

// Main-loop state.
int32_t g_quitFlag = 0;
uint32_t g_lastPassTime = 0;
uint32_t g_unpausedTime = 0;
uint32_t g_frameRateLogStart = 0;
int32_t g_frameRatePassCount = 0;
int g_exitStatus = 0;
volatile std::sig_atomic_t g_signalled = 0;

// Frame state.
int32_t g_pauseFlag = 0;
int32_t g_lastFrameClock = 0;
int32_t g_rawFrameMs = 1;
int32_t g_frameMs = 1;
float g_frameSeconds = 0.0f;
int32_t g_frameCounter = 0;

enum ProfileField { kTotal, kPhysics, kRender, kScript, kSound };
constexpr int kProfileFrames = 30;
int32_t g_profileRing[kProfileFrames][5];

void (*g_keyEventSink)(uint32_t, int) = queueKeyEvent;
void (*g_mixerUpdate)(int32_t) = mixerUpdate;

void onSignal(int) { g_signalled = 1; }
void onWindowClosed() { g_quitFlag = 1; }

}  // namespace

int32_t getFrameMs() { return g_frameMs; }
float getFrameSeconds() { return g_frameSeconds; }
int32_t getFrameClock() { return g_lastFrameClock; }
int32_t msSinceFrameStart() { return static_cast<int32_t>(winTimeMs() - g_lastPassTime); }
int32_t frameSetPaused(int32_t v) { return g_pauseFlag = v; }
int32_t setQuitFlag(int32_t v) { return g_quitFlag = v; }
int32_t getQuitFlag() { return g_quitFlag; }

uint32_t markFrameRateLogStart() { return g_frameRateLogStart = winTimeMs(); }

uint32_t currentGameClock() { return winTimeMs() - g_lastPassTime + g_unpausedTime; }

void requestErrorExit() {
  g_exitStatus = 1;
  g_quitFlag = 1;
}

int programExitStatus() { return g_exitStatus; }

int runGameFrame(InputEvent* events, int count, uint32_t gameClock) {
  int32_t* entry = g_profileRing[static_cast<uint32_t>(g_frameCounter) % kProfileFrames];
  int32_t t0 = msSinceFrameStart();

  int32_t raw = static_cast<int32_t>(gameClock - static_cast<uint32_t>(g_lastFrameClock));
  if (raw <= 0) raw = 1;
  g_rawFrameMs = raw;
  g_frameMs = raw > 99 ? 99 : raw;
  if (!g_pauseFlag) {
    g_lastFrameClock = static_cast<int32_t>(gameClock);
    // Worked in double and rounded once, so that 99 ms is the float nearest 0.099 s.
    g_frameSeconds = static_cast<float>(g_frameMs * 0.001);
  }

  int32_t t = msSinceFrameStart();
  dispatchInput(events, count);
  scriptRunFrame();
  entry[kScript] = msSinceFrameStart() - t;

  if (!g_pauseFlag) {
    t = msSinceFrameStart();
    stepPhysics(g_frameSeconds);
    entry[kPhysics] = msSinceFrameStart() - t;
    t = msSinceFrameStart();
    postFrameMessage();
    entry[kScript] += msSinceFrameStart() - t;
  }

  t = msSinceFrameStart();
  g_mixerUpdate(g_pauseFlag ? 100 : g_rawFrameMs);
  entry[kSound] = msSinceFrameStart() - t;

  if (isLoadDone()) takeInHexBlock();

  t = msSinceFrameStart();
  renderFrame(sceneCameraSector());
  entry[kRender] = msSinceFrameStart() - t;

  entry[kTotal] = msSinceFrameStart() - t0;
  // Wraps after 2^31 frames rather than overflowing.
  g_frameCounter = static_cast<int32_t>(static_cast<uint32_t>(g_frameCounter) + 1u);
  return g_pauseFlag == 0 ? 1 : 0;
}

const char* getProfileText() {
  uint32_t total = 0, physics = 0, render = 0, script = 0;
  for (const auto& e : g_profileRing) {
    total += static_cast<uint32_t>(e[kTotal]);
    physics += static_cast<uint32_t>(e[kPhysics]);
    render += static_cast<uint32_t>(e[kRender]);
    script += static_cast<uint32_t>(e[kScript]);
  }
  // Under 30 ms in all (or none) the divisions have no divisor: those figures read 0.
  uint32_t perFrame = total / kProfileFrames;
  uint32_t fps = perFrame ? 1000u / perFrame : 0;
  uint32_t r = total ? render * 100u / total : 0;
  uint32_t p = total ? physics * 100u / total : 0;
  uint32_t s = total ? script * 100u / total : 0;
  std::snprintf(messageBuffer, kMessageBufferSize, "GFX: %d %d, PHY: %d, SCR: %d", static_cast<int>(fps),
                static_cast<int>(r), static_cast<int>(p), static_cast<int>(s));
  return messageBuffer;
}

// Takes up to 10 platform events; key downs and ups become input events, repeats and the rest are dropped.
int takePlatformEvents() {
  int taken = 0;
  MglEvent event;
  while (taken < 10 && mglEventPending() && mglTakeEvent(&event)) {
    ++taken;
    uint32_t scan = (event.message >> 8) & 0xFF;
    if (event.what & kMglKeyUp)
      g_keyEventSink(scan, 0);
    else if (event.what & kMglKeyDown)
      g_keyEventSink(scan, 1);
  }
  return taken;
}

void runMainLoopPass() {
  winBeginPass();
  if (g_signalled) g_quitFlag = 1;
  takePlatformEvents();
  uint32_t now = winTimeMs();
  pollJoystick();
  if (runGameFrame(inputQueue.events, inputQueue.count, now - g_lastPassTime + g_unpausedTime))
    g_unpausedTime += now - g_lastPassTime;
  inputQueue.count = 0;
  g_lastPassTime = now;
  if (g_frameRateLogStart)
    g_frameRatePassCount = static_cast<int32_t>(static_cast<uint32_t>(g_frameRatePassCount) + 1u);
}

void writeFrameRateFile() {
  if (!g_frameRateLogStart) return;
  uint32_t elapsed = winTimeMs() - g_frameRateLogStart;
  std::string path = resolveGamePath("c:\\framrate.txt");
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  double fps = elapsed ? static_cast<double>(g_frameRatePassCount) * 1000.0 / elapsed : 0.0;
  std::fprintf(f, "frame update = %d\telapsed time = %d ms\tfps = %f\n", g_frameRatePassCount,
               static_cast<int>(elapsed), fps);
  std::fclose(f);
}

void installQuitSignals() {
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
}

void runMainLoop() {
  // Again here: the display kit may have put its own handlers in place while it opened.
  installQuitSignals();
  mglSetCloseHandler(onWindowClosed);
  while (g_quitFlag != 1) runMainLoopPass();
}

void setKeyEventSinkForTest(void (*sink)(uint32_t, int)) { g_keyEventSink = sink ? sink : queueKeyEvent; }
void setMixerUpdateForTest(void (*update)(int32_t)) { g_mixerUpdate = update ? update : mixerUpdate; }

void resetMainLoopForTest() {
  g_quitFlag = 0;
  g_lastPassTime = 0;
  g_unpausedTime = 0;
  g_frameRateLogStart = 0;
  g_frameRatePassCount = 0;
  g_exitStatus = 0;
  g_signalled = 0;
  g_pauseFlag = 0;
  g_lastFrameClock = 0;
  g_rawFrameMs = 1;
  g_frameMs = 1;
  g_frameSeconds = 0.0f;
  g_frameCounter = 0;
  for (auto& e : g_profileRing)
    for (int32_t& v : e) v = 0;
}

int32_t rawFrameMs() { return g_rawFrameMs; }
void setProfileEntryForTest(int index, int32_t total, int32_t physics, int32_t render, int32_t script) {
  int32_t* e = g_profileRing[index % kProfileFrames];
  e[kTotal] = total;
  e[kPhysics] = physics;
  e[kRender] = render;
  e[kScript] = script;
}

void setFrameRatePassCountForTest(int32_t count) { g_frameRatePassCount = count; }
