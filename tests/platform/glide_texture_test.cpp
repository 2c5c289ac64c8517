// The stand-in's texture units: sampling, levels, the two-unit blend, texture memory and its limits, and the
// board's other services (state block, frame access, swap, hooks, a closed board).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/glide/glide.h"
#include "platform/glide_stand_in_fixture.h"

namespace {

using Textures = GlideBoard;

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF, kBlack = 0;

// Green and red channels of a pixel widened to 0..255.
int red(uint16_t p) { return ((p >> 11) << 3) | (p >> 13); }
int green(uint16_t p) { return (((p >> 5) & 63) << 2) | (((p >> 5) & 63) >> 4); }

TEST_F(Textures, NearestBilinearWrapClamp) {
  // 2 x 2 texels: black, white / white, black. s, t 0..256 span it once.
  const GlideTexInfo info = texture(kGlideTexFmtRgb565, kGlideLod2, kGlideLod2, kGlideAspect1x1,
                                    texels16({kBlack, kWhite, kWhite, kBlack}));
  glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
  texturedState(info);
  // 256 pixels across one texture width: texel 0 covers pixels 0..127.
  quad(0, 0, 256, 256);
  EXPECT_EQ(pixel(10, 10), kBlack);
  EXPECT_EQ(pixel(200, 10), kWhite);
  EXPECT_EQ(pixel(200, 200), kBlack);
  // Bilinear: at the middle between texel centres the four mix half and half.
  glideTexFilterMode(kGlideTmu0, kGlideFilterBilinear, kGlideFilterBilinear);
  quad(0, 0, 256, 256);
  EXPECT_EQ(pixel(64, 64), kBlack);  // a texel centre
  EXPECT_NEAR(green(pixel(128, 64)), 128, 3);
  EXPECT_NEAR(green(pixel(96, 64)), 64, 3);
  // Past the texture's edge: wrapping repeats it, clamping holds the edge texel.
  glideTexFilterMode(kGlideTmu0, kGlideFilterPointSampled, kGlideFilterPointSampled);
  quad(0, 0, 256, 256, 256, 0, 512, 256);
  EXPECT_EQ(pixel(10, 10), kBlack);
  glideTexClampMode(kGlideTmu0, kGlideClampClamp, kGlideClampClamp);
  quad(0, 0, 256, 256, 256, 0, 512, 256);
  EXPECT_EQ(pixel(10, 10), kWhite);
  EXPECT_EQ(pixel(10, 200), kBlack);
  quad(0, 0, 256, 256, -512, 0, -256, 256);
  EXPECT_EQ(pixel(10, 10), kBlack);
  EXPECT_EQ(pixel(10, 200), kWhite);
}

TEST_F(Textures, PerspectiveCorrectCoordinates) {
  // 8 x 1 texels in four colours; the right edge is four times as far as the left.
  const GlideTexInfo info = texture(kGlideTexFmtRgb565, kGlideLod8, kGlideLod8, kGlideAspect8x1,
                                    texels16({kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite}));
  glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
  texturedState(info);
  const GlideVertex a = vertex(0, 0, 255, 255, 255, 255, 1.0f, 0, 0), b = vertex(400, 0, 255, 255, 255, 255, 0.25f, 256, 0);
  const GlideVertex c = vertex(0, 10, 255, 255, 255, 255, 1.0f, 0, 32), d = vertex(400, 10, 255, 255, 255, 255, 0.25f, 256, 32);
  glideDrawTriangle(&a, &b, &c);
  glideDrawTriangle(&c, &b, &d);
  // At screen fraction f, s = 256 (f / 4) / ((1 - f) + f / 4): s = 64 (the red/green border) at f = 4/7.
  const int border = int(400.0 * 4.0 / 7.0);
  EXPECT_EQ(pixel(border - 3, 5), kRed);
  EXPECT_EQ(pixel(border + 3, 5), kGreen);
  // An affine mapping would put the border at the quarter.
  EXPECT_EQ(pixel(110, 5), kRed);
}

// A 4 x 4 level of one colour, its 2 x 2 level of another and its 1 x 1 level of a third.
std::vector<uint16_t> threeLevels(uint16_t a, uint16_t b, uint16_t c) {
  std::vector<uint16_t> t(16, a);
  t.insert(t.end(), 4, b);
  t.push_back(c);
  return t;
}

TEST_F(Textures, LevelByFootprint) {
  const GlideTexInfo info = texture(kGlideTexFmtRgb565, kGlideLod4, kGlideLod1, kGlideAspect1x1,
                                    texels16(threeLevels(kRed, kGreen, kBlue)));
  glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
  texturedState(info);
  glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearest, 0);
  struct Case {
    float side;  // pixels across the 4 texels
    uint16_t want;
  } cases[] = {{64, kRed}, {4, kRed}, {2, kGreen}, {1.2f, kBlue}, {0.5f, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    glideBufferClear(0, 0, 0xFFFF);
    // A strip 64 texture widths long, so that even the smallest footprints cover whole pixels.
    quad(0, 0, c.side * 64, 8, 0, 0, 256 * 64, 8 * 256 / c.side);
    EXPECT_EQ(pixel(0, 0), c.want);
  }
  // With mipmapping off the largest level is always used.
  glideTexMipMapMode(kGlideTmu0, kGlideMipmapDisable, 0);
  quad(0, 0, 64, 8, 0, 0, 256 * 64, 8 * 256);
  EXPECT_EQ(pixel(0, 0), kRed);
}

// The two-unit blend: the even levels on one unit, the odd on the other, mixed by the level fraction.
void splitLevels(const GlideTexInfo& info, int evenOnUnit0) {
  const int32_t mask0 = evenOnUnit0 ? kGlideMipmapLevelMaskEven : kGlideMipmapLevelMaskOdd;
  const int32_t mask1 = evenOnUnit0 ? kGlideMipmapLevelMaskOdd : kGlideMipmapLevelMaskEven;
  glideTexDownloadMipMap(kGlideTmu0, 0, mask0, &info);
  glideTexDownloadMipMap(kGlideTmu1, 0, mask1, &info);
  GlideBoard::texturedState(info);
  glideTexSource(kGlideTmu0, 0, mask0, &info);
  glideTexCombine(kGlideTmu0, kGlideCombineFunctionBlend,
                  evenOnUnit0 ? kGlideCombineFactorLodFraction : kGlideCombineFactorOneMinusLodFraction,
                  kGlideCombineFunctionBlend,
                  evenOnUnit0 ? kGlideCombineFactorLodFraction : kGlideCombineFactorOneMinusLodFraction, 0, 0);
  glideTexSource(kGlideTmu1, 0, mask1, &info);
  glideTexCombine(kGlideTmu1, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                  kGlideCombineFactorZero, 0, 0);
  for (int32_t unit : {kGlideTmu0, kGlideTmu1}) glideTexMipMapMode(unit, kGlideMipmapNearest, 1);
}

TEST_F(Textures, TwoUnitsBlendTheirLevels) {
  // Level 4 (4 x 4) red, level 5 green, level 6 blue: 4 and 6 are even.
  const GlideTexInfo info = texture(kGlideTexFmtRgb565, kGlideLod4, kGlideLod1, kGlideAspect1x1,
                                    texels16(threeLevels(kRed, kGreen, kBlue)));
  for (int evenOnUnit0 : {1, 0}) {
    SCOPED_TRACE(evenOnUnit0);
    splitLevels(info, evenOnUnit0);
    struct Case {
      float texelsPerPixel;
      int red, green;
    } cases[] = {{1.0f, 255, 0}, {2.0f, 0, 255}, {1.4142136f, 128, 128}, {1.1892071f, 191, 64}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.texelsPerPixel);
      glideBufferClear(0, 0, 0xFFFF);
      const float side = 4.0f / c.texelsPerPixel;
      quad(0, 0, side * 32, 8, 0, 0, 256 * 32, 8 * 256 / side);
      EXPECT_NEAR(red(pixel(0, 0)), c.red, 10);
      EXPECT_NEAR(green(pixel(0, 0)), c.green, 10);
    }
  }
}

TEST_F(Textures, LaterDownloadChangesEarlierTexture) {
  const GlideTexInfo first = texture(kGlideTexFmtRgb565, kGlideLod1, kGlideLod1, kGlideAspect1x1, texels16({kRed}));
  const GlideTexInfo second = texture(kGlideTexFmtRgb565, kGlideLod1, kGlideLod1, kGlideAspect1x1, texels16({kGreen}));
  glideTexDownloadMipMap(kGlideTmu0, 64, kGlideMipmapLevelMaskBoth, &first);
  texturedState(first, 64);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kRed);
  glideTexDownloadMipMap(kGlideTmu0, 64, kGlideMipmapLevelMaskBoth, &second);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kGreen);
  // A palette download changes the colours of texels already in memory.
  GlidePalette palette{};
  palette.entries[1] = 0x0000FF;
  const GlideTexInfo indexed = texture(kGlideTexFmtP8, kGlideLod1, kGlideLod1, kGlideAspect1x1, {1});
  glideTexDownloadMipMap(kGlideTmu0, 128, kGlideMipmapLevelMaskBoth, &indexed);
  glideTexDownloadTable(kGlideTmu0, kGlideTexTablePalette, &palette);
  texturedState(indexed, 128);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kBlue);
  palette.entries[1] = 0xFF0000;
  glideTexDownloadTable(kGlideTmu0, kGlideTexTablePalette, &palette);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kRed);
}

TEST_F(Textures, MemoryLimitsAndWhiteSources) {
  EXPECT_EQ(glideTexMinAddress(kGlideTmu0), 0u);
  EXPECT_EQ(glideTexMaxAddress(kGlideTmu0), 4u << 20);
  EXPECT_EQ(glideTexMaxAddress(kGlideTmu1), 4u << 20);
  const GlideTexInfo big = texture(kGlideTexFmtRgb565, kGlideLod256, kGlideLod1, kGlideAspect1x1,
                                   texels16(std::vector<uint16_t>(87381, kGreen)));
  const uint32_t size = glideTexTextureMemRequired(kGlideMipmapLevelMaskBoth, &big);
  EXPECT_EQ(size, 87381u * 2);
  EXPECT_EQ(glideTexTextureMemRequired(kGlideMipmapLevelMaskEven, &big) +
                glideTexTextureMemRequired(kGlideMipmapLevelMaskOdd, &big), size);
  // Before anything is downloaded the memory is black; a source without texels there reads them.
  texturedState(big, (4u << 20) - size);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kBlack);
  // A download that does not fit writes nothing; a source that reaches past memory reads white.
  glideTexDownloadMipMap(kGlideTmu0, (4u << 20) - size + 2, kGlideMipmapLevelMaskBoth, &big);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kBlack);
  texturedState(big, (4u << 20) - size + 2);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kWhite);
  // The last texture that fits.
  glideTexDownloadMipMap(kGlideTmu0, (4u << 20) - size, kGlideMipmapLevelMaskBoth, &big);
  texturedState(big, (4u << 20) - size);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kGreen);
  // No source at all reads white too, so untextured triangles under a texture alpha stay opaque.
  glideShutdown();
  open();
  texturedState(big);
  GlideTexInfo none{0, 0, 0, -1, 0};
  glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &none);
  quad(0, 0, 2, 2, 0, 0, 256, 256, 1.0f, 255, 0, 255);
  EXPECT_EQ(pixel(0, 0), uint16_t(kRed | kBlue));
}

TEST_F(Textures, HooksForUnitsMemoryAndFailures) {
  glideShutdown();
  glideSetTextureUnitsForTest(1);
  glideSetTextureMemoryForTest(1024);
  glideInit();
  GlideHardwareInfo hw{};
  ASSERT_EQ(glideQueryHardware(&hw), 1);
  EXPECT_EQ(hw.textureUnitCount, 1);
  ASSERT_EQ(glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba,
                            kGlideOriginUpperLeft, 2, 1), 1);
  EXPECT_EQ(glideTexMaxAddress(kGlideTmu0), 1024u);
  EXPECT_EQ(glideTexMaxAddress(kGlideTmu1), 0u);
  const GlideTexInfo t = texture(kGlideTexFmtRgb565, kGlideLod16, kGlideLod16, kGlideAspect1x1,
                                 texels16(std::vector<uint16_t>(256, kRed)));
  glideTexDownloadMipMap(kGlideTmu0, 512, kGlideMipmapLevelMaskBoth, &t);  // exactly fits
  glideTexDownloadMipMap(kGlideTmu0, 520, kGlideMipmapLevelMaskBoth, &t);  // does not: nothing written
  glideTexDownloadMipMap(kGlideTmu1, 0, kGlideMipmapLevelMaskBoth, &t);    // no such unit
  texturedState(t, 512);
  quad(0, 0, 2, 2);
  EXPECT_EQ(pixel(0, 0), kRed);
  glideShutdown();

  glideResetHooksForTest();
  glideFailQueryForTest(1);
  glideInit();
  EXPECT_EQ(glideQueryHardware(&hw), 0);
  glideShutdown();
  glideResetHooksForTest();
  glideFailWindowForTest(1);
  glideInit();
  EXPECT_EQ(glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba,
                            kGlideOriginUpperLeft, 2, 1), 0);
  EXPECT_EQ(glideIsOpen(), 0);
  glideShutdown();
  glideResetHooksForTest();
  open();
}

TEST_F(Textures, StateRoundTrip) {
  GlideState saved;
  glideGetState(&saved);
  // Everything the weather pass changes, and more.
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorOne, kGlideCombineLocalConstant,
                    kGlideCombineOtherConstant, 1);
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestFunction(kGlideCmpNever);
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthMask(0);
  glideFogMode(kGlideFogWithTable);
  glideTexClampMode(kGlideTmu1, kGlideClampClamp, kGlideClampClamp);
  GlideState changed;
  glideGetState(&changed);
  EXPECT_NE(std::memcmp(&saved, &changed, sizeof saved), 0);
  glideSetState(&saved);
  GlideState again;
  glideGetState(&again);
  EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);
  quad(0, 0, 2, 2, 0, 0, 0, 0, 1.0f, 0, 255, 0);
  EXPECT_EQ(pixel(0, 0), kGreen);
}

TEST_F(Textures, FrameAccessSwapAndGamma) {
  GlideLockInfo lock{};
  ASSERT_EQ(glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &lock), 1);
  EXPECT_EQ(lock.strideInBytes, 2048u);
  GlideLockInfo second{};
  EXPECT_EQ(glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &second), 0);
  uint16_t* rows = static_cast<uint16_t*>(lock.lfbPtr);
  rows[3 * 1024 + 5] = kRed;
  rows[479 * 1024 + 639] = kBlue;
  EXPECT_EQ(glideLfbUnlock(kGlideLockWriteOnly, kGlideBufferBack), 1);
  EXPECT_EQ(pixel(5, 3), kRed);
  glideFailLockForTest(1);
  EXPECT_EQ(glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &lock), 0);
  glideFailLockForTest(0);

  static std::vector<uint16_t> presented;
  glideSetPresentFunction([](const uint16_t* p, int32_t w, int32_t h) { presented.assign(p, p + w * h); });
  glideBufferSwap(1);
  EXPECT_EQ(glideSwapCount(), 1);
  ASSERT_EQ(presented.size(), size_t(640 * 480));
  EXPECT_EQ(presented[3 * 640 + 5], kRed);
  EXPECT_EQ(presented[479 * 640 + 639], kBlue);
  EXPECT_EQ(glideColourBufferForTest(kGlideBufferFront)[3 * 1024 + 5], kRed);
  // Gamma 2: channel c shows as 255 (c / 255)^(1/2), both on screen and in the capture.
  glideGammaCorrectionValue(2.0f);
  glideBufferClear(0x40404000u, 0, 0xFFFF);
  glideBufferSwap(1);
  const int shownRed = red(presented[0]), shownGreen = green(presented[0]);
  const int want = int(std::lround(255.0 * std::sqrt(0x42 / 255.0)));  // 0x40 stored as 5 bits reads 0x42
  EXPECT_NEAR(shownRed, want, 8);
  EXPECT_NEAR(shownGreen, int(std::lround(255.0 * std::sqrt(0x41 / 255.0))), 4);
  EXPECT_EQ(glideShownPixels()[0], presented[0]);
  // The unshown buffer keeps its own pixels.
  EXPECT_EQ(red(glideColourBufferForTest(kGlideBufferFront)[0]), 0x42);
  glideSetPresentFunction(nullptr);
}

TEST_F(Textures, ClosedBoardDoesNothing) {
  glideShutdown();
  glideShutdown();  // twice is harmless
  EXPECT_EQ(glideIsOpen(), 0);
  const GlideVertex a = vertex(0, 0), b = vertex(100, 0), c = vertex(0, 100);
  glideDrawTriangle(&a, &b, &c);
  glideDrawLine(&a, &b);
  glideDrawPoint(&a);
  glideBufferClear(0, 0, 0);
  glideBufferSwap(1);
  glideColorCombine(kGlideCombineFunctionZero, 0, 0, 0, 0);
  GlideLockInfo lock{};
  EXPECT_EQ(glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &lock), 0);
  EXPECT_EQ(glideColourBufferForTest(kGlideBufferBack), nullptr);
  EXPECT_EQ(glideShownPixels(), nullptr);
  EXPECT_EQ(glideTexMaxAddress(kGlideTmu0), 0u);
  GlideHardwareInfo hw{};
  EXPECT_EQ(glideQueryHardware(&hw), 0);
  // Opening again starts from a clear board and the default state.
  open();
  EXPECT_EQ(pixel(0, 0), 0);
  quad(0, 0, 2, 2, 0, 0, 0, 0, 1.0f, 255, 0, 0);
  EXPECT_EQ(pixel(0, 0), kRed);
}

}  // namespace
