// BMP textures and masks: the input is read as a texture and, under its mask name, as its own mask, the
// mask is applied, and the texture is drawn on one triangle that spans it twice in each direction.
#include <vector>

#include "fuzz_support.h"
#include "platform/rwl20/rwl20.h"

namespace {

constexpr int32_t kSide = 16;
std::vector<uint16_t> g_pixels(kSide * kSide, 0);
RwHandle g_camera = 0, g_material = 0;

void setVertex(RwTriangle& t, int i, int32_t x, int32_t y, int32_t u, int32_t v) {
  uint32_t* w = &t.words[2 + i * kRwVertexWords];
  w[kRwVertexX] = static_cast<uint32_t>(x << 16);
  w[kRwVertexY] = static_cast<uint32_t>(y << 16);
  w[kRwVertexZ] = 0x3F800000u;  // 1.0
  w[kRwVertexRed] = w[kRwVertexGreen] = w[kRwVertexBlue] = 180 * 8192;
  w[kRwVertexU] = static_cast<uint32_t>(u << 16);
  w[kRwVertexV] = static_cast<uint32_t>(v << 16);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("bmp");
  const int32_t params[2] = {1004, 16};
  rwOpen("MSWindows", 0, 1, params);
  const RwHandle raster = rwCreateRaster(kSide, kSide, 2 * kSide, g_pixels.data());
  g_camera = rwCreateCamera(kSide, kSide, raster);
  g_material = rwCreateMaterial();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string texturePath = fuzz::scratchPath("wall.bmp");
  static const std::string maskPath = fuzz::scratchPath("wallz.bmp");
  if (!fuzz::writeFile(texturePath, data, size) || !fuzz::writeFile(maskPath, data, size)) return 0;
  RwHandle texture = rwReadTexture(texturePath.c_str());
  const RwHandle mask = rwReadMask(maskPath.c_str());
  if (mask) texture = rwMaskTexture(texture, mask);
  if (!texture) return 0;
  rwMaterialSetTexture(g_material, texture);
  rwClearCamera(g_camera, 0);
  rwBeginCameraUpdate(g_camera);
  rwBeginImmediate(g_camera);
  RwTriangle t;
  rwInitTriangle(&t);
  t.words[71] = g_material;
  setVertex(t, 0, 0, 0, 0, 0);
  setVertex(t, 1, kSide, 0, 2, 0);
  setVertex(t, 2, 0, kSide, 0, 2);
  rwDrawTriangle(&t);
  rwEndImmediate();
  rwEndCameraUpdate(g_camera);
  rwDestroyTexture(texture);
  return 0;
}
