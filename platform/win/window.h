// pc-glide's window role of the desktop: a window class with its procedure, one main window the size of the
// desktop, the queue of window messages (what the window's SDL events become, plus messages injected by
// headless runs and tests), and painting a line of text in a built-in bitmap font.
//
// Without a video device the window exists without anything on screen: its messages still flow, painting
// still draws into the window's picture, and nothing is shown.
#pragma once

#include <cstdint>

// Message numbers, as the procedure receives them. Every number from kWinUser up is the program's own.
enum WinMessageId : uint32_t {
  kWinCreate = 0x0001,
  kWinDestroy = 0x0002,
  kWinSetFocus = 0x0007,
  kWinKillFocus = 0x0008,
  kWinPaint = 0x000F,
  kWinClose = 0x0010,
  kWinQuit = 0x0012,
  kWinKeyDown = 0x0100,
  kWinKeyUp = 0x0101,
  kWinSysKeyDown = 0x0104,
  kWinSysKeyUp = 0x0105,
  kWinSysCommand = 0x0112,
  kWinMouseMove = 0x0200,
  kWinLButtonDown = 0x0201,
  kWinLButtonUp = 0x0202,
  kWinRButtonDown = 0x0204,
  kWinRButtonUp = 0x0205,
  kWinUser = 0x0400,
};

// System commands (the wParam of kWinSysCommand): switching to the next or the previous window.
constexpr uintptr_t kWinSysNextWindow = 0xF040;
constexpr uintptr_t kWinSysPrevWindow = 0xF050;

struct WinMessage {
  void* window;
  uint32_t message;
  uintptr_t wParam;  // keys: the virtual key; quit: the exit code
  intptr_t lParam;
};

using WinWindowProc = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct WinWindowClass {
  uint32_t style;
  WinWindowProc procedure;
  void* instance;
  const char* iconName;
  const char* menuName;
  const char* className;
};

// 1 when the class is registered (a second class of the same name is refused with 0).
int winRegisterClass(const WinWindowClass* windowClass);
// The window of a registered class, width x height (the desktop's size for the main window); kWinCreate
// reaches its procedure before this returns. Null for an unknown class. One window at a time.
void* winCreateWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                      int32_t width, int32_t height, void* instance);
// Puts the window on screen (when there is a video device).
void winShowWindow(void* window);
// Sends kWinDestroy to the procedure, then closes the window.
void winDestroyWindow(void* window);

// Takes the oldest pending message (the window's SDL events first become messages); 0 when none is pending.
int winPeekMessage(WinMessage* message);
// Takes the oldest pending message of one number only; every other message stays queued in its order.
int winTakeMessage(uint32_t messageId, WinMessage* message);
// Hands the message to its window's procedure; its result (0 for a window that no longer exists).
intptr_t winDispatchMessage(const WinMessage* message);
// What the desktop does with a message the procedure does not take: nothing, and 0.
intptr_t winDefaultWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues kWinQuit with the exit code.
void winPostQuitMessage(int32_t exitCode);
// Queues a message for the window (headless runs, tests).
void winPostMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Headless input: a key (SDL scancode) going down or up, and a close request, taken as the window's own.
void winFeedKey(int sdlScancode, int down);
void winFeedClose();

// Painting: the window's picture (its client size, RGB 5-6-5) cleared to black; text drawn into it in the
// built-in font; the picture shown. A shown picture stands instead of the display's frames until
// winInvalidate takes it down.
int winBeginPaint(void* window);
void winClientSize(void* window, int32_t* width, int32_t* height);
void winTextExtent(const char* text, int32_t* width, int32_t* height);
// Text at (x, y) (its top-left corner), each character cell in the background colour with the glyph in the
// text colour; colours are 0x00RRGGBB.
void winTextOut(void* window, int32_t x, int32_t y, const char* text, uint32_t textColour, uint32_t backColour);
void winEndPaint(void* window);
void winInvalidate(void* window);

// Tests: the window's picture and whether it is shown; the next class registration fails; everything
// forgotten (classes, window, queue).
const uint16_t* winWindowPicture(int32_t* width, int32_t* height);
int winPictureShown();
void winFailNextRegisterClassForTest();
void winResetWindowsForTest();
