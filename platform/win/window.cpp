/*
 * Keeps one window, its registered classes and one message queue in a single state object, and
 * turns SDL events into queued messages. Events are drawn in when a caller peeks at or takes a
 * message; the caller then dispatches it, which runs the window's procedure. A class must be
 * registered before a window of it can be created, and creation fills the picture that painting
 * draws into. Painting clears that picture, writes text into it and hands it to the frame window
 * at the end.
 */
#include "platform/win/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/input/keyboard_layout.h"
#include "platform/mgl/mgl_events.h"
#include "platform/win/frame_window.h"
#include "platform/win/tiny_font.h"

namespace {

// Notes are painted in the tiny font, each glyph drawn doubled in a 12 x 16 cell. A character the font lacks
// shows as an empty box.
constexpr int32_t kCellWidth = 12;
constexpr int32_t kCellHeight = 16;
constexpr int32_t kGlyphScale = 2;
constexpr uint8_t kMissingGlyph[kTinyGlyphRows] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

const uint8_t* glyphRows(char c) {
  const uint8_t* rows = tinyGlyphRows(c);
  return rows ? rows : kMissingGlyph;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8000 gives 31, 32 and 0, packed as
// 0xFC00.
uint16_t pixel565(uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

struct Window {
  bool exists = false;
  WinWindowProc procedure = nullptr;
  int32_t width = 0, height = 0;
  std::string title;
  std::vector<uint16_t> picture;
  bool painting = false;
};

struct WindowState {
  std::vector<WinWindowClass> classes;
  std::vector<std::string> classNames;
  Window window;
  std::deque<WinMessage> queue;
  bool failNextRegister = false;
};

WindowState g;

void* handleOf(Window& w) { return &w; }
// A handle is the address of the one window slot, so it is only compared here, never followed. It
// counts as valid only while the window exists; callers treat null as no window.
Window* windowOf(void* handle) { return handle == &g.window && g.window.exists ? &g.window : nullptr; }

bool headlessRequested() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver && std::strcmp(driver, "dummy") == 0;
}

// A message posted while no window exists carries a null handle, and winDispatchMessage answers 0
// for it without calling a procedure.
void post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g.queue.push_back(WinMessage{g.window.exists ? handleOf(g.window) : nullptr, message, wParam, lParam});
}

uint32_t virtualKeyOf(SDL_Scancode scancode) {
  return keyboardScanToVirtualKey(mglScanCodeOf(scancode), keyboardLoadActiveLayout());
}

// A key with Alt held, and F10, come as the system forms, as the desktop sends them.
void postKey(SDL_Scancode scancode, bool down, bool alt) {
  const uint32_t vk = virtualKeyOf(scancode);
  // A key with no virtual key in the active layout is dropped, so no message with key 0 is queued.
  if (!vk) return;
  const bool system = alt || vk == 121;
  const uint32_t message = system ? (down ? kWinSysKeyDown : kWinSysKeyUp) : (down ? kWinKeyDown : kWinKeyUp);
  post(message, vk, 0);
}

void takeEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      postKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_ALT) != 0);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Mouse messages carry no position or button state: both parameters are 0. Buttons other
      // than left and right queue nothing.
      if (e.button.button == SDL_BUTTON_LEFT) post(down ? kWinLButtonDown : kWinLButtonUp, 0, 0);
      if (e.button.button == SDL_BUTTON_RIGHT) post(down ? kWinRButtonDown : kWinRButtonUp, 0, 0);
      break;
    }
    case SDL_MOUSEMOTION:
      post(kWinMouseMove, 0, 0);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) post(kWinSetFocus, 0, 0);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) post(kWinKillFocus, 0, 0);
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) post(kWinPaint, 0, 0);
      break;
    case SDL_QUIT:
      post(kWinClose, 0, 0);
      break;
    default:
      break;
  }
}

void pumpEvents() {
  // Without a frame window SDL is not polled, and the queue holds only what was posted or fed in.
  if (!frameWindowHandle()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) takeEvent(e);
}

}  // namespace

int winRegisterClass(const WinWindowClass* windowClass) {
  if (!windowClass || !windowClass->procedure || !windowClass->className) return 0;
  // The test flag is spent by one well-formed call; a call with missing arguments returns above
  // and leaves it set.
  if (g.failNextRegister) {
    g.failNextRegister = false;
    return 0;
  }
  for (const std::string& name : g.classNames)
    if (name == windowClass->className) return 0;
  // Registering a class connects to the desktop, so its size can be asked for before the window exists.
  if (!headlessRequested() && !SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
  // The two vectors run in step, entry i of one belonging to entry i of the other. The names are
  // copied into strings because the stored class keeps only the caller's pointer, and lookups
  // compare the copies.
  g.classes.push_back(*windowClass);
  g.classNames.emplace_back(windowClass->className);
  return 1;
}

void* winCreateWindow(const char* className, const char* title, uint32_t, int32_t, int32_t, int32_t width,
                      int32_t height, void*) {
  if (!className || g.window.exists || width <= 0 || height <= 0) return nullptr;
  const WinWindowClass* found = nullptr;
  for (size_t i = 0; i < g.classNames.size(); ++i)
    if (g.classNames[i] == className) found = &g.classes[i];
  if (!found) return nullptr;
  Window& w = g.window;
  w = Window{};
  // The slot is marked as existing and filled before kWinCreate is sent, so the procedure can
  // already use the handle, for example to ask for the client size. What it returns for kWinCreate
  // is ignored.
  w.exists = true;
  w.procedure = found->procedure;
  w.width = width;
  w.height = height;
  w.title = title ? title : "";
  w.picture.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  w.procedure(handleOf(w), kWinCreate, 0, 0);
  return handleOf(w);
}

void winShowWindow(void* window) {
  Window* w = windowOf(window);
  if (w) frameWindowOpen(w->title.c_str(), w->width, w->height, false);
}

void winDestroyWindow(void* window) {
  Window* w = windowOf(window);
  if (!w) return;
  // The procedure runs first, while its handle still resolves; once the slot is reset the same
  // handle is refused.
  w->procedure(window, kWinDestroy, 0, 0);
  frameWindowClose();
  *w = Window{};
}

int winPeekMessage(WinMessage* message) {
  pumpEvents();
  // A null message pointer takes nothing, so the oldest message stays queued.
  if (g.queue.empty() || !message) return 0;
  *message = g.queue.front();
  g.queue.pop_front();
  return 1;
}

int winTakeMessage(uint32_t messageId, WinMessage* message) {
  pumpEvents();
  for (auto it = g.queue.begin(); it != g.queue.end(); ++it) {
    if (it->message != messageId) continue;
    // A null pointer still removes the match. With paint, key down, paint queued, taking key down
    // leaves both paints in place.
    if (message) *message = *it;
    g.queue.erase(it);
    return 1;
  }
  return 0;
}

intptr_t winDispatchMessage(const WinMessage* message) {
  Window* w = message ? windowOf(message->window) : nullptr;
  if (!w) return 0;
  return w->procedure(message->window, message->message, message->wParam, message->lParam);
}

intptr_t winDefaultWindowProc(void*, uint32_t, uintptr_t, intptr_t) { return 0; }

void winPostQuitMessage(int32_t exitCode) {
  // Quit belongs to no window, so its handle is null and the caller must recognise it before
  // dispatching. Going through 32 bits makes exit code -1 arrive as 0xFFFFFFFF, not widened with
  // sign bits.
  g.queue.push_back(WinMessage{nullptr, kWinQuit, static_cast<uintptr_t>(static_cast<uint32_t>(exitCode)), 0});
}

void winPostMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g.queue.push_back(WinMessage{window, message, wParam, lParam});
}

void winFeedKey(int sdlScancode, int down) { postKey(static_cast<SDL_Scancode>(sdlScancode), down != 0, false); }
void winFeedClose() { post(kWinClose, 0, 0); }

int winBeginPaint(void* window) {
  Window* w = windowOf(window);
  if (!w) return 0;
  std::fill(w->picture.begin(), w->picture.end(), 0);
  w->painting = true;
  return 1;
}

void winClientSize(void* window, int32_t* width, int32_t* height) {
  Window* w = windowOf(window);
  if (width) *width = w ? w->width : 0;
  if (height) *height = w ? w->height : 0;
}

void winTextExtent(const char* text, int32_t* width, int32_t* height) {
  const size_t n = text ? std::strlen(text) : 0;
  // Every byte takes one cell, with no line breaks: "HELLO" is 5 * 12 = 60 wide and 16 high.
  if (width) *width = static_cast<int32_t>(n) * kCellWidth;
  if (height) *height = kCellHeight;
}

void winTextOut(void* window, int32_t x, int32_t y, const char* text, uint32_t textColour, uint32_t backColour) {
  Window* w = windowOf(window);
  if (!w || !text) return;
  const uint16_t fore = pixel565(textColour), back = pixel565(backColour);
  // Each pixel is checked against the picture, so text partly or wholly outside is cut at the
  // edge. Positions are 64-bit so that a large x plus a long text cannot overflow.
  auto put = [&](int64_t px, int64_t py, uint16_t v) {
    if (px >= 0 && py >= 0 && px < w->width && py < w->height)
      w->picture[static_cast<size_t>(py) * static_cast<size_t>(w->width) + static_cast<size_t>(px)] = v;
  };
  int64_t cellX = x;
  for (const char* p = text; *p; ++p, cellX += kCellWidth) {
    const uint8_t* rows = glyphRows(*p);
    for (int32_t cy = 0; cy < kCellHeight; ++cy)
      for (int32_t cx = 0; cx < kCellWidth; ++cx) {
        // Halving maps the 12 x 16 cell to 6 x 8 glyph dots: cx 4 and 5 both read column 2, mask
        // 0x04. Dots beyond the glyph's columns and rows take the background colour, which spaces
        // the characters.
        const int32_t gx = cx / kGlyphScale, gy = cy / kGlyphScale;
        const bool on = gx < kTinyGlyphColumns && gy < kTinyGlyphRows && (rows[gy] & (0x10 >> gx));
        put(cellX + cx, static_cast<int64_t>(y) + cy, on ? fore : back);
      }
  }
}

void winEndPaint(void* window) {
  Window* w = windowOf(window);
  // Only a paint that was begun is shown, and a second end without a new begin does nothing.
  if (!w || !w->painting) return;
  w->painting = false;
  frameWindowShowPicture(w->picture.data(), w->width, w->height);
}

void winInvalidate(void* window) {
  if (windowOf(window)) frameWindowReleasePicture();
}

const uint16_t* winWindowPicture(int32_t* width, int32_t* height) {
  if (width) *width = g.window.exists ? g.window.width : 0;
  if (height) *height = g.window.exists ? g.window.height : 0;
  return g.window.exists ? g.window.picture.data() : nullptr;
}

int winPictureShown() { return frameWindowPictureShown(); }

void winFailNextRegisterClassForTest() { g.failNextRegister = true; }

void winResetWindowsForTest() {
  // The window goes without kWinDestroy reaching its procedure, unlike in winDestroyWindow.
  frameWindowClose();
  g = WindowState{};
}
