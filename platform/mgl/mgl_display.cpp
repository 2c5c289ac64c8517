/*
 * Holds one 640 x 480 display as two 16-bit pages in memory, presents the visible page through the
 * frame window, and draws and copies between display, memory and caller-owned contexts. The kit
 * must be opened with mglInit before mglCreateDisplay gives a context; mglSetDoubleBuffer then
 * parts the drawn page from the shown one, and mglSwapPages exchanges them. Display state is
 * shared in g, and drawing reaches the active page through the context's pixels pointer, so a page
 * change must keep that pointer in step. Copies between equal formats move raw values; others go
 * through 8-bit channels or masks that give the same result.
 */
#include "platform/mgl/mgl_display.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
// Elsewhere the name stays undefined, which #if reads as 0, and the plain loops in mglCopyRect do
// all the work.
#define MGL_SSE2 1
#include <emmintrin.h>
#endif

#include "platform/win/frame_window.h"
#include "platform/win/win.h"

// Masks, then positions, then adjusts. A red byte of 200 becomes (200 >> 3) & 31 = 25 and is
// stored as 25 << 11 = 51200.
const MglPixelFormat kMglFormat565 = {31, 63, 31, 0, 11, 5, 0, 0, 3, 2, 3, 0};
// With no adjust each channel keeps its 8 bits. Blue at position 0 is the first byte in memory,
// because readRaw and writeRaw put the lowest byte first.
const MglPixelFormat kMglFormatBgr24 = {255, 255, 255, 0, 16, 8, 0, 0, 0, 0, 0, 0};

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// The state shared by the whole kit. The display context lives in here and not on the heap, so
// functions recognise it by comparing addresses with &g.display.
struct DisplayState {
  bool kitOpen = false;
  int32_t mode = 0;
  bool displayExists = false;
  MglContext display{};
  // Filled by mglCreateDisplay and not resized while the display exists, so pointers into a page
  // hold until mglDestroyContext releases it.
  std::vector<uint16_t> pages[2];
  int32_t activePage = 0;
  int32_t visualPage = 0;
  // Doubles as the frame number handed to the capture, and starts again from 0 with each new
  // display.
  int32_t swapCount = 0;
  uint8_t palette[256 * 4] = {};

  int32_t lastResult = kMglOk;
  // Calls still to fail, indexed by MglFailPoint; failNow counts them down.
  int32_t failCounts[kMglFailPoints] = {};
  int32_t access = kMglAccessLinear;
  // What mglBitsPerPixel reports for the display. Drawing goes by display.bitsPerPixel instead, so
  // changing this does not change how pixels are stored.
  int32_t displayBits = 16;
  int hardware = 0;
  void (*fatalHandler)(const char*) = nullptr;
};

DisplayState g;

// Uses up one forced failure for each call that returns true, so where a caller places this test
// among its other checks decides which calls count.
bool failNow(int32_t point) {
  if (g.failCounts[point] > 0) {
    --g.failCounts[point];
    return true;
  }
  return false;
}

// The kit's window: 640 x 480 at first, resizable.
void openWindow() { frameWindowOpen("Vantrel", kWidth, kHeight, true); }

// The displayExists test comes first because the pages are empty vectors without a display.
void showVisualPage() {
  if (!g.displayExists) return;
  frameWindowShow(g.pages[g.visualPage].data(), kWidth, kHeight);
}

void captureVisualPage(int32_t frame) {
  if (!g.displayExists) return;
  frameCaptureWrite(frame, g.pages[g.visualPage].data(), kWidth, kHeight);
}

// The gate in front of the unchecked pixel access below. A destroyed display has null pixels, so
// drawing through a kept display pointer stops here.
bool usable(const MglContext* c) { return c && c->pixels && c->width > 0 && c->height > 0; }

// Returns the stored value without conversion, zero-extended to 32 bits. Nothing is checked here:
// callers must have clipped x and y and passed usable().
uint32_t readRaw(const MglContext* c, int32_t x, int32_t y) {
  const uint8_t* p = c->pixels + static_cast<ptrdiff_t>(y) * c->pitch;
  switch (c->bitsPerPixel) {
    case 8:
      return p[x];
    case 16: {
      uint16_t v;
      // memcpy because a caller-owned context may have any address and pitch, so the pixel need
      // not be aligned for a direct 16-bit load.
      std::memcpy(&v, p + 2 * x, 2);
      return v;
    }
    case 24:
      p += 3 * x;
      return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, p + 4 * x, 4);
      return v;
    }
  }
}

// The counterpart of readRaw, with the same duty on callers to clip. Bits of v above the pixel's
// size are dropped.
void writeRaw(MglContext* c, int32_t x, int32_t y, uint32_t v) {
  uint8_t* p = c->pixels + static_cast<ptrdiff_t>(y) * c->pitch;
  switch (c->bitsPerPixel) {
    case 8:
      p[x] = static_cast<uint8_t>(v);
      break;
    case 16: {
      uint16_t s = static_cast<uint16_t>(v);
      std::memcpy(p + 2 * x, &s, 2);
      break;
    }
    case 24:
      p += 3 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    default:
      std::memcpy(p + 4 * x, &v, 4);
      break;
  }
}

// Compares every byte of the layout, the reserved ones too. The struct holds only single bytes, so
// there is no padding to upset memcmp.
bool sameFormat(const MglContext* a, const MglContext* b) {
  return a->bitsPerPixel == b->bitsPerPixel && std::memcmp(&a->format, &b->format, sizeof a->format) == 0;
}

// Goes through 8-bit channels, whose low bits stay zero when the source has fewer: 5-6-5 white,
// 0xFFFF, arrives in 24 bits as red 248, green 252, blue 248 and not as 255 each.
uint32_t convertPixel(const MglContext* dst, const MglContext* src, uint32_t v) {
  if (sameFormat(dst, src)) return v;
  uint8_t r, gr, b;
  mglUnpackColour(&src->format, v, &r, &gr, &b);
  return mglPackColour(&dst->format, r, gr, b);
}

bool isBgr24(const MglContext* c) {
  return c->bitsPerPixel == 24 && std::memcmp(&c->format, &kMglFormatBgr24, sizeof c->format) == 0;
}
bool is565(const MglContext* c) {
  return c->bitsPerPixel == 16 && std::memcmp(&c->format, &kMglFormat565, sizeof c->format) == 0;
}

// In 64 bits: a caller-owned context may be given any width.
int64_t rowBytes(int32_t width, int32_t bits) { return static_cast<int64_t>(width) * ((bits + 7) / 8); }

}  // namespace

void mglClearAppWindow() { winSetMainWindow(nullptr); }
void mglRegisterDrivers() {}

// A refused call leaves an already open kit and its mode as they were; only the last result
// changes.
int mglInit(int32_t, int32_t mode, const char*) {
  if (failNow(kMglFailInit)) {
    g.lastResult = kMglBadMode;
    return 0;
  }
  if (mode != kMglMode640x480x16 && mode != kMglMode640x480x16Alt) {
    g.lastResult = kMglBadMode;
    return 0;
  }
  g.kitOpen = true;
  g.mode = mode;
  g.lastResult = kMglOk;
  frameCaptureReadSettings();
  return 1;
}

int32_t mglCurrentMode() { return g.kitOpen ? g.mode : 0; }
int mglIsOpen() { return g.kitOpen ? 1 : 0; }

// The display goes first, while displayExists still tells mglDestroyContext that there are pages
// to release. Both steps leave lastResult alone, so the cause of a failure can still be read after
// shutdown.
void mglExit() {
  if (g.displayExists) mglDestroyContext(&g.display);
  frameWindowClose();
  g.kitOpen = false;
  g.mode = 0;
}

MglContext* mglCreateDisplay(int32_t pages) {
  if (!g.kitOpen) {
    g.lastResult = kMglNotInitialised;
    return nullptr;
  }
  // failNow stands last, so a call refused for another reason does not use up a forced failure.
  if (g.displayExists || pages < 1 || pages > 2 || failNow(kMglFailDisplay)) {
    g.lastResult = kMglNoDisplay;
    return nullptr;
  }
  // Both pages are allocated and cleared to 0 even when one is asked for, so page 1 is valid for
  // every later call.
  for (auto& p : g.pages) p.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  g.activePage = 0;
  g.visualPage = 0;
  g.swapCount = 0;
  g.display = MglContext{};
  g.display.kind = kMglDisplay;
  g.display.width = kWidth;
  g.display.height = kHeight;
  g.display.bitsPerPixel = 16;
  g.display.pitch = kWidth * 2;
  g.display.pixels = reinterpret_cast<uint8_t*>(g.pages[0].data());
  g.display.format = kMglFormat565;
  g.displayExists = true;
  openWindow();
  g.lastResult = kMglOk;
  return &g.display;
}

// Starts the pair that mglSwapPages keeps: drawing on page 1 while page 0 is shown. Without this
// both indices are 0 and a swap shows the same page again.
int mglSetDoubleBuffer(MglContext* display) {
  if (display != &g.display || !g.displayExists || failNow(kMglFailDoubleBuffer)) return 0;
  mglSetActivePage(display, 1);
  mglSetVisualPage(display, 0, 0);
  return 1;
}

void mglGetPixelFormat(const MglContext* context, MglPixelFormat* out) {
  if (context && out) *out = context->format;
}

// The caller releases the result with mglDestroyContext. Sides are limited to 8192, so pitch times
// height stays far inside size_t on a 64-bit build.
MglContext* mglCreateMemory(int32_t width, int32_t height, int32_t bitsPerPixel, const MglPixelFormat* format) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
      (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
    g.lastResult = kMglBadArguments;
    return nullptr;
  }
  if (failNow(kMglFailMemory)) {
    g.lastResult = kMglNoMemory;
    return nullptr;
  }
  auto* c = new MglContext{};
  c->kind = kMglMemory;
  c->width = width;
  c->height = height;
  c->bitsPerPixel = bitsPerPixel;
  // Rounds the row up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) &
  // ~3 gives 16. Walk rows by pitch, not by width.
  c->pitch = static_cast<int32_t>((rowBytes(width, bitsPerPixel) + 3) & ~int64_t{3});
  c->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(c->pitch) * height, 1));
  // A null format means 5-6-5 here, but 24-bit BGR in mglCreateCustom.
  c->format = format ? *format : kMglFormat565;
  c->ownsPixels = true;
  g.lastResult = kMglOk;
  return c;
}

// The pixels must outlive the context, which keeps only the pointer. A pitch shorter than one row
// is refused, and so is a negative one, so rows run downwards in memory.
MglContext* mglCreateCustom(int32_t width, int32_t height, int32_t bitsPerPixel, const MglPixelFormat* format,
                            int32_t pitch, void* pixels) {
  if (width <= 0 || height <= 0 || !pixels || pitch < rowBytes(width, bitsPerPixel) ||
      (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
    g.lastResult = kMglBadArguments;
    return nullptr;
  }
  auto* c = new MglContext{};
  c->kind = kMglCustom;
  c->width = width;
  c->height = height;
  c->bitsPerPixel = bitsPerPixel;
  c->pitch = pitch;
  c->pixels = static_cast<uint8_t*>(pixels);
  c->format = format ? *format : kMglFormatBgr24;
  c->ownsPixels = false;
  g.lastResult = kMglOk;
  return c;
}

void mglDestroyContext(MglContext* context) {
  if (!context) return;
  // The display is a member of g, so it must never reach the delete below; it is emptied instead
  // and can be created again.
  if (context == &g.display) {
    if (!g.displayExists) return;
    frameWindowClose();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    for (auto& p : g.pages) std::vector<uint16_t>().swap(p);
    g.display.pixels = nullptr;
    g.displayExists = false;
    return;
  }
  // False for a custom context, so only the context itself is deleted and the caller's pixels
  // remain.
  if (context->ownsPixels) std::free(context->pixels);
  delete context;
}

void mglMakeCurrent(MglContext*) {}

void mglRegisterAppWindow(MglContext*) {
  // With no window handle the main window set earlier is left as it is.
  if (void* window = frameWindowHandle()) winSetMainWindow(window);
}

// The index and the pixels pointer change together; the copies and lines see only the pointer.
void mglSetActivePage(MglContext* display, int32_t page) {
  if (display != &g.display || !g.displayExists || page < 0 || page > 1) return;
  g.activePage = page;
  g.display.pixels = reinterpret_cast<uint8_t*>(g.pages[page].data());
}

void mglSetVisualPage(MglContext* display, int32_t page, int) {
  if (display != &g.display || !g.displayExists || page < 0 || page > 1) return;
  g.visualPage = page;
  showVisualPage();
}

void mglSwapPages(MglContext* display, int) {
  if (display != &g.display || !g.displayExists) return;
  // Saved first, because mglSetActivePage overwrites g.activePage. With page 1 drawn and page 0
  // shown, drawing moves to page 0 and page 1 is shown.
  int32_t shown = g.activePage;
  mglSetActivePage(display, g.visualPage);
  g.visualPage = shown;
  showVisualPage();
  // Captured before the count goes up, so the first swap is frame 0.
  captureVisualPage(g.swapCount);
  ++g.swapCount;
}

const uint16_t* mglPagePixels(int32_t page) {
  if (!g.displayExists || page < 0 || page > 1) return nullptr;
  return g.pages[page].data();
}
int32_t mglActivePage() { return g.activePage; }
int32_t mglVisualPage() { return g.visualPage; }
int32_t mglSwapCount() { return g.swapCount; }

int32_t mglSurfaceAccess(const MglContext*) { return g.access; }
int32_t mglBitsPerPixel(const MglContext* context) {
  // The reported depth can be set apart from the real one, see mglSetDisplayTraitsForTest.
  if (context == &g.display) return g.displayBits;
  return context ? context->bitsPerPixel : 0;
}
int mglHasHardwareAcceleration(const MglContext*) { return g.hardware; }

void mglSetPalette(MglContext*, const uint8_t* entries, int32_t count, int32_t start) {
  if (!entries || start < 0 || count < 0) return;
  // Cuts the range at entry 256: start 250 with count 10 copies 6 entries, and a start of 256 or
  // more leaves none. The inner min also keeps the subtraction from going negative.
  count = std::min(count, 256 - std::min(start, 256));
  if (count > 0) std::memcpy(g.palette + 4 * start, entries, static_cast<size_t>(count) * 4);
}
void mglRealizePalette(MglContext*, int32_t, int32_t, int) {}

void mglSetColour(MglContext* context, uint32_t pixel) {
  if (context) context->colour = pixel;
}

// An empty or reversed span draws nothing, since neither loop runs when x0 >= x1.
void mglLine(MglContext* context, int32_t y, int32_t x0, int32_t x1) {
  if (!usable(context) || y < 0 || y >= context->height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, context->width);
  if (context->bitsPerPixel == 16) {
    // Lines clear whole screens: four pixels to a 64-bit store.
    uint8_t* row = context->pixels + static_cast<ptrdiff_t>(y) * context->pitch;
    const auto pixel = static_cast<uint16_t>(context->colour);
    // The multiplication repeats the pixel in all four 16-bit parts: 0x1234 becomes
    // 0x1234123412341234. The parts are equal, so byte order does not affect which pixel lands
    // where.
    const uint64_t four = uint64_t{pixel} * 0x0001000100010001u;
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4) std::memcpy(row + 2 * x, &four, 8);
    // Finishes the up to three pixels that do not fill a 64-bit store.
    for (; x < x1; ++x) std::memcpy(row + 2 * x, &pixel, 2);
    return;
  }
  for (int32_t x = x0; x < x1; ++x) writeRaw(context, x, y, context->colour);
}

// Clips first, then takes the cheapest path that fits: whole rows for equal formats, masks for
// 24-bit BGR to 5-6-5, and pixel by pixel for the rest.
void mglCopyRect(MglContext* dst, const MglContext* src, int32_t left32, int32_t top32, int32_t right32,
                 int32_t bottom32, int32_t dstX32, int32_t dstY32) {
  if (!usable(dst) || !usable(src)) return;
  // Clip the source rectangle to the source, then the destination to the target, moving both together. In
  // 64 bits, so that no corner can overflow.
  int64_t left = left32, top = top32, right = right32, bottom = bottom32, dstX = dstX32, dstY = dstY32;
  // Cutting columns off the source shifts the target by as many: left -10 with dstX 5 becomes left
  // 0 with dstX 15.
  if (left < 0) {
    dstX -= left;
    left = 0;
  }
  if (top < 0) {
    dstY -= top;
    top = 0;
  }
  right = std::min<int64_t>(right, src->width);
  bottom = std::min<int64_t>(bottom, src->height);
  // The reverse case: dstX -20 skips the first 20 source columns. right is an absolute source edge
  // and stays put, so the width shrinks by itself.
  if (dstX < 0) {
    left -= dstX;
    dstX = 0;
  }
  if (dstY < 0) {
    top -= dstY;
    dstY = 0;
  }
  // If dstX lies beyond the target, the room left is zero or negative, right falls to left or
  // below it, and the next test returns.
  right = std::min<int64_t>(right, left + (dst->width - dstX));
  bottom = std::min<int64_t>(bottom, top + (dst->height - dstY));
  if (left >= right || top >= bottom) return;
  if (sameFormat(dst, src)) {
    int32_t bytes = (src->bitsPerPixel + 7) / 8;
    // memmove and not memcpy, because source and target may be the same surface and a row moved
    // sideways overlaps itself.
    for (int64_t y = top; y < bottom; ++y)
      std::memmove(dst->pixels + (dstY + y - top) * dst->pitch + dstX * bytes, src->pixels + y * src->pitch + left * bytes,
                   static_cast<size_t>(right - left) * bytes);
    return;
  }
  if (isBgr24(src) && is565(dst)) {
    // Movie frames and backdrops, a whole screen each frame: the formats' unpack and pack folded into three
    // masks. Red is bits 19..23 of the source word, green 10..15, blue 3..7, as mglUnpackColour and
    // mglPackColour take them.
    const int64_t width = right - left;
    // On a little-endian machine the first three of four bytes read at once are the pixel's blue, green and
    // red in the word's low 24 bits, and the fourth (the next pixel's) lies above the masks; the row's last
    // pixel, whose fourth byte may lie past the source, is read a byte at a time.
    const int64_t wordPixels = std::endian::native == std::endian::little ? width - 1 : 0;
    for (int64_t y = top; y < bottom; ++y) {
      const uint8_t* in = src->pixels + y * src->pitch + left * 3;
      uint8_t* out = dst->pixels + (dstY + y - top) * dst->pitch + dstX * 2;
      // The loops below share x, each going on where the one before stopped. For 640 pixels the
      // eight-pixel loop ends at 632, the pair loop at 638, the word loop at 639, and the byte
      // loop does the last.
      int64_t x = 0;
#if MGL_SSE2
      // Eight pixels at a time while two more follow them (so that the second read of sixteen bytes stays in
      // the row): four pixels of a read are moved to the bottom of their own lane by whole-byte shifts, so each
      // 32-bit lane holds what the one-word read below holds, and the same masks apply. The pixels are below
      // 2^16: moved into the signed range, packed without saturation, and moved back.
      const __m128i red = _mm_set1_epi32(0xF800), green = _mm_set1_epi32(0x07E0), blue = _mm_set1_epi32(0x001F);
      const __m128i bias16 = _mm_set1_epi32(0x8000), flip16 = _mm_set1_epi16(static_cast<short>(0x8000));
      auto four = [&](const uint8_t* p) {
        // Pixels 0 to 3 start at bytes 0, 3, 6 and 9, hence the shifts. The unpacks then gather
        // the four lowest lanes in pixel order.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i words = _mm_unpacklo_epi64(_mm_unpacklo_epi32(v, _mm_srli_si128(v, 3)),
                                                 _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9)));
        const __m128i pixel = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(words, 8), red), _mm_and_si128(_mm_srli_epi32(words, 5), green)),
            _mm_and_si128(_mm_srli_epi32(words, 3), blue));
        // The pack saturates at signed 16 bits, so 0xFFFF would be clamped to 0x7FFF. Less the
        // bias it is exactly 0x7FFF, and flip16 turns that back into 0xFFFF.
        return _mm_sub_epi32(pixel, bias16);
      };
      // The second read starts 12 bytes in and ends at byte 28; nine pixels are only 27 bytes, so
      // ten must remain.
      for (; x + 10 <= width; x += 8) {
        const __m128i eight = _mm_xor_si128(_mm_packs_epi32(four(in + 3 * x), four(in + 3 * x + 12)), flip16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), eight);
      }
#endif
      // Two pixels to a read of eight bytes while a third pixel follows them (so the read stays in the row):
      // the second pixel is the word shifted down by 24, and the two land in one 32-bit store, first pixel
      // lowest as memory has it.
      if constexpr (std::endian::native == std::endian::little) {
        // Two pixels are 6 bytes but the read takes 8, hence the strict test for a third pixel.
        for (; x + 2 < width; x += 2) {
          uint64_t v;
          std::memcpy(&v, in + 3 * x, 8);
          const uint64_t w = v >> 24;
          const uint32_t first = static_cast<uint32_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F));
          const uint32_t second =
              static_cast<uint32_t>(((w >> 8) & 0xF800) | ((w >> 5) & 0x07E0) | ((w >> 3) & 0x001F));
          const uint32_t pair = first | second << 16;
          std::memcpy(out + 2 * x, &pair, 4);
        }
      }
      // At most one pixel is left for this loop after the pairs.
      for (; x < wordPixels; ++x) {
        uint32_t v;
        std::memcpy(&v, in + 3 * x, 4);
        const uint16_t pixel = static_cast<uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F));
        std::memcpy(out + 2 * x, &pixel, 2);
      }
      // Takes the last pixel of a row, or the whole row on a big-endian machine, where wordPixels
      // is 0.
      for (; x < width; ++x) {
        const uint32_t v = static_cast<uint32_t>(in[3 * x]) | (static_cast<uint32_t>(in[3 * x + 1]) << 8) |
                           (static_cast<uint32_t>(in[3 * x + 2]) << 16);
        // Red 255, green 128, blue 64 make v 0xFF8040; the masks give 0xF800, 0x0400 and 0x0008,
        // together 0xFC08, the same as mglPackColour.
        const uint16_t pixel = static_cast<uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F));
        std::memcpy(out + 2 * x, &pixel, 2);
      }
    }
    return;
  }
  // The remaining format pairs. Clipping has put both positions inside their surfaces, so the
  // casts back to 32 bits lose nothing.
  for (int64_t y = top; y < bottom; ++y)
    for (int64_t x = left; x < right; ++x)
      writeRaw(dst, static_cast<int32_t>(dstX + x - left), static_cast<int32_t>(dstY + y - top),
               convertPixel(dst, src, readRaw(src, static_cast<int32_t>(x), static_cast<int32_t>(y))));
}

// The target is clipped by the loop ranges, but the source is tested per row and column, because
// clipping it beforehand would change the scale. Target pixels whose source lies outside keep
// their contents.
void mglStretchRect(MglContext* dst, const MglContext* src, int32_t left, int32_t top, int32_t right,
                    int32_t bottom, int32_t dstLeft, int32_t dstTop, int32_t dstRight, int32_t dstBottom) {
  if (!usable(dst) || !usable(src)) return;
  // Widened before subtracting, since the difference of two 32-bit edges may not fit in 32 bits.
  int64_t sw = static_cast<int64_t>(right) - left, sh = static_cast<int64_t>(bottom) - top;
  int64_t dw = static_cast<int64_t>(dstRight) - dstLeft, dh = static_cast<int64_t>(dstBottom) - dstTop;
  // No real copy is this large; the bound keeps the scaling products inside 64 bits.
  constexpr int64_t kLimit = int64_t{1} << 24;
  // Reversed rectangles are refused and not mirrored; this also rules out division by zero below.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || sw > kLimit || sh > kLimit || dw > kLimit || dh > kLimit) return;
  int32_t y0 = std::max(dstTop, 0), y1 = std::min(dstBottom, dst->height);
  int32_t x0 = std::max(dstLeft, 0), x1 = std::min(dstRight, dst->width);
  if (x0 >= x1) return;
  bool same = sameFormat(dst, src);
  bool bgr24To565 = isBgr24(src) && is565(dst);
  // The source column of target column x is left + (x - dstLeft) sw / dw, x - dstLeft never negative: kept
  // as a quotient and a remainder and stepped column by column, it needs no division per pixel.
  const int64_t quotientStep = sw / dw, remainderStep = sw % dw;
  const int64_t firstNumerator = (static_cast<int64_t>(x0) - dstLeft) * sw;
  for (int32_t y = y0; y < y1; ++y) {
    // Rounds down to the source row: with 100 rows stretched to 200, target rows 6 and 7 both read
    // source row 3.
    int64_t sy = top + ((static_cast<int64_t>(y) - dstTop) * sh) / dh;
    if (sy < 0 || sy >= src->height) continue;
    const uint8_t* in = src->pixels + sy * src->pitch;
    uint8_t* out = dst->pixels + static_cast<int64_t>(y) * dst->pitch;
    // Starts at the first visible column, not at dstLeft. With sw 5, dw 3 and two columns clipped
    // off, the numerator is 10: source column 3, remainder 1.
    int64_t sx = left + firstNumerator / dw, remainder = firstNumerator % dw;
    for (int32_t x = x0; x < x1; ++x) {
      if (sx >= 0 && sx < src->width) {
        if (bgr24To565) {
          // As in mglCopyRect: the two formats folded into three masks.
          const uint8_t* p = in + 3 * sx;
          const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                             (static_cast<uint32_t>(p[2]) << 16);
          const uint16_t pixel =
              static_cast<uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F));
          std::memcpy(out + 2 * static_cast<int64_t>(x), &pixel, 2);
        } else {
          uint32_t v = readRaw(src, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
          writeRaw(dst, x, y, same ? v : convertPixel(dst, src, v));
        }
      }
      // Runs for skipped columns too, or those after them would read the wrong source. With sw 5
      // and dw 3 the steps are 1 and remainder 2, giving source columns 0, 1, 3.
      sx += quotientStep;
      remainder += remainderStep;
      // One subtraction is enough, because both remainders are below dw and their sum is below 2
      // dw.
      if (remainder >= dw) {
        remainder -= dw;
        ++sx;
      }
    }
  }
}

// Clips the source by the loop bounds and skips target positions that fall outside, with the sums
// in 64 bits so they cannot overflow.
void mglCopyRectTransparent(MglContext* dst, const MglContext* src, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int32_t dstX, int32_t dstY, uint32_t transparent) {
  if (!usable(dst) || !usable(src)) return;
  for (int32_t y = std::max(top, 0); y < std::min(bottom, src->height); ++y) {
    int64_t ty = static_cast<int64_t>(dstY) + y - top;
    if (ty < 0 || ty >= dst->height) continue;
    for (int32_t x = std::max(left, 0); x < std::min(right, src->width); ++x) {
      int64_t tx = static_cast<int64_t>(dstX) + x - left;
      if (tx < 0 || tx >= dst->width) continue;
      uint32_t v = readRaw(src, x, y);
      // Compared before conversion, so transparent must be a value in the source's format, not the
      // target's.
      if (v != transparent)
        writeRaw(dst, static_cast<int32_t>(tx), static_cast<int32_t>(ty), convertPixel(dst, src, v));
    }
  }
}

void mglBeginPixelAccess(MglContext*) {}
void mglEndPixelAccess(MglContext*) {}

void mglPutPixel(MglContext* context, int32_t x, int32_t y, uint32_t pixel) {
  if (!usable(context) || x < 0 || y < 0 || x >= context->width || y >= context->height) return;
  writeRaw(context, x, y, pixel);
}

// Gives 0 for a position outside, which is also a valid pixel value, so the result alone cannot
// tell the two apart.
uint32_t mglGetPixel(const MglContext* context, int32_t x, int32_t y) {
  if (!usable(context) || x < 0 || y < 0 || x >= context->width || y >= context->height) return 0;
  return readRaw(context, x, y);
}

// Each channel loses its low bits by the adjust shift before it is masked and placed; nothing is
// rounded up.
uint32_t mglPackColour(const MglPixelFormat* f, uint8_t red, uint8_t green, uint8_t blue) {
  return (static_cast<uint32_t>((red >> f->redAdjust) & f->redMask) << f->redPosition) |
         (static_cast<uint32_t>((green >> f->greenAdjust) & f->greenMask) << f->greenPosition) |
         (static_cast<uint32_t>((blue >> f->blueAdjust) & f->blueMask) << f->bluePosition);
}

// Reverses mglPackColour except for the bits lost there: 0xFC08 in 5-6-5 gives red 248, green 128,
// blue 64. All three outputs are written without a null test.
void mglUnpackColour(const MglPixelFormat* f, uint32_t pixel, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = static_cast<uint8_t>(((pixel >> f->redPosition) & f->redMask) << f->redAdjust);
  *green = static_cast<uint8_t>(((pixel >> f->greenPosition) & f->greenMask) << f->greenAdjust);
  *blue = static_cast<uint8_t>(((pixel >> f->bluePosition) & f->blueMask) << f->blueAdjust);
}

int32_t mglLastResult() { return g.lastResult; }

// Returns string literals, so the caller must not free them; an unknown code also gets a text and
// never null.
const char* mglResultText(int32_t result) {
  switch (result) {
    case kMglOk:
      return "No error";
    case kMglNotInitialised:
      return "Graphics kit not initialised";
    case kMglNoDisplay:
      return "Display could not be opened";
    case kMglBadMode:
      return "Graphics mode not available";
    case kMglNoMemory:
      return "Not enough memory";
    case kMglBadArguments:
      return "Invalid arguments";
    default:
      return "Unknown error";
  }
}

void mglFatalError(const char* text) {
  // The box goes up before the window closes, so it can sit on top of it.
  winMessageBox(frameWindowHandle(), text ? text : "", "Fatal Error");
  mglExit();
  // Called after mglExit, so the handler already finds the kit closed.
  if (g.fatalHandler) {
    g.fatalHandler(text ? text : "");
    return;
  }
  std::exit(1);
}

void mglShowCursor() { winShowCursor(true); }
void mglHideCursor() { winShowCursor(false); }

void* mglWindowHandle() { return frameWindowHandle(); }
uint32_t mglDisplayWindowId() { return frameWindowId(); }
int mglHasWindow() { return frameWindowHandle() ? 1 : 0; }

// Replaces the remaining count and does not add to it, so 0 cancels a forced failure.
void mglFailForTest(int32_t point, int32_t count) {
  if (point >= 0 && point < kMglFailPoints) g.failCounts[point] = count;
}

void mglSetDisplayTraitsForTest(int32_t access, int32_t bitsPerPixel, int hardware) {
  g.access = access;
  g.displayBits = bitsPerPixel;
  g.hardware = hardware;
}

void mglSetFatalHandlerForTest(void (*handler)(const char*)) { g.fatalHandler = handler; }

int mglWriteBmp(const char* path, const uint16_t* pixels, int32_t width, int32_t height) {
  return writeBmp565(path, pixels, width, height);
}
