// Tracers: thin world-space lines queued by the shot code each frame and drawn by that frame's render.
#pragma once

#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"
#include "render/vertex_clip.h"

constexpr int kTracerSlots = 64;

struct TracerSegment {
  Vec3 p0, p1;  // world mm
  RenderColour colour0, colour1;
};
static_assert(sizeof(TracerSegment) == 32);

extern TracerSegment tracerSegments[kTracerSlots];
extern int32_t tracerCount;

// Queues one segment for this frame; beyond the 64th the request is ignored.
void sceneAddTracer(const Vec3* p0, const Vec3* p1, RenderColour colour0, RenderColour colour1);
// Empties the queue without drawing (scene start-up).
void clearTracers();

// The tracer pass both back ends' drawTracers run: each queued segment becomes the thin triangle p0, p1,
// p1 + (15, 15, 15), whose corners setVertex projects with their colours (p0 colour 0, the others colour 1),
// clipped to the view frustum and handed, whole or as the clipper's fan, to drawBothWays; then the queue is empty.
template <typename Vertex>
void drawTracerQueue(void (*setVertex)(Vertex* v, const Vec3* p, RenderColour c),
                     void (*drawBothWays)(Vertex* a, Vertex* b, Vertex* c)) {
  for (int32_t i = 0; i < tracerCount && i < kTracerSlots; ++i) {
    const TracerSegment& s = tracerSegments[i];
    // The third corner gives the line some width even when its two ends coincide.
    const Vec3 side = {s.p1.x + 15.0f, s.p1.y + 15.0f, s.p1.z + 15.0f};
    Vertex a, b, c;
    setVertex(&a, &s.p0, s.colour0);
    setVertex(&b, &s.p1, s.colour1);
    setVertex(&c, &side, s.colour1);
    int32_t count = 0;
    Vertex* polygon = clipTriangleToFrustum(&a, &b, &c, &count, 0);
    if (!polygon) continue;
    if (polygon == kClipWhole) {
      drawBothWays(&a, &b, &c);
      continue;
    }
    for (int32_t k = 1; k + 1 < count; ++k) drawBothWays(&polygon[0], &polygon[k], &polygon[k + 1]);
  }
  tracerCount = 0;
}
