// Long runs of a textured span that lie wholly behind what is drawn are passed over without their texture
// steps: the pixels after them must still take exactly the texels they take when nothing hides the runs.
// A far surface with a fine texture in steep perspective, drawn behind near bars of many widths, must leave
// what it leaves when it is drawn first and the bars cover it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/rwl20/rwl20.h"
#include "platform/rwl20_fixture.h"

namespace {

struct Drawn {
  std::vector<uint16_t> pixels;
  std::vector<int32_t> depths;
};

Drawn drawAll(RwSurface& s, const std::vector<RwTriangle>& triangles) {
  rwClearCamera(s.camera, 0);
  for (const RwTriangle& t : triangles) rwDrawTriangle(&t);
  Drawn d{s.pixels, {}};
  d.depths.reserve(s.pixels.size());
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) d.depths.push_back(rwDepthAt(s.camera, x, y));
  return d;
}

RwHandle readTextureFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, bool mask) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const RwHandle h = mask ? rwReadMask(path.c_str()) : rwReadTexture(path.c_str());
  std::filesystem::remove(path);
  return h;
}

TEST(Rwl20HiddenRuns, PixelsAfterHiddenRunsTakeTheTexelsTheyTakeUnhidden) {
  RwSurface s;
  s.open();
  // A 256 x 256 texture of noise, so that nearly every pixel of the far surface changes texel, and a mask
  // that removes every seventh texel.
  constexpr int kSide = 256;
  std::mt19937 rng(1616);
  std::vector<uint32_t> rgb(kSide * kSide), mask(kSide * kSide);
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = rng() & 0xFFFFFF;
    mask[i] = i % 7 == 3 ? 0x000000 : 0xFFFFFF;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const RwHandle texture = readTextureFile(dir / "rwl20-hidden.bmp", makeBmp24(kSide, kSide, rgb), false);
  const RwHandle forMask = readTextureFile(dir / "rwl20-hidden2.bmp", makeBmp24(kSide, kSide, rgb), false);
  const RwHandle maskBits = readTextureFile(dir / "rwl20-hiddenz.bmp", makeBmp24(kSide, kSide, mask), true);
  ASSERT_NE(texture, 0u);
  const RwHandle masked = rwMaskTexture(forMask, maskBits);
  ASSERT_NE(masked, 0u);
  // Textured, textured with grey light, masked.
  RwHandle materials[3] = {rwCreateMaterial(), rwCreateMaterial(), rwCreateMaterial()};
  rwMaterialSetTexture(materials[0], texture);
  rwMaterialSetTexture(materials[1], texture);
  rwMaterialSetModeBits(materials[1], kRwModeGreyLight);
  rwMaterialSetTexture(materials[2], masked);

  // Near bars the whole height of the screen, of widths below, at and above a run and a few runs long, at
  // columns that fall on every offset within a run.
  std::vector<RwTriangle> bars;
  const int widths[] = {9, 16, 23, 31, 40, 57, 64, 90};
  int left = 3;
  for (int w : widths) {
    RwVertexSpec a{static_cast<double>(left), -1.0}, b{static_cast<double>(left + w), -1.0},
        c{static_cast<double>(left + w), 481.0}, d{static_cast<double>(left), 481.0};
    a.depth = b.depth = c.depth = d.depth = rwVertexDepth(s.camera, 1.0f);
    bars.push_back(makeTriangle(s.material, 1, a, b, c));
    bars.push_back(makeTriangle(s.material, 1, a, c, d));
    left += w + 13 + w % 5;
  }

  std::uniform_real_distribution<double> x(-60.0, 700.0), y(-60.0, 540.0), uv(-20.0, 20.0), far(2.0, 40.0);
  std::uniform_int_distribution<int> colour(0, 255);
  auto vertex = [&] {
    RwVertexSpec v{x(rng), y(rng)};
    v.depth = rwVertexDepth(s.camera, static_cast<float>(far(rng)));
    v.r = colour(rng);
    v.g = colour(rng);
    v.b = colour(rng);
    v.u = uv(rng);
    v.v = uv(rng);
    return v;
  };
  int passedOver = 0, checked = 0;
  for (int round = 0; round < 24; ++round) {
    const RwTriangle surface = makeTriangle(materials[round % 3], 1, vertex(), vertex(), vertex());
    std::vector<RwTriangle> surfaceFirst{surface};
    surfaceFirst.insert(surfaceFirst.end(), bars.begin(), bars.end());
    std::vector<RwTriangle> barsFirst = bars;
    barsFirst.push_back(surface);
    const Drawn expected = drawAll(s, surfaceFirst);
    const Drawn got = drawAll(s, barsFirst);
    ASSERT_EQ(got.pixels, expected.pixels) << "round " << round;
    ASSERT_EQ(got.depths, expected.depths) << "round " << round;
    // What of the surface the bars hide, and what of it lies beside them.
    const Drawn alone = drawAll(s, {surface});
    const Drawn barsAlone = drawAll(s, bars);
    for (size_t i = 0; i < alone.depths.size(); ++i) {
      if (alone.depths[i] == 0) continue;
      if (barsAlone.depths[i] != 0)
        ++passedOver;
      else
        ++checked;
    }
  }
  // The surfaces reach well into and past the bars.
  EXPECT_GT(passedOver, 200000);
  EXPECT_GT(checked, 200000);
  s.close();
}

}  // namespace
