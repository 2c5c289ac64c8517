// The pc-glide scene drawing: the vertex cache and its set-up in float colours, the vision modes, the two
// clippers, sprites, tracers, the overlay glyphs and the frame with its bars, sky and weather.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "base/services.h"
#include "platform/glide/glide.h"
#include "render/draw_sort.h"
#include "render/face_setup.h"
#include "render/glide/glide_render.h"
#include "render/glide/weather_field.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "render/polygon_clip.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "render/tracers.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "script/controller_script.h"
#include "script/script_instances.h"
#include "world/level_file.h"
#include "world/object_store.h"

// Turns model faces, sprites, tracers and overlay glyphs into screen triangles and puts the frame
// together from them. A face's corners are projected and coloured in this cache, cut against the
// view if the caller asks for it, and handed to drawTriangle. Sprites, tracers and glyphs build
// their corners in vertices of their own and end at the same call. The stamp ties the steps
// together: the cache uses it to tell whether a vertex is up to date, and the frustum clipper
// takes 0 to mean a corner still to be projected. renderFrame sets the order: bars, sky, objects,
// weather, tracers.
RenderVertex renderVertexCache[kVertexCacheSize];

namespace {

// One over the depth in feet, the depth being in millimetres.
constexpr float kOowScale = 304.8f;
constexpr float kFullBright = 255.0f;
constexpr float kTexelSpan = 256.0f;
const RenderColour kBlack = {0, 0, 0, 0};

// A depth of 3048 mm is 10 feet and gives 0.1. The depth must not be 0, as nothing here guards the
// division.
float oowOf(float viewZ) { return kOowScale / viewZ; }

// Needs oow, u and v in place, so it runs after the projection. The accelerator interpolates s/w
// and t/w across the screen, hence the factor oow: u = 0.5 at oow = 0.1 gives 12.8, half of the
// 256-unit span times 0.1.
void setTexCoords(RenderVertex* v) {
  v->gv.tmuvtx[0].sow = v->gv.oow * kTexelSpan * v->u;
  v->gv.tmuvtx[0].tow = v->gv.oow * kTexelSpan * v->v;
}

void setColour(RenderVertex* v, float r, float g, float b) {
  v->gv.r = r;
  v->gv.g = g;
  v->gv.b = b;
}

void setFullBright(RenderVertex* v) {
  setColour(v, kFullBright, kFullBright, kFullBright);
  v->gv.a = kFullBright;
}

// The view-space position of p into the vertex, and its screen point, snapped, with its oow.
void projectVertex(RenderVertex* v, const Vec3* p) {
  Vec3 screen, view;
  transformAndProject(&screen, &view, p);
  v->viewX = view.x;
  v->viewY = view.y;
  v->viewZ = view.z;
  v->gv.x = snapCoordinate(screen.x);
  v->gv.y = snapCoordinate(screen.y);
  v->gv.oow = oowOf(view.z);
}

// A colour channel as a whole number 0..255.
int32_t channel(float c) {
  if (!(c > 0.0f)) return 0;
  return c >= 255.0f ? 255 : truncToInt(c);
}

ModelRecord* modelOf(const ObjectRecord* obj) {
  const ObjectParams* params = obj ? obj->params.get() : nullptr;
  return params ? params->model.get() : nullptr;
}

// Overwrites the colours that setupPlainFace left in the vertices, alpha included, so the texture
// shows at its own brightness whatever the model's vertex colours are.
int setupFullBright(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]) {
  if (!setupPlainFace(face, ctx, out)) return 0;
  for (int k = 0; k < 3; ++k) setFullBright(out[k]);
  return 1;
}

// ---- Clipping ----

RenderVertex polygonBuffers[2][kClipPolygonVertices];

// Colours stay whole numbers after a cut: a mix of 12.5 becomes 12.
float mixWhole(float c, float p, float t) { return static_cast<float>(truncToInt(clipMix(c, p, t))); }

void mixColours(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) {
  out->gv.r = mixWhole(c->gv.r, p->gv.r, t);
  out->gv.g = mixWhole(c->gv.g, p->gv.g, t);
  out->gv.b = mixWhole(c->gv.b, p->gv.b, t);
  out->gv.a = mixWhole(c->gv.a, p->gv.a, t);
}

// Cuts in view space, before the perspective division, so u and v can be mixed in a straight line
// along the edge. Screen position, oow and s/t can't be mixed that way here and are left at zero
// for clipTriangleToFrustum to fill.
struct FrustumSides : ClipSides<RenderVertex> {
  float value(const RenderVertex* v, int side) const override {
    return frustumSideValue(v->viewX, v->viewY, v->viewZ, side);
  }
  // View position and texture coordinates along the edge; projected once the polygon is done.
  void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const override {
    // Also clears the stamp, and that 0 is how clipTriangleToFrustum finds the corners it has to
    // project.
    std::memset(out, 0, sizeof *out);
    out->viewX = clipMix(c->viewX, p->viewX, t);
    out->viewY = clipMix(c->viewY, p->viewY, t);
    out->viewZ = clipMix(c->viewZ, p->viewZ, t);
    out->u = clipMix(c->u, p->u, t);
    out->v = clipMix(c->v, p->v, t);
    mixColours(out, c, p, t);
  }
};

// Cuts finished screen points, so s and t are mixed as they stand and no projection follows.
// Giving each new corner the same oow is right just for triangles of one depth, which sprites and
// glyphs are. The view position and u, v of a new corner stay zero.
struct ScreenSides : ClipSides<RenderVertex> {
  float oow = 1.0f;  // the first vertex's, given to every new vertex
  float value(const RenderVertex* v, int side) const override { return screenSideValue(v->gv.x, v->gv.y, side); }
  void crossing(RenderVertex* out, const RenderVertex* c, const RenderVertex* p, float t) const override {
    std::memset(out, 0, sizeof *out);
    out->gv.x = snapCoordinate(clipMix(c->gv.x, p->gv.x, t));
    out->gv.y = snapCoordinate(clipMix(c->gv.y, p->gv.y, t));
    out->gv.tmuvtx[0].sow = clipMix(c->gv.tmuvtx[0].sow, p->gv.tmuvtx[0].sow, t);
    out->gv.tmuvtx[0].tow = clipMix(c->gv.tmuvtx[0].tow, p->gv.tmuvtx[0].tow, t);
    mixColours(out, c, p, t);
    out->gv.oow = oow;
  }
};

// Draws what a clipper answered for the triangle (a, b, c).
void drawClipped(RenderVertex* polygon, int32_t count, RenderVertex* a, RenderVertex* b, RenderVertex* c,
                 TextureRecord* texture) {
  // Null means that nothing of the triangle is left. kClipWhole is a mark, not a polygon, and must
  // be caught before polygon is indexed; the three original vertices are drawn instead.
  if (!polygon) return;
  if (polygon == kClipWhole) {
    drawTriangle(a, b, c, texture);
    return;
  }
  // A fan round corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4). It relies on the polygon
  // being convex, which a triangle cut by straight sides is. Fewer than three corners draw
  // nothing.
  for (int32_t i = 1; i + 1 < count; ++i) drawTriangle(&polygon[0], &polygon[i], &polygon[i + 1], texture);
}

// ---- Tracers ----

void setTracerVertex(RenderVertex* v, const Vec3* p, RenderColour c) {
  std::memset(v, 0, sizeof *v);
  v->stamp = 1;
  projectVertex(v, p);
  v->gv.r = c.red;
  v->gv.g = c.green;
  v->gv.b = c.blue;
  v->gv.a = c.pad;
}

// Both windings, so that the thin triangle shows from either side.
void drawBothWays(RenderVertex* a, RenderVertex* b, RenderVertex* c) {
  drawTriangle(a, b, c, nullptr);
  drawTriangle(a, c, b, nullptr);
}

// ---- Overlay glyphs ----

void setGlyphVertex(RenderVertex* v, float x, float y, float s, float t, RenderColour c) {
  std::memset(v, 0, sizeof *v);
  v->gv.x = snapCoordinate(x);
  v->gv.y = snapCoordinate(y);
  v->gv.oow = 1.0f;
  v->gv.tmuvtx[0].sow = s;
  v->gv.tmuvtx[0].tow = t;
  v->gv.r = c.red;
  v->gv.g = c.green;
  v->gv.b = c.blue;
  v->gv.a = c.pad;
}

// A glyph triangle that crosses the view rectangle is clipped where it shows: at its screen position.
void drawGlyphTriangleClipped(const RenderVertex* a, const RenderVertex* b, const RenderVertex* c,
                              TextureRecord* image) {
  // Works on shifted copies and draws them through drawTriangle. Going through drawGlyphTriangle
  // would add the offset a second time.
  RenderVertex v[3] = {*a, *b, *c};
  int32_t bits = 0;
  for (RenderVertex& k : v) {
    k.gv.x += static_cast<float>(glideBackend.glyphOffsetX);
    k.gv.y += static_cast<float>(glideBackend.glyphOffsetY);
    bits |= screenOutcode(k.gv.x, k.gv.y);
  }
  // The outcodes are gathered again for these three corners, because drawGlyph's bits cover all
  // four corners of the square.
  ScreenSides sides;
  sides.oow = v[0].gv.oow;
  int32_t count = 0;
  RenderVertex* polygon = clipPolygon(sides, &v[0], &v[1], &v[2], &count, bits, polygonBuffers);
  drawClipped(polygon, count, &v[0], &v[1], &v[2], image);
}

void drawGlyph(const OverlayGlyph& g) {
  // Glyph positions count from the middle of the view: with a half width of 320, x = -20 lands at
  // 300. beginGlyph must come first, since it sets the offsets read further down, and a 0 from it
  // skips the glyph.
  TextureRecord* image = g.image.get();
  if (!beginGlyph(truncToInt(g.x + projection.halfViewWidth), truncToInt(g.y + projection.halfViewHeight), g.size,
                  image))
    return;
  // The top edge has the full colour, the bottom edge a quarter of it.
  const RenderColour full = g.colour;
  const RenderColour dim = {static_cast<uint8_t>(full.red >> 2), static_cast<uint8_t>(full.green >> 2),
                            static_cast<uint8_t>(full.blue >> 2), static_cast<uint8_t>(full.pad >> 2)};
  RenderVertex a, b, c, d;
  // The corners are a top left, d top right, b bottom right and c bottom left. Both triangles
  // share the diagonal from a to b, so a and b are each used twice and must stay unshifted.
  setGlyphVertex(&a, 0.0f, 0.0f, 0.0f, 0.0f, full);
  setGlyphVertex(&d, g.size, 0.0f, kTexelSpan, 0.0f, full);
  setGlyphVertex(&b, g.size, g.size, kTexelSpan, kTexelSpan, dim);
  setGlyphVertex(&c, 0.0f, g.size, 0.0f, kTexelSpan, dim);
  const float ox = static_cast<float>(glideBackend.glyphOffsetX), oy = static_cast<float>(glideBackend.glyphOffsetY);
  int32_t bits = 0;
  for (const RenderVertex* k : {&a, &b, &c, &d}) bits |= screenOutcode(k->gv.x + ox, k->gv.y + oy);
  if (bits == 0) {
    drawGlyphTriangle(&a, &b, &c, image);
    drawGlyphTriangle(&a, &d, &b, image);
  } else {
    drawGlyphTriangleClipped(&a, &b, &c, image);
    drawGlyphTriangleClipped(&a, &d, &b, image);
  }
}

// ---- The frame ----

// The sky follows the eye: drawn at the camera's x and z, its stored y an offset above the eye, and put back.
void drawSky(ViewContext* scene) {
  ObjectRecord* sky = skyObject;
  if (!sky || !modelOf(sky)) return;
  // Putting the height back keeps the eye's height from piling up: with an offset of 50 and an eye
  // at 100 the sky is drawn at 150, and without the last line the next frame would start from 150
  // and draw at 250. It is put back even if beginObjectView answers null. x and z need no such
  // care, being set afresh each frame.
  const float offset = sky->y;
  sky->x = cameraPosition.x;
  sky->z = cameraPosition.z;
  sky->y = offset + cameraPosition.y;
  if (ViewContext* ctx = beginObjectView(scene, sky)) drawObjectBySort(ctx, kPlanesToTest);
  sky->y = offset;
}

}  // namespace

float snapCoordinate(float v) {
  // 2^19 leaves four bits below the point in single precision.
  const float shifted = v + 524288.0f;
  return shifted - 524288.0f;
}

RenderVertex* cachedVertex(const ViewContext* ctx, uint16_t index) {
  return vertexInCache(renderVertexCache, ctx, index);
}

RenderVertex* vertexCacheAfter(RenderVertex* from, int32_t count) {
  return vertexCacheAfterIn(renderVertexCache, from, count);
}

int64_t cachedVertexStamp(const ViewContext* ctx, uint16_t index) { return vertexStamp(cachedVertex(ctx, index)); }

void clearVertexCache() { clearVertexCacheOf(renderVertexCache); }

// The order matters: projectVertex supplies oow, and setTexCoords multiplies it by the u and v
// stored just before. The model's unused byte serves as alpha. The stamp is not touched here.
void setupPlainVertex(RenderVertex* v, const ModelVertex* m) {
  const Vec3 p = {m->x, m->y, m->z};
  projectVertex(v, &p);
  v->u = m->u;
  v->v = m->v;
  setTexCoords(v);
  setColour(v, m->red, m->green, m->blue);
  v->gv.a = m->unused;
}

// Recolours in place and leaves alpha alone. It must run once on a freshly set colour, since modes
// 3 and 4 read what they overwrite: in mode 3 (100, 200, 60) becomes red 154, and a second pass
// would darken that to 46.
void applyVisionMode(RenderVertex* v, const ViewContext* ctx) {
  switch (visionMode) {
    case 1:
      setColour(v, 0.0f, 255.0f, 0.0f);
      break;
    case 2:
      v->gv.r = 0.0f;
      v->gv.g = 0.0f;
      break;
    case 3: {
      // An object, parameter block or dynamic record that is missing just falls through to the red
      // luminance below. The break in the inner test leaves the whole switch, so the white is not
      // converted.
      const ObjectParams* params = ctx->object ? ctx->object->params.get() : nullptr;
      if (params && params->kind == 2) {
        const DynamicRecord* d = objectDynamic(ctx->object);
        const DynamicParams* dp = d ? d->params.get() : nullptr;
        if (dp && dp->mode != 0 && dp->mode != 3) {
          setColour(v, 255.0f, 255.0f, 255.0f);  // characters stand out white
          break;
        }
      }
      const float r = static_cast<float>(channel(v->gv.r)), g = static_cast<float>(channel(v->gv.g)),
                  b = static_cast<float>(channel(v->gv.b));
      setColour(v, static_cast<float>(truncToInt(0.299f * r + 0.587f * g + 0.114f * b)), 0.0f, 0.0f);
      break;
    }
    case 4: {
      // The sum of the channels is taken modulo 256 and halved, so c is at most 127. (200, 100,
      // 50) sums to 350, wraps to 94 and halves to 47, which gives (147, 107, 50).
      const int32_t c = ((channel(v->gv.r) + channel(v->gv.g) + channel(v->gv.b)) % 256) / 2;
      setColour(v, static_cast<float>(std::min(c + 100, 255)), static_cast<float>(std::min(c + 60, 255)),
                static_cast<float>(std::min(c + 3, 255)));
      break;
    }
    default:
      break;
  }
}

// Starts from the model's own colours, not from those in the cached vertex, so a vertex shared by
// several faces does not gather light twice. That also discards a vision mode applied earlier,
// which is why the mode is applied again after the sum. A red of 200 with 80 of light stops at
// 255.
int setupLitVertices(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]) {
  const ModelVertex* mv[3];
  float sum[3][3] = {};
  if (!setupPlainFaceAndLights(face, ctx, out, mv, sum)) return 0;
  for (int k = 0; k < 3; ++k) {
    setColour(out[k], std::min(static_cast<float>(mv[k]->red) + sum[k][0], 255.0f),
              std::min(static_cast<float>(mv[k]->green) + sum[k][1], 255.0f),
              std::min(static_cast<float>(mv[k]->blue) + sum[k][2], 255.0f));
    applyVisionMode(out[k], ctx);
  }
  return 1;
}

// Picks the colouring for one face. A 0 from whichever path is taken means that out must not be
// read, and both face drawers then skip the face.
int setupTriangleVertices(const ModelFace* face, ViewContext* ctx, RenderVertex* out[3]) {
  switch (chooseFaceSetUp(face, ctx)) {
    case kLitSetUp: return setupLitVertices(face, ctx, out);
    case kUnlitSetUp: return setupFullBright(face, ctx, out);
    default: return setupPlainFace(face, ctx, out);
  }
}

void setupVertexList(const uint16_t* first, const ModelFace* last, ViewContext* ctx) {
  // The run ends after the third corner of last, so first and last must lie in the same stretch of
  // memory. An index for which the cache answers null is passed over.
  const uint16_t* end = last->vertex + 3;
  for (const uint16_t* p = first; p < end; ++p) {
    // The vision mode goes on here, once: a face drawn later finds the vertex stamped and leaves it be.
    RenderVertex* v = cachedVertex(ctx, *p);
    if (v && refreshVertex(v, ctx, *p)) applyVisionMode(v, ctx);
  }
}

void drawFace(const ModelFace* face, ViewContext* ctx) {
  if (face->flags & kFaceHidden) return;
  RenderVertex* v[3];
  if (!setupTriangleVertices(face, ctx, v)) return;
  drawTriangle(v[0], v[1], v[2], faceTexture(face));
}

// Colours are finished before the cut, so new corners mix colours that already carry light and
// vision mode.
void drawFaceClipped(const ModelFace* face, ViewContext* ctx, int32_t bits) {
  if (face->flags & kFaceHidden) return;
  RenderVertex* v[3];
  if (!setupTriangleVertices(face, ctx, v)) return;
  int32_t count = 0;
  RenderVertex* polygon = clipTriangleToFrustum(v[0], v[1], v[2], &count, bits);
  drawClipped(polygon, count, v[0], v[1], v[2], faceTexture(face));
}

RenderVertex* clipTriangleToFrustum(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                    int32_t bits) {
  RenderVertex* polygon = clipPolygon(FrustumSides{}, v0, v1, v2, count, bits, polygonBuffers);
  // These two answers go back untouched, since neither points at corners that could be walked.
  if (!polygon || polygon == kClipWhole) return polygon;
  for (int32_t i = 0; i < *count; ++i) {
    RenderVertex& v = polygon[i];
    // Corners with a stamp came in with the triangle and are already projected. The others get the
    // steps projectVertex does, starting from the mixed view position: a depth of 609.6 gives oow
    // 0.5, and u = 0.25 then gives s = 32.
    if (v.stamp != 0) continue;
    const Vec3 view = {v.viewX, v.viewY, v.viewZ};
    Vec3 s;
    projectPoint(&s, &view);
    v.gv.x = snapCoordinate(s.x);
    v.gv.y = snapCoordinate(s.y);
    v.gv.oow = oowOf(v.viewZ);
    setTexCoords(&v);
  }
  return polygon;
}

// For triangles that lie at one depth: the oow of v0 is given to each corner made by a cut.
RenderVertex* clipTriangleToScreen(RenderVertex* v0, RenderVertex* v1, RenderVertex* v2, int32_t* count,
                                   int32_t bits) {
  ScreenSides sides;
  sides.oow = v0->gv.oow;
  return clipPolygon(sides, v0, v1, v2, count, bits, polygonBuffers);
}

// Draws a square as four triangles round its middle vertex. The corners share one depth, that of
// view, which lets the cut be made on the screen. The model must have at least five vertices, as 0
// to 4 are read without a check.
void drawSprite(ViewContext* ctx, int32_t) {
  float at[5][2];
  Vec3 view;
  if (!spriteCorners(ctx, at, &view)) return;
  const ModelVertex* mv = ctx->model->vertices.get();
  const float oow = oowOf(view.z);
  RenderVertex v[5];
  std::memset(static_cast<void*>(v), 0, sizeof v);
  for (int i = 0; i < 5; ++i) {
    v[i].stamp = 1;
    v[i].gv.x = snapCoordinate(at[i][0]);
    v[i].gv.y = snapCoordinate(at[i][1]);
    v[i].gv.oow = oow;
    v[i].u = mv[i].u;
    v[i].v = mv[i].v;
    setTexCoords(&v[i]);
    setColour(&v[i], mv[i].red, mv[i].green, mv[i].blue);
    v[i].gv.a = mv[i].unused;
    applyVisionMode(&v[i], ctx);
  }
  TextureRecord* texture = spriteTexture(ctx->model);

  int32_t any = 0;
  if (spriteOutside(at, &any)) return;
  // Vertex 0 is the hub and 1 to 4 go round it; the last triangle closes the ring with (0, 4, 1).
  // any holds the bits of the whole sprite, so once it is set each of the four goes through the
  // clipper.
  for (int n = 1; n <= 4; ++n) {
    RenderVertex* a = &v[0];
    RenderVertex* b = &v[n];
    RenderVertex* e = &v[n == 4 ? 1 : n + 1];
    if (!any) {
      drawTriangle(a, b, e, texture);
      continue;
    }
    int32_t count = 0;
    RenderVertex* polygon = clipTriangleToScreen(a, b, e, &count, any);
    drawClipped(polygon, count, a, b, e, texture);
  }
}

void drawTracers() { drawTracerQueue(setTracerVertex, drawBothWays); }

void drawOverlayGlyphs() { drawQueuedGlyphs(drawGlyph); }

// Level objects named "sky" get the script that registers them as the sky.
int32_t skyObjectClass() { return 228; }

int renderFrame(Addr cameraSector) {
  ViewContext* scene = beginSceneFrame(renderVertexCache);
  // Without a scene the frame ends before beginFrame, so nothing has been cleared or drawn.
  if (!scene) return 1;
  beginFrame(clearColour);
  // The bars above and below the 3-D view; the lower one covers the bottom row even at full height.
  const int32_t y0 = truncToInt(projection.viewTop);
  // With viewTop at 60 the bars cover rows 0 to 59 and 419 to 479. With viewTop at 0 the upper bar
  // has no height and the lower one is row 479 alone.
  fillRect(0, 0, 640, y0, kBlack);
  fillRect(0, truncToInt(480.0f - projection.viewTop) - 1, 640, y0 + 1, kBlack);
  // The sky is drawn first and without the depth test, so that objects drawn later cover it
  // however near its model is.
  depthTestOff();
  drawSky(scene);
  depthTestOn();
  drawSceneObjects(scene, cameraSector);
  Transform* slot0 = placeEyeAtControlledObject();
  // The weather is drawn at its present place and moved afterwards. The view matrix is then set
  // from slot0 again, because the tracers are projected through it next.
  drawWeather(slot0);
  updateWeather(&weatherReference);
  setViewMatrix(slot0);
  // The frame is already in the back buffer: no page to copy before the tracers.
  drawTracers();
  finishSceneFrame(slot0);
  return 1;
}
