// Strict depth testing makes the order of two triangles, one wholly in front of the other, invisible: the far
// one drawn second, whose pixels behind the near one are passed over, must leave colours and depths exactly as
// when it is drawn first and covered.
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

Drawn drawInOrder(RwSurface& s, const RwTriangle& first, const RwTriangle& second) {
  rwClearCamera(s.camera, 0);
  rwDrawTriangle(&first);
  rwDrawTriangle(&second);
  Drawn d{s.pixels, {}};
  d.depths.reserve(s.pixels.size());
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) d.depths.push_back(rwDepthAt(s.camera, x, y));
  return d;
}

TEST(Rwl20DepthOrder, AFarTriangleDrawnLastLeavesWhatItLeavesDrawnFirst) {
  RwSurface s;
  s.open();
  // A 5 x 3 texture of mixed colours, and a mask that removes one texel column of it.
  std::vector<uint32_t> rgb(15), mask(15);
  for (int i = 0; i < 15; ++i) {
    rgb[i] = 0x102030u * static_cast<uint32_t>(i + 1) ^ 0xA05F3Cu;
    mask[i] = i % 5 == 2 ? 0x000000 : 0xFFFFFF;
  }
  const std::filesystem::path texFile = std::filesystem::temp_directory_path() / "rwl20-order.bmp";
  const std::filesystem::path maskFile = std::filesystem::temp_directory_path() / "rwl20-orderz.bmp";
  for (const auto& [path, bytes] : {std::pair{texFile, makeBmp24(5, 3, rgb)}, std::pair{maskFile, makeBmp24(5, 3, mask)}}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const RwHandle texture = rwReadTexture(texFile.c_str());
  const RwHandle masked = rwMaskTexture(rwReadTexture(texFile.c_str()), rwReadMask(maskFile.c_str()));
  ASSERT_NE(texture, 0u);
  ASSERT_NE(masked, 0u);
  // Untextured, textured, textured with grey light, masked.
  RwHandle materials[4] = {s.material, rwCreateMaterial(), rwCreateMaterial(), rwCreateMaterial()};
  rwMaterialSetTexture(materials[1], texture);
  rwMaterialSetTexture(materials[2], texture);
  rwMaterialSetModeBits(materials[2], kRwModeGreyLight);
  rwMaterialSetTexture(materials[3], masked);

  std::mt19937 rng(16);
  std::uniform_real_distribution<double> x(-30.0, 300.0), y(-30.0, 250.0), uv(-2.0, 3.0), near(1.0, 3.0),
      far(4.0, 9.0);
  std::uniform_int_distribution<int> colour(0, 255), kind(0, 3);
  auto vertex = [&](bool front) {
    RwVertexSpec v{x(rng), y(rng)};
    v.depth = rwVertexDepth(s.camera, static_cast<float>(front ? near(rng) : far(rng)));
    v.r = colour(rng);
    v.g = colour(rng);
    v.b = colour(rng);
    v.u = uv(rng);
    v.v = uv(rng);
    return v;
  };
  int hidden = 0;
  for (int pair = 0; pair < 60; ++pair) {
    const RwTriangle front = makeTriangle(materials[kind(rng)], 1, vertex(true), vertex(true), vertex(true));
    const RwTriangle back = makeTriangle(materials[kind(rng)], 1, vertex(false), vertex(false), vertex(false));
    const Drawn backFirst = drawInOrder(s, back, front);
    const Drawn frontFirst = drawInOrder(s, front, back);
    ASSERT_EQ(frontFirst.pixels, backFirst.pixels) << "pair " << pair;
    ASSERT_EQ(frontFirst.depths, backFirst.depths) << "pair " << pair;
    // The far triangle alone, to count the pixels of it that the near one hides.
    const Drawn backAlone = drawInOrder(s, back, back);
    for (size_t i = 0; i < backAlone.depths.size(); ++i)
      hidden += backAlone.depths[i] != 0 && frontFirst.depths[i] != backAlone.depths[i] ? 1 : 0;
  }
  EXPECT_GT(hidden, 10000);  // the pairs overlap enough to pass over whole runs of pixels
  s.close();
  std::filesystem::remove(texFile);
  std::filesystem::remove(maskFile);
}

// A clear fills exactly the camera's viewport, colour and depth, for colours whose two bytes differ or agree
// and for rows of every length modulo four.
TEST(Rwl20DepthOrder, ClearFillsTheViewportExactly) {
  RwSurface s;
  s.open();
  struct Case {
    int32_t left, top, right, bottom, red, green, blue;
  };
  const Case cases[] = {{0, 0, 640, 480, 0x12, 0x34, 0x56}, {3, 5, 10, 9, 255, 255, 255}, {17, 2, 22, 4, 8, 64, 200},
                        {600, 470, 700, 500, 0, 0, 0}, {1, 1, 2, 2, 40, 20, 240}, {9, 9, 9, 20, 255, 0, 0}};
  for (const Case& c : cases) {
    s.fill(0xBEEF);
    const RwTriangle cover = makeTriangle(s.material, 1, RwVertexSpec{-10, -10, 777}, RwVertexSpec{2000, -10, 777},
                                          RwVertexSpec{-10, 2000, 777});
    rwSetCameraViewport(s.camera, 0, 0, 640, 480);
    rwDrawTriangle(&cover);  // depth 777 everywhere
    rwSetCameraViewport(s.camera, c.left, c.top, c.right, c.bottom);
    rwSetBackgroundColour(s.camera, c.red, c.green, c.blue);
    const std::vector<uint16_t> before = s.pixels;
    rwClearCamera(s.camera, 0);
    const uint16_t colour = static_cast<uint16_t>((c.red >> 3) << 11 | (c.green >> 2) << 5 | (c.blue >> 3));
    rwSetCameraViewport(s.camera, 0, 0, 640, 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        ASSERT_EQ(s.at(x, y), inside ? colour : before[static_cast<size_t>(y) * 640 + x]) << x << "," << y;
        ASSERT_EQ(rwDepthAt(s.camera, x, y), inside ? 0 : 777) << x << "," << y;
      }
  }
  s.close();
}

}  // namespace
