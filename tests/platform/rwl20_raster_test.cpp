#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "platform/rwl20_fixture.h"

namespace {

struct RasterTest : ::testing::Test {
  RwSurface s;
  void SetUp() override { s.open(); }
  void TearDown() override { s.close(); }

  std::set<int> covered(const RwTriangle& t) {
    s.fill(0);
    rwDrawTriangle(&t);
    std::set<int> out;
    for (int i = 0; i < 640 * 480; ++i)
      if (s.pixels[i]) out.insert(i);
    return out;
  }
  std::filesystem::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path p = std::filesystem::temp_directory_path() / name;
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }
};

// Random vertices with sub-pixel positions, some of them off the surface.
RwVertexSpec randomVertex(std::mt19937& rng) {
  std::uniform_real_distribution<double> x(-40.0, 680.0), y(-40.0, 520.0);
  RwVertexSpec v;
  v.x = x(rng);
  v.y = y(rng);
  return v;
}

TEST_F(RasterTest, SharedEdgesCoverEachPixelOnceAndWindingsAgree) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 120; ++trial) {
    // A fan around a centre covers a convex area; each pixel belongs to at most one of its triangles.
    RwVertexSpec centre = randomVertex(rng);
    std::uniform_real_distribution<double> radius(1.0, 200.0), angle(0.0, 6.2831853);
    double a0 = angle(rng), r = radius(rng);
    const int n = 3 + trial % 6;
    std::vector<RwVertexSpec> rim(n);
    // On a half-pixel grid, so that many pixel centres lie exactly on the shared edges.
    auto grid = [](double v) { return std::round(v * 2.0) / 2.0; };
    centre.x = grid(centre.x);
    centre.y = grid(centre.y);
    if (trial % 3 == 0) a0 = 0.0;  // some edges exactly horizontal and vertical
    for (int i = 0; i < n; ++i) {
      double a = a0 + 6.2831853 * i / n;
      rim[i].x = grid(centre.x + r * std::cos(a));
      rim[i].y = grid(centre.y + r * std::sin(a));
    }
    std::vector<int> count(640 * 480, 0);
    for (int i = 0; i < n; ++i) {
      RwTriangle t = makeTriangle(s.material, 0, centre, rim[i], rim[(i + 1) % n]);
      std::set<int> px = covered(t);
      RwTriangle back = makeTriangle(s.material, 0, centre, rim[(i + 1) % n], rim[i]);
      ASSERT_EQ(px, covered(back)) << "trial " << trial;
      for (int p : px) ++count[p];
    }
    for (int y = 0; y < 480; ++y) {
      int first = -1, last = -1;
      for (int x = 0; x < 640; ++x) {
        int c = count[y * 640 + x];
        ASSERT_LE(c, 1) << "trial " << trial << " at " << x << "," << y;
        if (c) {
          if (first < 0) first = x;
          last = x;
        }
      }
      // A convex area has no holes within a row.
      for (int x = first; first >= 0 && x <= last; ++x) ASSERT_EQ(count[y * 640 + x], 1) << "hole, trial " << trial;
    }
  }
}

TEST_F(RasterTest, NothingLandsOutsideClipViewportAndRaster) {
  std::mt19937 rng(99);
  const int32_t clip[4] = {100, 50, 300, 200};
  rwSetCameraViewport(s.camera, 80, 60, 380, 400);  // narrows the top edge to 60
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int trial = 0; trial < 400; ++trial) {
    s.fill(0xBEEF);
    rwSetClipRect(clip);
    RwTriangle t = makeTriangle(s.material, trial % 2, randomVertex(rng), randomVertex(rng), randomVertex(rng));
    if (trial % 4 == 3)  // wild coordinates anywhere in the 16.16 range
      for (int v = 0; v < 3; ++v) {
        t.words[2 + v * kRwVertexWords + kRwVertexX] = static_cast<uint32_t>(any(rng));
        t.words[2 + v * kRwVertexWords + kRwVertexY] = static_cast<uint32_t>(any(rng));
      }
    rwDrawTriangle(&t);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        bool inside = x >= 100 && x < 380 && y >= 60 && y < 250;
        if (!inside) {
          ASSERT_EQ(s.at(x, y), 0xBEEF) << "trial " << trial << " at " << x << "," << y;
        }
      }
  }
}

TEST_F(RasterTest, DepthTestIsStrictAndWordZeroNeitherTestsNorWrites) {
  auto quad = [&](int depthWord, int32_t depth, int grey) {
    RwVertexSpec a{10, 10, depth, grey, grey, grey}, b{50, 10, depth, grey, grey, grey},
        c{10, 50, depth, grey, grey, grey}, d{50, 50, depth, grey, grey, grey};
    RwTriangle t1 = makeTriangle(s.material, depthWord, a, b, c), t2 = makeTriangle(s.material, depthWord, b, d, c);
    rwDrawTriangle(&t1);
    rwDrawTriangle(&t2);
  };
  quad(1, 1000, 180);
  EXPECT_EQ(s.at(20, 20), 0xFFFF);
  EXPECT_EQ(rwDepthAt(s.camera, 20, 20), 1000);
  quad(1, 1000, 90);  // equally near: not drawn
  EXPECT_EQ(s.at(20, 20), 0xFFFF);
  quad(1, 999, 90);  // farther: not drawn
  EXPECT_EQ(s.at(20, 20), 0xFFFF);
  quad(0, 5, 90);  // no test: drawn, depth kept
  EXPECT_EQ(s.at(20, 20), 0x7BEF);
  EXPECT_EQ(rwDepthAt(s.camera, 20, 20), 1000);
  quad(1, 1001, 180);  // nearer: drawn
  EXPECT_EQ(s.at(20, 20), 0xFFFF);
  EXPECT_EQ(rwDepthAt(s.camera, 20, 20), 1001);
}

TEST_F(RasterTest, ColourScaleSaturatesAtFullBright) {
  struct Case {
    int byte;
    uint16_t pixel;
  } cases[] = {{180, 0xFFFF}, {255, 0xFFFF}, {90, 0x7BEF}, {0, 0x0000}};
  for (const Case& c : cases) {
    s.fill(0x1111);
    RwVertexSpec a{0, 0, 0, c.byte, c.byte, c.byte}, b{8, 0, 0, c.byte, c.byte, c.byte},
        d{0, 8, 0, c.byte, c.byte, c.byte};
    RwTriangle t = makeTriangle(s.material, 0, a, b, d);
    rwDrawTriangle(&t);
    EXPECT_EQ(s.at(1, 1), c.pixel) << c.byte;
  }
  EXPECT_EQ(rwVertexDepth(s.camera, 1.0f), 16777216);
  EXPECT_GT(rwVertexDepth(s.camera, 1.0f), rwVertexDepth(s.camera, 2.0f));  // nearer is larger
}

TEST_F(RasterTest, BmpTexturesBothRowOrdersPalettisedAndMasked) {
  // 3 x 2 texels (rows padded): top row red, green, blue; bottom row white, black, grey.
  std::vector<uint32_t> rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  std::vector<uint8_t> indices = {0, 1, 2, 3, 4, 5};
  std::vector<std::filesystem::path> files = {
      writeFile("rwl20-bu.bmp", makeBmp24(3, 2, rgb)), writeFile("rwl20-td.bmp", makeBmp24(3, 2, rgb, true)),
      writeFile("rwl20-p8.bmp", makeBmp8(3, 2, palette, indices))};
  for (const auto& file : files) {
    RwHandle tex = rwReadTexture(file.c_str());
    ASSERT_NE(tex, 0u) << file;
    EXPECT_EQ(rwTextureWidth(tex), 3);
    EXPECT_EQ(rwTextureHeight(tex), 2);
    rwMaterialSetTexture(s.material, tex);
    // The texture spread once over a 30 x 20 rectangle: each texel covers 10 x 10 pixels.
    RwVertexSpec a{0, 0, 0, 180, 180, 180, 0, 0}, b{30, 0, 0, 180, 180, 180, 1, 0}, c{0, 20, 0, 180, 180, 180, 0, 1},
        d{30, 20, 0, 180, 180, 180, 1, 1};
    s.fill(0);
    RwTriangle t1 = makeTriangle(s.material, 0, a, b, c), t2 = makeTriangle(s.material, 0, b, d, c);
    rwDrawTriangle(&t1);
    rwDrawTriangle(&t2);
    EXPECT_EQ(s.at(5, 5), 0xF800) << file;
    EXPECT_EQ(s.at(15, 5), 0x07E0) << file;
    EXPECT_EQ(s.at(25, 5), 0x001F) << file;
    EXPECT_EQ(s.at(5, 15), 0xFFFF) << file;
    EXPECT_EQ(s.at(15, 15), 0x0000) << file;
    rwDestroyTexture(tex);
  }
  // A truncated file and a mask of another size are refused.
  std::vector<uint8_t> cut = makeBmp24(3, 2, rgb);
  cut.resize(cut.size() - 4);
  EXPECT_EQ(rwReadTexture(writeFile("rwl20-cut.bmp", cut).c_str()), 0u);
  RwHandle tex = rwReadTexture(files[0].c_str());
  RwHandle wrong = rwReadMask(writeFile("rwl20-m1.bmp", makeBmp24(1, 1, {0})).c_str());
  EXPECT_EQ(rwMaskTexture(tex, wrong), 0u);
  EXPECT_EQ(rwTextureCount(), 0);
  for (const auto& f : files) std::filesystem::remove(f);
}

TEST_F(RasterTest, MaskedTexelsWriteNeitherColourNorDepthAndCoordinatesWrap) {
  // 2 x 1: left texel kept, right texel masked out.
  auto texFile = writeFile("rwl20-tex.bmp", makeBmp24(2, 1, {0xFFFFFF, 0xFFFFFF}));
  auto maskFile = writeFile("rwl20-texz.bmp", makeBmp24(2, 1, {0xFFFFFF, 0x000000}));
  RwHandle tex = rwMaskTexture(rwReadTexture(texFile.c_str()), rwReadMask(maskFile.c_str()));
  ASSERT_NE(tex, 0u);
  rwMaterialSetTexture(s.material, tex);
  s.fill(0x1234);
  // u runs from -1 to 1 over 40 pixels: the texture repeats twice, so columns 0-9 and 20-29 are kept.
  RwVertexSpec a{0, 0, 500, 180, 180, 180, -1, 0}, b{40, 0, 500, 180, 180, 180, 1, 0},
      c{0, 10, 500, 180, 180, 180, -1, 1}, d{40, 10, 500, 180, 180, 180, 1, 1};
  RwTriangle t1 = makeTriangle(s.material, 1, a, b, c), t2 = makeTriangle(s.material, 1, b, d, c);
  rwDrawTriangle(&t1);
  rwDrawTriangle(&t2);
  for (int x : {2, 7, 22, 27}) {
    EXPECT_EQ(s.at(x, 5), 0xFFFF) << x;
    EXPECT_EQ(rwDepthAt(s.camera, x, 5), 500) << x;
  }
  for (int x : {12, 17, 32, 37}) {
    EXPECT_EQ(s.at(x, 5), 0x1234) << x;
    EXPECT_EQ(rwDepthAt(s.camera, x, 5), 0) << x;
  }
  std::filesystem::remove(texFile);
  std::filesystem::remove(maskFile);
}

TEST_F(RasterTest, PerspectiveCorrectTexturing) {
  // Left half white, right half black; the near edge (four times nearer) is on the left and drawn larger,
  // so the texture's middle lands at t / (4 - 3t) = 0.5, four fifths of the width.
  auto texFile = writeFile("rwl20-half.bmp", makeBmp24(2, 1, {0xFFFFFF, 0x000000}));
  RwHandle tex = rwReadTexture(texFile.c_str());
  rwMaterialSetTexture(s.material, tex);
  s.fill(0x1234);
  int32_t near = rwVertexDepth(s.camera, 1.0f), far = rwVertexDepth(s.camera, 4.0f);
  RwVertexSpec a{0, 0, near, 180, 180, 180, 0, 0}, b{100, 0, far, 180, 180, 180, 1, 0},
      c{0, 10, near, 180, 180, 180, 0, 1}, d{100, 10, far, 180, 180, 180, 1, 1};
  RwTriangle t1 = makeTriangle(s.material, 0, a, b, c), t2 = makeTriangle(s.material, 0, b, d, c);
  rwDrawTriangle(&t1);
  rwDrawTriangle(&t2);
  EXPECT_EQ(s.at(78, 5), 0xFFFF);
  EXPECT_EQ(s.at(82, 5), 0x0000);
  std::filesystem::remove(texFile);
}

TEST(Rwl20Lifecycle, BracketsAreTolerantAndNothingDrawsOutsideImmediateMode) {
  RwSurface s;
  s.open();
  rwEndImmediate();
  rwEndImmediate();  // an end without a begin
  RwTriangle t = makeTriangle(s.material, 0, {0, 0}, {20, 0}, {0, 20});
  rwDrawTriangle(&t);
  EXPECT_EQ(s.at(2, 2), 0);
  rwBeginCameraUpdate(s.camera);  // a begin without an end
  rwBeginImmediate(s.camera);
  rwDrawTriangle(&t);
  EXPECT_EQ(s.at(2, 2), 0xFFFF);
  // A prepared corner is cleared to 0 when its update begins.
  rwPrepareCorner(s.camera, 0);
  rwSetCameraViewport(s.camera, 0, 0, 4, 4);
  rwBeginCameraUpdate(s.camera);
  EXPECT_EQ(s.at(2, 2), 0);
  EXPECT_EQ(s.at(5, 2), 0xFFFF);
  s.close();
  rwDrawTriangle(&t);
  rwEndCameraUpdate(s.camera);
  EXPECT_EQ(rwIsOpen(), 0);
}

}  // namespace
