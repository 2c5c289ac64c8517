// pc-glide's entry point, window procedure and main-loop pieces (the program's own; tests reach them here).
#pragma once

#include <cstdint>

// The entry point: a previous instance refuses to start with "APPLICATION IS RUNNING"; the command line is
// not read. The exit status: that of the quit message, or the program's own after a "Game Error" box.
int WinMain(void* instance, void* previousInstance, const char* commandLine, int show);
intptr_t windowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Up to 10 pending window messages dispatched to windowProc; 1 when a quit message ended the batch (its
// exit code in *quitCode), so that the pass runs no frame.
int runMessageBatch(int32_t* quitCode);
// Once the game is loaded: message 373 (lost) or 374 (regained) to script instance 0.
void notifyFocus(int lost);
// Clears the held bit of action 23 in controller 0's hold flags.
void clearHeldControl();

// 1 once loadGame has finished.
extern int32_t gameLoadedFlag;
// The main window, null before WinMain has made it.
void* mainWindow();

// Tests: forget the window, the instance and the loaded flag.
void resetGlideProgramForTest();
