// The event side of the display kit: the application instance, whether an event is pending, and taking one
// event at a time with its kind and its PC set-1 scan code. Real key events come from the SDL window; the input
// file of headless runs feeds its keys and close requests through the same translation, and tests inject
// events into the queue directly.
#pragma once

#include <cstdint>

enum MglEventKind : uint32_t {
  kMglKeyDown = 1,
  kMglKeyRepeat = 2,
  kMglKeyUp = 4,
  kMglOther = 8,
};

struct MglEvent {
  uint32_t what;     // kind bits
  uint32_t message;  // bits 8 to 15: the set-1 scan code
};

void mglRegisterInstance(void* instance);
// 1 when an event of any kind is pending; pumps the window's events first.
int mglEventPending();
// Takes the oldest pending event; 0 when there is none.
int mglTakeEvent(MglEvent* event);
// Appends an event to the queue (tests; headless input).
void mglInjectEvent(uint32_t what, uint8_t scanCode);
void mglClearEvents();
// Called when the user closes the window.
void mglSetCloseHandler(void (*handler)());
// The set-1 scan code of an SDL scancode (0 for keys without one).
uint8_t mglScanCodeOf(int sdlScancode);
// The SDL scancode of a key by its name in the scan-code table ("ESCAPE", "A", "LCTRL", "KP_ENTER"; exact case),
// 0 when the table has no such name.
int mglScanCodeNamed(const char* name);
// Headless input: a key going down (not a repeat) or up, and a close request, taken exactly as the window's own.
void mglFeedKey(int sdlScancode, int down);
void mglFeedClose();
