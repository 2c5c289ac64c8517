// The main loop, the game frame and its timing, pause and quit, and the profile ring.
#pragma once

#include <cstdint>

struct InputEvent;

int loadGame();
void shutdownGame();
// One game frame over the pass's input events; 1 when it ran unpaused.
int runGameFrame(InputEvent* events, int count, uint32_t gameClock);

int32_t getFrameMs();
float getFrameSeconds();
int32_t getFrameClock();
int32_t msSinceFrameStart();
int32_t frameSetPaused(int32_t v);
int32_t setQuitFlag(int32_t v);
int32_t getQuitFlag();
uint32_t markFrameRateLogStart();
const char* getProfileText();

// The game clock at this moment, as the main loop computes it (stamps input events).
uint32_t currentGameClock();

// Runs the program: start-up, the main loop until the quit flag is 1, shutdown. Returns the exit status.
int runProgram();

// After a "Game Error" box: the quit flag is set and the program's exit status becomes 1.
void requestErrorExit();
int programExitStatus();
