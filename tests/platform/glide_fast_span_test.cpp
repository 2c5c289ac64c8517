// The rasteriser's fast spans draw exactly what the general stages draw, over a table of the states they
// take: every way texels decode, both filters, wrap and clamp, each alpha source, the depth and alpha tests,
// fog and blend on and off, the two-unit blend both ways round and with a unit reading white, and the
// program's own textured state in each texel kind. Some states are drawn over floors seen at grazing angles, as
// the sample game's are: groups of four that straddle two levels, texture coordinates wrapped hundreds of
// times, and floors hiding each other in part.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/glide_stand_in_fixture.h"

namespace {

struct SpanCase {
  const char* what;
  int32_t format;
  void (*set)();
  float spread = 600.0f;  // of s and t over the screen: wide spreads read the smallest levels
  float oowScale = 1.0f;  // of the vertices' oow: large scales bring w below 1, small ones past the fog table
  int32_t floors = 0;     // triangles: floors at grazing angles in place of the scattered ones
};

// Floors below the eye from 0.5 to 300 ahead and 60 to each side, focal length 400 pixels, each at its own
// height, turn of its texture and roll of the screen, drawn in no order of depth, so that they hide each other
// in part. The texture repeats every half unit and starts far out: coordinates reach tens of thousands.
void drawFloors(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < 6; ++n) {
    const float height = 0.4f + 3.0f * unit(rng), turn = 6.2831853f * unit(rng), roll = 0.6f * (unit(rng) - 0.5f);
    const float offsetS = 40000.0f * unit(rng), offsetT = 40000.0f * unit(rng);
    const float xs[4] = {-60.0f, 60.0f, 60.0f, -60.0f}, zs[4] = {0.5f, 0.5f, 300.0f, 300.0f};
    GlideVertex v[4];
    for (int i = 0; i < 4; ++i) {
      const float sx = 400.0f * xs[i] / zs[i], sy = 400.0f * height / zs[i];
      const float s = 512.0f * (xs[i] * std::cos(turn) - zs[i] * std::sin(turn)) + offsetS;
      const float t = 512.0f * (xs[i] * std::sin(turn) + zs[i] * std::cos(turn)) + offsetT;
      v[i] = GlideBoard::vertex(320.0f + sx * std::cos(roll) - sy * std::sin(roll),
                                240.0f + sx * std::sin(roll) + sy * std::cos(roll), 255 * unit(rng), 255 * unit(rng),
                                255 * unit(rng), 255 * unit(rng), 1.0f / zs[i], s, t);
    }
    glideDrawTriangle(&v[0], &v[1], &v[2]);
    glideDrawTriangle(&v[0], &v[2], &v[3]);
  }
}

// On top of the program's textured state (texel x vertex, alpha from the texture, bilinear, dithered levels).
void plain() {}
void pointSampled() { glideTexFilterMode(kGlideTmu0, kGlideFilterPointSampled, kGlideFilterPointSampled); }
void magnifiedPointMinifiedBilinear() {
  glideTexFilterMode(kGlideTmu0, kGlideFilterBilinear, kGlideFilterPointSampled);
}
void clamped() { glideTexClampMode(kGlideTmu0, kGlideClampClamp, kGlideClampClamp); }
void clampedS() { glideTexClampMode(kGlideTmu0, kGlideClampClamp, kGlideClampWrap); }
void vertexAlpha() {
  glideAlphaCombine(kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
}
void constantAlpha() {
  glideConstantColorValue(0x9A000000u);
  glideAlphaCombine(kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineLocalConstant,
                    kGlideCombineOtherConstant, 0);
}
void vertexColourOnly() {
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
}
void blendedTested() {
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestReferenceValue(100);
  glideAlphaTestFunction(kGlideCmpGequal);
}
void depthTested() {
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthBufferFunction(kGlideCmpLess);
  glideDepthMask(1);
}
void depthTestedNoWrite() {
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthBufferFunction(kGlideCmpGreater);
  glideDepthMask(0);
}
void fogged() {
  uint8_t fog[kGlideFogTableSize];
  glideFogGenerateExp2(fog, 0.01f);
  glideFogTable(fog);
  glideFogColorValue(0x00C04010u);
  glideFogMode(kGlideFogWithTable);
}
void everything() {
  blendedTested();
  depthTested();
  fogged();
}
// Fog whose every entry differs from the next, so that reading the wrong entry shows at either end.
void rampFog() {
  uint8_t fog[kGlideFogTableSize];
  for (int32_t i = 0; i < kGlideFogTableSize; ++i) fog[i] = uint8_t(3 + 4 * i);
  glideFogTable(fog);
  glideFogColorValue(0x00C04010u);
  glideFogMode(kGlideFogWithTable);
}
void rampFogEverything() {
  everything();
  rampFog();
}
void rampFogBlendedTested() {
  blendedTested();
  rampFog();
}
void noMipmaps() { glideTexMipMapMode(kGlideTmu0, kGlideMipmapDisable, 0); }
void biased() { glideTexLodBiasValue(kGlideTmu0, 1.5f); }
void untextured() {
  vertexColourOnly();
  vertexAlpha();
  everything();
}

// Unit 0 holds the even levels and blends toward unit 1's odd ones by the level fraction, or by one minus it.
void twoUnits(int32_t factor) {
  glideTexCombine(kGlideTmu0, kGlideCombineFunctionBlend, factor, kGlideCombineFunctionBlend, factor, 0, 0);
  glideTexCombine(kGlideTmu1, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                  kGlideCombineFactorZero, 0, 0);
  for (int32_t unit : {kGlideTmu0, kGlideTmu1}) {
    glideTexMipMapMode(unit, kGlideMipmapNearest, 1);
    glideTexFilterMode(unit, kGlideFilterBilinear, kGlideFilterBilinear);
  }
}
void twoUnitsFraction() { twoUnits(kGlideCombineFactorLodFraction); }
void twoUnitsOneMinus() {
  twoUnits(kGlideCombineFactorOneMinusLodFraction);
  everything();
}
void clampedTwoUnits() {
  twoUnitsFraction();
  for (int32_t unit : {kGlideTmu0, kGlideTmu1}) glideTexClampMode(unit, kGlideClampClamp, kGlideClampClamp);
}

// Unit 1's levels placed past the end of its memory: it reads white.
void twoUnitsSecondWhite() {
  twoUnitsFraction();
  GlideTexInfo info{kGlideLod1, kGlideLod64, kGlideAspect1x1, kGlideTexFmtArgb4444, 0};
  glideTexSource(kGlideTmu1, kGlideTextureMemoryBytes - 16, kGlideMipmapLevelMaskOdd, &info);
}
// Unit 1 biased toward smaller levels: the two units choose their levels apart.
void twoUnitsSecondBiased() {
  twoUnitsFraction();
  everything();
  glideTexLodBiasValue(kGlideTmu1, 1.5f);
}
void pointEverything() {
  pointSampled();
  everything();
}
void clampedEverything() {
  clamped();
  everything();
}
// A second fog table after the first: the fast path's entries follow the change.
void twoUnitsFractionEverything() {
  twoUnitsFraction();
  everything();
}
void clampedTwoUnitsEverything() {
  clampedTwoUnits();
  everything();
}
void otherFog() {
  everything();
  uint8_t fog[kGlideFogTableSize];
  glideFogGenerateExp2(fog, 0.03f);
  glideFogTable(fog);
}

constexpr int32_t kTwoUnits = 1 << 8;  // marks the two-unit cases in the format column

const SpanCase kCases[] = {
    {"4444", kGlideTexFmtArgb4444, plain},
    {"4444 point", kGlideTexFmtArgb4444, pointSampled},
    {"4444 min bilinear, mag point", kGlideTexFmtArgb4444, magnifiedPointMinifiedBilinear},
    {"4444 clamp", kGlideTexFmtArgb4444, clamped},
    {"4444 clamp s", kGlideTexFmtArgb4444, clampedS},
    {"4444 vertex alpha", kGlideTexFmtArgb4444, vertexAlpha},
    {"4444 constant alpha", kGlideTexFmtArgb4444, constantAlpha},
    {"4444 blend, alpha test", kGlideTexFmtArgb4444, blendedTested},
    {"4444 depth", kGlideTexFmtArgb4444, depthTested},
    {"4444 depth greater, no write", kGlideTexFmtArgb4444, depthTestedNoWrite},
    {"4444 fog", kGlideTexFmtArgb4444, fogged},
    {"4444 no mipmaps", kGlideTexFmtArgb4444, noMipmaps},
    {"4444 lod bias", kGlideTexFmtArgb4444, biased},
    {"565 everything", kGlideTexFmtRgb565, everything},
    {"565 point", kGlideTexFmtRgb565, pointSampled},
    {"1555 everything", kGlideTexFmtArgb1555, everything},
    {"1555 clamp", kGlideTexFmtArgb1555, clamped},
    {"p8 everything", kGlideTexFmtP8, everything},
    {"ai44 point", kGlideTexFmtAlphaIntensity44, pointSampled},
    {"ap88 everything", kGlideTexFmtAp88, everything},
    {"ai88 vertex alpha", kGlideTexFmtAlphaIntensity88, vertexAlpha},
    {"untextured, everything", kGlideTexFmtArgb4444, untextured},
    {"two units", kGlideTexFmtArgb4444 | kTwoUnits, twoUnitsFraction},
    {"two units, one minus, everything", kGlideTexFmtRgb565 | kTwoUnits, twoUnitsOneMinus},
    {"4444 far", kGlideTexFmtArgb4444, plain, 200000.0f},
    {"two units far", kGlideTexFmtArgb4444 | kTwoUnits, twoUnitsFraction, 200000.0f},
    {"two units one minus far", kGlideTexFmtArgb4444 | kTwoUnits, twoUnitsOneMinus, 200000.0f},
    {"4444 everything", kGlideTexFmtArgb4444, everything},
    {"4444 point, everything", kGlideTexFmtArgb4444, pointEverything},
    {"4444 clamp, everything", kGlideTexFmtArgb4444, clampedEverything},
    {"4444 another fog table", kGlideTexFmtArgb4444, otherFog},
    {"1555 point", kGlideTexFmtArgb1555, pointSampled},
    {"two units p8", kGlideTexFmtP8 | kTwoUnits, twoUnitsFraction},
    {"two units ap88 far", kGlideTexFmtAp88 | kTwoUnits, twoUnitsOneMinus, 200000.0f},
    {"two units 1555 clamp", kGlideTexFmtArgb1555 | kTwoUnits, clampedTwoUnits},
    {"two units, the second white", kGlideTexFmtRgb565 | kTwoUnits, twoUnitsSecondWhite},
    {"two units, the second biased", kGlideTexFmtArgb4444 | kTwoUnits, twoUnitsSecondBiased},
    {"4444 everything, a ramp of fog, near", kGlideTexFmtArgb4444, rampFogEverything, 600.0f, 40.0f},
    {"4444 ramp of fog, blend, alpha test, far", kGlideTexFmtArgb4444, rampFogBlendedTested, 600.0f, 0.01f},
    {"two units 565, everything, floors", kGlideTexFmtRgb565 | kTwoUnits, twoUnitsFractionEverything, 600.0f, 1.0f, 1},
    {"two units 565, one minus, floors", kGlideTexFmtRgb565 | kTwoUnits, twoUnitsOneMinus, 600.0f, 1.0f, 1},
    {"two units 565, the second biased, floors", kGlideTexFmtRgb565 | kTwoUnits, twoUnitsSecondBiased, 600.0f, 1.0f, 1},
    {"two units 1555 clamp, everything, floors", kGlideTexFmtArgb1555 | kTwoUnits, clampedTwoUnitsEverything, 600.0f,
     1.0f, 1},
    {"two units p8, everything, floors", kGlideTexFmtP8 | kTwoUnits, twoUnitsFractionEverything, 600.0f, 1.0f, 1},
    {"4444 everything, floors", kGlideTexFmtArgb4444, everything, 600.0f, 1.0f, 1},
    {"4444 min bilinear, mag point, floors", kGlideTexFmtArgb4444, magnifiedPointMinifiedBilinear, 600.0f, 1.0f, 1},
};

class FastSpan : public GlideBoard {
 protected:
  // Draws c's state twice, by the fast path and by the general stages, each from a fresh board with the texture
  // downloaded (on both units for the two-unit states), and expects the same pictures, with more than minDrawn
  // pixels drawn over the clear colour so that the comparison is not of two empty pictures.
  template <typename Draw>
  void expectSamePictures(const SpanCase& c, size_t minDrawn, Draw draw) {
    GlidePalette palette;
    for (uint32_t i = 0; i < 256; ++i) palette.entries[i] = i * 2654435761u;
    const uint32_t texelCount = 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1;
    const int32_t format = c.format & 0xFF;
    const bool two = (c.format & kTwoUnits) != 0;
    std::vector<uint8_t> bytes(texelCount * uint32_t(glideTexelBytesPerTexel(format)));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(uint32_t(i) * 2654435761u >> 11);
    const GlideTexInfo t = texture(format, kGlideLod64, kGlideLod1, kGlideAspect1x1, bytes);
    std::vector<uint16_t> pictures[2];
    size_t drawn = 0;
    for (int general = 0; general < 2; ++general) {
      glideShutdown();
      open();
      glideTexDownloadTable(kGlideTmu0, kGlideTexTablePalette, &palette);
      glideTexDownloadMipMap(kGlideTmu0, 0, two ? kGlideMipmapLevelMaskEven : kGlideMipmapLevelMaskBoth, &t);
      texturedState(t);
      glideTexFilterMode(kGlideTmu0, kGlideFilterBilinear, kGlideFilterBilinear);
      glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearestDither, 0);
      if (two) {
        glideTexDownloadMipMap(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &t);
        glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskEven, &t);
        glideTexSource(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &t);
      }
      c.set();
      glideUseGeneralStagesForTest(general);
      glideBufferClear(0x20406000u, 0, 0x8000);
      const uint16_t cleared = pixel(0, 0);
      draw();
      glideUseGeneralStagesForTest(0);
      pictures[general].assign(back(), back() + (kGlideLockStrideBytes / 2) * kGlideScreenHeight);
      drawn = 0;
      for (int y = 0; y < kGlideScreenHeight; ++y)
        for (int x = 0; x < kGlideScreenWidth; ++x) drawn += pixel(x, y) != cleared;
    }
    EXPECT_GT(drawn, minDrawn);
    for (int y = 0; y < kGlideScreenHeight; ++y)
      for (int x = 0; x < kGlideScreenWidth; ++x)
        ASSERT_EQ(pictures[0][y * (kGlideLockStrideBytes / 2) + x], pictures[1][y * (kGlideLockStrideBytes / 2) + x])
            << x << "," << y;
  }
};

TEST_F(FastSpan, DrawsAsTheGeneralStagesOverATableOfStates) {
  for (const SpanCase& c : kCases) {
    SCOPED_TRACE(c.what);
    expectSamePictures(c, 1000, [&] {
      std::mt19937 rng(11);
      std::uniform_real_distribution<float> px(-20.0f, 660.0f), py(-20.0f, 500.0f), unit(0.0f, 1.0f);
      if (c.floors) drawFloors(rng);
      for (int n = 0; !c.floors && n < 40; ++n) {
        GlideVertex v[3];
        for (GlideVertex& x : v)
          x = vertex(px(rng), py(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng),
                     c.oowScale * (0.001f + 0.05f * unit(rng)), c.spread * (unit(rng) - 0.33f),
                     c.spread * (unit(rng) - 0.33f));
        glideDrawTriangle(&v[0], &v[1], &v[2]);
      }
    });
  }
}

// Lines and points take the fast path too: the same table of states, lines of every slope and length, some
// running off the screen, some over the same pixels twice, and single points. Something is drawn even where the
// depth test keeps only the farthest pixels.
TEST_F(FastSpan, LinesAndPointsDrawAsTheGeneralStages) {
  for (const SpanCase& c : kCases) {
    SCOPED_TRACE(c.what);
    expectSamePictures(c, 200, [&] {
      std::mt19937 rng(12);
      std::uniform_real_distribution<float> px(-40.0f, 680.0f), py(-40.0f, 520.0f), unit(0.0f, 1.0f);
      auto randomVertex = [&] {
        return vertex(px(rng), py(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng),
                      c.oowScale * (0.001f + 0.05f * unit(rng)), c.spread * (unit(rng) - 0.33f),
                      c.spread * (unit(rng) - 0.33f));
      };
      for (int n = 0; n < 300; ++n) {
        GlideVertex a = randomVertex(), b = randomVertex();
        // Every third line short, as the weather's streaks are.
        if (n % 3 == 0) b.x = a.x + 8.0f * (unit(rng) - 0.5f), b.y = a.y + 8.0f * (unit(rng) - 0.5f);
        glideDrawLine(&a, &b);
        const GlideVertex point = randomVertex();
        glideDrawPoint(&point);
      }
    });
  }
}

}  // namespace
