// The vertex set-up routines come with their own change; the cache they fill is here already.
#include "render/vertex_setup.h"

RenderVertex renderVertexCache[kVertexCacheSize];
