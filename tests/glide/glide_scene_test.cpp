/*
 * Exercises the Glide scene renderer at two depths. The snapping, vision mode, lighting and
 * clipping tests call one stage directly on hand-made vertices and compare the floats it leaves.
 * The others draw and then read pixels: through renderFrame and shownPixel for what a whole frame
 * presents, or through beginFrame, a direct draw call and backPixel for what lies in the back
 * buffer. Camera, vision mode, sky and lights are global state, so the fixture gives each test the
 * same start and its objects come from one-triangle models built in memory.
 */
#include <cmath>

#include "glide_fixture.h"
#include "render/draw_sort.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "render/tracers.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "script/controller_script.h"
#include "world/level_file.h"

namespace {

class GlideScene : public GlideTest {
 protected:
  // Each test starts with the eye at the origin looking down +z, so a model placed at x = 0, y = 0
  // and positive z lands in the middle of the screen, at pixel (320, 240).
  void SetUp() override {
    GlideTest::SetUp();
    openScene();
    cameraSetPosition(0.0f, 0.0f, 0.0f);
    cameraSetAngles(0.0f, 0.0f, 0.0f);
    cameraSetLookAtMode(0);
    sceneSetRenderEnabled(1);
    sceneSetVisionMode(0);
    controllerRecords[0].controlledObject = nullptr;
  }
  // Runs even when a failed ASSERT ended the test early, so the global sky and vision mode do not
  // carry over into the next test.
  void TearDown() override {
    setSkyObject(nullptr);
    sceneSetVisionMode(0);
    GlideTest::TearDown();
  }

  // A model of one triangle around (cx, cy) at depth z facing the eye, in one colour.
  static ModelRecord* triangleModel(float cx, float cy, float z, float size, RenderColour c) {
    // The smallest model that can be drawn: three vertices, one face, one plane and one group. The
    // plane's normal is (0, 0, -1), towards an eye at smaller z, and its constant is the normal
    // times a point on the face, which gives -z.
    auto* model = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    auto* vertices = static_cast<ModelVertex*>(Safe_alloc(sizeof(ModelVertex) * 3));
    auto* face = static_cast<ModelFace*>(Safe_alloc(sizeof(ModelFace)));
    auto* plane = static_cast<FacePlane*>(Safe_alloc(sizeof(FacePlane)));
    auto* group = static_cast<FaceGroup*>(Safe_alloc(sizeof(FaceGroup)));
    const float xs[3] = {cx - size, cx + size, cx}, ys[3] = {cy - size, cy - size, cy + size};
    // Alpha is fixed at 255 here; the fourth member of c is ignored.
    for (int k = 0; k < 3; ++k) vertices[k] = {xs[k], ys[k], z, c.red, c.green, c.blue, 255, 0.0f, 0.0f};
    *plane = {0, 0, -1, -z};
    *face = {kNoTexture, 0, {0, 1, 2}, 0};
    // Must reach the farthest corners, which lie size * sqrt(2) from the centre: for size 100 that
    // is 141.4, inside the radius of 150.
    group->radius = size * 1.5f;
    group->centre[0] = cx, group->centre[1] = cy, group->centre[2] = z;
    group->firstFace = face;
    // The end pointers are one past the last element, here and in groupsEnd below.
    group->endFace = face + 1;
    model->vertices = vertices;
    model->groups = group;
    model->groupsEnd = group + 1;
    model->planes = plane;
    model->planeCount = model->faceCount = model->groupCount = 1;
    model->vertexCount = 3;
    return model;
  }
  static ObjectRecord* objectOf(ModelRecord* model, Vec3 at, int32_t kind = 0) {
    auto* params = static_cast<ObjectParams*>(Safe_alloc(sizeof(ObjectParams)));
    params->kind = kind;
    // Large enough to enclose even the sky model, whose vertices lie 30000 from its object's
    // origin.
    params->boundingRadius = 1e5f;
    params->model = model;
    auto* obj = static_cast<ObjectRecord*>(Safe_alloc(sizeof(ObjectRecord)));
    obj->params = params;
    obj->x = at.x, obj->y = at.y, obj->z = at.z;
    obj->instance = 65535.0f;
    return obj;
  }
};

TEST_F(GlideScene, SnappingRoundsToASixteenthInSinglePrecision) {
  // The value is multiplied by 16, rounded and divided again: 1.04 gives 16.64, so 17 / 16 =
  // 1.0625. The last two cases are ties and go to the even sixteenth: 1600.5 becomes 1600 and
  // 1601.5 becomes 1602.
  const struct {
    float in, out;
  } cases[] = {{1.03f, 1.0f}, {1.04f, 1.0625f}, {-2.5f, -2.5f}, {319.99f, 320.0f}, {100.03125f, 100.0f},
               {100.09375f, 100.125f}};
  for (const auto& c : cases) EXPECT_EQ(snapCoordinate(c.in), c.out) << c.in;
}

TEST_F(GlideScene, VisionModesRecolourInFloats) {
  ModelRecord* model = triangleModel(0, 0, 1000, 100, {200, 100, 50, 0});
  ObjectRecord* obj = objectOf(model, {0, 0, 0});
  ViewContext ctx = {};
  ctx.object = obj;
  ctx.model = model;
  // Mode 3 puts the truncated luminance into red: 59.8 + 58.7 + 5.7 = 124.2 gives 124. Mode 4
  // wraps the sum of the channels to a byte, halves it and adds it to 100, 60 and 3: {10, 20, 30}
  // sums to 60, so 30 is added and the result is 130, 90, 33.
  const struct {
    int32_t mode;
    float in[3];
    float out[3];
  } cases[] = {
      {1, {200, 100, 50}, {0, 255, 0}},
      {2, {200, 100, 50}, {0, 0, 50}},
      {3, {200, 100, 50}, {truncf(0.299f * 200 + 0.587f * 100 + 0.114f * 50), 0, 0}},
      {3, {255, 255, 255}, {255, 0, 0}},
      // (765 mod 256) / 2 = 126: never at the limit.
      {4, {255, 255, 255}, {226, 186, 129}},
      {4, {10, 20, 30}, {130, 90, 33}},
  };
  for (const auto& c : cases) {
    sceneSetVisionMode(c.mode);
    RenderVertex v = {};
    v.gv.r = c.in[0], v.gv.g = c.in[1], v.gv.b = c.in[2];
    applyVisionMode(&v, &ctx);
    EXPECT_EQ(v.gv.r, c.out[0]) << c.mode;
    EXPECT_EQ(v.gv.g, c.out[1]) << c.mode;
    EXPECT_EQ(v.gv.b, c.out[2]) << c.mode;
  }
}

TEST_F(GlideScene, LitFaceSaturatesAt255AndUnlitFacesAreFullBright) {
  ModelRecord* model = triangleModel(0, 0, 1000, 100, {50, 50, 50, 0});
  ObjectRecord* obj = objectOf(model, {0, 0, 0}, 2);
  // With an identity view and the object at the origin, the model's z is the depth, so oow comes
  // out as 304.8 / 1000.
  const Transform identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
  setViewMatrix(&identity);
  ViewContext ctx = {};
  ctx.object = obj;
  ctx.model = model;
  ctx.planes = model->planes.get();
  ctx.vertexCache = renderVertexCache;
  ctx.frameStamp = 77;
  // Each light adds its whole colour to the vertex colour of 50: red would reach 50 + 5 * 100 =
  // 550 and stops at 255, green reaches 50 + 5 * 10 = 100, and blue stays at 50.
  for (int i = 0; i < 5; ++i) {
    LightRecord light{};
    light.radius = 5000.0f;
    light.colour = {100, 10, 0, 0};
    ctx.lightPositions[ctx.lightCount] = {0, 0, 0};
    ctx.lightIndices[ctx.lightCount++] = lightAdd(&light);
  }
  RenderVertex* out[3] = {};
  ModelFace* face = model->groups->firstFace.get();
  ASSERT_EQ(setupTriangleVertices(face, &ctx, out), 1);
  EXPECT_EQ(out[0]->gv.r, 255.0f);
  EXPECT_EQ(out[0]->gv.g, 100.0f);
  EXPECT_EQ(out[0]->gv.b, 50.0f);
  EXPECT_FLOAT_EQ(out[0]->gv.oow, 304.8f / 1000.0f);
  face->flags = kFaceFlat;
  // Vertices are cached under the frame stamp. A new stamp has them set up again for the flat face
  // instead of handing back the lit ones from stamp 77.
  ctx.frameStamp = 78;
  ASSERT_EQ(setupTriangleVertices(face, &ctx, out), 1);
  EXPECT_EQ(out[1]->gv.r, 255.0f);
  EXPECT_EQ(out[1]->gv.a, 255.0f);
  // ctx holds only indices of the lights; the lights themselves were added outside it and have to
  // be cleared separately.
  lightClearAll();
}

// New screen-clipped vertices take the first vertex's oow and snapped positions.
TEST_F(GlideScene, ScreenClipperCutsAtTheViewAndKeepsTheFirstOow) {
  RenderVertex v[3] = {};
  // Only the first corner is off the screen. The left edge cuts its two sides at (0, 100) and (0,
  // 200), and with the two corners kept that makes four vertices.
  const float xy[3][2] = {{-100, 100}, {300, 100}, {100, 300}};
  for (int i = 0; i < 3; ++i) {
    v[i].gv.x = xy[i][0];
    v[i].gv.y = xy[i][1];
    v[i].gv.oow = 0.5f + static_cast<float>(i);
  }
  int32_t count = 0;
  RenderVertex* polygon = clipTriangleToScreen(&v[0], &v[1], &v[2], &count, 8);
  ASSERT_NE(polygon, nullptr);
  ASSERT_NE(polygon, kClipWhole);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(polygon[i].gv.x, 0.0f) << i;
    EXPECT_EQ(polygon[i].gv.x, snapCoordinate(polygon[i].gv.x)) << i;
    // The input vertices have stamp 0 as well, so x == 0 is what picks out the new ones.
    // Interpolated oow values would lie above 0.5, as the other two corners have 1.5 and 2.5.
    if (polygon[i].stamp == 0 && polygon[i].gv.x == 0.0f) {
      EXPECT_EQ(polygon[i].gv.oow, 0.5f) << i;
    }
  }
}

// The bars cover the rows outside the view and the view's last row, so the bottom row even at full height.
TEST_F(GlideScene, LetterboxBarsCoverTheRowsOutsideTheView) {
  setClearColor({255, 255, 255, 0});
  const struct {
    float top;
    int firstRow, lastRow;
  } cases[] = {{0.0f, 0, 478}, {0.125f, 60, 418}};
  // A fraction of 0.125 takes 60 of the 480 rows at each end, leaving rows 60 to 419. The lower
  // bar also takes row 419, so 418 is the last white one.
  for (const auto& c : cases) {
    applyViewWindow(c.top, c.top);
    renderFrame(0);
    if (c.firstRow > 0) {
      EXPECT_EQ(shownPixel(100, c.firstRow - 1), (Rgb{0, 0, 0})) << c.top;
    }
    EXPECT_EQ(shownPixel(100, c.firstRow), (Rgb{255, 255, 255})) << c.top;
    EXPECT_EQ(shownPixel(100, c.lastRow), (Rgb{255, 255, 255})) << c.top;
    EXPECT_EQ(shownPixel(100, c.lastRow + 1), (Rgb{0, 0, 0})) << c.top;
    EXPECT_EQ(shownPixel(639, 479), (Rgb{0, 0, 0})) << c.top;
  }
}

// The sky stored 30000 up is drawn 30000 above the eye wherever the eye is, and keeps its stored y.
TEST_F(GlideScene, SkyFollowsTheEyeAndKeepsItsStoredOffset) {
  // The model's y of -30000 cancels the object's 30000, so the triangle shows at the screen centre
  // only if the sky is drawn relative to the eye.
  ObjectRecord* sky = objectOf(triangleModel(0, -30000.0f, 2000.0f, 300.0f, {0, 0, 255, 0}), {0, 30000.0f, 0});
  setSkyObject(sky);
  setClearColor({0, 0, 0, 0});
  const Vec3 eyes[] = {{0, 0, 0}, {5000, 2000, -7000}};
  for (const Vec3& eye : eyes) {
    cameraSetPosition(eye.x, eye.y, eye.z);
    Vec3 dir;
    getCameraDirection(&dir);
    renderFrame(0);
    EXPECT_EQ(shownPixel(320, 240), (Rgb{0, 0, 255})) << eye.x;
    // The stored y must survive the frame: adding the eye's height to it would move the sky
    // further with every frame.
    EXPECT_EQ(sky->y, 30000.0f);
    EXPECT_EQ(sky->x, eye.x);
    EXPECT_EQ(sky->z, eye.z);
  }
}

// A glyph of size 32 at (0, 0) lies at (319, 207) and covers 319..351 across and 207..239 down, bright on top.
TEST_F(GlideScene, GlyphIsPlacedFromTheScreenCentreAndShadesDownwards) {
  TextureRecord* white = loadOverlayImage(write3df("white", 16, 16, 0xFFFFFFFFu).c_str());
  ASSERT_NE(white, nullptr);
  sceneSetTimedReveal(0);
  addOverlayGlyph(white, {255, 255, 255, 255}, 0.0f, 0.0f, 32.0f);
  renderFrame(0);
  EXPECT_EQ(glideBackend.glyphOffsetX, 319);
  EXPECT_EQ(glideBackend.glyphOffsetY, 207);
  // Image and colour are both white, so the darker bottom can come only from the shading.
  const Rgb top = shownPixel(330, 207), bottom = shownPixel(330, 238);
  EXPECT_GT(top.r, 240) << top;
  EXPECT_LT(bottom.r, 100) << bottom;
  EXPECT_GT(bottom.r, 40) << bottom;
  // These four pixels lie just outside the left, right, top and bottom edges.
  EXPECT_EQ(shownPixel(318, 220), (Rgb{0, 0, 0}));
  EXPECT_EQ(shownPixel(352, 220), (Rgb{0, 0, 0}));
  EXPECT_EQ(shownPixel(330, 206), (Rgb{0, 0, 0}));
  EXPECT_EQ(shownPixel(330, 240), (Rgb{0, 0, 0}));
}

// A dynamic object without lights shows the vision mode whether it is drawn whole (every vertex set up by the
// sorting pass first) or clipped.
TEST_F(GlideScene, VisionModeColoursWholeUnlitDynamicObjects) {
  const struct {
    int32_t visionMode;
    RenderColour colour;
    Rgb shown;
  } cases[] = {{0, {180, 0, 0, 255}, {180, 0, 0}}, {1, {180, 0, 0, 255}, {0, 255, 0}}};
  for (const auto& c : cases) {
    for (const int32_t bits : {kPlanesInside, kPlanesToTest}) {
      cameraSetPosition(0.0f, 0.0f, 0.0f);
      ViewContext* scene = &viewContexts[0];
      scene->camera = &cameraTransforms[0];
      scene->vertexCache = renderVertexCache;
      // The vertex cache is shared by all passes of the loop. A fresh stamp keeps vertices
      // coloured under the previous vision mode from being used again.
      scene->frameStamp = nextFrameStamp();
      scene->planeFacing = planeFacingTable;
      scene->sortBuffer = sortEntryBuffer;
      buildViewFrustum(scene);
      beginFrame({0, 0, 0, 0});
      sceneSetVisionMode(c.visionMode);
      ObjectRecord* obj = objectOf(triangleModel(0, 0, 1000, 200, c.colour), {0, 0, 0}, 2);
      ViewContext* view = beginObjectView(scene, obj);
      ASSERT_NE(view, nullptr);
      drawObjectBySort(view, bits);
      const Rgb p = backPixel(320, 240);
      // The back buffer has 16-bit pixels, so channels lose their low bits: red 180 is kept as 22
      // of 31, which stands for 176 to 183.
      EXPECT_NEAR(p.r, c.shown.r, 8) << "vision " << c.visionMode << " bits " << bits;
      EXPECT_NEAR(p.g, c.shown.g, 8) << "vision " << c.visionMode << " bits " << bits;
      EXPECT_NEAR(p.b, c.shown.b, 8) << "vision " << c.visionMode << " bits " << bits;
    }
  }
}

// A tracer is a thin triangle visible from both sides.
TEST_F(GlideScene, TracerShowsFromBothSides) {
  Vec3 dir;
  getCameraDirection(&dir);
  setViewMatrix(&cameraTransforms[0]);
  for (float side : {1.0f, -1.0f}) {
    beginFrame({0, 0, 0, 0});
    // Swapping the end points with side reverses the triangle's winding, so a draw that culled one
    // facing would fail in one of the two passes.
    const Vec3 p0 = {-200.0f * side, 0.0f, 3000.0f}, p1 = {200.0f * side, 0.0f, 3000.0f};
    sceneAddTracer(&p0, &p1, {255, 255, 0, 255}, {255, 255, 0, 255});
    drawTracers();
    EXPECT_EQ(tracerCount, 0);
    int lit = 0;
    // The triangle is thin and its exact rows are not fixed, so one lit pixel in the column near
    // the centre is enough.
    for (int y = 230; y < 250; ++y) lit += backPixel(320, y).r > 200;
    EXPECT_GT(lit, 0) << side;
  }
}

}  // namespace
