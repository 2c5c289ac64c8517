// Clipping of projected triangles against the view: in view space against the four sides of the frustum, or in
// screen space against the view rectangle.
#pragma once

#include <cstdint>

#include "render/render_backend.h"

// The clippers' answer for a triangle that needs no clipping: draw its three vertices as they are.
inline RenderVertex* const kClipWhole = reinterpret_cast<RenderVertex*>(static_cast<uintptr_t>(1));

// Null when nothing of the triangle is visible, kClipWhole when it lies wholly inside, else a polygon of *count
// vertices (held until the next call).
RenderVertex* clipTriangleToFrustum(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                    int32_t bits);
RenderVertex* clipTriangleToScreen(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                   int32_t bits);
