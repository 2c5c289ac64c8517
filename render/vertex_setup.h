// Vertex set-up: the cache of transformed, projected and coloured vertices that faces are drawn from, the
// vision modes that recolour them, and the drawing of one model face.
#pragma once

#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"

struct ModelFace;
struct ModelVertex;
struct ViewContext;

// A view context addresses the cache from its own start by the model's vertex index.
constexpr int kVertexCacheSize = 32767;

// The cached vertex that ctx gives a model vertex index, or null when the index lies beyond the model or the
// cache.
RenderVertex* cachedVertex(const ViewContext* ctx, uint16_t index);
// Where a nested context's part of the cache starts: count vertices behind from, never past the cache's end.
RenderVertex* vertexCacheAfter(RenderVertex* from, int32_t count);
// The stamp of the cached vertex that ctx gives a model vertex index; -1 when cachedVertex gives none.
int64_t cachedVertexStamp(const ViewContext* ctx, uint16_t index);
// The whole cache cleared (scene start-up).
void clearVertexCache();

// 0 normal; 1 all green; 2 blue only; 3 brightness in red (characters white); 4 banded heat colours.
extern int32_t visionMode;
void sceneSetVisionMode(int32_t n);

// The colour of faces drawn without lighting.
constexpr RenderColour unlitColour = {180, 180, 180, 0};

// The face's three cached vertices, set up for ctx's stamp and coloured; 0 (out untouched) when the face
// names a vertex that the model or the cache does not hold.
int setupTriangleVertices(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]);
int setupLitVertices(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]);
// Transforms and projects one model vertex with the current view matrix and writes its model colour.
void setupPlainVertex(RenderVertex* vertex, const ModelVertex* modelVertex);
void applyVisionMode(RenderVertex* vertex, const ViewContext* ctx);
// Sets up, with their model colours and the vision mode, the vertices whose indices are the u16 words from
// first up to the end of the vertex indices of face last that are not yet stamped for ctx.
void setupVertexList(const uint16_t* first, const ModelFace* last, ViewContext* ctx);

void drawFace(const ModelFace* face, ViewContext* ctx);
// bits: the view sides the face's group straddles (low byte) and those asked for (second byte).
void drawFaceClipped(const ModelFace* face, ViewContext* ctx, int32_t bits);
