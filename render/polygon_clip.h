// The Sutherland-Hodgman passes of both clippers, run over the back end's own vertex record: each back end says
// what a side's value is for its vertex and what a new vertex on a cut edge takes; the outcodes, the order of
// the sides, the two alternating buffers and the polygon they leave are the same in both programs.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "render/vertex_clip.h"

// The steps every edge crossing is computed with: a / b, 1 - t, value x factor.
inline float clipCrossingScreen(float a, float b) { return a / b; }
inline float clipCrossing(float t) { return 1.0f - t; }
inline float clipLerp(float value, float factor) { return value * factor; }
// The value at t along the edge from p to c: c t + p (1 - t).
inline float clipMix(float c, float p, float t) { return clipLerp(c, t) + clipLerp(p, clipCrossing(t)); }

// The signed value of a view-space point against one side of the view frustum (1 top, 2 right, 4 bottom, 8 left).
float frustumSideValue(float x, float y, float z, int side);
// The signed value of a screen point against one side of the view rectangle.
float screenSideValue(float x, float y, int side);
// Screen outcodes of a point against the view rectangle: 8 left, 2 right, 1 above, 4 below.
int32_t screenOutcode(float x, float y);

// What a clipper knows of its sides for a vertex record (the back end's RenderVertex).
template <typename Vertex>
struct ClipSides {
  // The signed value of vertex v against side (1 top, 2 right, 4 bottom, 8 left).
  virtual float value(const Vertex* v, int side) const = 0;
  // The new vertex at t along the edge from p to c.
  virtual void crossing(Vertex* out, const Vertex* c, const Vertex* p, float t) const = 0;
  virtual ~ClipSides() = default;
  bool inside(const Vertex* v, int side) const {
    const float s = value(v, side);
    return (side == 1 || side == 8) ? s >= 0.0f : s <= 0.0f;
  }
  int32_t outcode(const Vertex* v) const {
    int32_t code = 0;
    for (int side : {1, 2, 4, 8})
      if (!inside(v, side)) code |= side;
    return code;
  }
};

constexpr int kClipPolygonVertices = 7;  // a triangle cut by four sides never has more

// Cuts the triangle side by side (top, right, bottom, left) against the sides that any vertex lies outside. The
// answer is the clippers': null, kClipWhole, or one of the two buffers holding *count vertices.
template <typename Vertex>
Vertex* clipPolygon(const ClipSides<Vertex>& sides, Vertex* v0, Vertex* v1, Vertex* v2, int32_t* count, int32_t bits,
                    Vertex (&buffers)[2][kClipPolygonVertices]) {
  *count = 0;
  if (((bits >> 8) & ~bits & 0xFF) != 0) return nullptr;
  const int32_t c0 = sides.outcode(v0), c1 = sides.outcode(v1), c2 = sides.outcode(v2);
  if ((c0 & c1 & c2) != 0) return nullptr;
  const int32_t any = c0 | c1 | c2;
  if (any == 0) return kClipWhole;
  Vertex* in = buffers[0];
  Vertex* out = buffers[1];
  in[0] = *v0;
  in[1] = *v1;
  in[2] = *v2;
  int n = 3;
  for (int side : {1, 2, 4, 8}) {
    if (!(any & side)) continue;
    int m = 0;
    for (int i = 0; i < n && m < kClipPolygonVertices; ++i) {
      const Vertex* c = &in[i];
      const Vertex* p = &in[i == 0 ? n - 1 : i - 1];
      const bool cInside = sides.inside(c, side);
      if (cInside != sides.inside(p, side)) {
        const float sp = sides.value(p, side);
        const float t = clipCrossingScreen(sp, sp - sides.value(c, side));
        sides.crossing(&out[m++], c, p, t);
      }
      if (cInside && m < kClipPolygonVertices) out[m++] = *c;
    }
    n = m;
    Vertex* swap = in;
    in = out;
    out = swap;
    if (n == 0) return nullptr;
  }
  *count = n;
  return in;
}
