/*
 * Turns model faces into triangles on the screen: a face's vertices are projected and coloured,
 * clipped to the frustum if asked, clamped to the screen and handed to drawTriangle. Vertices sit
 * in one shared cache, and their stamps tell whether they must be worked out again.
 * setupVertexList can prepare a run of them ahead of the faces. The vision mode changes the colour
 * already in a vertex, so it has to follow colouring and be applied once per colouring.
 */
#include "render/vertex_setup.h"

#include <algorithm>

#include "base/address_space.h"
#include "platform/rwl20/rwl20.h"
#include "render/face_setup.h"
#include "render/rw/rw_render.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_clip.h"
#include "world/level_file.h"
#include "world/object_store.h"

RenderVertex renderVertexCache[kVertexCacheSize];

namespace {

constexpr float kColourCeiling = 180.0f;
constexpr int32_t kColourScale = 8192;  // a colour byte c is held as c / 8 in 16.16

// Byte 200 gives 1638400, which is 25.0 in 16.16, so shifting right by 16 gives back 200 / 8.
int32_t colourWord(int32_t byte) { return byte * kColourScale; }

void setColour(RenderVertex* v, int32_t r, int32_t g, int32_t b) {
  v->red = colourWord(r);
  v->green = colourWord(g);
  v->blue = colourWord(b);
}

// Writes one flat colour over whatever setupPlainFace left in the vertices; no vision mode is
// applied to it here.
int setupUnlit(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]) {
  if (!setupPlainFace(face, ctx, out)) return 0;
  for (int k = 0; k < 3; ++k) setColour(out[k], unlitColour.red, unlitColour.green, unlitColour.blue);
  return 1;
}

void drawClamped(RenderVertex* a, RenderVertex* b, RenderVertex* c, TextureRecord* texture) {
  clampVertexToScreen(a);
  clampVertexToScreen(b);
  clampVertexToScreen(c);
  drawTriangle(a, b, c, texture);
}

}  // namespace

RenderVertex* cachedVertex(const ViewContext* ctx, uint16_t index) {
  return vertexInCache(renderVertexCache, ctx, index);
}

RenderVertex* vertexCacheAfter(RenderVertex* from, int32_t count) {
  return vertexCacheAfterIn(renderVertexCache, from, count);
}

int64_t cachedVertexStamp(const ViewContext* ctx, uint16_t index) { return vertexStamp(cachedVertex(ctx, index)); }

void clearVertexCache() { clearVertexCacheOf(renderVertexCache); }

void setRwScreenVertex(const Vec3* s, RenderVertex* v) {
  v->screenX = toScreenFixed(s->x);
  v->screenY = toScreenFixed(s->y);
  v->viewZScaled = s->z * 0.001f;
  // The library's depth is taken from the scaled z, so viewZScaled must be set first.
  v->depth = rwVertexDepth(rwBackend.camera, v->viewZScaled);
}

// Fills position, texture coordinates and the model's own colour, but leaves the stamp to the
// caller.
void setupPlainVertex(RenderVertex* v, const ModelVertex* m) {
  const Vec3 p = {m->x, m->y, m->z};
  Vec3 screen, view;
  transformAndProject(&screen, &view, &p);
  v->viewX = view.x;
  v->viewY = view.y;
  v->viewZ = view.z;
  setRwScreenVertex(&screen, v);
  v->u = truncToInt(m->u * 65536.0f);
  v->v = truncToInt(m->v * 65536.0f);
  // Derived from the cut 16.16 value, not from the model, so both forms agree: 0.3 becomes 19660
  // and then about 0.29999.
  v->uFloat = static_cast<float>(v->u) / 65536.0f;
  v->vFloat = static_cast<float>(v->v) / 65536.0f;
  setColour(v, m->red, m->green, m->blue);
}

// Works on the colour words in place, with each byte reduced to its eighth, 0 to 31. Applying it
// twice to one colour gives a different result in modes 3 and 4.
void applyVisionMode(RenderVertex* v, const ViewContext* ctx) {
  const int32_t r = v->red >> 16, g = v->green >> 16, b = v->blue >> 16;
  switch (visionMode) {
    case 1:
      setColour(v, 0, 180, 0);
      break;
    case 2:
      // Blue keeps its word unchanged.
      v->red = 0;
      v->green = 0;
      break;
    case 3: {
      const ObjectParams* params = ctx->object ? ctx->object->params.get() : nullptr;
      if (params && params->kind == 2) {
        const DynamicRecord* d = objectDynamic(ctx->object);
        const DynamicParams* dp = d ? d->params.get() : nullptr;
        if (dp && dp->mode != 0 && dp->mode != 3) {
          setColour(v, 180, 180, 180);  // characters stand out white
          break;
        }
      }
      // Other vertices show their brightness in red alone. A pure red of 200 gives 0.299 x 200 =
      // 59.8, cut to 59.
      const int32_t y = truncToInt(0.587f * static_cast<float>(8 * g) + 0.114f * static_cast<float>(8 * b) +
                                   0.299f * static_cast<float>(8 * r)) & 0xFF;
      setColour(v, y, 0, 0);
      break;
    }
    case 4: {
      // Byte arithmetic: the sum and its eightfold wrap at 256, so bright vertices come out dark again.
      const int32_t s = (r + g + b) & 0xFF;
      // A sum of 31 gives 248 / 2 = 124 and so the colour 180, 180, 127; a sum of 32 wraps to 0
      // and gives 100, 60, 3.
      const int32_t c = ((s * 8) & 0xFF) / 2;
      setColour(v, std::min(c + 100, 180), std::min(c + 60, 180), std::min(c + 3, 180));
      break;
    }
    default:
      break;
  }
}

// Adds the gathered light to each vertex's own colour and caps the result: 120 + 90 gives 180, and
// an unlit 200 also drops to 180. The colour is built afresh each time, so the vision mode that
// follows does not pile up.
int setupLitVertices(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]) {
  const ModelVertex* mv[3];
  float sum[3][3] = {};
  if (!setupPlainFaceAndLights(face, ctx, out, mv, sum)) return 0;
  for (int k = 0; k < 3; ++k) {
    const uint8_t base[3] = {mv[k]->red, mv[k]->green, mv[k]->blue};
    int32_t c[3];
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = truncToInt(std::min(static_cast<float>(base[ch]) + sum[k][ch], kColourCeiling)) & 0xFF;
    setColour(out[k], c[0], c[1], c[2]);
    applyVisionMode(out[k], ctx);
  }
  return 1;
}

int setupTriangleVertices(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]) {
  switch (chooseFaceSetUp(face, ctx)) {
    case kLitSetUp: return setupLitVertices(face, ctx, out);
    case kUnlitSetUp: return setupUnlit(face, ctx, out);
    default: return setupPlainFace(face, ctx, out);
  }
}

// Walks the indices as one run, up to and including the last face's third, so first and last must
// belong to the same array.
void setupVertexList(const uint16_t* first, const ModelFace* last, ViewContext* ctx) {
  const uint16_t* end = last->vertex + 3;
  for (const uint16_t* p = first; p < end; ++p) {
    // The vision mode goes on here, once: a face drawn later finds the vertex stamped and leaves it be.
    RenderVertex* v = cachedVertex(ctx, *p);
    if (v && refreshVertex(v, ctx, *p)) applyVisionMode(v, ctx);
  }
}

// Does no clipping: corners off the screen are only pulled to its edge. Faces that need cutting go
// through drawFaceClipped.
void drawFace(const ModelFace* face, ViewContext* ctx) {
  if (face->flags & kFaceHidden) return;
  RenderVertex* v[3];
  if (!setupTriangleVertices(face, ctx, v)) return;
  drawClamped(v[0], v[1], v[2], faceTexture(face));
}

void drawFaceClipped(const ModelFace* face, ViewContext* ctx, int32_t bits) {
  if (face->flags & kFaceHidden) return;
  RenderVertex* v[3];
  if (!setupTriangleVertices(face, ctx, v)) return;
  TextureRecord* texture = faceTexture(face);
  int32_t count = 0;
  RenderVertex* polygon = clipTriangleToFrustum(v[0], v[1], v[2], &count, bits);
  if (!polygon) return;
  if (polygon == kClipWhole) {
    drawClamped(v[0], v[1], v[2], texture);
    return;
  }
  // A fan from the first vertex: 4 vertices give (0,1,2) and (0,2,3).
  for (int32_t i = 1; i + 1 < count; ++i) drawClamped(&polygon[0], &polygon[i], &polygon[i + 1], texture);
}
