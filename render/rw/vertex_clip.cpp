#include "render/vertex_clip.h"

#include <cstring>
#include <initializer_list>

#include "base/address_space.h"
#include "render/math3d.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"

namespace {

constexpr int kPolygonVertices = 7;  // a triangle cut by four sides never has more
RenderVertex polygonBuffers[2][kPolygonVertices];

float clipCrossingScreen(float a, float b) { return a / b; }
float clipCrossing(float t) { return 1.0f - t; }
float clipLerp(float value, float factor) { return value * factor; }

float mix(float c, float p, float t) { return clipLerp(c, t) + clipLerp(p, clipCrossing(t)); }

// A colour word holds byte x 8192; its integer part (word >> 16) is the byte / 8.
int32_t mixColour(int32_t c, int32_t p, float t) {
  const float cc = static_cast<float>((c >> 16) * 8);
  const float pp = static_cast<float>((p >> 16) * 8);
  return truncToInt(mix(cc, pp, t)) * 8192;
}

void mixColours(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) {
  out->red = mixColour(c->red, p->red, t);
  out->green = mixColour(c->green, p->green, t);
  out->blue = mixColour(c->blue, p->blue, t);
}

float fixedToFloat(int32_t v) { return static_cast<float>(v) / 65536.0f; }

struct Sides {
  // The signed value of vertex v against side (1 top, 2 right, 4 bottom, 8 left), and whether it is inside.
  virtual float value(const RenderVertex* v, int side) const = 0;
  virtual void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const = 0;
  bool inside(const RenderVertex* v, int side) const {
    const float s = value(v, side);
    return (side == 1 || side == 8) ? s >= 0.0f : s <= 0.0f;
  }
  int32_t outcode(const RenderVertex* v) const {
    int32_t code = 0;
    for (int side : {1, 2, 4, 8})
      if (!inside(v, side)) code |= side;
    return code;
  }
};

struct FrustumSides : Sides {
  float value(const RenderVertex* v, int side) const override {
    const Projection& p = projection;
    switch (side) {
      case 1: return v->viewY * p.focalY + p.halfViewHeight * v->viewZ;
      case 2: return v->viewX * p.focalX - p.extentRight * v->viewZ;
      case 4: return v->viewY * p.focalY - p.extentBottom * v->viewZ;
      default: return v->viewX * p.focalX + p.halfViewWidth * v->viewZ;
    }
  }
  // clipEdgeToFrustum: view position and texture coordinates and colours along the edge; projected later.
  void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const override {
    std::memset(out, 0, sizeof *out);
    out->viewX = mix(c->viewX, p->viewX, t);
    out->viewY = mix(c->viewY, p->viewY, t);
    out->viewZ = mix(c->viewZ, p->viewZ, t);
    out->uFloat = mix(c->uFloat, p->uFloat, t);
    out->vFloat = mix(c->vFloat, p->vFloat, t);
    mixColours(out, c, p, t);
  }
};

struct ScreenSides : Sides {
  float depthZ = 0.0f;  // the first vertex's view z x 0.001, given to every new vertex
  float value(const RenderVertex* v, int side) const override {
    const Projection& p = projection;
    switch (side) {
      case 1: return fixedToFloat(v->screenY) - p.viewTop;
      case 2: return fixedToFloat(v->screenX) - p.viewRight + 1.0f;
      case 4: return fixedToFloat(v->screenY) - p.viewBottom + 1.0f;
      default: return fixedToFloat(v->screenX) - p.viewLeft;
    }
  }
  // clipEdgeToScreen.
  void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const override {
    std::memset(out, 0, sizeof *out);
    out->screenX = toScreenFixed(mix(fixedToFloat(c->screenX), fixedToFloat(p->screenX), t));
    out->screenY = toScreenFixed(mix(fixedToFloat(c->screenY), fixedToFloat(p->screenY), t));
    out->u = truncToInt(mix(fixedToFloat(c->u), fixedToFloat(p->u), t) * 65536.0f);
    out->v = truncToInt(mix(fixedToFloat(c->v), fixedToFloat(p->v), t) * 65536.0f);
    mixColours(out, c, p, t);
    out->viewZScaled = depthZ;
    out->depth = rwVertexDepth(rwBackend.camera, depthZ);
  }
};

// Cuts the triangle side by side (top, right, bottom, left) against the sides that any vertex lies outside.
RenderVertex* clipPolygon(const Sides& sides, RenderVertex* v0, RenderVertex* v1, RenderVertex* v2,
                          int32_t* count, int32_t bits) {
  *count = 0;
  if (((bits >> 8) & ~bits & 0xFF) != 0) return nullptr;
  const int32_t c0 = sides.outcode(v0), c1 = sides.outcode(v1), c2 = sides.outcode(v2);
  if ((c0 & c1 & c2) != 0) return nullptr;
  const int32_t any = c0 | c1 | c2;
  if (any == 0) return kClipWhole;
  RenderVertex* in = polygonBuffers[0];
  RenderVertex* out = polygonBuffers[1];
  in[0] = *v0;
  in[1] = *v1;
  in[2] = *v2;
  int n = 3;
  for (int side : {1, 2, 4, 8}) {
    if (!(any & side)) continue;
    int m = 0;
    for (int i = 0; i < n && m < kPolygonVertices; ++i) {
      const RenderVertex* c = &in[i];
      const RenderVertex* p = &in[i == 0 ? n - 1 : i - 1];
      const bool cInside = sides.inside(c, side);
      if (cInside != sides.inside(p, side)) {
        const float sp = sides.value(p, side);
        const float t = clipCrossingScreen(sp, sp - sides.value(c, side));
        sides.crossing(&out[m++], c, p, t);
      }
      if (cInside && m < kPolygonVertices) out[m++] = *c;
    }
    n = m;
    RenderVertex* swap = in;
    in = out;
    out = swap;
    if (n == 0) return nullptr;
  }
  *count = n;
  return in;
}

}  // namespace

int32_t toScreenFixed(float v) {
  const float f = v * 65536.0f;
  if (f >= 2147483648.0f) return INT32_MAX;
  return truncToInt(f);  // below the range this is already the smallest value
}

RenderVertex* clipTriangleToFrustum(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                    int32_t bits) {
  RenderVertex* polygon = clipPolygon(FrustumSides{}, v0, v1, v2, count, bits);
  if (!polygon || polygon == kClipWhole) return polygon;
  for (int32_t i = 0; i < *count; ++i) {
    RenderVertex& v = polygon[i];
    if (v.stamp != 0) continue;
    const Vec3 view = {v.viewX, v.viewY, v.viewZ};
    Vec3 s;
    projectPoint(&s, &view);
    v.screenX = toScreenFixed(s.x);
    v.screenY = toScreenFixed(s.y);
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
  return clipPolygon(sides, v0, v1, v2, count, bits);
}

void clampVertexToScreen(RenderVertex* vertex) {
  const int32_t right = truncToInt(projection.screenWidth * 65536.0f);
  const int32_t bottom = truncToInt(projection.screenHeight * 65536.0f);
  if (vertex->screenX < 0) vertex->screenX = 65536;
  if (vertex->screenY < 0) vertex->screenY = 65536;
  if (vertex->screenX >= right) vertex->screenX = right - 65536;
  if (vertex->screenY >= bottom) vertex->screenY = bottom - 65536;
}
