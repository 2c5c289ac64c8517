// The pc-rw back end's vertex and texture layouts, its vertex cache and its 16.16 screen coordinates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"
#include "render/vertex_setup.h"

// One cached, projected and coloured vertex. Words 1 to 23 are what a triangle hands to the library.
struct RenderVertex {
  uint32_t stamp;          // 0
  uint32_t unused1[5];     // 1-5
  float viewZScaled;       // 6: view z x 0.001
  int32_t screenX;         // 7: 16.16
  int32_t screenY;         // 8: 16.16
  int32_t depth;           // 9: the library's depth value
  uint32_t unused10[7];    // 10-16
  int32_t red, green, blue;  // 17-19: colour byte x 8192
  int32_t u, v;            // 20, 21: 16.16
  uint32_t unused22[2];    // 22, 23
  float viewX, viewY, viewZ;  // 24-26
  float uFloat, vFloat;    // 27, 28
};
static_assert(sizeof(RenderVertex) == 29 * 4);
static_assert(offsetof(RenderVertex, viewZScaled) == 6 * 4 && offsetof(RenderVertex, depth) == 9 * 4);
static_assert(offsetof(RenderVertex, red) == 17 * 4 && offsetof(RenderVertex, u) == 20 * 4);
static_assert(offsetof(RenderVertex, viewX) == 24 * 4 && offsetof(RenderVertex, vFloat) == 28 * 4);

// One world texture or overlay image. Lives in the script address space (scripts may hold its address).
struct TextureRecord {
  uint32_t lastUsed;        // game clock at the last triangle drawn with it
  uint32_t loaded;          // 1 once the library texture has been read
  uint32_t libraryTexture;  // the library's handle, 0 when none
  char fileName[64];        // ends ".bmp"
};
static_assert(sizeof(TextureRecord) == 76);

constexpr int kTextureSlots = 500;
extern TextureRecord* const worldTextures;
extern TextureRecord* const overlayImages;


extern RenderVertex renderVertexCache[kVertexCacheSize];

void setRwScreenVertex(const Vec3* screenPoint, RenderVertex* vertex);
// A screen coordinate in 16.16. A point beyond what 16.16 holds keeps to its own side: far right or below
// gives the largest value, far left or above the smallest, so clamping puts it on the edge it lies past.
int32_t toScreenFixed(float v);
// Pulls screen x and y into the screen (16.16).
void clampVertexToScreen(RenderVertex* vertex);

// The glyph corner: glyphs are rendered into a size x size square at the top-left of the memory surface and
// copied onto the display page with their lower-left corner at (x, y).
void beginGlyphCorner(int32_t x, int32_t y, float size);
void drawGlyphTriangleCorner(const RenderVertex* v0, const RenderVertex* v1, const RenderVertex* v2,
                             TextureRecord* image);
void blitGlyphCorner();
