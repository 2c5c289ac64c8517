/*
 * Holds a fixed queue of line segments: adding fills the slot at tracerCount until 64 are taken,
 * and clearing zeroes slots and count.
 */
#include "render/tracers.h"

#include <cstring>


TracerSegment tracerSegments[kTracerSlots];
int32_t tracerCount = 0;

void sceneAddTracer(const Vec3* p0, const Vec3* p1, RenderColour colour0, RenderColour colour1) {
  if (tracerCount >= kTracerSlots) return;
  TracerSegment& s = tracerSegments[tracerCount++];
  s.p0 = *p0;
  s.p1 = *p1;
  s.colour0 = colour0;
  s.colour1 = colour1;
}

void clearTracers() {
  std::memset(tracerSegments, 0, sizeof tracerSegments);
  tracerCount = 0;
}
