#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/address_space.h"
#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "render/draw_sort.h"
#include "render/math3d.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_setup.h"
#include "shell/controllers.h"
#include "shell/main_loop.h"
#include "tests/support/stderr_capture.h"
#include "world/level_file.h"
#include "world/object_store.h"
#include "world/texture_table.h"

namespace {

float planeValue(const Plane& p, const Vec3& v) { return p.nx * v.x + p.ny * v.y + p.nz * v.z - p.d; }

// Floats of world-sized values agree to a few parts in a million of their size.
void expectNear(const Vec3& a, const Vec3& b, float scale, const char* what) {
  const float tol = 1e-5f * scale + 1e-3f;
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

class SceneFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vscene-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    resetWorld();
    cameraSetPosition(0.0f, 0.0f, 0.0f);
    cameraSetAngles(0.0f, 0.0f, 0.0f);
    cameraSetLookAtMode(0);
    sceneSetRenderEnabled(1);
    controllerRecords[0].controlledObject = nullptr;
    ASSERT_EQ(initScene(), 1);  // opens the display: the view is the whole 640 x 480 screen
    projectionSetFarDistance(78950.0f);
    setQuitFlag(0);
  }
  void TearDown() override {
    shutdownScene();
    resetWorld();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // A pool object with its own params and an empty model; kind 2 objects join the dynamic array.
  ObjectRecord* makeObject(int32_t kind, Vec3 at, float radius = 100.0f, int32_t sortType = 0) {
    ObjectRecord* obj = objectPoolAlloc();
    auto* params = static_cast<ObjectParams*>(Safe_alloc(sizeof(ObjectParams)));
    auto* model = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    model->vertexCount = 7;
    params->kind = kind;
    params->boundingRadius = radius;
    params->model = model;
    obj->params = params;
    obj->sortType = sortType;
    obj->x = at.x;
    obj->y = at.y;
    obj->z = at.z;
    if (kind == 2) worldInsertObject(obj);
    return obj;
  }

  std::filesystem::path folder_;
};

TEST_F(SceneFrame, FarCornersProjectOntoTheViewRectangleAndPlanesFaceInwards) {
  cameraSetPosition(500.0f, -200.0f, 1500.0f);
  cameraSetAngles(150.0f, 700.0f, 60.0f);
  Vec3 unused;
  getCameraDirection(&unused);
  const Transform& camera = cameraTransforms[0];
  const Vec3 dir = {camera.m[6], camera.m[7], camera.m[8]};  // the axis the view looks along
  ViewContext& view = viewContexts[0];
  buildViewFrustum(&view);

  const Projection& p = projection;
  const float cornersX[4] = {p.viewLeft, p.viewRight, p.viewLeft, p.viewRight};
  const float cornersY[4] = {p.viewTop, p.viewTop, p.viewBottom, p.viewBottom};
  for (int i = 0; i < 4; ++i) {
    Vec3 v, s;
    toViewSpace(&v, &sceneFrustum.points[i], &cameraTransforms[0]);
    projectPoint(&s, &v);
    EXPECT_NEAR(s.x, cornersX[i], 0.05f) << i;
    EXPECT_NEAR(s.y, cornersY[i], 0.05f) << i;
    EXPECT_NEAR(v.z, p.farDistance, 0.5f) << i;
  }
  expectNear(sceneFrustum.points[4], cameraPosition, 0.0f, "eye");

  // Halfway along the view direction lies inside every plane; the eye lies on the four side planes; just
  // beyond the far distance lies outside the far plane only.
  const Vec3& e = cameraPosition;
  const Vec3 mid = {e.x + dir.x * 40000.0f, e.y + dir.y * 40000.0f, e.z + dir.z * 40000.0f};
  const Vec3 beyond = {e.x + dir.x * 79500.0f, e.y + dir.y * 79500.0f, e.z + dir.z * 79500.0f};
  for (int k = 0; k < 5; ++k) {
    EXPECT_GT(planeValue(sceneFrustum.planes[k], mid), 1000.0f) << k;
    if (k < 4) {
      EXPECT_NEAR(planeValue(sceneFrustum.planes[k], e), 0.0f, 0.1f) << k;
      EXPECT_GT(planeValue(sceneFrustum.planes[k], beyond), 0.0f) << k;
    }
  }
  EXPECT_LT(planeValue(sceneFrustum.planes[4], beyond), 0.0f);
  EXPECT_EQ(std::memcmp(view.viewPlanes, sceneFrustum.planes, sizeof view.viewPlanes), 0);
  EXPECT_EQ(std::memcmp(view.points, sceneFrustum.points, sizeof view.points), 0);
}

TEST_F(SceneFrame, SphereCullingKeepsTouchingSpheresAsStraddling) {
  // Five planes x >= 0, y >= 0, z >= 0, x <= 100, z <= 100.
  const Plane planes[5] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, -100}, {0, 0, -1, -100}};
  std::memcpy(sceneFrustum.planes, planes, sizeof planes);
  struct Case {
    Vec3 centre;
    float radius;
    int32_t bits;
    int32_t expected;
  } cases[] = {
      {{50, 50, 50}, 10, 0x1F00, 0x1F},                   // wholly inside
      {{-10, 50, 50}, 10, 0x1F00, 0x011F},                // touches plane 0 from outside: s = -radius
      {{10, 50, 50}, 10, 0x1F00, 0x011F},                 // s = radius also straddles
      {{-10.5f, 50, 50}, 10, 0x1F00, kPlanesOutside},     // just beyond
      {{50, 50, 150}, 10, 0x1F00, kPlanesOutside},        // behind the far plane
      {{-500, 50, 50}, 10, 0x0002, 0x0002},               // planes not straddled are not looked at
      {{95, 50, 50}, 10, 0x0900, 0x0809},                 // plane 0 passed, plane 3 still straddled
      {{50, 5, 50}, 10, 0x0203, 0x0203},                  // passed planes stay in the low byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(cullSphereInScene(&c.centre, c.radius, c.bits), c.expected)
        << c.centre.x << " " << c.centre.y << " " << c.centre.z << " bits " << c.bits;
}

TEST_F(SceneFrame, CameraModes) {
  const Vec3 eye = {100.0f, 50.0f, -20.0f};
  cameraSetPosition(eye.x, eye.y, eye.z);
  cameraSetAngles(200.0f, 900.0f, 30.0f);

  // The angle camera.
  Vec3 out;
  getCameraDirection(&out);
  Transform expected;
  buildCameraMatrix(&expected, &eye, 200.0f, 900.0f, 30.0f);
  EXPECT_EQ(std::memcmp(&expected, &cameraTransforms[0], sizeof expected), 0);
  Vec3 direction;
  angleToDirection(&direction, 900.0f, 200.0f);
  EXPECT_EQ(std::memcmp(&out, &direction, sizeof out), 0);

  // The look-at camera: the target lies straight ahead in view space, and the camera's x axis is level.
  cameraSetLookAtMode(1);
  const Vec3 target = {-3000.0f, 900.0f, 4000.0f};
  cameraSetTarget(&target);
  getCameraDirection(&out);
  const Transform& slot = cameraTransforms[0];
  Vec3 v;
  toViewSpace(&v, &target, &slot);
  const float distance = std::sqrt(3100.0f * 3100.0f + 850.0f * 850.0f + 4020.0f * 4020.0f);
  expectNear(v, Vec3{0.0f, 0.0f, distance}, distance, "target in view space");
  expectNear(out, Vec3{slot.m[6], slot.m[7], slot.m[8]}, 1.0f, "direction is the third row");
  EXPECT_FLOAT_EQ(slot.m[1], 0.0f);
  EXPECT_GT(slot.m[4], 0.0f);  // up is up
  const Vec3 rightOfEye = {eye.x + slot.m[0] * 1000.0f, eye.y, eye.z + slot.m[2] * 1000.0f};
  toViewSpace(&v, &rightOfEye, &slot);
  EXPECT_NEAR(v.x, 1000.0f, 0.01f);

  // A target nearer than 1 mm, or straight below the eye, falls back to the angle camera and leaves out alone.
  const Vec3 fallbacks[] = {{eye.x + 0.5f, eye.y, eye.z + 0.5f}, {eye.x, eye.y - 500.0f, eye.z}};
  for (const Vec3& t : fallbacks) {
    cameraSetTarget(&t);
    std::memset(static_cast<void*>(&cameraTransforms[0]), 0, sizeof(Transform));
    Vec3 untouched = {7.0f, 8.0f, 9.0f};
    getCameraDirection(&untouched);
    EXPECT_EQ(std::memcmp(&expected, &cameraTransforms[0], sizeof expected), 0) << t.y;
    EXPECT_EQ(untouched.x, 7.0f);
    EXPECT_EQ(untouched.z, 9.0f);
  }
}

// Whatever context an object is drawn with, its own points must land where their world points land, and its
// own view planes must give the same sides as the world's.
TEST_F(SceneFrame, ObjectViewsExpressTheCameraInObjectCoordinates) {
  cameraSetPosition(100.0f, 200.0f, -300.0f);
  cameraSetAngles(100.0f, 700.0f, 50.0f);
  Vec3 dir;
  getCameraDirection(&dir);
  buildViewFrustum(&viewContexts[0]);
  viewContexts[0].camera = &cameraTransforms[0];
  const Transform world = cameraTransforms[0];

  struct Case {
    int32_t kind;
    float heading, pitch, roll;
  } cases[] = {{2, 300.0f, 200.0f, 900.0f}, {2, 0.0f, 0.0f, 0.0f}, {1, 0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    cameraTransforms[0] = world;
    const Vec3 o = {1000.0f, -50.0f, 4000.0f};
    ObjectRecord* obj = makeObject(c.kind, o);
    DynamicRecord* d = toPtr<DynamicRecord>(obj->dynamic);
    d->heading = c.heading;
    d->pitch = c.pitch;
    d->roll = c.roll;
    const int32_t stamp = nextFrameStamp();

    ViewContext* ctx = beginObjectView(&viewContexts[0], obj);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx, c.kind == 2 ? &viewContexts[1] : &viewContexts[0]);
    EXPECT_EQ(ctx->camera, c.kind == 2 ? &cameraTransforms[1] : &cameraTransforms[0]);
    EXPECT_EQ(ctx->frameStamp, stamp + 1);
    EXPECT_EQ(ctx->object, obj);
    EXPECT_EQ(ctx->model, obj->params->model.get());
    EXPECT_EQ(std::memcmp(&viewMatrix, ctx->camera, sizeof viewMatrix), 0);

    Transform r = {};
    matrixFromAngles(&r, c.pitch, -c.heading, c.roll);
    const Vec3 samples[] = {{0, 0, 0}, {250, -40, 90}, {-3000, 1200, 500}, {60000, 0, -20000}};
    for (const Vec3& p : samples) {
      Vec3 turned, w, sObj, vObj, vWorld, sWorld;
      rotateVector(&turned, &p, &r);
      w = {turned.x + o.x, turned.y + o.y, turned.z + o.z};
      transformAndProject(&sObj, &vObj, &p);
      toViewSpace(&vWorld, &w, &world);
      projectPoint(&sWorld, &vWorld);
      expectNear(vObj, vWorld, 60000.0f, "view point");
      expectNear(sObj, sWorld, 60000.0f, "screen point");
      for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(planeValue(ctx->viewPlanes[k], p), planeValue(sceneFrustum.planes[k], w), 2.0f) << k;
    }
    for (int i = 0; i < 5; ++i) {
      Vec3 turned;
      rotateVector(&turned, &ctx->points[i], &r);
      expectNear(Vec3{turned.x + o.x, turned.y + o.y, turned.z + o.z}, sceneFrustum.points[i], 80000.0f,
                 "frustum point");
    }
  }
}

TEST_F(SceneFrame, ChildViewsAndTheEndOfTheContexts) {
  ObjectRecord* parent = makeObject(2, {0.0f, 0.0f, 3000.0f});
  viewContexts[0].camera = &cameraTransforms[0];
  ViewContext* ctx = beginObjectView(&viewContexts[0], parent);
  ASSERT_EQ(ctx, &viewContexts[1]);
  ctx->sortBuffer = sortEntryBuffer + 4;
  ctx->vertexCache = renderVertexCache + 10;
  ctx->planeFacing = planeFacingTable;

  ViewContext* child = beginChildView(3, ctx);
  ASSERT_EQ(child, &viewContexts[2]);
  EXPECT_EQ(child->camera, &cameraTransforms[2]);
  EXPECT_EQ(std::memcmp(child->camera->m, ctx->camera->m, sizeof ctx->camera->m), 0);
  EXPECT_EQ(std::memcmp(viewMatrix.m, ctx->camera->m, sizeof viewMatrix.m), 0);
  EXPECT_EQ(std::memcmp(child->viewPlanes, ctx->viewPlanes, sizeof ctx->viewPlanes), 0);
  EXPECT_EQ(child->sortBuffer, sortEntryBuffer + 7);
  EXPECT_EQ(child->vertexCache, renderVertexCache + 17);  // past the parent model's 7 vertices
  EXPECT_EQ(child->planeFacing, planeFacingTable);

  // The last context cannot nest: a child view or a dynamic object there is refused, a static one is drawn in
  // place.
  ViewContext* last = &viewContexts[kViewContextCount - 1];
  last->camera = &cameraTransforms[kViewContextCount - 1];
  ObjectRecord* still = makeObject(1, {0.0f, 0.0f, 100.0f});
  StderrCapture capture;
  EXPECT_EQ(beginChildView(0, last), nullptr);
  EXPECT_EQ(beginObjectView(last, parent), nullptr);
  EXPECT_EQ(beginObjectView(last, still), last);
  EXPECT_NE(capture.text().find("View contexts nested too deeply"), std::string::npos);
}

TEST_F(SceneFrame, RenderFrameCullsDynamicObjectsAndFollowsTheControlledObject) {
  EXPECT_EQ(sceneCameraSector(), addrOf(worldRoot));
  makeObject(2, {0.0f, 0.0f, 5000.0f});            // in view
  makeObject(2, {0.0f, 0.0f, -5000.0f});           // behind the eye
  makeObject(2, {300.0f, 0.0f, 8000.0f}, 50.0f);   // in view
  ObjectRecord* noModel = makeObject(2, {0.0f, 0.0f, 6000.0f});
  noModel->params->model = nullptr;
  ObjectRecord* player = makeObject(1, {10.0f, 20.0f, 30.0f});
  controllerRecords[0].controlledObject = player;

  // Each frame takes two stamps, and one more for every dynamic object it draws.
  const int32_t swaps = mglSwapCount();
  int32_t before = nextFrameStamp();
  EXPECT_EQ(renderFrame(sceneCameraSector()), 1);
  EXPECT_EQ(nextFrameStamp() - before - 1, 2 + 2);
  EXPECT_EQ(mglSwapCount(), swaps + 1);
  EXPECT_EQ(rwBackend.depthTest, 1);
  const Vec3 eye = cameraTransforms[0].position;
  expectNear(eye, Vec3{10.0f, 20.0f, 30.0f}, 0.0f, "camera slot 0 at the controlled object");
  EXPECT_EQ(std::memcmp(&viewMatrix, &cameraTransforms[0], sizeof viewMatrix), 0);
  EXPECT_EQ(viewContexts[0].object->z, 8000.0f);  // the scene context names the last object drawn

  // Switched off: a stamp, and nothing else.
  sceneSetRenderEnabled(0);
  before = nextFrameStamp();
  EXPECT_EQ(renderFrame(sceneCameraSector()), 1);
  EXPECT_EQ(nextFrameStamp() - before - 1, 1);
  EXPECT_EQ(mglSwapCount(), swaps + 1);
}

TEST_F(SceneFrame, UnknownSortTypesAreReportedAndTheFrameGoesOn) {
  makeObject(2, {0.0f, 0.0f, 5000.0f}, 100.0f, 7);
  makeObject(2, {0.0f, 0.0f, -5000.0f}, 100.0f, 4);  // out of view: never looked at
  ObjectRecord* sector = makeObject(1, {0.0f, 0.0f, 0.0f}, 100.0f, 2);
  StderrCapture capture;
  const int32_t before = nextFrameStamp();
  EXPECT_EQ(renderFrame(addrOf(sector)), 1);
  EXPECT_EQ(nextFrameStamp() - before - 1, 3);
  const std::string text = capture.text();
  const std::string box = "Game Error: ERROR: Should be handling all sort types!";
  const size_t first = text.find(box);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(box, first + 1), std::string::npos) << text;  // the sector and the object in view
  EXPECT_EQ(text.find(box, text.find(box, first + 1) + 1), std::string::npos) << text;
  EXPECT_EQ(getQuitFlag(), 1);
  // A null sector draws nothing and does not stop the frame: only the object in view is reported.
  setQuitFlag(0);
  StderrCapture again;
  EXPECT_EQ(renderFrame(0), 1);
  const std::string second = again.text();
  EXPECT_EQ(second.find(box), second.rfind(box)) << second;
  EXPECT_NE(second.find(box), std::string::npos) << second;
}

TEST_F(SceneFrame, InitSceneResetsItsTables) {
  cameraSetPosition(1.0f, 2.0f, 3.0f);
  cameraSetAngles(100.0f, 200.0f, 300.0f);
  const Vec3 p = {4.0f, 5.0f, 6.0f};
  cameraSetTarget(&p);
  sceneSetWeatherReference(&p);
  setClearColor(RenderColour{9, 9, 9, 0});
  cameraTransforms[7].position.x = 5.0f;
  renderVertexCache[100].stamp = 3;
  textureNameTable[5].twoSided = 1;
  shutdownScene();
  ASSERT_EQ(initScene(), 1);
  Transform expected;
  buildCameraMatrix(&expected, &cameraPosition, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(std::memcmp(&expected, &cameraTransforms[0], sizeof expected), 0);
  EXPECT_EQ(cameraTransforms[0].position.z, 3.0f);
  EXPECT_EQ(cameraTransforms[7].position.x, 0.0f);
  EXPECT_EQ(renderVertexCache[100].stamp, 0u);
  EXPECT_EQ(textureNameTable[5].twoSided, 0);
  EXPECT_EQ(textureNameTable[0].inUse, 1);
  EXPECT_EQ(cameraTarget.x, 0.0f);
  EXPECT_EQ(weatherReference.z, 0.0f);
  EXPECT_EQ(clearColour.red, 0);
  EXPECT_EQ(cameraAngles[0], 100.0f);  // the camera's own settings stay
}

}  // namespace
