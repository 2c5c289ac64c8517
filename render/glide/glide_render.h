// The pc-glide back end's vertex and texture layouts, its vertex cache and the state it keeps for the whole
// run, shared by its device, texture and scene halves (and read by tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/glide/glide.h"
#include "render/math3d.h"
#include "render/render_backend.h"
#include "render/tga.h"
#include "render/vertex_setup.h"

// One cached, projected and coloured vertex: the accelerator's vertex behind the stamp, then the view-space
// position and the model's texture coordinates (1.0 = one texture width).
struct RenderVertex {
  uint32_t stamp;  // 0 marks a vertex a clipper made
  GlideVertex gv;
  float viewX, viewY, viewZ;
  float u, v;
};
static_assert(sizeof(RenderVertex) == 84);
static_assert(offsetof(RenderVertex, gv) == 4 && offsetof(RenderVertex, gv.tmuvtx) == 40);
static_assert(offsetof(RenderVertex, viewX) == 64 && offsetof(RenderVertex, u) == 76);

// One world texture or overlay image. Lives in the script address space (scripts may hold its address); the
// texel words are handles of host blocks, never host pointers.
struct TextureRecord {
  GlideTextureFileInfo info3df;
  GlideTexInfo texInfo;
  uint32_t tmu0Address;
  uint32_t tmu1Address;
  int32_t evenLevelsOnTmu0;  // 1: even levels on unit 0, odd on unit 1; 0 the other way round
  int32_t inUse;
};
static_assert(sizeof(TextureRecord) == 1092);
static_assert(offsetof(TextureRecord, info3df) == 0 && offsetof(TextureRecord, info3df.table) == 24);
static_assert(offsetof(TextureRecord, texInfo) == 1056 && sizeof(GlideTexInfo) == 20);
static_assert(offsetof(TextureRecord, tmu0Address) == 1076 && offsetof(TextureRecord, tmu1Address) == 1080);
static_assert(offsetof(TextureRecord, evenLevelsOnTmu0) == 1084 && offsetof(TextureRecord, inUse) == 1088);

constexpr int kWorldTextureSlots = 500;
constexpr int kOverlayImageSlots = 60;
extern TextureRecord* const worldTextures;
extern TextureRecord* const overlayImages;

extern RenderVertex renderVertexCache[kVertexCacheSize];

constexpr int32_t kGlideBackdropNameSize = 256;

struct GlideBackendState {
  int32_t open;  // 1 from a successful initRenderer to shutdownRenderer; every operation is a no-op while 0
  int32_t tmuCount;
  uint32_t nextTexAddress0, nextTexAddress1;
  ViewportRecord viewport;
  TgaImage backdrop;  // 24 bits a pixel once loaded
  char backdropName[kGlideBackdropNameSize];
  int32_t fogTableMode;
  TextureRecord* lastTexture;
  TextureRecord* currentGlyphImage;
  int32_t glyphOffsetX, glyphOffsetY;
  // Counts the times drawTriangle set texture or colour state (tests read it).
  int32_t stateChanges;
};

extern GlideBackendState glideBackend;

// The accelerator's colour word of three bytes: 0xRRGGBB00.
inline uint32_t glideColour(RenderColour c) {
  return static_cast<uint32_t>(c.red) << 24 | static_cast<uint32_t>(c.green) << 16 |
         static_cast<uint32_t>(c.blue) << 8;
}

// Rounds a screen coordinate to 1/16 pixel: two single-precision additions.
float snapCoordinate(float v);

// A solid rectangle of two untextured triangles (the letterbox bars).
void fillRect(int32_t x, int32_t y, int32_t w, int32_t h, RenderColour rgb);
// Makes image the glyph texture (downloading it above the world textures when another image was last) and
// sets the offset that drawGlyphTriangle adds: (x, y - size). 0 (the glyph is not drawn) when the image does not
// fit the texture memory left or the accelerator is closed.
int beginGlyph(int32_t x, int32_t y, float size, TextureRecord* image);
void drawGlyphTriangle(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c, TextureRecord* image);

// The held backdrop converted once to the screen's RGB 5-6-5 rows (top row first, cut to 640 x 480), which
// every frame copies; rebuilt whenever the backdrop changes.
void glideBackdropChanged();

// Forgets the texture whose state is set; the accelerator is put back to the untextured state, so that
// untextured triangles drawn before the next textured one do not read texels that are no longer there.
void glideForgetLastTexture();

// Zeroes the world records and forgets the texture state; the free addresses go back to the units' first.
void glideResetWorldTextures();
// The "file.3df" name of a texture name: the extension after the last separator replaced, or ".3df" added.
// 0 when it does not fit size bytes.
int glideTextureFileName(const char* name, char* out, size_t size);
