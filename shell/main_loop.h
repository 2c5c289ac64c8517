// The main loop, the game frame and its timing, pause and quit, and the profile ring.
#pragma once

#include <cstdint>

#include "base/frame_state.h"

struct InputEvent;

int loadGame();
void shutdownGame();
// One game frame over the pass's input events; 1 when it ran unpaused.
int runGameFrame(InputEvent* events, int count, uint32_t gameClock);

// The game clock at this moment, as the main loop computes it (stamps input events).
uint32_t currentGameClock();

// Runs the program: start-up, the main loop until the quit flag is 1, shutdown. Returns the exit status.
int runProgram();
// SIGINT and SIGTERM set the quit flag (at once, and again at the next pass) instead of ending the process.
void installQuitSignals();
// The main loop until the quit flag is 1 (also set by closing the window, SIGINT and SIGTERM).
void runMainLoop();
// One pass: up to 10 platform events, the joystick, one game frame, the clock bookkeeping.
void runMainLoopPass();
// Takes up to 10 platform events; returns how many were taken (pc-rw).
int takePlatformEvents();
// The parts of a pass around its platform events, shared by both programs: the pass clock and a pending
// signal first; then the joystick, one game frame and the clock bookkeeping.
void beginMainLoopPass();
void finishMainLoopPass();
// Writes "c:\framrate.txt" when frame-rate logging was started.
void writeFrameRateFile();


// Tests.
int32_t rawFrameMs();
// pc-rw: where the event batch sends its key events (null restores queueKeyEvent).
void setKeyEventSinkForTest(void (*sink)(uint32_t scanCode, int down));
// What the frame hands the mixer goes to update instead (null restores the mixer).
void setMixerUpdateForTest(void (*update)(int32_t ms));
void resetMainLoopForTest();
void setFrameRatePassCountForTest(int32_t count);
