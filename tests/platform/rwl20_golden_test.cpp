// Golden images of small scenes: the hash of the whole 640 x 480 surface. On a mismatch the image is written
// next to the test's working folder, to be looked at.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "platform/rwl20_fixture.h"

namespace {

// Each scene is drawn on a newly opened surface, its pixels are reduced to one 64-bit hash, and
// that is compared with the value stored in the table. The scenes share drawFan and
// checkerTexture, so they differ mainly in material, depth test and clipping. Any change to a
// single pixel or to the helpers' coordinates and colours calls for new hashes.
uint64_t hashPixels(const std::vector<uint16_t>& p) {
  uint64_t h = 1469598103934665603ull;
  for (uint16_t v : p) {
    // The low byte goes in before the high one, by shifting rather than by reading memory, so the
    // hash does not depend on the host's byte order. A pixel 0xF81F feeds 0x1F, then 0xF8.
    h = (h ^ (v & 0xFF)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  }
  return h;
}

std::filesystem::path writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::path p = std::filesystem::temp_directory_path() / name;
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return p;
}

// A 4 x 4 checker of two colours, and a mask that removes its right half.
RwHandle checkerTexture(bool masked) {
  std::vector<uint32_t> texels(16), mask(16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      texels[y * 4 + x] = ((x + y) & 1) ? 0xFFD040 : 0x2060FF;
      mask[y * 4 + x] = x < 2 ? 0xFFFFFF : 0x000000;
    }
  auto t = writeTemp("rwl20-golden.bmp", makeBmp24(4, 4, texels));
  RwHandle tex = rwReadTexture(t.c_str());
  // The temporary path lives until the end of the full expression, so its c_str() stays valid
  // while rwReadMask runs.
  if (masked) tex = rwMaskTexture(tex, rwReadMask(writeTemp("rwl20-goldenz.bmp", makeBmp24(4, 4, mask)).c_str()));
  return tex;
}

void drawFan(RwSurface& s, int depthTest) {
  // A few overlapping triangles at different depths, one of them partly off the surface.
  int32_t d1 = rwVertexDepth(s.camera, 2.0f), d2 = rwVertexDepth(s.camera, 6.0f);
  // Each triangle mixes near and far corners, so with the depth test on, what shows where they
  // overlap is settled pixel by pixel. With depthTest 0 the second simply covers the first.
  RwVertexSpec a{100.25, 60.5, d1, 180, 40, 40, 0, 0}, b{520.75, 120.0, d2, 40, 180, 40, 3, 0},
      c{160.0, 430.5, d1, 40, 40, 180, 0, 3};
  RwVertexSpec e{-60.0, 300.0, d2, 180, 180, 180, 0, 0}, f{700.0, 260.0, d1, 90, 90, 90, 4, 1},
      g{330.0, 520.0, d2, 180, 180, 0, 2, 4};
  RwTriangle t1 = makeTriangle(s.material, depthTest, a, b, c);
  RwTriangle t2 = makeTriangle(s.material, depthTest, e, f, g);
  rwDrawTriangle(&t1);
  rwDrawTriangle(&t2);
}

struct Scene {
  const char* name;
  uint64_t hash;
  std::function<void(RwSurface&)> draw;
};

TEST(Rwl20Golden, Scenes) {
  const Scene scenes[] = {
      {"flat", 0xe7f9d092ad9aa80bull,
       [](RwSurface& s) {
         RwVertexSpec a{50, 50, 0, 120, 60, 20}, b{400, 80, 0, 120, 60, 20}, c{200, 400, 0, 120, 60, 20};
         RwTriangle t = makeTriangle(s.material, 0, a, b, c);
         rwDrawTriangle(&t);
       }},
      {"gouraud", 0xfebe929ba6768908ull, [](RwSurface& s) { drawFan(s, 1); }},
      {"textured", 0x144ceaa336b554d9ull,
       [](RwSurface& s) {
         rwMaterialSetTexture(s.material, checkerTexture(false));
         drawFan(s, 1);
       }},
      {"masked", 0xcde8cbe1e92496d0ull,
       [](RwSurface& s) {
         rwMaterialSetTexture(s.material, checkerTexture(true));
         drawFan(s, 1);
       }},
      {"clipped", 0x42540110279a607ull,
       [](RwSurface& s) {
         rwMaterialSetTexture(s.material, checkerTexture(false));
         rwSetCameraViewport(s.camera, 40, 40, 600, 440);
         // The rectangle is left, top, width, height: it admits columns 150 to 449 and rows 100 to
         // 349. That lies wholly inside the viewport set above, so the clip alone bounds this
         // image.
         const int32_t clip[4] = {150, 100, 300, 250};
         rwSetClipRect(clip);
         drawFan(s, 0);
       }},
  };
  for (const Scene& scene : scenes) {
    // A new surface for each scene keeps a texture or viewport set by one from reaching the next.
    RwSurface s;
    s.open();
    scene.draw(s);
    uint64_t h = hashPixels(s.pixels);
    if (h != scene.hash) {
      std::string out = (std::filesystem::temp_directory_path() / ("rwl20-golden-" + std::string(scene.name) + ".bmp")).string();
      mglWriteBmp(out.c_str(), s.pixels.data(), 640, 480);
      // ADD_FAILURE does not leave the function, so the surface is still closed and the remaining
      // scenes still run. The hash is printed in the form the table uses.
      ADD_FAILURE() << scene.name << ": hash 0x" << std::hex << h << "ull, image written to " << out;
    }
    s.close();
  }
}

}  // namespace
