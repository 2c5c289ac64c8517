// The accelerator stand-in: coverage, what it refuses to draw, the pixel stages, texture memory, the state
// block, frame access and the swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/glide/glide.h"
#include "platform/glide_stand_in_fixture.h"

namespace {

// Draws small scenes on a freshly opened board and reads the back and depth buffers directly,
// without a swap. Coverage tests compare sets of lit pixels, stage tests compare one pixel with a
// value worked out by hand, and the last test draws the same scene by two rasteriser paths and
// compares the pictures. Settings live in the board and hold until they are changed or the board
// is reopened, so loops over cases reopen it or put back what the next case relies on. The stride
// here counts 16-bit values, not bytes, and is wider than the 640 visible pixels.
constexpr int kStride = kGlideLockStrideBytes / 2;

using Coverage = GlideBoard;

TEST_F(Coverage, SharedEdgesOnceAndWindingsAlike) {
  std::mt19937 rng(15);
  std::uniform_real_distribution<float> px(-30.0f, 670.0f), py(-30.0f, 510.0f);
  // Rounds to sixteenths of a pixel, so 10.27 becomes 164 / 16 = 10.25. Edges then run exactly
  // through pixel centres far more often than with arbitrary floats, which is where a fill rule
  // can go wrong.
  auto snap = [](float v) { return std::round(v * 16.0f) / 16.0f; };
  for (int round = 0; round < 24; ++round) {
    // Four corners: two triangles share the edge b-c.
    GlideVertex a = vertex(snap(px(rng)), snap(py(rng))), b = vertex(snap(px(rng)), snap(py(rng)));
    GlideVertex c = vertex(snap(px(rng)), snap(py(rng))), d = vertex(snap(px(rng)), snap(py(rng)));
    if (round % 4 == 0) c.x = b.x;  // vertical and horizontal shared edges too
    if (round % 4 == 1) c.y = b.y;
    glideBufferClear(0, 0, 0xFFFF);
    glideDrawTriangle(&a, &b, &c);
    const std::set<int> first = lit();
    glideBufferClear(0, 0, 0xFFFF);
    // The same corners in the opposite winding must light the same pixels: neither winding is
    // culled, and ties on an edge must not depend on vertex order.
    glideDrawTriangle(&a, &c, &b);
    EXPECT_EQ(lit(), first) << round;
    glideBufferClear(0, 0, 0xFFFF);
    glideDrawTriangle(&d, &c, &b);
    const std::set<int> second = lit();
    // Only when a and d lie on opposite sides of b-c do the two triangles share the edge and not overlap.
    const float sa = (c.x - b.x) * (a.y - b.y) - (c.y - b.y) * (a.x - b.x);
    // The signs of these two cross products tell the sides. With b (0, 0), c (0, 10), a (5, 0) and
    // d (-5, 0), sa is -50 and sd is 50, so the product is negative and the pair is compared. A
    // product of zero means a flat triangle and is skipped as well.
    const float sd = (c.x - b.x) * (d.y - b.y) - (c.y - b.y) * (d.x - b.x);
    if (sa * sd >= 0) continue;
    // This proves only that no pixel is drawn twice. That none is missed along a shared edge is
    // shown by the exact pixel set of the rectangle in the next test.
    for (int i : first) EXPECT_EQ(second.count(i), 0u) << round << " pixel " << i;
  }
}

TEST_F(Coverage, PixelCentresAndTopLeftRule) {
  // A 4 x 3 rectangle on whole pixels covers exactly its 12 pixels, as two triangles.
  quad(10, 20, 14, 23);
  std::set<int> want;
  for (int y = 20; y < 23; ++y)
    for (int x = 10; x < 14; ++x) want.insert(y * kGlideScreenWidth + x);
  EXPECT_EQ(lit(), want);
  // A centre exactly on a right edge is not drawn, on a left edge it is.
  glideBufferClear(0, 0, 0xFFFF);
  // The centres in this row lie at 100.5, 101.5 and 102.5. The first is on the left edge and
  // counts, the last is on the right edge and does not, so pixels 100 and 101 remain.
  quad(100.5f, 50.0f, 102.5f, 51.0f);
  EXPECT_EQ(lit(), (std::set<int>{50 * 640 + 100, 50 * 640 + 101}));
}

// One bad vertex must reject the whole primitive, whichever position it takes. 1e30 is finite, so
// a check for NaN and infinity alone would not pass; the coordinates of 16 million in the next
// test must still be drawn.
TEST_F(Coverage, NothingWrittenForBadVertices) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    GlideVertex v;
  } cases[] = {
      {"x NaN", vertex(nan, 10)},
      {"y infinite", vertex(10, inf)},
      {"red NaN", vertex(10, 10, nan)},
      {"alpha infinite", vertex(10, 10, 255, 255, 255, -inf)},
      {"oow 0", vertex(10, 10, 255, 255, 255, 255, 0.0f)},
      {"oow negative", vertex(10, 10, 255, 255, 255, 255, -1.0f)},
      {"oow NaN", vertex(10, 10, 255, 255, 255, 255, nan)},
      {"s NaN", vertex(10, 10, 255, 255, 255, 255, 1.0f, nan)},
      {"x wild", vertex(1e30f, 10)},
  };
  // Both good vertices are on the screen and far apart, so a bad vertex that was replaced or
  // clamped instead of refused would be likely to leave visible pixels.
  const GlideVertex good1 = vertex(300, 10), good2 = vertex(10, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glideBufferClear(0, 0, 0xFFFF);
    glideDrawTriangle(&c.v, &good1, &good2);
    glideDrawTriangle(&good1, &c.v, &good2);
    glideDrawTriangle(&good1, &good2, &c.v);
    glideDrawLine(&c.v, &good1);
    glideDrawLine(&good1, &c.v);
    glideDrawPoint(&c.v);
    EXPECT_TRUE(lit().empty());
  }
  glideDrawTriangle(nullptr, &good1, &good2);
  EXPECT_TRUE(lit().empty());
}

// Products of these coordinate differences reach about 32e6 x 25e6 = 8e14, far beyond 32 bits, so
// the edge arithmetic needs a wider type. The triangle contains the whole screen, hence the exact
// count of 640 x 480 pixels.
TEST_F(Coverage, HugeTrianglesStayInsideTheBuffer) {
  // The bytes of a row past its 640 pixels are never written, whatever the triangle's size.
  const GlideVertex a = vertex(-16000000.0f, -9000000.0f), b = vertex(16000000.0f, -100.0f),
                    c = vertex(320.0f, 16000000.0f);
  glideBufferClear(0, 0, 0xFFFF);
  glideDrawTriangle(&a, &b, &c);
  EXPECT_EQ(lit().size(), size_t(640 * 480));
  for (int y = 0; y < kGlideScreenHeight; ++y)
    for (int x = kGlideScreenWidth; x < kStride; ++x) ASSERT_EQ(back()[y * kStride + x], 0) << x << "," << y;
}

TEST_F(Coverage, ExtremeAttributesStayDefined) {
  // Finite but enormous colours, alphas and texture coordinates on a tiny triangle: the gradients overflow.
  const GlideTexInfo info = texture(kGlideTexFmtRgb565, kGlideLod1, kGlideLod1, kGlideAspect1x1, texels16({0xFFFF}));
  glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
  texturedState(info);
  glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearest, 0);
  glideFogMode(kGlideFogWithTable);
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> near(-2.0f, 2.0f);
  std::uniform_int_distribution<int> pick(0, 2);
  // Each value fits in a float, whose largest is about 3.4e38, but the difference between the
  // outer two is 6e38 and becomes infinite.
  const float extremes[3] = {-3e38f, 0.0f, 3e38f};
  auto extreme = [&] { return extremes[pick(rng)]; };
  for (int general = 0; general < 2; ++general) {
    // 0 draws by the shortcut and 1 by the general stages. The generator is not reseeded between
    // the passes, so they draw different triangles; nothing is compared here, and the test asks
    // only that drawing finishes and stays within the visible columns.
    glideUseGeneralStagesForTest(general);
    for (int n = 0; n < 300; ++n) {
      GlideVertex v[3];
      for (GlideVertex& x : v)
        x = vertex(20 + near(rng), 20 + 4 * near(rng), extreme(), extreme(), extreme(), extreme(),
                   pick(rng) ? 1.0f : 3e38f, 0, 0);
      // Written directly because vertex() multiplies s and t by oow: 3e38 x 3e38 would already be
      // infinite in the input, while the aim is finite input that overflows inside the rasteriser.
      for (GlideVertex& x : v) x.tmuvtx[0].sow = extreme(), x.tmuvtx[0].tow = extreme();
      glideDrawTriangle(&v[0], &v[1], &v[2]);
    }
    const GlideVertex d = vertex(0, 0, 3e38f, 3e38f, 3e38f, 3e38f, 1e-38f, 3e38f, 3e38f);
    const GlideVertex e = vertex(639, 479, -3e38f, -3e38f, -3e38f, -3e38f, 3e38f, -3e38f, -3e38f);
    glideDrawLine(&d, &e);
  }
  glideUseGeneralStagesForTest(0);
  for (int y = 0; y < kGlideScreenHeight; ++y)
    for (int x = kGlideScreenWidth; x < kStride; ++x) ASSERT_EQ(back()[y * kStride + x], 0);
}

TEST_F(Coverage, LinesAndPoints) {
  const GlideVertex a = vertex(10.5f, 5.5f, 255, 0, 0), b = vertex(14.5f, 5.5f, 255, 0, 0);
  glideDrawLine(&a, &b);
  // The end of a line is left out: from 10.5 to 14.5 it lights pixels 10 to 13, so joined lines do
  // not draw their common point twice.
  EXPECT_EQ(lit(), (std::set<int>{5 * 640 + 10, 5 * 640 + 11, 5 * 640 + 12, 5 * 640 + 13}));
  const GlideVertex p = vertex(639.9f, 479.9f, 0, 0, 255), off = vertex(640.0f, 10.0f);
  glideDrawPoint(&p);
  glideDrawPoint(&off);
  EXPECT_EQ(pixel(639, 479), rgb565(0, 0, 255));
  // Four line pixels and one point. The point at x = 640.0 is just outside and must add nothing,
  // neither at the edge nor at the start of the next row.
  EXPECT_EQ(lit().size(), 5u);
}

using Stages = GlideBoard;

// One pixel drawn over a known background through the stages set by the case.
struct StageCase {
  const char* what;
  // Applied on top of the default state of a newly opened board, so it names only what differs
  // from that.
  void (*set)();
  float r, g, b, a;       // vertex colour and alpha
  // Sampled only in the cases for which the test calls texturedState; the others draw from the
  // vertex alone.
  uint16_t texel;         // an ARGB 4444 texel of a 1 x 1 texture
  uint16_t want;          // the pixel after drawing over rgb565(40, 80, 120)
};

void plainColour() {}
void textureTimesVertex() {}  // texturedState, set by the test
// Takes alpha from the vertex, so that the alpha test and the blend that use this helper respond
// to the case's a.
void alphaFromVertex() {
  glideAlphaCombine(kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
}
void alphaTest12() {
  glideAlphaTestReferenceValue(12);
  glideAlphaTestFunction(kGlideCmpGequal);
  alphaFromVertex();
}
// Source times alpha plus background times the rest. For 240 at alpha 127 over a red of 40 that is
// 240 x 127 / 255 + 40 x 128 / 255, about 140.
void blendAlpha() {
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  alphaFromVertex();
}
void blendAlphaFromTexture() {
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
}
// The final 1 inverts the combined colour: 200, 100, 16 becomes 55, 155, 239.
void invertColour() {
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorOne, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 1);
}

TEST_F(Stages, CombineAlphaTestAndBlend) {
  // A 4-bit channel widens by 17, so the 8s in texel 0xF8F8 give 136, while its green of 255 times
  // the vertex's 128 gives 128. The two texel alpha cases set the vertex alpha to the opposite
  // extreme, so using the wrong source would change the result.
  const StageCase cases[] = {
      {"vertex colour only", plainColour, 200, 100, 16, 255, 0xFFFF, rgb565(200, 100, 16)},
      {"texel x vertex", textureTimesVertex, 255, 128, 255, 255, 0xF8F8, rgb565(136, 128, 136)},
      {"inverted", invertColour, 200, 100, 16, 255, 0, rgb565(55, 155, 239)},
      {"alpha 11 fails 12", alphaTest12, 255, 255, 255, 11, 0, rgb565(40, 80, 120)},
      {"alpha 12 passes", alphaTest12, 255, 255, 255, 12, 0, rgb565(255, 255, 255)},
      {"blend half", blendAlpha, 240, 240, 240, 127, 0, rgb565(140, 160, 180)},
      {"blend by texel alpha", blendAlphaFromTexture, 255, 255, 255, 255, 0x0FFF, rgb565(40, 80, 120)},
      {"opaque by texel alpha", blendAlphaFromTexture, 255, 255, 255, 0, 0xFFFF, rgb565(255, 255, 255)},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Reopening brings back the default state; otherwise the alpha test or blend of one case would
    // carry over into the next.
    glideShutdown();
    open();
    const GlideTexInfo info = texture(kGlideTexFmtArgb4444, kGlideLod1, kGlideLod1, kGlideAspect1x1,
                                      texels16({c.texel}));
    ASSERT_NE(info.data, 0u);
    glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
    // The setters take no texture argument, so the cases that need one are recognised by their
    // function pointer and get the textured state here, before their own changes.
    if (c.set == textureTimesVertex || c.set == blendAlphaFromTexture) texturedState(info);
    c.set();
    // Red, green and blue are the top three bytes: 0x28, 0x50, 0x78 are 40, 80, 120, the
    // background the expected values assume.
    glideBufferClear(0x28507800u, 0, 0xFFFF);
    quad(0, 0, 2, 2, 0, 0, 256, 256, 1.0f, c.r, c.g, c.b, c.a);
    EXPECT_EQ(pixel(0, 0), c.want) << std::hex << pixel(0, 0);
  }
}


TEST_F(Stages, DepthLessAlwaysAndMask) {
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideBufferClear(0, 0, 0xFFFF);
  // Depth grows with w = 1 / oow; the far value is 0xFFFF.
  EXPECT_LT(glideDepthValueOfOow(1.0f), glideDepthValueOfOow(0.5f));
  EXPECT_LT(glideDepthValueOfOow(0.01f), glideDepthValueOfOow(0.001f));
  EXPECT_EQ(glideDepthValueOfOow(1e-9f), 0xFFFF);
  struct Case {
    const char* what;
    int32_t function;
    int32_t mask;
    float oow;  // of the second square, over one at oow 0.5
    uint16_t want;
    uint16_t depth;
  } cases[] = {
      {"nearer passes LESS", kGlideCmpLess, 1, 1.0f, rgb565(0, 255, 0), glideDepthValueOfOow(1.0f)},
      {"farther fails LESS", kGlideCmpLess, 1, 0.25f, rgb565(255, 0, 0), glideDepthValueOfOow(0.5f)},
      {"equal fails LESS", kGlideCmpLess, 1, 0.5f, rgb565(255, 0, 0), glideDepthValueOfOow(0.5f)},
      {"ALWAYS draws farther", kGlideCmpAlways, 1, 0.25f, rgb565(0, 255, 0), glideDepthValueOfOow(0.25f)},
      {"mask off keeps depth", kGlideCmpLess, 0, 1.0f, rgb565(0, 255, 0), glideDepthValueOfOow(0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first square must pass and store its depth, so the function and mask of the previous
    // case are undone before it is drawn.
    glideDepthBufferFunction(kGlideCmpLess);
    glideDepthMask(1);
    glideBufferClear(0, 0, 0xFFFF);
    quad(0, 0, 4, 4, 0, 0, 0, 0, 0.5f, 255, 0, 0);
    glideDepthBufferFunction(c.function);
    glideDepthMask(c.mask);
    quad(0, 0, 4, 4, 0, 0, 0, 0, c.oow, 0, 255, 0);
    EXPECT_EQ(pixel(1, 1), c.want);
    // Rows of the depth buffer are 640 values apart, unlike the wider rows of the colour buffer.
    EXPECT_EQ(glideDepthBufferForTest()[1 * 640 + 1], c.depth);
  }
  // With the depth buffer off nothing is tested or written.
  glideDepthBufferMode(kGlideDepthBufferDisable);
  // NEVER would reject the blue square if the test still ran. The depth expected below is the one
  // the last case left behind with its mask off, that of oow 0.5.
  glideDepthBufferFunction(kGlideCmpNever);
  quad(0, 0, 4, 4, 0, 0, 0, 0, 0.1f, 0, 0, 255);
  EXPECT_EQ(pixel(1, 1), rgb565(0, 0, 255));
  EXPECT_EQ(glideDepthBufferForTest()[1 * 640 + 1], glideDepthValueOfOow(0.5f));
}

TEST_F(Stages, FogTable) {
  // The table's w steps and the squared exponential.
  EXPECT_FLOAT_EQ(glideFogTableIndexToW(0), 1.0f);
  // Entry i stands for w = 2^(i / 4) x 8 / (8 - i % 4), with i / 4 in whole numbers: entry 3 is 1
  // x 8 / 5, entry 4 is 2, and entry 63 is 32768 x 8 / 5.
  EXPECT_FLOAT_EQ(glideFogTableIndexToW(3), 8.0f / 5.0f);
  EXPECT_FLOAT_EQ(glideFogTableIndexToW(4), 2.0f);
  EXPECT_FLOAT_EQ(glideFogTableIndexToW(63), 262144.0f / 5.0f);
  uint8_t table[kGlideFogTableSize];
  glideFogGenerateExp2(table, 0.0001f);
  for (int i = 0; i < kGlideFogTableSize; ++i) {
    const double dw = 0.0001 * glideFogTableIndexToW(i);
    EXPECT_NEAR(table[i], 255.0 * (1.0 - std::exp(-dw * dw)), 1.0) << i;
  }
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[63], 255);

  // Fog mixes the fog colour in by the table's share at the pixel's w, linear between entries.
  uint8_t ramp[kGlideFogTableSize] = {};
  // Only entry 17 is not zero, so fog appears just around its w. Halfway from 16 to 16 x 8 / 7 is
  // 16 x 15 / 14, which gives half of 255. A w below the first entry or beyond the last takes that
  // end's value, here 0.
  ramp[16] = 0;    // w 16
  ramp[17] = 255;  // w 16 x 8 / 7
  glideFogTable(ramp);
  glideFogColorValue(0x00FF0000u);  // green
  glideFogMode(kGlideFogWithTable);
  struct Case {
    float w;
    int green;
  } cases[] = {{0.5f, 0}, {16.0f, 0}, {16.0f * 8.0f / 7.0f, 255}, {16.0f * 15.0f / 14.0f, 127}, {1e6f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    glideBufferClear(0, 0, 0xFFFF);
    // The square is black, so any green in the pixel comes from the fog.
    quad(0, 0, 2, 2, 0, 0, 0, 0, 1.0f / c.w, 0, 0, 0);
    EXPECT_NEAR((pixel(0, 0) >> 5) & 63, c.green >> 2, 1);
  }
  glideFogMode(kGlideFogDisable);
  glideBufferClear(0, 0, 0xFFFF);
  // At w 17 the ramp would still mix in about 111 of green, so a black pixel shows that the mode,
  // not the table, turns fog off.
  quad(0, 0, 2, 2, 0, 0, 0, 0, 1.0f / 17.0f, 0, 0, 0);
  EXPECT_EQ(pixel(0, 0), 0);
}

}  // namespace

namespace {

// The shortcut the rasteriser takes for the program's usual states draws exactly what the general stages draw.
struct UsualState {
  const char* what;
  void (*set)(const GlideTexInfo&);
};

void gouraud(const GlideTexInfo&) {}
void textured(const GlideTexInfo& t) {
  GlideBoard::texturedState(t);
  glideTexFilterMode(kGlideTmu0, kGlideFilterBilinear, kGlideFilterBilinear);
  glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearestDither, 0);
}
// Combines texture, alpha test, blend, depth and fog. The test draws at w from about 20 to 1000,
// over which this fog density goes from almost nothing to full.
void everything(const GlideTexInfo& t) {
  textured(t);
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestReferenceValue(12);
  glideAlphaTestFunction(kGlideCmpGequal);
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthBufferFunction(kGlideCmpLess);
  uint8_t fog[kGlideFogTableSize];
  glideFogGenerateExp2(fog, 0.004f);
  glideFogTable(fog);
  glideFogColorValue(0x30609000u);
  glideFogMode(kGlideFogWithTable);
}
void twoUnits(const GlideTexInfo& t) {
  glideTexDownloadMipMap(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &t);
  GlideBoard::texturedState(t);
  // Must follow texturedState, which points unit 0 at a source holding all levels; here it is
  // narrowed to the even ones, and unit 1 supplies the odd.
  glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskEven, &t);
  glideTexCombine(kGlideTmu0, kGlideCombineFunctionBlend, kGlideCombineFactorLodFraction, kGlideCombineFunctionBlend,
                  kGlideCombineFactorLodFraction, 0, 0);
  glideTexSource(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &t);
  for (int32_t unit : {kGlideTmu0, kGlideTmu1}) {
    glideTexMipMapMode(unit, kGlideMipmapNearest, 1);
    glideTexFilterMode(unit, kGlideFilterBilinear, kGlideFilterBilinear);
  }
}

using Shortcut = GlideBoard;

TEST_F(Shortcut, DrawsAsTheGeneralStages) {
  const UsualState states[] = {{"gouraud", gouraud}, {"textured", textured}, {"everything", everything},
                               {"two units", twoUnits}};
  std::vector<uint16_t> texels;
  // One texel for each position of the seven levels from 64 x 64 to 1 x 1, 5461 in all. The
  // wrapping multiplication scatters the values, so a wrong texel or level is likely to show as a
  // different colour.
  for (int i = 0; i < 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1; ++i)
    texels.push_back(uint16_t(i * 2654435761u >> 7));
  for (const UsualState& state : states) {
    SCOPED_TRACE(state.what);
    std::vector<uint16_t> pictures[2];
    for (int general = 0; general < 2; ++general) {
      glideShutdown();
      open();
      const GlideTexInfo t = texture(kGlideTexFmtArgb4444, kGlideLod64, kGlideLod1, kGlideAspect1x1, texels16(texels));
      glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &t);
      // Unit 0 must hold its levels in the arrangement its source mask describes, so the two-unit
      // state replaces the full set with the even levels alone. For the other states this repeats
      // the download above.
      glideTexDownloadMipMap(kGlideTmu0, 0, std::string(state.what) == "two units" ? kGlideMipmapLevelMaskEven
                                                                                  : kGlideMipmapLevelMaskBoth, &t);
      state.set(t);
      glideUseGeneralStagesForTest(general);
      glideBufferClear(0x20406000u, 0, 0xFFFF);
      // Seeded afresh in each pass, so both paths draw the same 60 triangles in the same order,
      // which matters for blending and depth.
      std::mt19937 rng(7);
      std::uniform_real_distribution<float> px(-20.0f, 660.0f), py(-20.0f, 500.0f), unit(0.0f, 1.0f);
      for (int n = 0; n < 60; ++n) {
        GlideVertex v[3];
        for (GlideVertex& x : v)
          x = vertex(px(rng), py(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng), 255 * unit(rng),
                     0.001f + 0.05f * unit(rng), 2000 * unit(rng), 2000 * unit(rng));
        glideDrawTriangle(&v[0], &v[1], &v[2]);
      }
      glideUseGeneralStagesForTest(0);
      // Copied because back() points into the board, which the next pass shuts down and reopens.
      // Whole rows are kept, but only the visible 640 columns are compared.
      pictures[general].assign(back(), back() + kStride * kGlideScreenHeight);
    }
    for (int y = 0; y < kGlideScreenHeight; ++y)
      for (int x = 0; x < kGlideScreenWidth; ++x)
        ASSERT_EQ(pictures[0][y * kStride + x], pictures[1][y * kStride + x]) << x << "," << y;
  }
}

}  // namespace
