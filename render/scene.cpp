/*
 * Keeps the scene's camera, projection and view contexts as shared globals and derives from them
 * what is needed to draw each object in its own coordinates. The screen, rectangle and angle
 * setters fill the projection; getCameraDirection turns the camera state into slot 0, and
 * buildViewFrustum combines both into world-space planes and corners. beginObjectView then carries
 * eye, lights and frustum into an object's space, and beginChildView opens a further context for
 * what hangs below it. The order matters: projection first, then slot 0, then the frustum, then
 * the objects.
 */
#include "render/scene.h"

#include <cmath>
#include <cstring>

#include "base/services.h"
#include "render/draw_sort.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/tracers.h"
#include "render/vertex_setup.h"
#include "script/controller_script.h"
#include "world/level_file.h"
#include "world/object_store.h"
#include "world/texture_table.h"

// Both focal lengths start at 0 and buildViewFrustum divides by them, so setScreenSize or
// setViewRect has to run before the first frame.
Projection projection = {640.0f, 480.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         0.0f,   0.0f,   0.0f, 0.0f, 0.0f, 0.0f, 78950.0f};

RenderColour clearColour = {0, 0, 0, 0};
int32_t renderEnabled = 1;
int32_t texturesEnabled = 1;
ObjectRecord* skyObject = nullptr;
Vec3 weatherReference = {0.0f, 0.0f, 0.0f};

Transform viewMatrix = {};
// Contexts and slots advance together, one step per nesting, so with the scene context on slot 0
// the 20 contexts reach slot 19 at the furthest.
Transform* const cameraTransforms = regionPlace<Transform>(kCameraTransformCount);
Vec3 cameraPosition = {0.0f, 0.0f, 0.0f};
float cameraAngles[3] = {0.0f, 0.0f, 0.0f};
Vec3 cameraTarget = {0.0f, 0.0f, 0.0f};
int32_t lookAtMode = 0;

ViewFrustum sceneFrustum = {};
ViewContext viewContexts[kViewContextCount] = {};
int32_t visionMode = 0;

void setClearColor(RenderColour rgb) { clearColour = rgb; }
void setTexturesEnabled(int32_t n) { texturesEnabled = n; }
void sceneSetRenderEnabled(int32_t n) { renderEnabled = n; }
void setSkyObject(ObjectRecord* object) { skyObject = object; }
void sceneSetWeatherReference(const Vec3* p) { weatherReference = *p; }
void sceneSetVisionMode(int32_t n) { visionMode = n; }

// Reads the view rectangle but does not set it: the extents come from the viewWidth and viewHeight
// that the last setViewRect left. At 640 x 480 with viewLeft 0, halfViewWidth and centreX become
// 320.
void setScreenSize(int32_t w, int32_t h) {
  Projection& p = projection;
  p.screenWidth = static_cast<float>(w);
  p.screenHeight = static_cast<float>(h);
  p.halfViewWidth = static_cast<float>(w) * 0.5f - p.viewLeft;
  p.halfViewHeight = static_cast<float>(h) * 0.5f - p.viewTop;
  // The factor is half the square root of 3, which makes the focal length half the height over tan
  // 30 degrees: a vertical field of 60 degrees, or 415.7 for 480 rows.
  p.focalX = 0.8660254f * static_cast<float>(h);
  p.focalY = -0.8660254f * static_cast<float>(h);
  p.extentRight = p.viewWidth - p.halfViewWidth - 1.0f;
  p.extentBottom = p.viewHeight - p.halfViewHeight - 1.0f;
  p.centreX = p.halfViewWidth + p.viewLeft;
  p.centreY = p.halfViewHeight + p.viewTop;
}

// Widths run from first to last pixel, so (0, 0, 640, 480) gives viewWidth 639, centreX 319.5 and
// focalX 414.8. The focal lengths are overwritten here as in setScreenSize, so a
// projectionSetFieldOfView call must come afterwards to last.
void setViewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Projection& p = projection;
  x0 = x0 > 0 ? x0 : 0;
  y0 = y0 > 0 ? y0 : 0;
  int32_t sw = truncToInt(p.screenWidth), sh = truncToInt(p.screenHeight);
  // In 64 bits, so that x1 or y1 at the bottom of the int range cannot wrap.
  int64_t xr = static_cast<int64_t>(x1) - 1 < sw ? static_cast<int64_t>(x1) - 1 : sw;
  int64_t yb = static_cast<int64_t>(y1) - 1 < sh ? static_cast<int64_t>(y1) - 1 : sh;
  if (x0 > xr || y0 > yb) return;
  float w = static_cast<float>(xr - x0), h = static_cast<float>(yb - y0);
  float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  p.viewWidth = w;
  p.viewHeight = h;
  p.viewLeft = fx0;
  p.viewTop = fy0;
  p.halfViewWidth = w / 2.0f;
  p.halfViewHeight = h / 2.0f;
  p.focalX = 0.8660254f * h;
  p.focalY = -0.8660254f * h;
  p.viewRight = fx0 + w;
  p.viewBottom = fy0 + h;
  p.extentRight = w - w / 2.0f;
  p.extentBottom = h - h / 2.0f;
  p.centreX = fx0 + w / 2.0f;
  p.centreY = fy0 + h / 2.0f;
}

void projectionSetFieldOfView(float fov, float aspect, float ySign, int32_t basis) {
  Projection& p = projection;
  // A turn is 4096 units, so fov * pi / 4096 is half the angle in radians. For fov 1024 (90
  // degrees) the tangent is 1 and k is 0.5; a base of 480 then gives a focal length of 240.
  float k = 0.5f / std::tan(fov * 3.14159265f / 4096.0f);
  float base;
  switch (basis) {
    case 0: base = p.viewHeight; break;
    case 1: base = p.screenHeight; break;
    case 2: base = p.viewWidth; break;
    case 3: base = p.screenWidth; break;
    default: return;
  }
  float d = k * base;
  p.focalX = d * aspect;
  p.focalY = -(d * ySign);
}

void projectionSetFarDistance(float d) { projection.farDistance = d; }


// Takes a copy, so a later change to a camera slot does not reach transformAndProject until the
// slot is installed again.
void setViewMatrix(const Transform* t) { viewMatrix = *t; }

void transformAndProject(Vec3* screenOut, Vec3* viewOut, const Vec3* p) {
  toViewSpace(viewOut, p, &viewMatrix);
  projectPoint(screenOut, viewOut);
}

namespace {

Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float normalDot(const Plane& p, const Vec3& v) { return p.nx * v.x + p.ny * v.y + p.nz * v.z; }

// The context right behind ctx, or null when ctx is the last one: a level whose hierarchies nest deeper than
// the contexts reach must not write past them.
ViewContext* contextBehind(ViewContext* ctx) {
  if (ctx + 1 >= viewContexts + kViewContextCount) {
    debugPrint("View contexts nested too deeply: object not drawn.");
    return nullptr;
  }
  return ctx + 1;
}

// Null at any step, be it the object, its params or the model itself, comes back as null, so
// callers have one pointer to test.
ModelRecord* modelOf(const ObjectRecord* obj) {
  const ObjectParams* params = obj ? obj->params.get() : nullptr;
  return params ? params->model.get() : nullptr;
}

void buildAngleCamera() {
  buildCameraMatrix(&cameraTransforms[0], &cameraPosition, cameraAngles[0], cameraAngles[1], cameraAngles[2]);
}

}  // namespace

// Like the other camera setters this only stores state; slot 0 follows when getCameraDirection
// next runs.
int cameraSetPosition(float x, float y, float z) {
  cameraPosition = {x, y, z};
  return 1;
}

int cameraSetAngles(float a, float b, float c) {
  cameraAngles[0] = a;
  cameraAngles[1] = b;
  cameraAngles[2] = c;
  return 1;
}

int cameraSetTarget(const Vec3* p) {
  cameraTarget = *p;
  return 1;
}

void cameraSetLookAtMode(int32_t n) { lookAtMode = n; }

void getCameraDirection(Vec3* out) {
  if (lookAtMode == 0) {
    buildAngleCamera();
    angleToDirection(out, cameraAngles[1], cameraAngles[0]);
    return;
  }
  Vec3 f = minus(cameraTarget, cameraPosition);
  const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  if (length < 1.0f) {
    buildAngleCamera();
    return;
  }
  f = {f.x / length, f.y / length, f.z / length};
  // r = f x (0, 64, 0); the camera's right is -r made unit length.
  const Vec3 r = {f.y * 0.0f - f.z * 64.0f, f.z * 0.0f - f.x * 0.0f, f.x * 64.0f - f.y * 0.0f};
  const float rLength = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  // Looking straight up or down leaves no right vector to divide by; the angle camera stands in.
  if (!(rLength > 0.0f)) {
    buildAngleCamera();
    return;
  }
  // Dividing by rLength cancels the 64. For f = (0, 0, 1), r is (-64, 0, 0), right is (1, 0, 0)
  // and up is (0, 1, 0), so the rows form the identity matrix.
  const Vec3 right = {-r.x / rLength, -r.y / rLength, -r.z / rLength};
  const Vec3 up = {f.y * right.z - f.z * right.y, f.z * right.x - f.x * right.z, f.x * right.y - f.y * right.x};
  Transform& slot = cameraTransforms[0];
  const float rows[9] = {right.x, right.y, right.z, up.x, up.y, up.z, f.x, f.y, f.z};
  std::memcpy(slot.m, rows, sizeof rows);
  slot.position = cameraPosition;
  *out = f;
}

void buildViewFrustum(ViewContext* view) {
  const Projection& p = projection;
  const float farZ = p.farDistance;
  // Similar triangles scale the screen extents out to the far distance: halfViewWidth 320, focalX
  // 415.7 and farZ 78950 put left at about -60776. As focalY is negative, top comes out positive
  // and bottom negative.
  const float left = -farZ * p.halfViewWidth / p.focalX;
  const float right = farZ * p.extentRight / p.focalX;
  const float top = -farZ * p.halfViewHeight / p.focalY;
  const float bottom = farZ * p.extentBottom / p.focalY;
  const Vec3 corners[4] = {{left, top, farZ}, {right, top, farZ}, {left, bottom, farZ}, {right, bottom, farZ}};
  Vec3* pt = sceneFrustum.points;
  for (int i = 0; i < 4; ++i) {
    Vec3 w;
    // The transposed rotation undoes slot 0's view rotation, and adding the eye position gives
    // world points. Slot 0 must therefore already match cameraPosition and the current direction.
    rotateVectorTransposed(&w, &corners[i], &cameraTransforms[0]);
    pt[i] = {w.x + cameraPosition.x, w.y + cameraPosition.y, w.z + cameraPosition.z};
  }
  pt[4] = cameraPosition;
  const Vec3 &topLeft = pt[0], &topRight = pt[1], &bottomLeft = pt[2], &bottomRight = pt[3], &eye = pt[4];
  Plane* pl = sceneFrustum.planes;
  // In these orders every normal points into the view volume.
  planeFromPoints(&eye, &topLeft, &topRight, &pl[0]);
  planeFromPoints(&eye, &topRight, &bottomRight, &pl[1]);
  planeFromPoints(&eye, &bottomRight, &bottomLeft, &pl[2]);
  planeFromPoints(&eye, &bottomLeft, &topLeft, &pl[3]);
  planeFromPoints(&bottomLeft, &topRight, &topLeft, &pl[4]);
  std::memcpy(view->viewPlanes, sceneFrustum.planes, sizeof sceneFrustum.planes);
  std::memcpy(view->points, sceneFrustum.points, sizeof sceneFrustum.points);
}

// Bits 8 to 12 name the planes still to be tested and the low byte collects those passed. Starting
// from 0x1F00, a sphere that crosses only plane 1 returns 0x021F, so a test that passes this on
// checks plane 1 alone. A sphere clear of every plane returns 0x001F, after which nothing is left
// to test. The outside code 0x2000 lies above these bits and cannot be mistaken for them.
int32_t cullSphereInScene(const Vec3* centre, float radius, int32_t bits) {
  int32_t low = bits & 0xFF;
  int32_t straddled = (bits >> 8) & 0x1F;
  for (int k = 0; k < kViewPlaneCount; ++k) {
    const int32_t bit = 1 << k;
    if (!(straddled & bit)) continue;
    const Plane& plane = sceneFrustum.planes[k];
    const float s = normalDot(plane, *centre) - plane.d;
    if (s < -radius) return kPlanesOutside;
    low |= bit;
    if (s > radius) straddled &= ~bit;
  }
  return (straddled << 8) | low;
}

// Kind 2 objects get their own context and camera slot, because their rotation changes the matrix;
// others reuse ctx and shift only positions. That reuse overwrites ctx's eye, lights and planes,
// so each call starts again from cameraPosition and sceneFrustum instead of what ctx holds. On a
// null return ctx already carries the new object and frame stamp.
ViewContext* beginObjectView(ViewContext* ctx, ObjectRecord* object) {
  ctx->object = object;
  ctx->frameStamp = nextFrameStamp();
  const Vec3 o = {object->x, object->y, object->z};
  const ObjectParams* params = object->params.get();
  const bool dynamicKind = params && params->kind == 2;
  ViewContext* c = ctx;
  Transform r = {};
  if (dynamicKind) {
    ViewContext* nested = contextBehind(ctx);
    if (!nested) return nullptr;
    // An object without a motion block is drawn unturned.
    const DynamicRecord* d = objectDynamic(object);
    matrixFromAngles(&r, d ? d->pitch : 0.0f, d ? -d->heading : 0.0f, d ? d->roll : 0.0f);
    *nested = *ctx;
    nested->camera = ctx->camera + 1;
    // Has to come after the copy from ctx, which would overwrite the light list, and before the
    // loop that moves the light positions into object space.
    lightObject(nested, object);
    const Vec3 eye = minus(cameraPosition, o);
    rotateVectorTransposed(&nested->camera->position, &eye, &r);
    const int32_t lights = nested->lightCount < kViewLightCount ? nested->lightCount : kViewLightCount;
    for (int32_t i = 0; i < lights; ++i) {
      const Vec3 q = minus(nested->lightPositions[i], o);
      rotateVectorTransposed(&nested->lightPositions[i], &q, &r);
    }
    multiplyMatrix(nested->camera, &r, ctx->camera);
    transformPlanes(nested->viewPlanes, sceneFrustum.planes, &r);
    c = nested;
  } else {
    lightObjectFar(ctx, object);
    // This changes the slot itself, even slot 0, whose position is then the eye relative to this
    // object and no longer a world position.
    ctx->camera->position = minus(cameraPosition, o);
    const int32_t lights = ctx->lightCount < kViewLightCount ? ctx->lightCount : kViewLightCount;
    for (int32_t i = 0; i < lights; ++i) ctx->lightPositions[i] = minus(ctx->lightPositions[i], o);
    std::memcpy(ctx->viewPlanes, sceneFrustum.planes, sizeof sceneFrustum.planes);
  }
  setViewMatrix(c->camera);
  for (int i = 0; i < kViewPlaneCount; ++i) {
    const Vec3 q = minus(sceneFrustum.points[i], o);
    if (dynamicKind) {
      rotateVectorTransposed(&c->points[i], &q, &r);
    } else {
      c->points[i] = q;
    }
  }
  // The four side planes pass through the eye, so the object-space eye fixes their d. With normal
  // (1, 0, 0), world eye x 1000 and an unturned object at x 900, d is 100. The camera position
  // must be relative to the object by now.
  for (int k = 0; k < 4; ++k) c->viewPlanes[k].d = normalDot(c->viewPlanes[k], c->camera->position);
  // The far plane misses the eye, so one of its own corners supplies d; the points have to be
  // converted first.
  c->viewPlanes[4].d = normalDot(c->viewPlanes[4], c->points[0]);
  ModelRecord* model = modelOf(object);
  c->model = model;
  if (model) {
    // Without a model, planes and firstGroupValue keep what an earlier object left there, so
    // c->model has to be tested before either is used.
    c->planes = model->planes.get();
    if (model->groups && model->groupCount > 0) c->firstGroupValue = model->groups->value;
  }
  return c;
}

// The child's sort entries and vertices start behind the parent's, which keeps the parent's data
// intact while children are drawn; a count of 10 starts the child at entry 10. Only the matrix
// part of the camera is copied. The new context's object, frame stamp, eye position and lights are
// not set here but come from beginObjectView.
ViewContext* beginChildView(int32_t count, ViewContext* ctx) {
  ViewContext* n = contextBehind(ctx);
  if (!n) return nullptr;
  n->camera = ctx->camera + 1;
  std::memcpy(n->camera->m, ctx->camera->m, sizeof ctx->camera->m);
  setViewMatrix(n->camera);
  std::memcpy(n->viewPlanes, ctx->viewPlanes, sizeof ctx->viewPlanes);
  n->sortBuffer = ctx->sortBuffer + count;
  const ModelRecord* model = modelOf(ctx->object);
  n->vertexCache = vertexCacheAfter(ctx->vertexCache, model ? model->vertexCount : 0);
  n->planeFacing = ctx->planeFacing;
  return n;
}

int initScene() {
  // The 400 texture entries' own words (two-sided flags included), before the table is set up afresh.
  static_assert(sizeof(TextureNameEntry) * kTextureNameCount == 6400);
  std::memset(static_cast<void*>(textureNameTable), 0, sizeof(TextureNameEntry) * kTextureNameCount);
  clearOverlayGlyphs();
  resetTextureTable();
  clearVertexCache();
  std::memset(static_cast<void*>(cameraTransforms), 0, sizeof(Transform) * kCameraTransformCount);
  cameraTarget = {0.0f, 0.0f, 0.0f};
  clearTracers();
  weatherReference = {0.0f, 0.0f, 0.0f};
  lightClearAll();
  setDisplayRelease(shutdownRenderer);
  // A display that fails to open has already said so; the scene goes on without it.
  initRenderer();
  clearColour = RenderColour{0, 0, 0, 0};
  initSceneBackEnd();
  setBspDrawMode(0);
  // Uses literal zero angles and leaves cameraAngles and cameraPosition as they were, so the next
  // getCameraDirection may turn the camera away from this start pose.
  buildCameraMatrix(&cameraTransforms[0], &cameraPosition, 0.0f, 0.0f, 0.0f);
  return 1;
}

int shutdownScene() {
  shutdownRenderer();
  return 1;
}

Addr sceneCameraSector() { return addrOf(worldRoot); }
