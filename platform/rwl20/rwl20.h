// The rendering library: a software rasteriser that draws immediate-mode triangles through a camera into a
// raster laid over a 16-bit RGB 5-6-5 memory surface, with a depth buffer of its own per camera, materials,
// and textures read from BMP files with optional masks.
//
// Handles are 32-bit numbers (0 is none), so that records living in the script address space can keep them.
//
// Raster rules:
// - A pixel is covered when its centre lies inside the triangle; a centre exactly on an edge belongs to the
//   triangle only when that edge is a top edge (horizontal, with the triangle below it) or a left edge. Two
//   triangles sharing an edge thus cover each pixel of it once. Both windings draw the same pixels.
// - Nothing is written outside the intersection of the raster, the camera viewport and the clip rectangle,
//   whatever the coordinates.
// - Colours are Gouraud-shaded from the vertex colour words (colour byte c stored as c x 8192). Each channel is
//   scaled by min(c, 180) / 180: a vertex colour of 180 is full intensity, brighter values saturate. An
//   untextured pixel's channel is 255 times that factor; a textured one is the texel's channel times it.
// - Texture coordinates are 16.16 (1.0 spans the texture once) and wrap around; the nearest texel is taken,
//   and the interpolation is perspective-correct through the vertices' depth values.
// - Depth values are larger for nearer points. With the record's depth word 1 a pixel is drawn only when it is
//   strictly nearer than the depth buffer, which it then updates; with 0 there is no test and no write.
// - A masked texel (black in the mask) writes neither colour nor depth.
//
// Material mode bits:
// - kRwModeGreyLight: textured pixels are lit by the grey level of the vertex colour (the mean of its three
//   channels) instead of by each channel; untextured pixels keep their colour.
// - kRwModeOrdered and kRwModeSmooth are accepted and kept; they change no pixel here (shading is always
//   Gouraud, and the depth word alone decides the depth test).
#pragma once

#include <cstdint>

using RwHandle = uint32_t;

constexpr uint32_t kRwModeGreyLight = 1;
constexpr uint32_t kRwModeOrdered = 2;
constexpr uint32_t kRwModeSmooth = 4;

// One triangle record, 72 32-bit words: 0 set to 1 once initialised; 1 depth test; 2-24, 25-47 and 48-70 the
// three vertices; 71 the material handle.
constexpr int kRwTriangleWords = 72;
constexpr int kRwVertexWords = 23;
// Word offsets inside one vertex of the record.
constexpr int kRwVertexZ = 5;       // view z x 0.001, float
constexpr int kRwVertexX = 6;       // screen x, 16.16
constexpr int kRwVertexY = 7;       // screen y, 16.16
constexpr int kRwVertexDepth = 8;   // depth value
constexpr int kRwVertexRed = 16;    // colour byte x 8192
constexpr int kRwVertexGreen = 17;
constexpr int kRwVertexBlue = 18;
constexpr int kRwVertexU = 19;      // 16.16
constexpr int kRwVertexV = 20;

struct RwTriangle {
  uint32_t words[kRwTriangleWords];
};

// The depth value of a view depth (in metres: view z x 0.001); larger is nearer; 0 is the far depth.
int32_t rwVertexDepth(RwHandle camera, float zMetres);

// Device.
int rwOpen(const char* device, int32_t a, int32_t b, const int32_t params[2]);
void rwClose();
int rwIsOpen();
int rwReadPalette(int32_t start, int32_t count, uint8_t* entries);

// Raster over caller-owned 16-bit pixels.
RwHandle rwCreateRaster(int32_t width, int32_t height, int32_t pitch, void* pixels);
void rwDestroyRaster(RwHandle raster);

// Camera over a raster, with its own depth buffer of the camera's size.
RwHandle rwCreateCamera(int32_t width, int32_t height, RwHandle raster);
void rwDestroyCamera(RwHandle camera);
void rwSetCameraViewport(RwHandle camera, int32_t left, int32_t top, int32_t right, int32_t bottom);
void rwSetCameraWindow(RwHandle camera, float width, int32_t flags);
void rwSetBackgroundColour(RwHandle camera, int32_t red, int32_t green, int32_t blue);
// Clears the camera viewport to the background colour and the far depth.
void rwClearCamera(RwHandle camera, int32_t flags);
// Update and immediate-mode brackets. A begin without an end, or an end without a begin, is harmless.
void rwBeginCameraUpdate(RwHandle camera);
void rwEndCameraUpdate(RwHandle camera);
// Begins immediate mode through the camera; the clip rectangle becomes the whole raster.
void rwBeginImmediate(RwHandle camera);
void rwEndImmediate();
// Four words x, y, width, height.
void rwSetClipRect(const int32_t rect[4]);
// The next rwBeginCameraUpdate of this camera clears its viewport to colour 0 and the far depth first, so
// that a small corner holds only what is drawn next.
void rwPrepareCorner(RwHandle camera, int32_t flags);

// Materials.
RwHandle rwCreateMaterial();
void rwDestroyMaterial(RwHandle material);
void rwMaterialSetProperty(RwHandle material, int32_t value);
void rwMaterialSetTextureProperty(RwHandle material, int32_t value);
void rwMaterialSetColour(RwHandle material, float red, float green, float blue);
void rwMaterialSetModeBits(RwHandle material, uint32_t bits);
void rwMaterialClearModeBits(RwHandle material, uint32_t bits);
uint32_t rwMaterialModeBits(RwHandle material);
void rwMaterialSetTexture(RwHandle material, RwHandle texture);

// Textures. The search path is a ';'-separated list of folders tried in turn for relative names.
void rwSetSearchPath(const char* path, int32_t mode);
// An uncompressed 8-bit palettised or 24-bit BMP, either row order; 0 on failure.
RwHandle rwReadTexture(const char* path);
// The same file format, used as a mask: 0 when there is no such file or it cannot be read.
RwHandle rwReadMask(const char* path);
// Makes texture transparent where the mask is black. The mask is consumed. Returns the texture, or 0 when the
// two sizes differ (both are then released).
RwHandle rwMaskTexture(RwHandle texture, RwHandle mask);
void rwDestroyTexture(RwHandle texture);
// Tests and the back end: texture size, or 0 when the handle is not a texture.
int32_t rwTextureWidth(RwHandle texture);
int32_t rwTextureHeight(RwHandle texture);
// How many textures are alive.
int32_t rwTextureCount();

// Immediate-mode triangles.
void rwInitTriangle(RwTriangle* record);
void rwDrawTriangle(const RwTriangle* record);

// Tests: the depth value at a pixel of a camera's depth buffer.
int32_t rwDepthAt(RwHandle camera, int32_t x, int32_t y);
