/*
 * Keeps the running frame's clock values and flags in one global record, with a ring of recent
 * frame timings beside it. Ring rows are filled through the pointer that profileEntry returns, and
 * getProfileText sums them into one line in the shared messageBuffer. Quitting is only a flag
 * here: requestErrorExit returns to its caller, which carries on.
 */
#include "base/frame_state.h"

#include <cstdio>

#include "base/services.h"
#include "platform/win/win.h"

FrameState frameState;

namespace {

int32_t g_profileRing[kProfileFrames][5];

}  // namespace

int32_t getFrameMs() { return frameState.frameMs; }
float getFrameSeconds() { return frameState.frameSeconds; }
int32_t getFrameClock() { return frameState.lastFrameClock; }
// The subtraction wraps modulo 2^32, so a clock that rolls over mid-pass still gives the true gap:
// start 0xFFFFFFF0 and now 0x10 give 32.
int32_t msSinceFrameStart() { return static_cast<int32_t>(winTimeMs() - frameState.lastPassTime); }
int32_t frameSetPaused(int32_t v) { return frameState.pauseFlag = v; }
int32_t setQuitFlag(int32_t v) { return frameState.quitFlag = v; }
int32_t getQuitFlag() { return frameState.quitFlag; }
uint32_t markFrameRateLogStart() { return frameState.frameRateLogStart = winTimeMs(); }

void requestErrorExit() {
  frameState.exitStatus = 1;
  frameState.quitFlag = 1;
}

int programExitStatus() { return frameState.exitStatus; }

int32_t* profileEntry(int32_t frameCounter) {
  // The unsigned cast keeps a negative counter inside the ring: -1 becomes 4294967295 and lands on
  // row 15.
  return g_profileRing[static_cast<uint32_t>(frameCounter) % kProfileFrames];
}

const char* getProfileText() {
  uint32_t total = 0, physics = 0, render = 0, script = 0;
  for (const auto& e : g_profileRing) {
    total += static_cast<uint32_t>(e[kProfileTotal]);
    physics += static_cast<uint32_t>(e[kProfilePhysics]);
    render += static_cast<uint32_t>(e[kProfileRender]);
    script += static_cast<uint32_t>(e[kProfileScript]);
  }
  // Under 30 ms in all (or none) the divisions have no divisor: those figures read 0.
  uint32_t perFrame = total / kProfileFrames;
  // Both divisions round down: a ring total of 500 ms gives 16 ms a frame and so 62 fps.
  uint32_t fps = perFrame ? 1000u / perFrame : 0;
  uint32_t r = total ? render * 100u / total : 0;
  uint32_t p = total ? physics * 100u / total : 0;
  uint32_t s = total ? script * 100u / total : 0;
  std::snprintf(messageBuffer, kMessageBufferSize, "GFX: %d %d, PHY: %d, SCR: %d", static_cast<int>(fps),
                static_cast<int>(r), static_cast<int>(p), static_cast<int>(s));
  return messageBuffer;
}

void resetFrameState() {
  frameState = FrameState{};
  for (auto& e : g_profileRing)
    for (int32_t& v : e) v = 0;
}

void setProfileEntryForTest(int index, int32_t total, int32_t physics, int32_t render, int32_t script) {
  int32_t* e = g_profileRing[index % kProfileFrames];
  e[kProfileTotal] = total;
  e[kProfilePhysics] = physics;
  e[kProfileRender] = render;
  e[kProfileScript] = script;
}
