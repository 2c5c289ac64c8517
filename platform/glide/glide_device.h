// Inside the accelerator stand-in: the board's state that the device calls and the rasteriser share.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/glide/glide.h"

namespace glide {

constexpr int32_t kStridePixels = kGlideLockStrideBytes / 2;

struct UnitState {
  int32_t hasSource;
  uint32_t address;
  int32_t mask;
  int32_t smallLod, largeLod, aspectRatio, format;
  int32_t rgbFunction, rgbFactor, alphaFunction, alphaFactor, rgbInvert, alphaInvert;
  int32_t mipmapMode, lodBlend;
  int32_t minFilter, magFilter;
  int32_t sClamp, tClamp;
  float lodBias;
  int32_t nccTable;
};

// Everything glideGetState saves.
struct RenderState {
  int32_t depthMode, depthFunction, depthMask;
  int32_t colorFunction, colorFactor, colorLocal, colorOther, colorInvert;
  int32_t alphaFunction, alphaFactor, alphaLocal, alphaOther, alphaInvert;
  uint32_t constantColour;
  int32_t blendSource, blendDest, blendAlphaSource, blendAlphaDest;
  int32_t alphaTestFunction;
  uint32_t alphaReference;
  uint32_t hints;
  int32_t fogMode;
  uint32_t fogColour;
  uint8_t fogTable[kGlideFogTableSize];
  UnitState units[kGlideMaxTextureUnits];
};
static_assert(sizeof(RenderState) <= sizeof(GlideState));

struct Device {
  int started = 0;
  int open = 0;
  int32_t unitCount = 2;
  uint32_t memoryBytes = kGlideTextureMemoryBytes;
  int32_t colourFormat = kGlideColorFormatRgba;
  int32_t origin = kGlideOriginUpperLeft;
  std::vector<uint16_t> colour[2];  // kStridePixels a row
  int32_t front = 0;
  std::vector<uint16_t> depth;      // 640 a row
  std::vector<uint8_t> memory[kGlideMaxTextureUnits];
  GlidePalette palette[kGlideMaxTextureUnits];
  GlideNccTable ncc[kGlideMaxTextureUnits][2];
  uint32_t tableVersion[kGlideMaxTextureUnits] = {1, 1};  // moves on at every table download
  float gamma = 1.0f;
  std::vector<uint16_t> shown;
  int32_t swapCount = 0;
  int locked = 0;
  RenderState state;
};

Device& device();

inline uint16_t* backBuffer() { return device().colour[1 - device().front].data(); }

// A colour word in the window's colour format as 0xAARRGGBB.
uint32_t argbOf(uint32_t colour);

// Sizes of a texture's levels; the byte offset of each level of the mask from the texture's address; 0 when
// the description is not a valid texture.
int validTexture(int32_t smallLod, int32_t largeLod, int32_t aspectRatio, int32_t format);
uint32_t levelBytes(int32_t lod, int32_t aspectRatio, int32_t format);
uint32_t bytesOfLevels(int32_t mask, int32_t smallLod, int32_t largeLod, int32_t aspectRatio, int32_t format);

}  // namespace glide
