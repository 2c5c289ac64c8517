/*
 * Cuts triangles either against the view frustum, in view space, or against the screen's edges, in
 * 16.16 coordinates. Both ways run through clipPolygon, with a sides object that measures a vertex
 * against a side and builds the new vertex where an edge crosses it. The result is null when there
 * is nothing to draw, kClipWhole when the caller should draw its own three vertices, or a polygon
 * in buffers that both ways share, so it must be drawn before the next clip. Callers then clamp
 * the vertices to the screen.
 */
#include "render/vertex_clip.h"

#include <cstring>

#include "base/address_space.h"
#include "render/math3d.h"
#include "render/polygon_clip.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"

namespace {

RenderVertex polygonBuffers[2][kClipPolygonVertices];

// A colour word holds byte x 8192; its integer part (word >> 16) is the byte / 8.
int32_t mixColour(int32_t c, int32_t p, float t) {
  // The low three bits of the byte are lost: 100 is held as 819200, whose integer part is 12, and
  // comes back as 96.
  const float cc = static_cast<float>((c >> 16) * 8);
  const float pp = static_cast<float>((p >> 16) * 8);
  return truncToInt(clipMix(cc, pp, t)) * 8192;
}

void mixColours(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) {
  out->red = mixColour(c->red, p->red, t);
  out->green = mixColour(c->green, p->green, t);
  out->blue = mixColour(c->blue, p->blue, t);
}

float fixedToFloat(int32_t v) { return static_cast<float>(v) / 65536.0f; }

// Mixes the float texture coordinates; clipTriangleToFrustum derives the 16.16 ones from them
// afterwards.
struct FrustumSides : ClipSides<RenderVertex> {
  float value(const RenderVertex* v, int side) const override {
    return frustumSideValue(v->viewX, v->viewY, v->viewZ, side);
  }
  // clipEdgeToFrustum: view position and texture coordinates and colours along the edge; projected later.
  void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const override {
    // Also sets stamp to 0, the mark by which clipTriangleToFrustum finds the vertices it still
    // has to project.
    std::memset(out, 0, sizeof *out);
    out->viewX = clipMix(c->viewX, p->viewX, t);
    out->viewY = clipMix(c->viewY, p->viewY, t);
    out->viewZ = clipMix(c->viewZ, p->viewZ, t);
    out->uFloat = clipMix(c->uFloat, p->uFloat, t);
    out->vFloat = clipMix(c->vFloat, p->vFloat, t);
    mixColours(out, c, p, t);
  }
};

// Builds vertices that are ready to draw, so no projection follows. A single depth for all of them
// suits drawSprite, whose corners share one view z.
struct ScreenSides : ClipSides<RenderVertex> {
  float depthZ = 0.0f;  // the first vertex's view z x 0.001, given to every new vertex
  float value(const RenderVertex* v, int side) const override {
    return screenSideValue(fixedToFloat(v->screenX), fixedToFloat(v->screenY), side);
  }
  // clipEdgeToScreen.
  void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const override {
    std::memset(out, 0, sizeof *out);
    out->screenX = toScreenFixed(clipMix(fixedToFloat(c->screenX), fixedToFloat(p->screenX), t));
    out->screenY = toScreenFixed(clipMix(fixedToFloat(c->screenY), fixedToFloat(p->screenY), t));
    out->u = truncToInt(clipMix(fixedToFloat(c->u), fixedToFloat(p->u), t) * 65536.0f);
    out->v = truncToInt(clipMix(fixedToFloat(c->v), fixedToFloat(p->v), t) * 65536.0f);
    mixColours(out, c, p, t);
    out->viewZScaled = depthZ;
    out->depth = rwVertexDepth(rwBackend.camera, depthZ);
  }
};

}  // namespace

int32_t toScreenFixed(float v) {
  const float f = v * 65536.0f;
  // 16.16 ends just below 32768: 40000 x 65536 is 2621440000, more than an int32_t holds, so it
  // becomes INT32_MAX.
  if (f >= 2147483648.0f) return INT32_MAX;
  return truncToInt(f);  // below the range this is already the smallest value
}

RenderVertex* clipTriangleToFrustum(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                    int32_t bits) {
  RenderVertex* polygon = clipPolygon(FrustumSides{}, v0, v1, v2, count, bits, polygonBuffers);
  if (!polygon || polygon == kClipWhole) return polygon;
  for (int32_t i = 0; i < *count; ++i) {
    RenderVertex& v = polygon[i];
    // A stamped vertex came from the cache with its screen position already worked out.
    if (v.stamp != 0) continue;
    const Vec3 view = {v.viewX, v.viewY, v.viewZ};
    Vec3 s;
    projectPoint(&s, &view);
    v.screenX = toScreenFixed(s.x);
    v.screenY = toScreenFixed(s.y);
    // Zero is not negative, so clampVertexToScreen leaves these at 0 instead of moving them to 1.
    if (v.screenX < 0) v.screenX = 0;
    if (v.screenY < 0) v.screenY = 0;
    v.viewZScaled = s.z * 0.001f;
    v.depth = rwVertexDepth(rwBackend.camera, v.viewZScaled);
    v.u = truncToInt(v.uFloat * 65536.0f);
    v.v = truncToInt(v.vFloat * 65536.0f);
  }
  return polygon;
}

RenderVertex* clipTriangleToScreen(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                   int32_t bits) {
  ScreenSides sides;
  sides.depthZ = v0->viewZScaled;
  return clipPolygon(sides, v0, v1, v2, count, bits, polygonBuffers);
}

// Changes the vertex in place. On a 640-wide screen, x = -3 becomes 1, 0.5 stays, and 640 or more
// becomes 639. A second call changes nothing, so fans may clamp their shared vertex repeatedly.
void clampVertexToScreen(RenderVertex* vertex) {
  const int32_t right = truncToInt(projection.screenWidth * 65536.0f);
  const int32_t bottom = truncToInt(projection.screenHeight * 65536.0f);
  if (vertex->screenX < 0) vertex->screenX = 65536;
  if (vertex->screenY < 0) vertex->screenY = 65536;
  if (vertex->screenX >= right) vertex->screenX = right - 65536;
  if (vertex->screenY >= bottom) vertex->screenY = bottom - 65536;
}
