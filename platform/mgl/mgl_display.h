// The display side of the display kit: one 640 x 480 display with two pages, memory surfaces, contexts over
// caller-owned pixels, the copies between them, pixel access, the last error and the kit's fatal error.
//
// With a video device the shown page is presented in an SDL window, scaled to the window with its 4:3 aspect
// kept; presenting waits for the screen's vertical refresh unless frames are captured. Without one
// (SDL_VIDEODRIVER=dummy, or no display could be opened) the pages live in memory only and swaps never wait.
// With VANTREL_CAPTURE_DIR set, every page swap writes the newly shown page to DIR/frame-NNNNN.bmp (NNNNN
// counts swaps from 0); VANTREL_CAPTURE_FRAMES=3,10,... limits that to the listed swap numbers.
//
// Every drawing operation clips to its target's pixels. Once the kit is shut down every operation on the
// display is a no-op.
#pragma once

#include <cstdint>

// Channel layout of a context's pixels: a channel byte c is stored as ((c >> adjust) & mask) << position.
struct MglPixelFormat {
  uint8_t redMask, greenMask, blueMask, reservedMask;
  uint8_t redPosition, greenPosition, bluePosition, reservedPosition;
  uint8_t redAdjust, greenAdjust, blueAdjust, reservedAdjust;
};

enum MglContextKind : int32_t { kMglDisplay = 1, kMglMemory = 2, kMglCustom = 3 };

// How the display's pixels can be reached.
enum MglSurfaceAccess : int32_t { kMglAccessNone = 0, kMglAccessVirtual = 1, kMglAccessLinear = 2 };

// A drawing target. For the display, pixels always point at the active (drawing) page.
struct MglContext {
  int32_t kind;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t pitch;  // bytes per row
  uint8_t* pixels;
  MglPixelFormat format;
  uint32_t colour;  // the drawing colour, a pixel value
  bool ownsPixels;
};

// Result codes of the last kit operation.
enum MglResult : int32_t {
  kMglOk = 0,
  kMglNotInitialised = -1,
  kMglNoDisplay = -2,
  kMglBadMode = -3,
  kMglNoMemory = -4,
  kMglBadArguments = -5,
};

constexpr int32_t kMglDetectDriver = -1;
constexpr int32_t kMglMode640x480x16 = 34;
constexpr int32_t kMglMode640x480x16Alt = 49;

// Start-up before mglInit: forget the application window, register the drivers.
void mglClearAppWindow();
void mglRegisterDrivers();
// Starts the kit in a 640 x 480 mode (34 or 49); nonzero on success.
int mglInit(int32_t driver, int32_t mode, const char* path);
// The mode the kit was started with (0 when closed).
int32_t mglCurrentMode();
// Shuts the kit down: closes the window and the pages. Safe to call when closed, and twice.
void mglExit();
int mglIsOpen();

// The display context with the given number of pages (2); null on failure or when one exists already.
MglContext* mglCreateDisplay(int32_t pages);
// Asks the display to draw to its hidden page; 1 when it does.
int mglSetDoubleBuffer(MglContext* display);
void mglGetPixelFormat(const MglContext* context, MglPixelFormat* out);
// A memory context of its own pixels (8, 16, 24 or 32 bits); null on failure.
MglContext* mglCreateMemory(int32_t width, int32_t height, int32_t bitsPerPixel, const MglPixelFormat* format);
// A context around caller-owned pixels; the pixels stay the caller's.
MglContext* mglCreateCustom(int32_t width, int32_t height, int32_t bitsPerPixel, const MglPixelFormat* format,
                            int32_t pitch, void* pixels);
void mglDestroyContext(MglContext* context);
void mglMakeCurrent(MglContext* context);
// Makes the kit's window the program's main window (for message boxes and input).
void mglRegisterAppWindow(MglContext* display);

void mglSetActivePage(MglContext* display, int32_t page);
void mglSetVisualPage(MglContext* display, int32_t page, int waitRetrace);
// Shows the drawn page and draws on the one that was shown; the page handed back keeps its old contents.
void mglSwapPages(MglContext* display, int waitRetrace);
// The pixels of one display page (tests and capture); null when closed.
const uint16_t* mglPagePixels(int32_t page);
int32_t mglActivePage();
int32_t mglVisualPage();
// How many swaps the display has made since it opened.
int32_t mglSwapCount();

int32_t mglSurfaceAccess(const MglContext* display);
int32_t mglBitsPerPixel(const MglContext* context);
int mglHasHardwareAcceleration(const MglContext* display);
// 256 four-byte entries (blue, green, red, unused); 8-bit displays only.
void mglSetPalette(MglContext* display, const uint8_t* entries, int32_t count, int32_t start);
void mglRealizePalette(MglContext* display, int32_t count, int32_t start, int waitRetrace);

// Drawing. Lines and copies are clipped to the target; rectangles are half-open (right and bottom excluded).
void mglSetColour(MglContext* context, uint32_t pixel);
// Row y, columns x0 .. x1 - 1, in the drawing colour.
void mglLine(MglContext* context, int32_t y, int32_t x0, int32_t x1);
// Copies src's rectangle to (dstX, dstY), converting between pixel formats.
void mglCopyRect(MglContext* dst, const MglContext* src, int32_t left, int32_t top, int32_t right, int32_t bottom,
                 int32_t dstX, int32_t dstY);
// Stretches src's rectangle onto dst's rectangle (nearest source pixel).
void mglStretchRect(MglContext* dst, const MglContext* src, int32_t left, int32_t top, int32_t right,
                    int32_t bottom, int32_t dstLeft, int32_t dstTop, int32_t dstRight, int32_t dstBottom);
// As mglCopyRect, but source pixels whose raw value equals transparent are not copied.
void mglCopyRectTransparent(MglContext* dst, const MglContext* src, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t dstX, int32_t dstY, uint32_t transparent);
void mglBeginPixelAccess(MglContext* context);
void mglEndPixelAccess(MglContext* context);
void mglPutPixel(MglContext* context, int32_t x, int32_t y, uint32_t pixel);
uint32_t mglGetPixel(const MglContext* context, int32_t x, int32_t y);
// A colour in a context's format, and back.
uint32_t mglPackColour(const MglPixelFormat* format, uint8_t red, uint8_t green, uint8_t blue);
void mglUnpackColour(const MglPixelFormat* format, uint32_t pixel, uint8_t* red, uint8_t* green, uint8_t* blue);

// The pixel formats the program uses: 16-bit RGB 5-6-5 and 24-bit blue, green, red bytes.
extern const MglPixelFormat kMglFormat565;
extern const MglPixelFormat kMglFormatBgr24;

int32_t mglLastResult();
const char* mglResultText(int32_t result);
// Shows text in the kit's box, shuts the kit down and ends the program with exit code 1 (returns only when a
// test handler is installed).
void mglFatalError(const char* text);

void mglShowCursor();
void mglHideCursor();
// The SDL window (as a handle), or null in headless mode or when closed.
void* mglWindowHandle();
// For the event side: the SDL window id of the display's window, 0 when there is none.
uint32_t mglDisplayWindowId();
int mglHasWindow();

// Tests: make the next count calls of one step fail, and catch the fatal error instead of exiting.
enum MglFailPoint : int32_t { kMglFailInit = 0, kMglFailDisplay, kMglFailDoubleBuffer, kMglFailMemory, kMglFailPoints };
void mglFailForTest(int32_t point, int32_t count);
// The surface access and display depth the next display reports.
void mglSetDisplayTraitsForTest(int32_t access, int32_t bitsPerPixel, int hardware);
// While set, mglFatalError shuts the kit down, calls handler and returns instead of ending the process.
void mglSetFatalHandlerForTest(void (*handler)(const char* text));
// Writes a 24-bit BMP of a 640 x 480 RGB 5-6-5 page, top row first; 1 on success.
int mglWriteBmp(const char* path, const uint16_t* pixels, int32_t width, int32_t height);
