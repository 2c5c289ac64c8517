// Vertex set-up: the cache of transformed, projected and coloured vertices that faces are drawn from.
#pragma once

#include "render/render_backend.h"

// A view context addresses the cache from its own start by the model's vertex index.
constexpr int kVertexCacheSize = 32767;
extern RenderVertex renderVertexCache[kVertexCacheSize];
