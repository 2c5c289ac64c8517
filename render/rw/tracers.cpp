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
  setRwScreenVertex(&screen, v);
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

void drawTracers() { drawTracerQueue(setTracerVertex, drawBothWays); }
