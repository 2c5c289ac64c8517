#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "render/lights.h"
#include "render/math3d.h"
#include "render/rw/rw_render.h"
#include "render/scene.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "shell/main_loop.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb colourOf(const RenderVertex& v) { return {v.red / 8192, v.green / 8192, v.blue / 8192}; }
void setRgb(RenderVertex* v, Rgb c) {
  v->red = c.r * 8192;
  v->green = c.g * 8192;
  v->blue = c.b * 8192;
}

class VertexSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vvertex-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    ASSERT_EQ(initScene(), 1);  // a 640 x 480 view
    const Transform identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    setViewMatrix(&identity);

    // A triangle in the plane z = 1000 facing -z (towards the eye), with its plane and a dynamic object.
    vertices_ = static_cast<ModelVertex*>(Safe_alloc(sizeof(ModelVertex) * 3));
    const float xs[3] = {0, 100, 0}, ys[3] = {0, 0, 100};
    for (int k = 0; k < 3; ++k) vertices_[k] = {xs[k], ys[k], 1000.0f, 50, 50, 50, 0, 0.5f, 0.25f};
    planes_ = static_cast<FacePlane*>(Safe_alloc(sizeof(FacePlane)));
    *planes_ = {0, 0, -1, -1000};
    model_ = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    model_->vertices = vertices_;
    model_->planes = planes_;
    model_->planeCount = 1;
    model_->vertexCount = 3;
    params_ = static_cast<ObjectParams*>(Safe_alloc(sizeof(ObjectParams)));
    params_->kind = 2;
    params_->model = model_;
    object_ = static_cast<ObjectRecord*>(Safe_alloc(sizeof(ObjectRecord)));
    object_->params = params_;
    face_ = {kNoTexture, 0, {0, 1, 2}, 0};
    ctx_ = {};
    ctx_.object = object_;
    ctx_.model = model_;
    ctx_.planes = planes_;
    ctx_.vertexCache = renderVertexCache;
    ctx_.frameStamp = 5;
    sceneSetVisionMode(0);
  }
  void TearDown() override {
    sceneSetVisionMode(0);
    shutdownScene();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }
  // A light in the object's list, at object position q.
  void addLight(Vec3 q, float radius, RenderColour c) {
    LightRecord r{};
    r.radius = radius;
    r.colour = c;
    const int32_t index = lightAdd(&r);
    ctx_.lightPositions[ctx_.lightCount] = q;
    ctx_.lightIndices[ctx_.lightCount++] = index;
  }
  Rgb setUp(int k) {
    RenderVertex* out[3] = {};
    EXPECT_EQ(setupTriangleVertices(&face_, &ctx_, out), 1);
    return out[k] ? colourOf(*out[k]) : Rgb{-1, -1, -1};
  }
  void expectRgb(Rgb got, Rgb want, const char* what) {
    EXPECT_EQ(got.r, want.r) << what;
    EXPECT_EQ(got.g, want.g) << what;
    EXPECT_EQ(got.b, want.b) << what;
  }

  std::filesystem::path folder_;
  ModelVertex* vertices_ = nullptr;
  FacePlane* planes_ = nullptr;
  ModelRecord* model_ = nullptr;
  ObjectParams* params_ = nullptr;
  ObjectRecord* object_ = nullptr;
  ModelFace face_{};
  ViewContext ctx_{};
};

// The set-up writes view position, screen point, texture coordinates and stamp; a vertex already stamped for
// the context keeps what it has.
TEST_F(VertexSetup, CachedVertexIsSetUpOncePerStamp) {
  RenderVertex* out[3] = {};
  ASSERT_EQ(setupTriangleVertices(&face_, &ctx_, out), 1);
  const RenderVertex& v = *out[1];
  EXPECT_EQ(out[1], &renderVertexCache[1]);
  EXPECT_EQ(v.stamp, 5u);
  EXPECT_EQ(v.viewX, 100.0f);
  EXPECT_EQ(v.viewZ, 1000.0f);
  EXPECT_EQ(v.viewZScaled, 1.0f);
  EXPECT_EQ(v.screenX, truncToInt((100.0f / 1000.0f * projection.focalX + projection.centreX) * 65536.0f));
  EXPECT_EQ(v.u, 32768);
  EXPECT_EQ(v.vFloat, 0.25f);
  expectRgb(colourOf(v), {50, 50, 50}, "model colour");

  renderVertexCache[1].red = 7 * 8192;
  ASSERT_EQ(setupTriangleVertices(&face_, &ctx_, out), 1);
  EXPECT_EQ(renderVertexCache[1].red, 7 * 8192);
  // A face naming a vertex the model lacks is refused.
  face_.vertex[2] = 3;
  EXPECT_EQ(setupTriangleVertices(&face_, &ctx_, out), 0);
}

// Light sums have no fall-off and stop at 180; the face plane must have the light strictly in front; a
// vertex exactly at the radius is lit. The flat flag and unlit static models take the unlit colour.
TEST_F(VertexSetup, LitUnlitAndFlatColours) {
  addLight({0, 0, 900}, 100.0f, {100, 100, 100, 0});  // vertex 0 at exactly 100, vertex 1 farther
  expectRgb(setUp(0), {150, 150, 150}, "one light");
  expectRgb(setUp(1), {50, 50, 50}, "out of reach");
  ++ctx_.frameStamp;
  addLight({0, 0, 990}, 50.0f, {100, 100, 100, 0});
  expectRgb(setUp(0), {180, 180, 180}, "two lights");
  ctx_.lightCount = 0;
  addLight({0, 0, 1000}, 500.0f, {100, 100, 100, 0});  // in the plane
  addLight({0, 0, 1100}, 500.0f, {100, 100, 100, 0});  // behind
  expectRgb(setUp(0), {50, 50, 50}, "in the plane or behind");

  face_.flags = kFaceFlat;
  sceneSetVisionMode(1);
  ++ctx_.frameStamp;
  expectRgb(setUp(0), {180, 180, 180}, "flat, no vision mode on the unlit colour");
  face_.flags = 0;
  params_->kind = 1;
  model_->unlit = 1;
  expectRgb(setUp(2), {180, 180, 180}, "unlit static");
  model_->unlit = 0;
  ctx_.lightCount = 0;
  ++ctx_.frameStamp;
  expectRgb(setUp(2), {0, 180, 0}, "lit static with no lights, vision 1");
}

// The vision modes on colour words; mode 4 works in bytes, so a bright vertex wraps to dark.
TEST_F(VertexSetup, VisionModes) {
  struct Case {
    int mode;
    Rgb in, out;
  } cases[] = {
      {0, {100, 200, 50}, {100, 200, 50}}, {1, {100, 200, 50}, {0, 180, 0}},
      {2, {100, 200, 50}, {0, 0, 50}},     {3, {100, 200, 50}, {151, 0, 0}},
      {4, {80, 80, 80}, {180, 180, 123}},  {4, {180, 180, 180}, {108, 68, 11}},
      {7, {100, 200, 50}, {100, 200, 50}},
  };
  for (const Case& c : cases) {
    RenderVertex v{};
    setRgb(&v, c.in);
    sceneSetVisionMode(c.mode);
    applyVisionMode(&v, &ctx_);
    expectRgb(colourOf(v), c.out, ("mode " + std::to_string(c.mode)).c_str());
  }
  // Characters (dynamic objects of a mode other than 0 and 3) show white in mode 3.
  auto* record = static_cast<DynamicRecord*>(Safe_alloc(sizeof(DynamicRecord)));
  auto* dp = static_cast<DynamicParams*>(Safe_alloc(sizeof(DynamicParams)));
  record->params = dp;
  object_->dynamic = addrOf(record);
  sceneSetVisionMode(3);
  for (int mode : {0, 1, 3}) {
    dp->mode = mode;
    RenderVertex v{};
    setRgb(&v, {100, 200, 50});
    applyVisionMode(&v, &ctx_);
    expectRgb(colourOf(v), mode == 1 ? Rgb{180, 180, 180} : Rgb{151, 0, 0}, "character");
  }
}

// A triangle with a vertex left of the view and one above is cut top, then left, into five vertices that
// all lie in the view; the cut ones are projected from their view position.
TEST_F(VertexSetup, FrustumClipTopThenLeft) {
  const Projection& p = projection;
  const float z = 1000.0f;
  auto at = [&](float x, float y, Rgb c) {
    RenderVertex v{};
    v.viewX = x;
    v.viewY = y;
    v.viewZ = z;
    v.stamp = 9;
    setRgb(&v, c);
    return v;
  };
  const float left = -2.0f * p.halfViewWidth * z / p.focalX;  // twice as far out as the left side
  const float above = 2.0f * p.halfViewHeight * z / -p.focalY;
  RenderVertex a = at(left, 0, {0, 0, 0}), b = at(0, above, {160, 0, 0}), c = at(0, 0, {80, 0, 0});
  int32_t count = 0;
  RenderVertex* polygon = clipTriangleToFrustum(&a, &b, &c, &count, 9);
  ASSERT_NE(polygon, nullptr);
  ASSERT_NE(polygon, kClipWhole);
  ASSERT_EQ(count, 5);
  int cut = 0;
  for (int i = 0; i < count; ++i) {
    const RenderVertex& v = polygon[i];
    const float tol = 1e-2f * z;
    EXPECT_GE(v.viewY * p.focalY + p.halfViewHeight * v.viewZ, -tol) << i;
    EXPECT_GE(v.viewX * p.focalX + p.halfViewWidth * v.viewZ, -tol) << i;
    if (v.stamp != 0) continue;
    ++cut;
    Vec3 s;
    const Vec3 view = {v.viewX, v.viewY, v.viewZ};
    projectPoint(&s, &view);
    EXPECT_EQ(v.screenX, std::max(0, truncToInt(s.x * 65536.0f))) << i;
    EXPECT_EQ(v.screenY, std::max(0, truncToInt(s.y * 65536.0f))) << i;
    EXPECT_EQ(v.viewZScaled, 1.0f) << i;
  }
  EXPECT_EQ(cut, 4);
  // The cut of c-b halfway up: trunc(80 x 0.5 + 160 x 0.5) = 120.
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (polygon[i].stamp == 0 && polygon[i].viewX == 0.0f) found = found || polygon[i].red == 120 * 8192;
  EXPECT_TRUE(found);

  RenderVertex d = at(left, 0, {}), e = at(left, above, {}), f = at(left * 2, 0, {});
  EXPECT_EQ(clipTriangleToFrustum(&d, &e, &f, &count, 0), nullptr);
  RenderVertex g = at(0, 0, {}), h = at(10, 0, {}), k = at(0, 10, {});
  EXPECT_EQ(clipTriangleToFrustum(&g, &h, &k, &count, 0), kClipWhole);
}

}  // namespace
