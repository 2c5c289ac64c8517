// A library opened over a 640 x 480 surface of its own, in immediate mode, for rasteriser tests and the
// benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/rwl20/rwl20.h"

// Tests draw into ordinary memory here and read the result straight back from pixels. RwSurface
// opens the library and ties a raster and camera to that memory, makeTriangle packs readable
// vertex values into the words of an RwTriangle, and the BMP builders return whole files as bytes
// for the caller to write out and load. The order is open, draw, close, and pixels must not be
// resized in between, because the raster draws through its address.
struct RwSurface {
  std::vector<uint16_t> pixels = std::vector<uint16_t>(640 * 480, 0);
  RwHandle raster = 0, camera = 0, material = 0;

  // The handles build on each other: the raster needs the pixel memory and the camera needs the
  // raster. Drawing has no effect until immediate mode has begun, so a surface is ready for
  // rwDrawTriangle as soon as this returns.
  void open() {
    const int32_t params[2] = {1004, 16};
    rwOpen("MSWindows", 0, 1, params);
    // 1280 is the row length in bytes: 640 pixels of two bytes each.
    raster = rwCreateRaster(640, 480, 1280, pixels.data());
    camera = rwCreateCamera(640, 480, raster);
    material = rwCreateMaterial();
    rwClearCamera(camera, 0);
    rwBeginCameraUpdate(camera);
    rwBeginImmediate(camera);
  }
  void close() { rwClose(); }
  void fill(uint16_t v) { std::fill(pixels.begin(), pixels.end(), v); }
  uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * 640 + x]; }
};

struct RwVertexSpec {
  double x, y;                // pixels
  int32_t depth = 0;
  int r = 180, g = 180, b = 180;  // colour bytes
  double u = 0, v = 0;            // texture repeats
};

inline void setVertex(RwTriangle& t, int i, const RwVertexSpec& s) {
  uint32_t* w = &t.words[2 + i * kRwVertexWords];
  // Positions become 16.16 fixed point, so 100.25 is stored as 6569984. Going through int32_t
  // first keeps negative positions valid: -1.0 becomes 0xFFFF0000, whereas converting a negative
  // double straight to unsigned is undefined.
  w[kRwVertexX] = static_cast<uint32_t>(static_cast<int32_t>(s.x * 65536.0));
  w[kRwVertexY] = static_cast<uint32_t>(static_cast<int32_t>(s.y * 65536.0));
  w[kRwVertexDepth] = static_cast<uint32_t>(s.depth);
  w[kRwVertexRed] = static_cast<uint32_t>(s.r * 8192);
  w[kRwVertexGreen] = static_cast<uint32_t>(s.g * 8192);
  w[kRwVertexBlue] = static_cast<uint32_t>(s.b * 8192);
  w[kRwVertexU] = static_cast<uint32_t>(static_cast<int32_t>(s.u * 65536.0));
  w[kRwVertexV] = static_cast<uint32_t>(static_cast<int32_t>(s.v * 65536.0));
}

inline RwTriangle makeTriangle(RwHandle material, int depthTest, const RwVertexSpec& a, const RwVertexSpec& b,
                               const RwVertexSpec& c) {
  RwTriangle t;
  rwInitTriangle(&t);
  t.words[1] = static_cast<uint32_t>(depthTest);
  t.words[71] = material;
  setVertex(t, 0, a);
  setVertex(t, 1, b);
  setVertex(t, 2, c);
  return t;
}

// Small BMP writers for texture fixtures: 24-bit (bottom-up unless topDown) and 8-bit palettised.
inline std::vector<uint8_t> makeBmp24(int w, int h, const std::vector<uint32_t>& rgbTopFirst, bool topDown = false) {
  // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and occupy 12. The
  // padding stays zero from the vector's initial fill.
  int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> f(54 + static_cast<size_t>(row) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  // A negative height marks the rows as stored top first; fileRow below must follow the same
  // choice or the image turns upside down.
  put32(22, static_cast<uint32_t>(topDown ? -h : h));
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < h; ++y) {
    int fileRow = topDown ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgbTopFirst[static_cast<size_t>(y) * w + x];
      uint8_t* p = &f[54 + static_cast<size_t>(fileRow) * row + 3 * x];
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return f;
}

inline std::vector<uint8_t> makeBmp8(int w, int h, const std::vector<uint32_t>& palette,
                                     const std::vector<uint8_t>& indicesTopFirst) {
  int row = (w + 3) & ~3;
  // The palette sits between the headers and the pixels at four bytes an entry, so 6 colours put
  // the pixels at 54 + 24 = 78.
  size_t pixelsAt = 54 + 4 * palette.size();
  std::vector<uint8_t> f(pixelsAt + static_cast<size_t>(row) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, static_cast<uint32_t>(pixelsAt));
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = 8;
  put32(46, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) put32(54 + 4 * i, palette[i]);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[pixelsAt + static_cast<size_t>(h - 1 - y) * row + x] = indicesTopFirst[y * w + x];
  return f;
}
