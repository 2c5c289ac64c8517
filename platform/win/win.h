// Stand-in for the desktop services the engine expects of its host: debug output, the message box, the
// cursor, the screen size, the millisecond clock, the tick count and sleeping.
#pragma once

#include <cstdint>

// One line of debug output on standard error, exactly the text given (which carries its own newline).
void winDebugOutput(const char* text);
// Tests: a function that also receives every debug output text (from any thread); null removes it.
void winSetDebugOutputHook(void (*hook)(const char* text));

// Writes "Game Error: TEXT" (title and text) to standard error and, when a window is on screen, also shows a
// real message box. Never blocks in headless mode. Returns 1 (the OK button).
int winMessageBox(void* owner, const char* text, const char* title);

// The window that owns message boxes (set by the display when it opens a real window; null otherwise).
void winSetMainWindow(void* window);
void* winMainWindow();

// Cursor show counter, as the host keeps it: show adds 1, hide takes 1; the cursor is visible at 0 or more.
int winShowCursor(bool show);

// The size of the desktop; 640 x 480 when there is no display.
void winScreenSize(int* width, int* height);

// Milliseconds of the monotonic clock since an arbitrary start (never 0 in practice).
// With VANTREL_FIXED_STEP_MS=N the clock stands still and moves on by exactly N at each winBeginPass().
uint32_t winTimeMs();
uint32_t winTickCount();
void winBeginPass();
// Called by every winBeginPass once the clock has moved on: the input of headless runs enters there. Null
// removes it.
void winSetPassStartHook(void (*hook)());
void winSleep(uint32_t ms);

// Tests inject a clock; null restores the real one.
void winSetClock(uint32_t (*clock)());
