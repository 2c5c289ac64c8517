// The pc-rw back end: the display, the library's raster and camera, the frame, presenting, the backdrop and
// movie frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "base/preferences.h"
#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "platform/mgl/mgl_events.h"
#include "platform/rwl20/rwl20.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/tga.h"

// Starts as all zeros, which releaseAll reads as nothing created, so a start-up that fails early
// can still go through it.
RwBackendState rwBackend = {};

namespace {

constexpr int32_t kScreenW = 640;
constexpr int32_t kScreenH = 480;
const ViewportRecord kStartViewport = {0, 0, 640, 480, 0, 0, 640, 480, 0, 0, 682.0f};
// The backdrop name that no path at all stands for: what "%s.tga" has always made of a missing path.
constexpr char kNoPathName[] = "(null).tga";

// Adds in 64 bits and clamps to the 32-bit range, because view positions and sizes come from
// callers and a signed overflow is undefined: 2147483647 + 1 stays 2147483647.
int32_t saturatingAdd(int32_t a, int32_t b) {
  int64_t s = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// Releases whatever exists, in the library's order; every handle is cleared so nothing is released twice.
void releaseAll() {
  RwBackendState& b = rwBackend;
  // Drawing ends before the objects it uses go. The textures are released while the library is
  // still open, and the raster goes before the memory context whose pixels it was built on. The
  // contexts in turn go before mglExit closes the kit.
  rwEndImmediate();
  if (b.camera) rwEndCameraUpdate(b.camera);
  if (rwIsOpen()) {
    rwReleaseWorldTextures();
    rwReleaseOverlayImages();
  }
  if (b.texturedMaterial) rwDestroyMaterial(b.texturedMaterial);
  if (b.plainMaterial) rwDestroyMaterial(b.plainMaterial);
  if (b.raster) rwDestroyRaster(b.raster);
  if (b.camera) rwDestroyCamera(b.camera);
  b.texturedMaterial = b.plainMaterial = b.raster = b.camera = 0;
  if (rwIsOpen()) rwClose();
  if (b.display) mglDestroyContext(b.display);
  if (b.memory) mglDestroyContext(b.memory);
  b.display = nullptr;
  b.memory = nullptr;
  if (mglIsOpen()) mglExit();
  freeTga(&b.backdrop);
  b.backdropName[0] = '\0';
}

// The kit's own fatal error ends the program; should it come back, the back end is closed.
int kitFatal(const char* text) {
  mglFatalError(text);
  releaseAll();
  // The 0 lets initRenderer return this call directly as its own failure.
  return 0;
}

// The view rectangle, the projection and the camera viewport follow the current record.
void applyViewport() {
  // The right and bottom edges are sums of position and size, so a record with huge values gives a
  // clamped edge and not a wrapped one. The aspect value is relative to a 4:3 view: 640 x 480
  // gives 1.0, and 640 x 240 gives 2.0, which makes up for the rows that presentFrame spreads over
  // every other line.
  const ViewportRecord& v = rwBackend.viewport;
  int32_t right = saturatingAdd(v.x, v.width), bottom = saturatingAdd(v.y, v.height);
  setViewRect(v.x, v.y, right, bottom);
  projectionSetFieldOfView(v.fieldOfView, static_cast<float>(v.width) / static_cast<float>(v.height) * 0.75f,
                           1.0f, 0);
  if (rwBackend.camera) rwSetCameraViewport(rwBackend.camera, v.x, v.y, right, bottom);
}

// The row is 64 bits wide so that callers can pass unclamped sums; rows outside 0..479 are
// dropped. The line takes the colour set last, so a caller must set colour 0 first for it to be
// black.
void blackLine(int64_t row, int32_t x0, int32_t x1) {
  if (row < 0 || row >= kScreenH) return;
  mglLine(rwBackend.display, static_cast<int32_t>(row), x0, x1);
}

void clearDisplayPage() {
  if (!rwBackend.display) return;
  mglSetColour(rwBackend.display, 0);
  for (int32_t row = 0; row < kScreenH; ++row) mglLine(rwBackend.display, row, 0, kScreenW);
}

// Backdrops of 8 (grey), 16 (5-5-5) and 32 bits become 24-bit blue, green, red, the one depth the movie-frame
// path shows.
bool convertBackdropTo24(TgaImage& image) {
  if (image.bitsPerPixel == 24 || !image.pixels) return true;
  size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  // At least one byte is asked for, so an image with no pixels is not mistaken for a failed
  // allocation. On failure the image keeps its old pixels and depth.
  auto* out = static_cast<uint8_t*>(std::calloc(count ? count * 3 : 1, 1));
  if (!out) return false;
  const uint8_t* in = image.pixels;
  for (size_t i = 0; i < count; ++i) {
    uint8_t r, gr, b;
    switch (image.bitsPerPixel) {
      case 8:
        r = gr = b = in[i];
        break;
      case 16: {
        // The two bytes are stored low byte first, and the top bit is ignored. Each 5-bit part is
        // scaled so that 31 becomes 255; 16 becomes 131.
        uint32_t p = in[2 * i] | (in[2 * i + 1] << 8);
        r = static_cast<uint8_t>(((p >> 10) & 31) * 255 / 31);
        gr = static_cast<uint8_t>(((p >> 5) & 31) * 255 / 31);
        b = static_cast<uint8_t>((p & 31) * 255 / 31);
        break;
      }
      default:  // 32
        b = in[4 * i];
        gr = in[4 * i + 1];
        r = in[4 * i + 2];
        break;
    }
    out[3 * i] = b;
    out[3 * i + 1] = gr;
    out[3 * i + 2] = r;
  }
  // The image owns the new buffer from here on, and the depth must change with it because
  // presentFrame passes both on together.
  std::free(image.pixels);
  image.pixels = out;
  image.bitsPerPixel = 24;
  return true;
}

}  // namespace

int initRenderer() {
  RwBackendState& b = rwBackend;
  // Two tries at most: the first with the usual 640 x 480 mode, the second with the alternate one.
  // A failed first try releases everything, so the second starts from a closed kit; a failed
  // second try reports the error and gives 0. Failures after this loop are not retried.
  for (int attempt = 0;; ++attempt) {
    mglClearAppWindow();
    mglRegisterDrivers();
    b.displayMode = attempt == 0 ? kMglMode640x480x16 : kMglMode640x480x16Alt;
    bool last = attempt > 0;
    if (!mglInit(kMglDetectDriver, b.displayMode, ".")) {
      if (last) return kitFatal(mglResultText(mglLastResult()));
      releaseAll();
      continue;
    }
    b.display = mglCreateDisplay(2);
    if (!b.display) {
      if (last) return kitFatal(mglResultText(mglLastResult()));
      releaseAll();
      continue;
    }
    if (mglSetDoubleBuffer(b.display) != 1) {
      if (last) {
        fatalMessage("ERROR: Cannot init specified video mode.");
        releaseAll();
        return 0;
      }
      releaseAll();
      continue;
    }
    break;
  }

  mglGetPixelFormat(b.display, &b.displayFormat);
  b.memory = mglCreateMemory(kScreenW, kScreenH, 16, &kMglFormat565);
  if (!b.memory) return kitFatal(mglResultText(mglLastResult()));
  mglMakeCurrent(b.display);
  mglRegisterAppWindow(b.display);
  // Drawing goes to page 1 while page 0 is on show, so nothing drawn is seen until mglSwapPages.
  mglSetActivePage(b.display, 1);
  mglSetVisualPage(b.display, 0, 0);

  int32_t access = mglSurfaceAccess(b.display);
  if (access == kMglAccessNone) return kitFatal("This program requires a linear access surface");
  if (access == kMglAccessVirtual) return kitFatal("This program does not support virtual surface access");

  int32_t bits = mglBitsPerPixel(b.display);
  // A 15-bit display is given to the library as 16 bits; other depths are passed as they are.
  const int32_t openParams[2] = {1004, bits == 15 ? 16 : bits};
  if (!rwOpen("MSWindows", 0, 1, openParams)) {
    fatalMessage("ERROR: Failed to open RW");
    releaseAll();
    return 0;
  }
  // A display with 8 bits per pixel shows colours through a palette, so it takes over the
  // library's one. The first and third byte of each four-byte entry are swapped on the way.
  if (bits == 8) {
    uint8_t palette[256 * 4] = {};
    rwReadPalette(0, 256, palette);
    for (int i = 0; i < 256; ++i) std::swap(palette[4 * i], palette[4 * i + 2]);
    mglSetPalette(b.display, palette, 256, 0);
    mglRealizePalette(b.display, 256, 0, 1);
  }

  // The raster is built on the memory context's own pixels, so what the library renders lands
  // there without a copy. presentFrame then moves it from the memory context to the display.
  b.raster = rwCreateRaster(kScreenW, kScreenH, b.memory->pitch, b.memory->pixels);
  b.camera = rwCreateCamera(kScreenW, kScreenH, b.raster);
  rwSetCameraViewport(b.camera, 0, 0, kScreenW, kScreenH);
  rwSetCameraWindow(b.camera, 640.0f, 0);
  if (!b.camera) {
    fatalMessage("ERROR: Failed to init rw surfaces.");
    releaseAll();
    return 0;
  }
  rwSetBackgroundColour(b.camera, 0, 0, 0);

  b.texturedMaterial = rwCreateMaterial();
  b.plainMaterial = rwCreateMaterial();
  rwMaterialSetProperty(b.texturedMaterial, 2);
  rwMaterialSetProperty(b.plainMaterial, 2);
  rwMaterialSetTextureProperty(b.texturedMaterial, 0);
  rwMaterialSetColour(b.texturedMaterial, 1.0f, 1.0f, 1.0f);
  rwMaterialSetColour(b.plainMaterial, 1.0f, 1.0f, 1.0f);
  rwSetSearchPath(".\\;", 3);

  setScreenSize(kScreenW, kScreenH);
  // The camera exists by now, so applyViewport sets its viewport as well as the view rectangle and
  // the projection.
  b.viewport = kStartViewport;
  applyViewport();

  if (mglHasHardwareAcceleration(b.display)) debugPrint("Detected HW acceleration");

  b.depthTest = 1;
  b.firstFrameDone = 0;
  freeTga(&b.backdrop);
  b.backdropName[0] = '\0';
  rwResetTextureTables();
  b.colorMode = readPref(kPrefColorMode.name, kPrefColorMode.defaultValue);
  return 1;
}

int shutdownRenderer() {
  releaseAll();
  return 1;
}

// The colour passed in is not used; the camera keeps the black background set by initRenderer.
// Camera update opens before immediate mode, and endFrame closes them in the opposite order.
int beginFrame(RenderColour) {
  RwBackendState& b = rwBackend;
  // The first frame would set the floating-point unit to single precision; SSE arithmetic already is.
  b.firstFrameDone = 1;
  rwClearCamera(b.camera, 0);
  rwBeginCameraUpdate(b.camera);
  rwBeginImmediate(b.camera);
  const int32_t clip[4] = {b.viewport.x, b.viewport.y, b.viewport.width, b.viewport.height};
  rwSetClipRect(clip);
  return 1;
}

// This does not copy the rendered view to the display: the swap shows whatever presentFrame and
// later drawing have put on the hidden page.
int endFrame() {
  rwEndImmediate();
  rwEndCameraUpdate(rwBackend.camera);
  mglSwapPages(rwBackend.display, 1);
  return 1;
}

void depthTestOn() { rwBackend.depthTest = 1; }
void depthTestOff() { rwBackend.depthTest = 0; }

// Copies the rendered view from memory to the hidden display page, or draws the held backdrop in
// its place. It does not swap pages, so overlay glyphs can still be drawn on top before endFrame.
void presentFrame() {
  RwBackendState& b = rwBackend;
  if (!b.display) return;
  const ViewportRecord& v = b.viewport;
  mglSetColour(b.display, 0);
  if (b.backdrop.pixels) {
    drawMovieFrame(b.backdrop.pixels, b.backdrop.bitsPerPixel, b.backdrop.width, b.backdrop.height, 0, 0, 0);
    return;
  }
  int32_t outRight = saturatingAdd(v.outputX, v.outputWidth);
  int64_t outEnd = static_cast<int64_t>(v.outputY) + v.outputHeight;
  if (v.halfHeight) {
    // Every view row goes to every other display line; the lines between are black.
    int64_t rowEnd = static_cast<int64_t>(v.y) + v.height;
    int64_t first = v.y;
    if (v.outputY < -1) first += (-static_cast<int64_t>(v.outputY) - 1) / 2;  // rows whose lines lie above the page
    for (int64_t r = first; r < rowEnd; ++r) {
      int64_t line = v.outputY + 2 * (r - v.y);
      if (line >= outEnd || line >= kScreenH) break;
      // A view row outside the memory surface has nothing to copy; its black line is still drawn.
      if (line >= 0 && r >= 0 && r < kScreenH) {
        int32_t row = static_cast<int32_t>(r);
        int32_t l = static_cast<int32_t>(line);
        if (v.halfWidth)
          mglStretchRect(b.display, b.memory, v.x, row, saturatingAdd(v.x, v.width), row + 1, v.outputX, l,
                         outRight, l + 1);
        else
          mglCopyRect(b.display, b.memory, v.x, row, saturatingAdd(v.x, v.width), row + 1, v.outputX, l);
      }
      blackLine(line + 1, v.outputX, outRight);
    }
  } else {
    // The view's last row is not copied.
    mglCopyRect(b.display, b.memory, v.x, v.y, saturatingAdd(v.x, v.width),
                saturatingAdd(v.y, saturatingAdd(v.height, -1)), v.outputX, v.outputY);
  }
  for (int64_t row = 0; row < std::min<int64_t>(v.outputY, kScreenH); ++row) blackLine(row, v.outputX, outRight);
  for (int64_t row = std::max<int64_t>(outEnd - 2, 0); row < kScreenH; ++row) blackLine(row, v.outputX, outRight);
}

void showBackdrop(const char* path) {
  RwBackendState& b = rwBackend;
  // The name has room for 63 characters, so a path of up to 59 fits with its ending. A longer one
  // is logged and leaves the current backdrop in place.
  char name[64];
  std::memcpy(name, kNoPathName, sizeof kNoPathName);
  if (path) {
    int n = std::snprintf(name, sizeof name, "%s.tga", path);
    if (n < 0 || n >= static_cast<int>(sizeof name)) {
      debugPrintf("Backdrop name too long: %.200s", path);
      return;
    }
  }
  if (b.backdrop.pixels) {
    // Asking again for the backdrop already held costs no file read and no page swap. The name
    // counts only while pixels are held.
    if (std::strcmp(b.backdropName, name) == 0) return;
    freeTga(&b.backdrop);
  }
  if (!path) {
    clearDisplayPage();
    b.backdropName[0] = '\0';
    return;
  }
  std::memcpy(b.backdropName, name, sizeof name);
  if (!readTga(name, &b.backdrop) || !convertBackdropTo24(b.backdrop)) freeTga(&b.backdrop);
  // The display has two pages. The first call draws on the hidden one, the swap shows it, and the
  // second call draws the same picture on the other page, so that later swaps do not bring back an
  // old image. Any open drawing is ended before the swap.
  presentFrame();
  rwEndImmediate();
  rwEndCameraUpdate(b.camera);
  mglSwapPages(b.display, 1);
  presentFrame();
}

void setViewport(const ViewportRecord* viewport) {
  // Callers may change the record from getViewport in place and pass it back, in which case there
  // is nothing to copy. A null pointer also just applies the current record again.
  if (viewport && viewport != &rwBackend.viewport) rwBackend.viewport = *viewport;
  applyViewport();
}

ViewportRecord* getViewport() { return &rwBackend.viewport; }

// Derives the rendered size from the output size: for 640 x 480, mode 1 renders 640 x 240 and mode
// 2 renders 320 x 240, and presentFrame spreads the result over the output area. Modes above 2
// count as 0; a negative mode reports an error and leaves the sizes as they were.
void setVideoMode(int32_t mode) {
  ViewportRecord& v = rwBackend.viewport;
  if (mode > 2) mode = 0;
  switch (mode) {
    case 0:
      v.halfHeight = 0;
      v.halfWidth = 0;
      v.width = v.outputWidth;
      v.height = v.outputHeight;
      break;
    case 1:
      v.halfHeight = 1;
      v.halfWidth = 0;
      v.width = v.outputWidth;
      v.height = truncToInt(static_cast<float>(v.outputHeight) * 0.5f);
      break;
    case 2:
      v.halfHeight = 1;
      v.halfWidth = 1;
      v.width = truncToInt(static_cast<float>(v.outputWidth) * 0.5f);
      v.height = truncToInt(static_cast<float>(v.outputHeight) * 0.5f);
      break;
    default:
      fatalMessage("ERROR: Unknown video mode specified.");
      break;
  }
  applyViewport();
}

void applyViewWindow(float top, float bottom) {
  const float w = projection.screenWidth, h = projection.screenHeight;
  // With a screen height of 480 and both fractions 0.25, y0 is 120 and 240 rows remain.
  const int32_t y0 = truncToInt(top * h);
  const int32_t rows = truncToInt(h - bottom * h) - y0;
  // The projection divides by the view's height, and halving leaves half the rows.
  if (rows < 2) {
    debugPrint("setViewWindow: no rows left");
    return;
  }
  // The changes are made on a copy, and setViewport then stores them and updates the projection
  // and camera together.
  ViewportRecord v = rwBackend.viewport;
  v.y = v.outputY = y0;
  v.height = v.outputHeight = rows;
  const int32_t mode = readPref(kPrefVidmode.name, kPrefVidmode.defaultValue);
  if (top != 0.0f || bottom != 0.0f) {
    v.halfHeight = mode >= 1 ? 1 : 0;
    if (v.halfHeight) v.height = v.outputHeight / 2;
    // The width changes only for half width; otherwise it stays as it was.
    v.halfWidth = mode >= 2 ? 1 : 0;
    if (v.halfWidth) v.width = truncToInt(w * 0.5f);
  } else {
    v.halfHeight = 0;
    v.halfWidth = 0;
  }
  setViewport(&v);
}

int32_t renderGetColorMode() { return readPref(kPrefColorMode.name, kPrefColorMode.defaultValue); }

// Changes only the material, not the stored mode or the preference. drawOverlayGlyphs depends on
// that: it switches to mode 0 and then returns to rwBackend.colorMode. Values above 1 count as 0,
// and any other value but 0 turns grey lighting on.
void rwApplyColorMode(int32_t v) {
  if (v > 1) v = 0;
  if (v == 0)
    rwMaterialClearModeBits(rwBackend.texturedMaterial, kRwModeGreyLight);
  else
    rwMaterialSetModeBits(rwBackend.texturedMaterial, kRwModeGreyLight);
  rwMaterialSetModeBits(rwBackend.texturedMaterial, kRwModeSmooth);
}

void renderSetColorMode(int32_t v) {
  // Reduced here as well, so that the stored mode and the preference never hold a value above 1.
  if (v > 1) v = 0;
  rwApplyColorMode(v);
  rwBackend.colorMode = v;
  writePref(kPrefColorMode.name, v);
}

// Smooth shading is set either way; only the ordered bit differs, cleared when on and set when
// off.
void setBspDrawMode(int32_t on) {
  if (on) {
    rwMaterialClearModeBits(rwBackend.texturedMaterial, kRwModeOrdered);
    rwMaterialSetModeBits(rwBackend.texturedMaterial, kRwModeSmooth);
  } else {
    rwMaterialSetModeBits(rwBackend.texturedMaterial, kRwModeOrdered | kRwModeSmooth);
  }
}

int32_t renderGetGamma() { return readPref(kPrefGamma.name, kPrefGamma.defaultValue); }
// This back end has no gamma and no fog.
void renderSetGamma(int32_t) {}
void setFog(RenderColour, float) {}
void initSceneBackEnd() {}

int takeKeyPressDuringMovie() {
  std::deque<MglEvent> kept;
  MglEvent e;
  bool found = false;
  while (mglTakeEvent(&e)) {
    if (!found && e.what == kMglKeyDown) {
      found = true;
      continue;
    }
    kept.push_back(e);
  }
  // The events go back only after the queue has been drained. Putting them back inside the loop
  // would make it take the same events again without end.
  for (const MglEvent& k : kept) mglInjectEvent(k.what, static_cast<uint8_t>(k.message >> 8));
  return found ? 1 : 0;
}
void clearBackBufferBeforeMovie() {}

// This program has no weather field, and its level set-up binds no sky.
void setWeatherVolume(float, float) {}
void weatherSetCount(int32_t) {}
void setWeatherVelocity(const Vec3*) {}
void setWeatherColor(RenderColour) {}
void setWeatherStreak(float) {}
void setWeatherEnabled(int32_t) {}
int32_t skyObjectClass() { return 0; }

void clearScreenRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!rwBackend.display) return;
  mglSetColour(rwBackend.display, 0);
  // Rows are clipped to the page before drawing: y = -10 with h = 20 clears rows 0 to 9. The sum
  // is made in 64 bits so that a large height cannot wrap.
  int64_t end = std::min<int64_t>(static_cast<int64_t>(y) + h, kScreenH);
  for (int64_t row = std::max<int64_t>(y, 0); row < end; ++row) blackLine(row, x, saturatingAdd(x, w));
}

void fillScreenAndShow(RenderColour rgb) {
  RwBackendState& b = rwBackend;
  if (!b.display) return;
  const ViewportRecord& v = b.viewport;
  // The colour is packed for the display's own pixel format, which initRenderer read into
  // displayFormat.
  mglSetColour(b.display, mglPackColour(&b.displayFormat, rgb.red, rgb.green, rgb.blue));
  int64_t end = std::min<int64_t>(static_cast<int64_t>(v.outputY) + v.outputHeight, kScreenH);
  for (int64_t row = std::max<int64_t>(v.outputY, 0); row < end; ++row)
    mglLine(b.display, static_cast<int32_t>(row), v.outputX, saturatingAdd(v.outputX, v.outputWidth));
  // The swap makes the fill visible at once, without waiting for endFrame.
  mglSwapPages(b.display, 1);
}

void drawMovieFrame(const void* pixels, int32_t bitsPerPixel, int32_t width, int32_t height, int32_t x, int32_t y,
                    int32_t doubled) {
  if (bitsPerPixel != 24) fatalMessage("ERROR: Movie playback only supports 24 bit color movies.");
  RwBackendState& b = rwBackend;
  if (!b.display || !pixels || width <= 0 || height <= 0) return;
  // A row too wide for a 32-bit pitch cannot be a frame.
  int64_t pitch = static_cast<int64_t>(bitsPerPixel / 8) * width;
  if (pitch > INT32_MAX) return;
  // The context is built on the caller's pixels and lasts only for this call. The pixels stay with
  // the caller: presentFrame passes the same backdrop buffer each time.
  MglContext* frame = mglCreateCustom(width, height, 24, &kMglFormatBgr24, static_cast<int32_t>(pitch),
                                      const_cast<void*>(pixels));
  if (!frame) return;
  if (!doubled) {
    mglCopyRect(b.display, frame, 0, 0, width, height, x, y);
  } else {
    // The image's first row lands lowest; every other display line keeps what it had.
    int64_t wide = std::min<int64_t>(static_cast<int64_t>(x) + 2 * static_cast<int64_t>(width), INT32_MAX);
    for (int32_t i = 0; i < height; ++i) {
      int64_t line = static_cast<int64_t>(y) + 2 * static_cast<int64_t>(height) - 2 * static_cast<int64_t>(i);
      if (line < 0 || line >= kScreenH) continue;
      int32_t l = static_cast<int32_t>(line);
      mglStretchRect(b.display, frame, 0, i, width, i + 1, x, l, static_cast<int32_t>(wide), l + 1);
    }
  }
  mglDestroyContext(frame);
}

int32_t unloadTextures() {
  RwBackendState& b = rwBackend;
  // Only the world textures are released here; the overlay images are left loaded.
  rwReleaseWorldTextures();
  // A backdrop held under the no-path name stays; the page is cleared then as when none was held.
  if (b.backdrop.pixels && std::strcmp(b.backdropName, kNoPathName) != 0)
    freeTga(&b.backdrop);
  else
    clearDisplayPage();
  b.backdropName[0] = '\0';
  return -1;
}
