/*
 * Turns SDL keyboard events into queued kit events with set-1 scan codes and passes close requests
 * straight to a handler. The queue is filled on demand: mglEventPending and mglTakeEvent first
 * poll SDL, then look at g_events. Fed keys and closes take the same translation as window events,
 * while mglInjectEvent puts a ready code directly in the queue.
 */
#include "platform/mgl/mgl_events.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <deque>

namespace {

std::deque<MglEvent> g_events;
// Runs inside whichever call handles the close request, such as mglEventPending or mglTakeEvent,
// and not later from the queue.
void (*g_closeHandler)() = nullptr;
void* g_instance = nullptr;

struct ScanPair {
  SDL_Scancode sdl;
  uint8_t set1;
  const char* name;  // the key's name in headless input files
};

// Set-1 make codes. Extended keys (arrows, the editing block, right Ctrl and Alt) carry their low byte.
#define KEY(name, code) {SDL_SCANCODE_##name, code, #name}
// Works from SDL key to set-1 code only: HOME and KP_7 both give 0x47, so a code does not always
// name one key.
const ScanPair kScanTable[] = {
    KEY(ESCAPE, 0x01), KEY(1, 0x02), KEY(2, 0x03), KEY(3, 0x04), KEY(4, 0x05), KEY(5, 0x06), KEY(6, 0x07),
    KEY(7, 0x08), KEY(8, 0x09), KEY(9, 0x0A), KEY(0, 0x0B), KEY(MINUS, 0x0C), KEY(EQUALS, 0x0D),
    KEY(BACKSPACE, 0x0E), KEY(TAB, 0x0F), KEY(Q, 0x10), KEY(W, 0x11), KEY(E, 0x12), KEY(R, 0x13), KEY(T, 0x14),
    KEY(Y, 0x15), KEY(U, 0x16), KEY(I, 0x17), KEY(O, 0x18), KEY(P, 0x19), KEY(LEFTBRACKET, 0x1A),
    KEY(RIGHTBRACKET, 0x1B), KEY(RETURN, 0x1C), KEY(LCTRL, 0x1D), KEY(A, 0x1E), KEY(S, 0x1F), KEY(D, 0x20),
    KEY(F, 0x21), KEY(G, 0x22), KEY(H, 0x23), KEY(J, 0x24), KEY(K, 0x25), KEY(L, 0x26), KEY(SEMICOLON, 0x27),
    KEY(APOSTROPHE, 0x28), KEY(GRAVE, 0x29), KEY(LSHIFT, 0x2A), KEY(BACKSLASH, 0x2B), KEY(Z, 0x2C), KEY(X, 0x2D),
    KEY(C, 0x2E), KEY(V, 0x2F), KEY(B, 0x30), KEY(N, 0x31), KEY(M, 0x32), KEY(COMMA, 0x33), KEY(PERIOD, 0x34),
    KEY(SLASH, 0x35), KEY(RSHIFT, 0x36), KEY(KP_MULTIPLY, 0x37), KEY(LALT, 0x38), KEY(SPACE, 0x39),
    KEY(CAPSLOCK, 0x3A), KEY(F1, 0x3B), KEY(F2, 0x3C), KEY(F3, 0x3D), KEY(F4, 0x3E), KEY(F5, 0x3F), KEY(F6, 0x40),
    KEY(F7, 0x41), KEY(F8, 0x42), KEY(F9, 0x43), KEY(F10, 0x44), KEY(NUMLOCKCLEAR, 0x45), KEY(SCROLLLOCK, 0x46),
    KEY(KP_7, 0x47), KEY(KP_8, 0x48), KEY(KP_9, 0x49), KEY(KP_MINUS, 0x4A), KEY(KP_4, 0x4B), KEY(KP_5, 0x4C),
    KEY(KP_6, 0x4D), KEY(KP_PLUS, 0x4E), KEY(KP_1, 0x4F), KEY(KP_2, 0x50), KEY(KP_3, 0x51), KEY(KP_0, 0x52),
    KEY(KP_PERIOD, 0x53), KEY(F11, 0x57), KEY(F12, 0x58), KEY(RCTRL, 0x1D), KEY(RALT, 0x38), KEY(HOME, 0x47),
    KEY(UP, 0x48), KEY(PAGEUP, 0x49), KEY(LEFT, 0x4B), KEY(RIGHT, 0x4D), KEY(END, 0x4F), KEY(DOWN, 0x50),
    KEY(PAGEDOWN, 0x51), KEY(INSERT, 0x52), KEY(DELETE, 0x53), KEY(KP_ENTER, 0x1C), KEY(KP_DIVIDE, 0x35),
};
#undef KEY

// The code sits in bits 8 to 15 of the second field: 0x1E is stored as 0x1E00.
void push(uint32_t what, uint8_t scan) { g_events.push_back(MglEvent{what, static_cast<uint32_t>(scan) << 8}); }

// One window event as the kit hands it on: a key becomes a key event with its set-1 code, a close request goes
// to the close handler. Headless input comes in here too, so it is translated exactly like the window's own.
void takeWindowEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
      push(e.key.repeat ? kMglKeyRepeat : kMglKeyDown, mglScanCodeOf(e.key.keysym.scancode));
      break;
    case SDL_KEYUP:
      push(kMglKeyUp, mglScanCodeOf(e.key.keysym.scancode));
      break;
    case SDL_QUIT:
      if (g_closeHandler) g_closeHandler();
      break;
    default:
      break;
  }
}

// Moves the window's pending events into the queue.
void pumpWindowEvents() {
  // Without SDL's video subsystem there is nothing to poll, and the queue holds just what was fed
  // or injected.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) takeWindowEvent(e);
}

}  // namespace

// A key missing from the table gives 0; takeWindowEvent still queues its event with that code.
uint8_t mglScanCodeOf(int sdlScancode) {
  for (const ScanPair& p : kScanTable)
    if (p.sdl == sdlScancode) return p.set1;
  return 0;
}

// Names are the spellings in kScanTable, case included. The result is an SDL scancode, ready for
// mglFeedKey, which translates it to set-1.
int mglScanCodeNamed(const char* name) {
  for (const ScanPair& p : kScanTable)
    if (std::strcmp(p.name, name) == 0) return p.sdl;
  return SDL_SCANCODE_UNKNOWN;
}

void mglFeedKey(int sdlScancode, int down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(sdlScancode);
  takeWindowEvent(e);
}

void mglFeedClose() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  takeWindowEvent(e);
}

void mglRegisterInstance(void* instance) { g_instance = instance; }

// Leaves the event in the queue, but may run the close handler while polling.
int mglEventPending() {
  pumpWindowEvents();
  return g_events.empty() ? 0 : 1;
}

int mglTakeEvent(MglEvent* event) {
  pumpWindowEvents();
  // On an empty queue *event is left untouched.
  if (g_events.empty()) return 0;
  *event = g_events.front();
  g_events.pop_front();
  return 1;
}

void mglInjectEvent(uint32_t what, uint8_t scanCode) { push(what, scanCode); }
// Events still waiting in SDL are not dropped; the next poll brings them in.
void mglClearEvents() { g_events.clear(); }
void mglSetCloseHandler(void (*handler)()) { g_closeHandler = handler; }
