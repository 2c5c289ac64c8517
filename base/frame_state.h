// The state of the running frame that every subsystem reads: frame time, pause and quit flags, the exit
// status, and the profile ring. The main loop writes it; nothing else steps it.
#pragma once

#include <cstdint>

struct FrameState {
  int32_t quitFlag = 0;
  int exitStatus = 0;
  int32_t pauseFlag = 0;
  int32_t lastFrameClock = 0;
  int32_t rawFrameMs = 1;
  int32_t frameMs = 1;
  float frameSeconds = 0.0f;
  int32_t frameCounter = 0;
  // Platform time at the start of the running main-loop pass.
  uint32_t lastPassTime = 0;
  // Platform time when frame-rate logging was started; 0 while it is off.
  uint32_t frameRateLogStart = 0;
};
extern FrameState frameState;

int32_t getFrameMs();
float getFrameSeconds();
int32_t getFrameClock();
int32_t msSinceFrameStart();
int32_t frameSetPaused(int32_t v);
int32_t setQuitFlag(int32_t v);
int32_t getQuitFlag();
// Starts frame-rate logging: the start time is kept and returned, and the frame-rate line is written at exit.
uint32_t markFrameRateLogStart();

// After a "Game Error" box: the quit flag is set and the program's exit status becomes 1.
void requestErrorExit();
int programExitStatus();

// The 30-frame ring of frame, physics, render, script and sound times.
enum ProfileField { kProfileTotal, kProfilePhysics, kProfileRender, kProfileScript, kProfileSound };
constexpr int kProfileFrames = 30;
int32_t* profileEntry(int32_t frameCounter);
const char* getProfileText();

// Tests: every field back to its start value, the ring zeroed.
void resetFrameState();
void setProfileEntryForTest(int index, int32_t total, int32_t physics, int32_t render, int32_t script);
