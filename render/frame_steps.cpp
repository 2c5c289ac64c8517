// The steps of renderFrame that both back ends take alike; each back end's renderFrame puts its own steps (bars,
// sky, weather, the page copy) between them.
#include <cstdint>

#include "render/draw_sort.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "render/scene.h"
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

ViewContext* beginSceneFrame(RenderVertex* vertexCache) {
  nextFrameStamp();
  if (!renderEnabled) return nullptr;

  ViewContext* scene = &viewContexts[0];
  scene->camera = &cameraTransforms[0];
  scene->vertexCache = vertexCache;
  scene->frameStamp = nextFrameStamp();
  scene->planeFacing = planeFacingTable;
  scene->sortBuffer = sortEntryBuffer;
  buildViewFrustum(scene);
  return scene;
}

void drawSceneObjects(ViewContext* scene, Addr cameraSector) {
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
}

Transform* placeEyeAtControlledObject() {
  Transform& slot0 = cameraTransforms[0];
  float eye[3] = {slot0.position.x, slot0.position.y, slot0.position.z};
  getControlledObjectPosition(eye);
  slot0.position = {eye[0], eye[1], eye[2]};
  setViewMatrix(&slot0);
  return &slot0;
}

void finishSceneFrame(const Transform* slot0) {
  depthTestOff();
  setViewMatrix(slot0);
  drawOverlayGlyphs();
  depthTestOn();
  endFrame();
  lightUpdateTimers();
}
