// The image writers' files read back through the engine's own readers as they were written: BMP of both
// depths and row orders by the texture reader, drawn texel for texel; TGA of every type by the backdrop
// reader, the run-length types decoding to the same pixels as the plain ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/rwl20_fixture.h"
#include "render/tga.h"
#include "tools/fixtures/image_writer.h"

namespace {

std::string tempFile(const std::string& name) { return "/tmp/iw_" + std::to_string(getpid()) + "_" + name; }

uint16_t rgb565(uint32_t c) {
  return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c & 0xFF) >> 3));
}

}  // namespace

TEST(ImageWriter, BmpFilesReadBackTexelForTexel) {
  RwSurface s;
  s.open();
  const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x000000};
  for (int bits : {8, 24}) {
    for (bool topDown : {false, true}) {
      const std::string path = tempFile("t.bmp");
      ASSERT_TRUE(image::writeFile(path, image::bmpFile(3, 2, pixels, bits, topDown)));
      const RwHandle texture = rwReadTexture(path.c_str());
      std::remove(path.c_str());
      ASSERT_NE(texture, 0u) << bits << " " << topDown;
      EXPECT_EQ(rwTextureWidth(texture), 3);
      EXPECT_EQ(rwTextureHeight(texture), 2);
      // The texture once over a 30 x 20 rectangle: each texel covers 10 x 10 pixels.
      rwMaterialSetTexture(s.material, texture);
      s.fill(0);
      const RwVertexSpec a{0, 0, 0, 180, 180, 180, 0, 0}, b{30, 0, 0, 180, 180, 180, 1, 0},
          c{0, 20, 0, 180, 180, 180, 0, 1}, d{30, 20, 0, 180, 180, 180, 1, 1};
      const RwTriangle t1 = makeTriangle(s.material, 0, a, b, c), t2 = makeTriangle(s.material, 0, b, d, c);
      rwDrawTriangle(&t1);
      rwDrawTriangle(&t2);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
          EXPECT_EQ(s.at(10 * x + 5, 10 * y + 5), rgb565(pixels[3 * y + x]))
              << bits << " " << topDown << " " << x << "," << y;
      rwDestroyTexture(texture);
    }
  }
  s.close();
}

TEST(ImageWriter, TgaFilesOfEveryTypeReadBackAsWritten) {
  struct Case {
    int plain, encoded, bits;
    image::Bytes pixels;  // 4 x 2 pixels: runs, and pixels that differ from their neighbours
  } cases[] = {
      {3, 11, 8, {5, 5, 5, 7, 1, 2, 3, 3}},
      {1, 9, 8, {9, 9, 9, 9, 9, 9, 9, 9}},
      {2, 10, 16, {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 7, 8, 9, 9}},
      {2, 10, 24, {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 8, 9, 1, 1, 1, 2, 2, 2}},
      {2, 10, 32, {0, 0, 255, 9, 0, 255, 0, 9, 0, 255, 0, 9, 0, 255, 0, 9,
                   1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    for (int type : {c.plain, c.encoded}) {
      const std::string path = tempFile("t.tga");
      const image::Bytes file = image::tgaFile(type, 4, 2, c.bits, c.pixels);
      ASSERT_TRUE(image::writeFile(path, file));
      // The encoded types are written as packets, not as the plain pixels.
      EXPECT_EQ(image::Bytes(file.begin() + 18, file.end()) == c.pixels, type == c.plain) << type << " " << c.bits;
      TgaImage tga{};
      ASSERT_EQ(readTga(path.c_str(), &tga), 1) << type << " " << c.bits;
      std::remove(path.c_str());
      EXPECT_EQ(tga.width, 4);
      EXPECT_EQ(tga.height, 2);
      EXPECT_EQ(tga.bitsPerPixel, c.bits);
      EXPECT_EQ(image::Bytes(tga.pixels, tga.pixels + c.pixels.size()), c.pixels) << type << " " << c.bits;
      freeTga(&tga);
    }
  }
}
