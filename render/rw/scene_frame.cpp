// pc-rw's frame of the scene and its camera-facing sprites.

#include <cmath>
#include <cstring>

#include "render/draw_sort.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/sine_table.h"
#include "render/tracers.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "script/controller_script.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

ModelRecord* modelOf(const ObjectRecord* obj) {
  const ObjectParams* params = obj ? obj->params.get() : nullptr;
  return params ? params->model.get() : nullptr;
}

}  // namespace

int renderFrame(Addr cameraSector) {
  nextFrameStamp();
  if (!renderEnabled) return 1;

  ViewContext* scene = &viewContexts[0];
  scene->camera = &cameraTransforms[0];
  scene->vertexCache = renderVertexCache;
  scene->frameStamp = nextFrameStamp();
  scene->planeFacing = planeFacingTable;
  scene->sortBuffer = sortEntryBuffer;
  buildViewFrustum(scene);

  beginFrame(clearColour);
  depthTestOff();
  depthTestOn();

  // The sector is projected with the view matrix the previous frame left installed.
  if (ObjectRecord* sector = toPtr<ObjectRecord>(cameraSector)) {
    scene->object = sector;
    scene->model = modelOf(sector);
    drawObjectBySort(scene, kPlanesToTest);
  }

  // Drawing may run scripts that change the dynamic objects, so the count is read afresh each time.
  Ptr32<ObjectRecord>* objects = getDynamicObjects();
  for (int32_t i = 0; i < getDynamicObjectCount(); ++i) {
    ObjectRecord* obj = objects[i].get();
    if (!obj || !modelOf(obj)) continue;
    const Vec3 position = {obj->x, obj->y, obj->z};
    const int32_t bits = cullSphereInScene(&position, obj->params->boundingRadius, kPlanesToTest);
    if (bits == kPlanesOutside) continue;
    if (ViewContext* ctx = beginObjectView(scene, obj)) drawObjectBySort(ctx, bits);
  }

  Transform& slot0 = cameraTransforms[0];
  float eye[3] = {slot0.position.x, slot0.position.y, slot0.position.z};
  getControlledObjectPosition(eye);
  slot0.position = {eye[0], eye[1], eye[2]};
  setViewMatrix(&slot0);

  drawTracers();
  presentFrame();
  depthTestOff();
  setViewMatrix(&slot0);
  drawOverlayGlyphs();
  depthTestOn();
  endFrame();
  lightUpdateTimers();
  return 1;
}

void drawSprite(ViewContext* ctx, int32_t) {
  const ModelRecord* model = ctx->model;
  // A sprite model needs its centre and four corners.
  if (!model || model->vertexCount < 5 || !model->vertices) return;
  const ModelVertex* mv = model->vertices.get();
  Vec3 screen, view;
  const Vec3 centre = {mv[0].x, mv[0].y, mv[0].z};
  transformAndProject(&screen, &view, &centre);
  const Vec3 edge = {view.x + mv[1].x, 0.0f, view.z};
  Vec3 edgeScreen;
  projectPoint(&edgeScreen, &edge);
  const float h = edgeScreen.x - screen.x;
  const DynamicRecord* d = objectDynamic(ctx->object);
  const float roll = d ? d->roll : 0.0f;
  const float c = h * cosAngle(roll), s = h * sinAngle(roll);
  const float x = screen.x, y = screen.y;
  // h is measured across; a view whose pixels are taller than wide (video mode 1) needs fewer rows for it.
  const float focalX = projection.focalX;
  const float k = focalX != 0.0f ? std::fabs(projection.focalY) / focalX : 0.0f;
  const float ck = c * k, sk = s * k;
  const float at[5][2] = {
      {x, y}, {x - c + s, y + ck + sk}, {x + c + s, y + ck - sk}, {x + c - s, y - ck - sk}, {x - c - s, y - ck + sk}};
  RenderVertex v[5];
  std::memset(v, 0, sizeof v);
  for (int i = 0; i < 5; ++i) {
    setupPlainVertex(&v[i], &mv[i]);
    const Vec3 p = {at[i][0], at[i][1], view.z};
    setRwScreenVertex(&p, &v[i]);
    applyVisionMode(&v[i], ctx);
  }
  const FaceGroup* g = model->groups.get();
  const ModelFace* face = g && model->groupCount > 0 ? g->firstFace.get() : nullptr;
  TextureRecord* texture = face ? textureOf(face->texture) : nullptr;

  const Projection& pr = projection;
  int32_t all = 0xF, any = 0;
  for (int i = 1; i < 5; ++i) {
    int32_t code = 0;
    if (at[i][0] < pr.viewLeft) code |= 8;
    if (at[i][0] > pr.viewRight - 1.0f) code |= 2;
    if (at[i][1] < pr.viewTop) code |= 1;
    if (at[i][1] > pr.viewBottom - 1.0f) code |= 4;
    all &= code;
    any |= code;
  }
  if (all) return;
  for (int k = 1; k <= 4; ++k) {
    RenderVertex* a = &v[0];
    RenderVertex* b = &v[k];
    RenderVertex* e = &v[k == 4 ? 1 : k + 1];
    if (!any) {
      drawTriangle(a, b, e, texture);
      continue;
    }
    int32_t count = 0;
    RenderVertex* polygon = clipTriangleToScreen(a, b, e, &count, any);
    if (!polygon) continue;
    if (polygon == kClipWhole) {
      clampVertexToScreen(a);
      clampVertexToScreen(b);
      clampVertexToScreen(e);
      drawTriangle(a, b, e, texture);
      continue;
    }
    for (int32_t i = 1; i + 1 < count; ++i) {
      clampVertexToScreen(&polygon[0]);
      clampVertexToScreen(&polygon[i]);
      clampVertexToScreen(&polygon[i + 1]);
      drawTriangle(&polygon[0], &polygon[i], &polygon[i + 1], texture);
    }
  }
}
