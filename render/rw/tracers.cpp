// pc-rw's drawing of the queued tracer segments.

#include <cstring>

#include "render/overlay.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/tracers.h"
#include "render/vertex_clip.h"

namespace {

void setTracerVertex(RenderVertex* v, const Vec3* p, RenderColour c) {
  std::memset(v, 0, sizeof *v);
  Vec3 screen, view;
  transformAndProject(&screen, &view, p);
  v->viewX = view.x;
  v->viewY = view.y;
  v->viewZ = view.z;
  v->screenX = toScreenFixed(screen.x);
  v->screenY = toScreenFixed(screen.y);
  v->viewZScaled = screen.z * 0.001f;
  v->depth = rwVertexDepth(rwBackend.camera, v->viewZScaled);
  v->red = c.red * 8192;
  v->green = c.green * 8192;
  v->blue = c.blue * 8192;
}

// Both windings, so that the thin triangle shows from either side.
void drawBothWays(RenderVertex* a, RenderVertex* b, RenderVertex* c) {
  clampVertexToScreen(a);
  clampVertexToScreen(b);
  clampVertexToScreen(c);
  drawTriangle(a, b, c, nullptr);
  drawTriangle(a, c, b, nullptr);
}

}  // namespace

void drawTracers() {
  for (int32_t i = 0; i < tracerCount; ++i) {
    const TracerSegment& s = tracerSegments[i];
    // The third corner gives the line some width even when its two ends coincide.
    const Vec3 side = {s.p1.x + 15.0f, s.p1.y + 15.0f, s.p1.z + 15.0f};
    RenderVertex a, b, c;
    setTracerVertex(&a, &s.p0, s.colour0);
    setTracerVertex(&b, &s.p1, s.colour1);
    setTracerVertex(&c, &side, s.colour1);
    int32_t count = 0;
    RenderVertex* polygon = clipTriangleToFrustum(&a, &b, &c, &count, 0);
    if (!polygon) continue;
    if (polygon == kClipWhole) {
      drawBothWays(&a, &b, &c);
      continue;
    }
    for (int32_t k = 1; k + 1 < count; ++k) drawBothWays(&polygon[0], &polygon[k], &polygon[k + 1]);
  }
  tracerCount = 0;
}
