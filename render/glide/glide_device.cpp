// The pc-glide back end: opening and closing the accelerator, the render state, the frame, depth, fog, gamma,
// the viewport and view window, and the letterbox rectangles.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/preferences.h"
#include "base/services.h"
#include "platform/glide/glide.h"
#include "platform/win/frame_window.h"
#include "render/glide/glide_render.h"
#include "render/glide/weather_field.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "render/tga.h"

GlideBackendState glideBackend = {};

namespace {

constexpr int32_t kScreenW = 640;
constexpr int32_t kScreenH = 480;
const ViewportRecord kStartViewport = {0, 0, 640, 480, 0, 0, 640, 480, 0, 0, 682.0f};
const RenderColour kBlack = {0, 0, 0, 0};

void resetTextureAddresses() {
  glideBackend.nextTexAddress0 = glideTexMinAddress(kGlideTmu0);
  if (glideBackend.tmuCount == 2) glideBackend.nextTexAddress1 = glideTexMinAddress(kGlideTmu1);
}

// The backdrop's rows as the screen takes them: converted once, copied every frame.
std::vector<uint16_t> g_backdropRows;
int32_t g_backdropRowCount = 0, g_backdropColumns = 0;

void releaseBackdrop() {
  freeTga(&glideBackend.backdrop);
  glideBackend.backdropName[0] = '\0';
  glideBackdropChanged();
}

uint16_t rgb565(const uint8_t* bgr) {
  return static_cast<uint16_t>((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | bgr[0] >> 3);
}

// The backdrop at its own size from the top-left corner, cut to the screen.
void writeBackdrop() {
  if (g_backdropRowCount == 0) return;
  GlideLockInfo info;
  if (!glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &info))
    return;
  auto* base = static_cast<uint8_t*>(info.lfbPtr);
  const size_t rowBytes = static_cast<size_t>(g_backdropColumns) * sizeof(uint16_t);
  for (int32_t i = 0; i < g_backdropRowCount; ++i)
    std::memcpy(base + static_cast<size_t>(i) * info.strideInBytes,
                &g_backdropRows[static_cast<size_t>(i) * g_backdropColumns], rowBytes);
  glideLfbUnlock(kGlideLockWriteOnly, kGlideBufferBack);
}

// Frames presented since the accelerator opened: the capture numbers them from 0.
int32_t g_framesShown = 0;

// Each swap shows the frame in the window and captures it.
void showSwappedFrame(const uint16_t* pixels, int32_t width, int32_t height) {
  frameWindowShow(pixels, width, height);
  frameCaptureWrite(g_framesShown++, pixels, width, height);
}

int32_t saturatingAdd(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
}

void applyViewport() {
  const ViewportRecord& v = glideBackend.viewport;
  setViewRect(v.x, v.y, saturatingAdd(v.x, v.width), saturatingAdd(v.y, v.height));
  projectionSetFieldOfView(v.fieldOfView,
                           static_cast<float>(v.outputWidth) / static_cast<float>(v.outputHeight) * 0.75f, 1.0f, 0);
}

}  // namespace

int initRenderer() {
  GlideBackendState& b = glideBackend;
  if (b.open) shutdownRenderer();
  std::memset(static_cast<void*>(worldTextures), 0, sizeof(TextureRecord) * kWorldTextureSlots);
  glideInit();
  GlideHardwareInfo hw = {};
  if (!glideQueryHardware(&hw)) {
    glideShutdown();
    fatalMessage("ERROR: Failed to init 3dfx");
    return 0;
  }
  // Open from here on, so that the box's shutdown closes the library.
  b.open = 1;
  b.tmuCount = hw.textureUnitCount == 2 ? 2 : 1;
  glideSelectBoard(0);
  if (!glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba, kGlideOriginUpperLeft,
                       2, 1)) {
    fatalMessage("ERROR: Failed to init 3dfx");
    return 0;
  }
  frameCaptureReadSettings();
  g_framesShown = 0;
  glideSetPresentFunction(showSwappedFrame);
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthBufferFunction(kGlideCmpLess);
  glideDepthMask(1);
  resetTextureAddresses();
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorOne, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
  glideAlphaCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorOne, kGlideCombineLocalConstant,
                    kGlideCombineOtherTexture, 0);
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestReferenceValue(12);
  glideAlphaTestFunction(kGlideCmpGequal);
  glideTexFilterMode(kGlideTmu0, kGlideFilterBilinear, kGlideFilterBilinear);
  glideTexClampMode(kGlideTmu0, kGlideClampWrap, kGlideClampWrap);
  if (b.tmuCount == 2) {
    glideTexFilterMode(kGlideTmu1, kGlideFilterBilinear, kGlideFilterBilinear);
    glideHints(kGlideHintAllowMipmapDither, 1);
    glideTexLodBiasValue(kGlideTmu0, 0.0f);
    glideTexLodBiasValue(kGlideTmu1, 0.0f);
    glideTexClampMode(kGlideTmu1, kGlideClampWrap, kGlideClampWrap);
  }
  setScreenSize(kScreenW, kScreenH);
  b.viewport = kStartViewport;
  setViewRect(0, 0, kScreenW, kScreenH);
  projectionSetFieldOfView(682.0f, 640.0f / 480.0f * 0.75f, 1.0f, 0);
  for (int i = 0; i < 2; ++i) {
    beginFrame(kBlack);
    glideBufferSwap(1);
  }
  releaseBackdrop();
  b.currentGlyphImage = nullptr;
  b.lastTexture = nullptr;
  readPref(kPrefGamma.name, kPrefGamma.defaultValue);
  return 1;
}

int shutdownRenderer() {
  GlideBackendState& b = glideBackend;
  // Every box closes the accelerator, and the frame and the exit close it again: the second time there is
  // nothing left to release.
  if (!b.open) return 1;
  glideResetWorldTextures();
  // The overlay images live to the end of the run, which this is.
  for (int i = 0; i < kOverlayImageSlots; ++i) {
    glideFreeTexels(overlayImages[i].info3df.data);
    std::memset(static_cast<void*>(&overlayImages[i]), 0, sizeof overlayImages[i]);
  }
  releaseBackdrop();
  // The glyph area is gone with the texture memory: the next glyph is downloaded afresh.
  b.currentGlyphImage = nullptr;
  glideShutdown();
  b.fogTableMode = 0;
  b.open = 0;
  return 1;
}

void glideBackdropChanged() {
  const TgaImage& image = glideBackend.backdrop;
  g_backdropRowCount = g_backdropColumns = 0;
  if (!image.pixels || image.bitsPerPixel != 24 || image.width <= 0 || image.height <= 0) {
    std::vector<uint16_t>().swap(g_backdropRows);
    return;
  }
  const int32_t rows = image.height < kScreenH ? image.height : kScreenH;
  const int32_t cols = image.width < kScreenW ? image.width : kScreenW;
  g_backdropRows.assign(static_cast<size_t>(rows) * cols, 0);
  // Stored bottom row first: screen row i is image row height - 1 - i.
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* src = image.pixels + static_cast<size_t>(image.height - 1 - i) * image.width * 3;
    uint16_t* dst = &g_backdropRows[static_cast<size_t>(i) * cols];
    for (int32_t x = 0; x < cols; ++x) dst[x] = rgb565(src + 3 * x);
  }
  g_backdropRowCount = rows;
  g_backdropColumns = cols;
}

void glideResetWorldTextures() {
  glideForgetLastTexture();
  std::memset(static_cast<void*>(worldTextures), 0, sizeof(TextureRecord) * kWorldTextureSlots);
  resetTextureAddresses();
}

int32_t unloadTextures() {
  GlideBackendState& b = glideBackend;
  glideResetWorldTextures();
  releaseBackdrop();
  // The next level's textures go where the glyph image lay.
  b.currentGlyphImage = nullptr;
  return -1;
}

int beginFrame(RenderColour rgb) {
  // Floats are single precision on this machine already: the frame's precision step needs no code.
  if (!glideBackend.open) return 1;
  glideBufferClear(glideColour(rgb), 0, 0xFFFF);
  writeBackdrop();
  return 1;
}

int endFrame() {
  if (glideBackend.open) glideBufferSwap(1);
  return 1;
}

void depthTestOn() {
  glideDepthBufferFunction(kGlideCmpLess);
  glideDepthMask(1);
}

void depthTestOff() {
  glideDepthBufferFunction(kGlideCmpAlways);
  glideDepthMask(0);
}

// The frame is drawn straight into the back buffer: nothing to copy.
void presentFrame() {}

void setViewport(const ViewportRecord* viewport) {
  if (viewport && viewport != &glideBackend.viewport) glideBackend.viewport = *viewport;
  applyViewport();
}

ViewportRecord* getViewport() { return &glideBackend.viewport; }

void setVideoMode(int32_t) {}

void applyViewWindow(float top, float bottom) {
  const int32_t y0 = truncToInt(top * 480.0f);
  const int32_t rows = truncToInt(480.0f - bottom * 480.0f) - y0;
  // The projection divides by the view's height.
  if (rows < 2) {
    debugPrint("setViewWindow: no rows left");
    return;
  }
  ViewportRecord& v = glideBackend.viewport;
  v.y = v.outputY = y0;
  v.height = v.outputHeight = rows;
  setViewport(&v);
}

int32_t renderGetColorMode() { return 0; }
void renderSetColorMode(int32_t) {}
void setBspDrawMode(int32_t) {}

int32_t renderGetGamma() { return readPref(kPrefGamma.name, kPrefGamma.defaultValue); }

void renderSetGamma(int32_t v) {
  if (v > 12) v = 12;
  if (v < 1) v = 1;
  writePref(kPrefGamma.name, v);
  glideGammaCorrectionValue(static_cast<float>(v) * 0.2f);
}

void setFog(RenderColour rgb, float density) {
  uint8_t table[kGlideFogTableSize] = {};
  if (!glideBackend.open) return;
  if (!glideBackend.fogTableMode) {
    glideFogMode(kGlideFogWithTable);
    glideBackend.fogTableMode = 1;
  }
  glideFogGenerateExp2(table, 0.0001f + 0.000499f * density);
  glideFogColorValue(glideColour(rgb));
  glideFogTable(table);
}

// The letterbox bars are drawn as rectangles in this build.
void clearScreenRect(int32_t, int32_t, int32_t, int32_t) {}

void fillScreenAndShow(RenderColour rgb) {
  if (!glideBackend.open) return;
  glideBufferClear(glideColour(rgb), 0, 0xFFFF);
  glideBufferSwap(1);
}

void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, RenderColour rgb) {
  RenderVertex v[4] = {};
  const float xs[4] = {static_cast<float>(x), static_cast<float>(x) + static_cast<float>(w), static_cast<float>(x),
                       static_cast<float>(x) + static_cast<float>(w)};
  const float ys[4] = {static_cast<float>(y), static_cast<float>(y), static_cast<float>(y) + static_cast<float>(h),
                       static_cast<float>(y) + static_cast<float>(h)};
  for (int i = 0; i < 4; ++i) {
    v[i].gv.x = xs[i];
    v[i].gv.y = ys[i];
    v[i].gv.r = rgb.red;
    v[i].gv.g = rgb.green;
    v[i].gv.b = rgb.blue;
    v[i].gv.oow = 1.0f;
  }
  drawTriangle(&v[0], &v[1], &v[2], nullptr);
  drawTriangle(&v[2], &v[1], &v[3], nullptr);
}

void initSceneBackEnd() {
  setScreenSize(kScreenW, kScreenH);
  setViewRect(0, 0, kScreenW, kScreenH);
  projectionSetFarDistance(78950.0f);
  initWeather(kWeatherParticles);
}
