// The rasteriser alone: seeded sets of triangles of about 10, 100, 1000 and 10000 pixels on the 640 x 480
// surface, flat, Gouraud, textured and masked, with the depth test on and off.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/rwl20/rwl20.h"
#include "platform/rwl20_fixture.h"

namespace {

// The values travel through the benchmark's integer arguments, so the shading argument printed
// with a result is the index in this list.
enum Shading { kFlat, kGouraud, kTextured, kMasked };

// Builds a 64 x 64 colour gradient, with a checkerboard mask of 8-texel squares if asked. Both
// pictures go through BMP files in the temporary folder because the readers take paths; the names
// are fixed, so each call overwrites the last pair.
RwHandle benchTexture(bool masked) {
  const int n = 64;
  std::vector<uint32_t> texels(n * n), mask(n * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The largest channel value is 63 * 4 = 252, so no channel spills into its neighbour.
      texels[y * n + x] = static_cast<uint32_t>((x * 4) << 16 | (y * 4) << 8 | ((x ^ y) * 4));
      mask[y * n + x] = ((x / 8 + y / 8) & 1) ? 0xFFFFFF : 0;
    }
  auto write = [](const char* name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path p = std::filesystem::temp_directory_path() / name;
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  };
  RwHandle tex = rwReadTexture(write("bench-tex.bmp", makeBmp24(n, n, texels)).c_str());
  if (masked) tex = rwMaskTexture(tex, rwReadMask(write("bench-texz.bmp", makeBmp24(n, n, mask)).c_str()));
  return tex;
}

void BM_Rasterise(benchmark::State& state) {
  const auto shading = static_cast<Shading>(state.range(0));
  const double area = static_cast<double>(state.range(1));
  const int depthTest = static_cast<int>(state.range(2));
  RwSurface s;
  s.open();
  if (shading == kTextured || shading == kMasked) rwMaterialSetTexture(s.material, benchTexture(shading == kMasked));

  // 256 triangles with the given area, placed and turned at random, kept on the surface.
  std::mt19937 rng(42);
  // The triangles are right-angled with two equal legs, so area = leg * leg / 2; 10000 pixels give
  // legs of about 141.4.
  const double leg = std::sqrt(2.0 * area);
  // The right-angled corner stays one leg away from every edge, so the other two corners remain on
  // the surface at any turn.
  std::uniform_real_distribution<double> px(leg, 640.0 - leg), py(leg, 480.0 - leg), turn(0.0, 6.2831853);
  std::uniform_int_distribution<int> colour(40, 180);
  std::vector<RwTriangle> tris;
  for (int i = 0; i < 256; ++i) {
    double x = px(rng), y = py(rng), a = turn(rng);
    double ca = std::cos(a) * leg, sa = std::sin(a) * leg;
    auto c = [&]() { return shading == kFlat ? 150 : colour(rng); };
    RwVertexSpec v0{x, y, 0, c(), c(), c(), 0.0, 0.0};
    RwVertexSpec v1{x + ca, y + sa, 0, c(), c(), c(), 1.5, 0.0};
    // This leg is the first one turned by 90 degrees, which gives every triangle the same winding.
    RwVertexSpec v2{x - sa, y + ca, 0, c(), c(), c(), 0.0, 1.5};
    if (shading == kFlat) v1.r = v1.g = v1.b = v2.r = v2.g = v2.b = v0.r;
    tris.push_back(makeTriangle(s.material, depthTest, v0, v1, v2));
  }
  // Each triangle is nearer than the last, so with the depth test on every pixel passes and is written.
  const int32_t nearZ = rwVertexDepth(s.camera, 1.0f);
  int32_t depth = rwVertexDepth(s.camera, 50.0f);
  size_t i = 0;
  for (auto _ : state) {
    RwTriangle& t = tris[i++ & 255];
    if (depthTest) {
      // Depth grows towards the eye. Once it reaches the near value it starts again from distance
      // 50, and the clear is needed or the older, nearer pixels would reject the new triangles.
      // That clear is part of the measured time.
      if (++depth >= nearZ) {
        depth = rwVertexDepth(s.camera, 50.0f);
        rwClearCamera(s.camera, 0);
      }
      // The vertices follow two leading words; all three get the same depth.
      for (int v = 0; v < 3; ++v) t.words[2 + v * kRwVertexWords + kRwVertexDepth] = static_cast<uint32_t>(depth);
    }
    rwDrawTriangle(&t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Counts the nominal area, not the pixels really written, so masked-out texels are included.
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * area, benchmark::Counter::kIsRate);
  s.close();
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shading", "pixels", "depth"});
  for (int shading : {kFlat, kGouraud, kTextured, kMasked})
    for (int pixels : {10, 100, 1000, 10000})
      for (int depth : {0, 1}) b->Args({shading, pixels, depth});
}

BENCHMARK(BM_Rasterise)->Apply(shapes);

}  // namespace
