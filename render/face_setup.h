// The parts of vertex set-up and face drawing that both back ends run over their own vertex records: the cache
// lookups, the plain set-up of a face's three vertices, the choice of set-up and the face's texture. The
// templates take the back end's RenderVertex, whose layout only the back end's own files know.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/lights.h"
#include "render/scene.h"
#include "render/vertex_setup.h"
#include "world/level_file.h"

// The vertex of cache that ctx gives a model vertex index, or null when the index lies beyond the model or the
// cache.
template <typename Vertex>
Vertex* vertexInCache(Vertex (&cache)[kVertexCacheSize], const ViewContext* ctx, uint16_t index) {
  if (!ctx->model || index >= ctx->model->vertexCount) return nullptr;
  const ptrdiff_t start = ctx->vertexCache - cache;
  if (start < 0 || start + index >= kVertexCacheSize) return nullptr;
  return cache + start + index;  // ctx's cache pointer, reached through the template's own vertex type
}

// count vertices behind from, never past the end of cache.
template <typename Vertex>
Vertex* vertexCacheAfterIn(Vertex (&cache)[kVertexCacheSize], Vertex* from, int32_t count) {
  const ptrdiff_t start = from - cache;
  const ptrdiff_t room = start >= 0 && start < kVertexCacheSize ? kVertexCacheSize - start : 0;
  return from + std::clamp<ptrdiff_t>(count, 0, room);
}

// The stamp of the cached vertex, -1 for none.
template <typename Vertex>
int64_t vertexStamp(const Vertex* v) {
  return v ? static_cast<int64_t>(v->stamp) : -1;
}

template <typename Vertex>
void clearVertexCacheOf(Vertex (&cache)[kVertexCacheSize]) {
  std::memset(static_cast<void*>(cache), 0, sizeof cache);
}

// Sets the vertex up when its stamp is not ctx's; true when it was.
template <typename Vertex>
bool refreshVertex(Vertex* v, const ViewContext* ctx, uint16_t index) {
  if (v->stamp == static_cast<uint32_t>(ctx->frameStamp)) return false;
  v->stamp = static_cast<uint32_t>(ctx->frameStamp);
  setupPlainVertex(v, ctx->model->vertices.get() + index);
  return true;
}

// The face's three cached vertices into out; false (out untouched) when the face names one the model or the
// cache does not hold.
template <typename Vertex>
bool faceVertices(const ModelFace* face, const ViewContext* ctx, Vertex* out[3]) {
  Vertex* v[3];
  for (int k = 0; k < 3; ++k)
    if (!(v[k] = cachedVertex(ctx, face->vertex[k]))) return false;
  for (int k = 0; k < 3; ++k) out[k] = v[k];
  return true;
}

// The face's three vertices, each set up with its model colour and the vision mode unless already stamped for
// ctx; 0 as faceVertices.
template <typename Vertex>
int setupPlainFace(const ModelFace* face, ViewContext* ctx, Vertex* out[3]) {
  if (!faceVertices(face, ctx, out)) return 0;
  for (int k = 0; k < 3; ++k)
    if (refreshVertex(out[k], ctx, face->vertex[k])) applyVisionMode(out[k], ctx);
  return 1;
}

// The start of lit set-up: the face's vertices set up as setupPlainFace does, with the model vertices they come
// from into mv and the colour sum of the lights that reach each (sumFaceLights) into sum; 0 as faceVertices.
template <typename Vertex>
int setupPlainFaceAndLights(const ModelFace* face, ViewContext* ctx, Vertex* out[3], const ModelVertex* mv[3],
                            float sum[3][3]) {
  if (!setupPlainFace(face, ctx, out)) return 0;
  for (int k = 0; k < 3; ++k) mv[k] = ctx->model->vertices.get() + face->vertex[k];
  sumFaceLights(face, ctx, mv, sum);
  return 1;
}

// How a face's vertices are set up: a static object is lit unless its model is marked unlit; any other object's
// flat face takes the unlit colour, its other faces are lit when the object has lights.
enum FaceSetUp { kPlainSetUp, kLitSetUp, kUnlitSetUp };
FaceSetUp chooseFaceSetUp(const ModelFace* face, const ViewContext* ctx);

// The face's texture record when textures are on and the face has one, else null.
TextureRecord* faceTexture(const ModelFace* face);
