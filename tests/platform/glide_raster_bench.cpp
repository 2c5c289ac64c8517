// The stand-in rasteriser on seeded triangles of about 10, 100, 1000 and 10000 pixels: Gouraud only;
// bilinear textured; textured, blended, alpha-tested, fogged and depth-tested; the two-unit level blend.
// The pixels/s counter is the triangles' area drawn per second. Then the sample game's kind of triangle: a big
// floor seen at a grazing angle in the two-unit state, once over a cleared depth buffer and once again behind
// itself, where its pixels fail the depth test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/glide/glide.h"

namespace {

enum Path { kGouraud, kTextured, kFull, kTwoUnits };

struct Triangle {
  GlideVertex v[3];
};

// Triangles of the given area at seeded places, shapes and turns, all on screen.
std::vector<Triangle> triangles(double area, int count) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Triangle> out;
  const double side = std::sqrt(2.0 * area);
  while (int(out.size()) < count) {
    const double stretch = 0.6 + 0.8 * unit(rng), turn = 6.2831853 * unit(rng), skew = unit(rng) - 0.5;
    const double a = side * stretch, b = side / stretch;
    const double px[3] = {0, a, skew * a}, py[3] = {0, 0, b};
    const double cx = 80 + unit(rng) * 480, cy = 80 + unit(rng) * 320;
    Triangle t;
    std::memset(&t, 0, sizeof t);
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
      const double x = cx + px[i] * std::cos(turn) - py[i] * std::sin(turn) - a / 3;
      const double y = cy + px[i] * std::sin(turn) + py[i] * std::cos(turn) - b / 3;
      inside = inside && x >= 0 && x < 640 && y >= 0 && y < 480;
      GlideVertex& v = t.v[i];
      v.x = float(std::round(x * 16) / 16), v.y = float(std::round(y * 16) / 16);
      v.r = float(64 + 191 * unit(rng)), v.g = float(64 + 191 * unit(rng)), v.b = float(64 + 191 * unit(rng));
      v.a = float(40 + 215 * unit(rng));
      v.oow = float(0.002 + 0.01 * unit(rng));
      // About one texel a pixel on the largest level.
      v.tmuvtx[0].sow = float(x * 0.9 * v.oow);
      v.tmuvtx[0].tow = float(y * 0.9 * v.oow);
    }
    if (inside) out.push_back(t);
  }
  return out;
}

uint32_t g_texels = 0;

void setUp(Path path) {
  glideInit();
  glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba, kGlideOriginUpperLeft, 2, 1);
  // 256 x 256 ARGB 4444, every level: a checker of opaque and half-transparent texels.
  GlideTexInfo info{kGlideLod1, kGlideLod256, kGlideAspect1x1, kGlideTexFmtArgb4444, 0};
  const uint32_t bytes = glideTexTextureMemRequired(kGlideMipmapLevelMaskBoth, &info);
  g_texels = info.data = glideAllocTexels(bytes);
  uint16_t* t = static_cast<uint16_t*>(glideTexelPointer(info.data));
  for (uint32_t i = 0; i < bytes / 2; ++i) t[i] = uint16_t((((i >> 3) ^ (i >> 11)) & 1) ? 0xF8C4 : 0x74AF);
  if (path == kTwoUnits) {
    glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskEven, &info);
    glideTexDownloadMipMap(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &info);
  } else {
    glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
  }
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthBufferFunction(kGlideCmpAlways);
  glideDepthMask(0);
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorOne, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
  glideAlphaCombine(kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
  if (path == kGouraud) return;
  glideColorCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorLocal, kGlideCombineLocalIterated,
                    kGlideCombineOtherTexture, 0);
  glideAlphaCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorOne, kGlideCombineLocalConstant,
                    kGlideCombineOtherTexture, 0);
  for (int32_t unit : {kGlideTmu0, kGlideTmu1}) {
    glideTexFilterMode(unit, kGlideFilterBilinear, kGlideFilterBilinear);
    glideTexClampMode(unit, kGlideClampWrap, kGlideClampWrap);
  }
  if (path == kTwoUnits) {
    glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskEven, &info);
    glideTexCombine(kGlideTmu0, kGlideCombineFunctionBlend, kGlideCombineFactorLodFraction,
                    kGlideCombineFunctionBlend, kGlideCombineFactorLodFraction, 0, 0);
    glideTexSource(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &info);
    glideTexCombine(kGlideTmu1, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                    kGlideCombineFactorZero, 0, 0);
    glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearest, 1);
    glideTexMipMapMode(kGlideTmu1, kGlideMipmapNearest, 1);
    return;
  }
  glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &info);
  glideTexCombine(kGlideTmu0, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                  kGlideCombineFactorZero, 0, 0);
  glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearestDither, 0);
  if (path != kFull) return;
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestReferenceValue(12);
  glideAlphaTestFunction(kGlideCmpGequal);
  glideDepthBufferFunction(kGlideCmpLess);
  glideDepthMask(1);
  uint8_t fog[kGlideFogTableSize];
  glideFogGenerateExp2(fog, 0.0001f + 0.000499f * 0.5f);
  glideFogTable(fog);
  glideFogColorValue(0x80909000u);
  glideFogMode(kGlideFogWithTable);
}

void drawTriangles(benchmark::State& state, Path path) {
  setUp(path);
  const double area = double(state.range(0));
  std::vector<Triangle> list = triangles(area, 256);
  // Depth-tested triangles come ever nearer; the depth is cleared now and then.
  float oowScale = 1.0f;
  int64_t drawn = 0;
  for (auto _ : state) {
    for (Triangle& t : list) {
      if (path == kFull) {
        oowScale *= 1.0005f;
        if (oowScale > 60.0f) {
          state.PauseTiming();
          glideBufferClear(0, 0, 0xFFFF);
          oowScale = 1.0f;
          state.ResumeTiming();
        }
        // One depth for the whole triangle, nearer than every one before: every pixel passes the test.
        GlideVertex v[3];
        for (int i = 0; i < 3; ++i) {
          v[i] = t.v[i];
          const float oow = 0.005f * oowScale;
          v[i].tmuvtx[0].sow = t.v[i].tmuvtx[0].sow / t.v[i].oow * oow;
          v[i].tmuvtx[0].tow = t.v[i].tmuvtx[0].tow / t.v[i].oow * oow;
          v[i].oow = oow;
        }
        glideDrawTriangle(&v[0], &v[1], &v[2]);
      } else {
        glideDrawTriangle(&t.v[0], &t.v[1], &t.v[2]);
      }
    }
    drawn += int64_t(list.size());
  }
  state.counters["pixels/s"] = benchmark::Counter(double(drawn) * area, benchmark::Counter::kIsRate);
  glideFreeTexels(g_texels);
  glideShutdown();
}

void BM_Gouraud(benchmark::State& s) { drawTriangles(s, kGouraud); }
void BM_BilinearTextured(benchmark::State& s) { drawTriangles(s, kTextured); }
void BM_FullTextured(benchmark::State& s) { drawTriangles(s, kFull); }
void BM_TwoUnitBlend(benchmark::State& s) { drawTriangles(s, kTwoUnits); }

// The sample's floor state: both units 256 x 256 RGB 565, the even levels on unit 0 and the odd ones on unit 1,
// bilinear, blended by the level fraction, texel x vertex colour, alpha blend and test, W depth, fog.
void setUpFloor() {
  glideInit();
  glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba, kGlideOriginUpperLeft, 2, 1);
  GlideTexInfo info{kGlideLod1, kGlideLod256, kGlideAspect1x1, kGlideTexFmtRgb565, 0};
  const uint32_t bytes = glideTexTextureMemRequired(kGlideMipmapLevelMaskBoth, &info);
  g_texels = info.data = glideAllocTexels(bytes);
  uint16_t* t = static_cast<uint16_t*>(glideTexelPointer(info.data));
  for (uint32_t i = 0; i < bytes / 2; ++i) t[i] = uint16_t(i * 2654435761u >> 13);
  glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskEven, &info);
  glideTexDownloadMipMap(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &info);
  glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskEven, &info);
  glideTexSource(kGlideTmu1, 0, kGlideMipmapLevelMaskOdd, &info);
  glideTexCombine(kGlideTmu0, kGlideCombineFunctionBlend, kGlideCombineFactorLodFraction, kGlideCombineFunctionBlend,
                  kGlideCombineFactorLodFraction, 0, 0);
  glideTexCombine(kGlideTmu1, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                  kGlideCombineFactorZero, 0, 0);
  for (int32_t unit : {kGlideTmu0, kGlideTmu1}) {
    glideTexFilterMode(unit, kGlideFilterBilinear, kGlideFilterBilinear);
    glideTexClampMode(unit, kGlideClampWrap, kGlideClampWrap);
    glideTexMipMapMode(unit, kGlideMipmapNearest, 1);
  }
  glideColorCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorLocal, kGlideCombineLocalIterated,
                    kGlideCombineOtherTexture, 0);
  glideAlphaCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorOne, kGlideCombineLocalConstant,
                    kGlideCombineOtherTexture, 0);
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaTestReferenceValue(12);
  glideAlphaTestFunction(kGlideCmpGequal);
  glideDepthBufferMode(kGlideDepthBufferWBuffer);
  glideDepthBufferFunction(kGlideCmpLess);
  glideDepthMask(1);
  uint8_t fog[kGlideFogTableSize];
  glideFogGenerateExp2(fog, 0.002f);
  glideFogTable(fog);
  glideFogColorValue(0x80909000u);
  glideFogMode(kGlideFogWithTable);
}

// A floor 1.5 below the eye from 1 to 200 ahead and 100 to each side, seen with a focal length of 400 pixels:
// it fills the screen below row 243, its texture repeating every 2 units (t reaches 25600 at the far edge).
void floorQuad(GlideVertex v[4]) {
  const float xs[4] = {-100.0f, 100.0f, 100.0f, -100.0f}, zs[4] = {1.0f, 1.0f, 200.0f, 200.0f};
  for (int i = 0; i < 4; ++i) {
    GlideVertex& g = v[i];
    std::memset(&g, 0, sizeof g);
    const float oow = 1.0f / zs[i];
    g.x = 320.0f + 400.0f * xs[i] * oow, g.y = 240.0f + 400.0f * 1.5f * oow;
    g.r = 200.0f, g.g = 190.0f + 20.0f * float(i), g.b = 180.0f, g.a = 255.0f;
    g.oow = oow;
    g.tmuvtx[0].sow = xs[i] * 128.0f * oow, g.tmuvtx[0].tow = zs[i] * 128.0f * oow;
  }
}

void BM_GrazingFloor(benchmark::State& state) {
  setUpFloor();
  const bool hidden = state.range(0) != 0;
  GlideVertex v[4];
  floorQuad(v);
  glideBufferClear(0, 0, 0xFFFF);
  glideDrawTriangle(&v[0], &v[1], &v[2]);
  glideDrawTriangle(&v[0], &v[2], &v[3]);
  const uint16_t* depth = glideDepthBufferForTest();
  int64_t area = 0;
  for (int32_t i = 0; i < kGlideScreenWidth * kGlideScreenHeight; ++i) area += depth[i] != 0xFFFF;
  int64_t drawn = 0;
  for (auto _ : state) {
    if (!hidden) {
      state.PauseTiming();
      glideBufferClear(0, 0, 0xFFFF);
      state.ResumeTiming();
    }
    glideDrawTriangle(&v[0], &v[1], &v[2]);
    glideDrawTriangle(&v[0], &v[2], &v[3]);
    drawn += area;
  }
  state.counters["pixels/s"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
  glideFreeTexels(g_texels);
  glideShutdown();
}

BENCHMARK(BM_Gouraud)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BilinearTextured)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FullTextured)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_TwoUnitBlend)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
// 0: over a cleared depth buffer; 1: behind itself, every pixel failing the depth test.
BENCHMARK(BM_GrazingFloor)->Arg(0)->Arg(1);

}  // namespace
