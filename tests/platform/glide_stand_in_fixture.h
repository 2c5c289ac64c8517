// A board opened as the program opens it, and vertices and textures made in a line each.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/glide/glide.h"

struct GlideBoard : ::testing::Test {
  void SetUp() override { open(); }
  void TearDown() override {
    glideShutdown();
    glideResetHooksForTest();
  }

  void open() {
    glideInit();
    ASSERT_EQ(glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba,
                              kGlideOriginUpperLeft, 2, 1), 1);
  }

  // A vertex at (x, y) with colour, alpha, oow and texture coordinates s, t (0..256 across the texture).
  static GlideVertex vertex(float x, float y, float r = 255, float g = 255, float b = 255, float a = 255,
                            float oow = 1.0f, float s = 0, float t = 0) {
    GlideVertex v;
    std::memset(&v, 0, sizeof v);
    v.x = x, v.y = y, v.r = r, v.g = g, v.b = b, v.a = a, v.oow = oow;
    v.tmuvtx[0].sow = s * oow;
    v.tmuvtx[0].tow = t * oow;
    return v;
  }

  static const uint16_t* back() { return glideColourBufferForTest(kGlideBufferBack); }
  static uint16_t pixel(int x, int y) { return back()[y * (kGlideLockStrideBytes / 2) + x]; }
  static uint16_t rgb565(int r, int g, int b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

  // Every pixel index (y x 640 + x) of the back buffer that is not 0.
  static std::set<int> lit() {
    std::set<int> out;
    for (int y = 0; y < kGlideScreenHeight; ++y)
      for (int x = 0; x < kGlideScreenWidth; ++x)
        if (pixel(x, y)) out.insert(y * kGlideScreenWidth + x);
    return out;
  }

  // Texels in host memory, downloaded to the unit at the address with the mask; the handle is kept.
  GlideTexInfo texture(int32_t format, int32_t largeLod, int32_t smallLod, int32_t aspect,
                       const std::vector<uint8_t>& bytes) {
    GlideTexInfo info{smallLod, largeLod, aspect, format, glideAllocTexels(uint32_t(bytes.size()))};
    std::memcpy(glideTexelPointer(info.data), bytes.data(), bytes.size());
    handles.push_back(info.data);
    return info;
  }
  static std::vector<uint8_t> texels16(const std::vector<uint16_t>& t) {
    std::vector<uint8_t> b(t.size() * 2);
    std::memcpy(b.data(), t.data(), b.size());
    return b;
  }
  ~GlideBoard() override {
    for (uint32_t h : handles) glideFreeTexels(h);
  }
  std::vector<uint32_t> handles;

  // The texture state the program's textured triangles use: texel times vertex colour, alpha from the
  // texture, one unit holding every level.
  static void texturedState(const GlideTexInfo& info, uint32_t address = 0) {
    glideColorCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorLocal, kGlideCombineLocalIterated,
                      kGlideCombineOtherTexture, 0);
    glideAlphaCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorOne, kGlideCombineLocalConstant,
                      kGlideCombineOtherTexture, 0);
    glideTexSource(kGlideTmu0, address, kGlideMipmapLevelMaskBoth, &info);
    glideTexCombine(kGlideTmu0, kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineFunctionLocal,
                    kGlideCombineFactorZero, 0, 0);
  }

  // A rectangle as two triangles with texture coordinates from (s0, t0) to (s1, t1).
  static void quad(float x0, float y0, float x1, float y1, float s0 = 0, float t0 = 0, float s1 = 256,
                   float t1 = 256, float oow = 1.0f, float r = 255, float g = 255, float b = 255, float a = 255) {
    const GlideVertex A = vertex(x0, y0, r, g, b, a, oow, s0, t0), B = vertex(x1, y0, r, g, b, a, oow, s1, t0);
    const GlideVertex C = vertex(x0, y1, r, g, b, a, oow, s0, t1), D = vertex(x1, y1, r, g, b, a, oow, s1, t1);
    glideDrawTriangle(&A, &B, &C);
    glideDrawTriangle(&C, &B, &D);
  }
};
