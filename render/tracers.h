// Tracers: thin world-space lines queued by the shot code each frame and drawn by that frame's render.
#pragma once

#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"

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
