#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "render/draw_sort.h"
#include "render/math3d.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_setup.h"
#include "shell/main_loop.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"
#include "world/texture_table.h"

namespace {

enum Colour { kBlack, kRed, kGreen, kBlue, kYellow };
const uint8_t kRgb[5][3] = {{0, 0, 0}, {180, 0, 0}, {0, 180, 0}, {0, 0, 180}, {180, 180, 0}};

// The dominant channels of a 5-6-5 pixel.
Colour colourAt(int x, int y) {
  const uint32_t p = mglGetPixel(rwBackend.memory, x, y);
  const bool r = (p >> 11) > 15, g = ((p >> 5) & 63) > 31, b = (p & 31) > 15;
  if (r && g && !b) return kYellow;
  if (r && !g && !b) return kRed;
  if (g && !r && !b) return kGreen;
  if (b && !r && !g) return kBlue;
  return p == 0 ? kBlack : static_cast<Colour>(-1);
}

// One face of a test model: a triangle around (cx, cy) at depth z, with its own group sphere.
struct Tri {
  float cx, cy, z, size;
  Colour colour;
  FacePlane plane;
  uint16_t texture = kNoTexture;
  float sphere[4] = {0, 0, 0, -1};  // centre and radius; a negative radius puts the sphere around the face
};

FacePlane facingEye(float z) { return {0, 0, -1, -z}; }

class DrawSort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vdrawsort-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    resetWorld();
    ASSERT_EQ(initScene(), 1);  // a 640 x 480 view
    projectionSetFarDistance(78950.0f);
    cameraSetPosition(0.0f, 0.0f, 0.0f);
    cameraSetAngles(0.0f, 0.0f, 0.0f);
    cameraSetLookAtMode(0);
    Vec3 dir;
    getCameraDirection(&dir);
    scene_ = &viewContexts[0];
    scene_->camera = &cameraTransforms[0];
    scene_->vertexCache = renderVertexCache;
    scene_->frameStamp = nextFrameStamp();
    scene_->planeFacing = planeFacingTable;
    scene_->sortBuffer = sortEntryBuffer;
    buildViewFrustum(scene_);
    beginFrame({0, 0, 0, 0});
    depthTestOff();  // the last triangle drawn shows: the order is what is checked
    sceneSetVisionMode(0);
  }
  void TearDown() override {
    endFrame();
    shutdownScene();
    resetWorld();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  ModelRecord* makeModel(const std::vector<Tri>& tris) {
    const int n = static_cast<int>(tris.size());
    auto* model = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    auto* vertices = static_cast<ModelVertex*>(Safe_alloc(sizeof(ModelVertex) * 3 * n));
    auto* faces = static_cast<ModelFace*>(Safe_alloc(sizeof(ModelFace) * n));
    auto* planes = static_cast<FacePlane*>(Safe_alloc(sizeof(FacePlane) * n));
    auto* groups = static_cast<FaceGroup*>(Safe_alloc(sizeof(FaceGroup) * n));
    for (int i = 0; i < n; ++i) {
      const Tri& t = tris[i];
      const float xs[3] = {t.cx - t.size, t.cx + t.size, t.cx}, ys[3] = {t.cy - t.size, t.cy - t.size, t.cy + t.size};
      for (int k = 0; k < 3; ++k) {
        const uint8_t* c = kRgb[t.colour];
        vertices[3 * i + k] = {xs[k], ys[k], t.z, c[0], c[1], c[2], 0, 0.0f, 0.0f};
      }
      planes[i] = t.plane;
      faces[i] = {t.texture, static_cast<uint16_t>(i),
                  {static_cast<uint16_t>(3 * i), static_cast<uint16_t>(3 * i + 1), static_cast<uint16_t>(3 * i + 2)},
                  0};
      FaceGroup& g = groups[i];
      if (t.sphere[3] < 0) {
        g.radius = t.size * 1.5f;
        g.centre[0] = t.cx, g.centre[1] = t.cy, g.centre[2] = t.z;
      } else {
        g.radius = t.sphere[3];
        g.centre[0] = t.sphere[0], g.centre[1] = t.sphere[1], g.centre[2] = t.sphere[2];
      }
      g.firstFace = &faces[i];
      g.endFace = &faces[i + 1];
    }
    model->vertices = vertices;
    model->groups = groups;
    model->groupsEnd = groups + n;
    model->planes = planes;
    model->planeCount = static_cast<uint16_t>(n);
    model->vertexCount = static_cast<uint16_t>(3 * n);
    model->faceCount = static_cast<uint16_t>(n);
    model->groupCount = static_cast<uint16_t>(n);
    return model;
  }

  ObjectRecord* makeObject(ModelRecord* model, int32_t sortType, Vec3 at = {0, 0, 0}, float radius = 1e5f,
                           int32_t kind = 0) {
    auto* params = static_cast<ObjectParams*>(Safe_alloc(sizeof(ObjectParams)));
    params->kind = kind;
    params->boundingRadius = radius;
    params->model = model;
    auto* obj = static_cast<ObjectRecord*>(Safe_alloc(sizeof(ObjectRecord)));
    obj->params = params;
    obj->sortType = sortType;
    obj->x = at.x, obj->y = at.y, obj->z = at.z;
    obj->instance = 65535.0f;
    return obj;
  }

  void draw(ObjectRecord* obj, int32_t bits) {
    ViewContext* c = beginObjectView(scene_, obj);
    ASSERT_NE(c, nullptr);
    drawObjectBySort(c, bits);
  }

  static Vec3 screenOf(float x, float y, float z) {
    Vec3 s;
    const Vec3 v = {x, y, z};
    projectPoint(&s, &v);
    return s;
  }
  static Colour colourAtPoint(float x, float y, float z) {
    const Vec3 s = screenOf(x, y, z);
    return colourAt(static_cast<int>(s.x), static_cast<int>(s.y));
  }

  std::filesystem::path folder_;
  ViewContext* scene_ = nullptr;
};

TEST(DrawSortCull, SphereAgainstPlanesKeepsTouchingSpheresAndTestsOnlyStraddledPlanes) {
  ViewContext ctx{};
  for (int k = 0; k < kViewPlaneCount; ++k) ctx.viewPlanes[k] = {0, 0, 1, 0};  // every plane z = 0, facing +z
  ctx.viewPlanes[2] = {1, 0, 0, 0};                                              // bottom: x = 0, facing +x
  struct Case {
    Vec3 centre;
    float radius;
    int32_t bits, want;
  } cases[] = {
      {{0, 0, 50}, 10, kPlanesToTest, 0x04 << 8 | 0x1F},  // clear of four planes, on the bottom one
      {{20, 0, 50}, 10, kPlanesToTest, kPlanesInside},
      {{20, 0, 10}, 10, kPlanesToTest, 0x1B << 8 | 0x1F},  // s = radius still straddles
      {{20, 0, -10}, 10, kPlanesToTest, 0x1B << 8 | 0x1F},  // s = -radius is kept
      {{20, 0, -10.01f}, 10, kPlanesToTest, kPlanesOutside},
      {{-50, 0, 50}, 10, 0x1B << 8 | 0x04, 0x1F},             // the bottom plane was passed already
      {{-50, 0, 50}, 10, kPlanesToTest, kPlanesOutside},
      {{20, 0, 50}, 10, 0x01 << 8 | 0x20, 0x21},              // low bits outside the tested planes are kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(cullSphereInContext(&ctx, &c.centre, c.radius, c.bits), c.want)
        << c.centre.x << "," << c.centre.z << " bits " << c.bits;
}

TEST(DrawSortHeap, SortsAscendingCarryingEntriesAndLeavesOneAlone) {
  std::vector<double> d = {5, 1, 9, 3, 3, 7, 0.5, 8, 2, 6};
  std::vector<SortEntry> e;
  for (size_t i = 0; i < d.size(); ++i) e.push_back({static_cast<Addr>(1000 + i), static_cast<int32_t>(d[i] * 2)});
  heapSortFaces(e.data(), d.data(), static_cast<int32_t>(d.size()));
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(e[i].bits, static_cast<int32_t>(d[i] * 2)) << i;  // every entry moved with its distance
    if (i) {
      EXPECT_LE(d[i - 1], d[i]) << i;
    }
  }
  SortEntry one = {7, 8};
  double dist = 3;
  heapSortFaces(&one, &dist, 1);
  EXPECT_EQ(one.item, 7u);
  EXPECT_EQ(dist, 3);
}

// Far red and near blue over the centre; a green face whose group sphere lies far outside the left plane; a
// yellow face nearest of all whose plane runs through the eye.
TEST_F(DrawSort, ModelDrawsFarToNearCullsGroupsAndDropsBackFaces) {
  textureNameTable[7].twoSided = 1;
  struct Case {
    int32_t bits;
    bool twoSided;
    Colour centre, spot;
  } cases[] = {
      {kPlanesToTest, false, kBlue, kBlack},
      {kPlanesInside, false, kBlue, kGreen},  // wholly inside: no group is culled
      {kPlanesToTest, true, kYellow, kBlack},
      {kPlanesInside, true, kYellow, kGreen},
  };
  for (const Case& c : cases) {
    beginFrame({0, 0, 0, 0});
    Tri green = {-600, 400, 3000, 100, kGreen, facingEye(3000)};
    green.sphere[0] = -1e6f, green.sphere[2] = 3000, green.sphere[3] = 10;
    const Tri yellow = {0, 0, 1500, 300, kYellow, {0, 0, -1, 0}, static_cast<uint16_t>(c.twoSided ? 7 : kNoTexture)};
    // Listed near to far, so drawing in list order would leave red on top.
    ModelRecord* model = makeModel({yellow, {0, 0, 2000, 400, kBlue, facingEye(2000)}, green,
                                    {0, 0, 5000, 2000, kRed, facingEye(5000)}});
    draw(makeObject(model, 0), c.bits);
    EXPECT_EQ(colourAtPoint(0, 0, 2000), c.centre) << c.bits << " " << c.twoSided;
    EXPECT_EQ(colourAtPoint(-600, 400, 3000), c.spot) << c.bits << " " << c.twoSided;
    // Only the red face reaches this far out.
    EXPECT_EQ(colourAtPoint(0, -1500, 5000), kRed) << c.bits;
  }
  EXPECT_EQ(getQuitFlag(), 0);
}

TEST_F(DrawSort, OutsideBitsDrawNothingAndUnknownSortTypeIsAnError) {
  ModelRecord* model = makeModel({{0, 0, 2000, 400, kBlue, facingEye(2000)}});
  draw(makeObject(model, 0), kPlanesOutside);
  EXPECT_EQ(colourAtPoint(0, 0, 2000), kBlack);
  ::testing::internal::CaptureStderr();
  draw(makeObject(model, 4), kPlanesToTest);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Should be handling all sort types!"), std::string::npos) << err;
  EXPECT_EQ(colourAtPoint(0, 0, 2000), kBlack);
  setQuitFlag(0);
}

TEST_F(DrawSort, HierarchyDrawsChildrenFarToNearAndSkipsCulledOnes) {
  // Child models sit at their own positions; near blue is listed before far red, and a green child lies
  // behind the eye (its sphere wholly behind the far side), though its face would cover the centre.
  ModelRecord* blue = makeModel({{0, 0, 0, 400, kBlue, facingEye(0)}});
  ModelRecord* red = makeModel({{0, 0, 0, 2000, kRed, facingEye(0)}});
  ModelRecord* green = makeModel({{0, 0, 3000, 600, kGreen, facingEye(3000)}});
  ObjectRecord* nearChild = makeObject(blue, 0, {0, 0, 2000}, 600);
  ObjectRecord* farChild = makeObject(red, 0, {0, 0, 5000}, 3000);
  ObjectRecord* culled = makeObject(green, 0, {0, 0, -2000}, 100);
  nearChild->next = culled;
  culled->next = farChild;
  ObjectRecord* parent = makeObject(nullptr, 1);
  parent->child = addrOf(nearChild);
  draw(parent, kPlanesToTest);
  EXPECT_EQ(colourAtPoint(0, 0, 2000), kBlue);
  EXPECT_EQ(colourAtPoint(0, -1500, 5000), kRed);
  // Drawn, the green face would show at its own corner, clear of the blue one.
  EXPECT_EQ(colourAtPoint(-300, -300, 1000), kRed);
}

// A split node over two leaves: the plane x = 0 with the front (x > 0) first. Both faces cover the centre.
TEST_F(DrawSort, SplitNodeDrawsTheSideAwayFromTheEyeFirst) {
  struct Case {
    float eyeX;
    Colour centre;
  } cases[] = {{-300, kRed}, {300, kBlue}};  // eye behind: front (blue) first, behind (red) on top
  for (const Case& c : cases) {
    beginFrame({0, 0, 0, 0});
    cameraSetPosition(c.eyeX, 0, 0);
    Vec3 dir;
    getCameraDirection(&dir);
    buildViewFrustum(scene_);
    ModelRecord* model = makeModel({{c.eyeX, 0, 2000, 500, kBlue, facingEye(2000)},
                                    {c.eyeX, 0, 2000, 500, kRed, facingEye(2000)}});
    auto* tree = static_cast<uint8_t*>(Safe_alloc(sizeof(SphereTreeHeader) + sizeof(SphereNode) + 2 * sizeof(SphereLeaf)));
    auto* header = reinterpret_cast<SphereTreeHeader*>(tree);
    auto* split = reinterpret_cast<SphereNode*>(tree + sizeof(SphereTreeHeader));
    auto* leaves = reinterpret_cast<SphereLeaf*>(tree + sizeof(SphereTreeHeader) + sizeof(SphereNode));
    header->nodes = addrOf(split);
    split->kind = kSphereSplit;
    split->childKind[0] = split->childKind[2] = kSphereLeaf;
    split->radius = 1e6f;
    split->child[0] = addrOf(&leaves[0]);
    split->child[2] = addrOf(&leaves[1]);
    split->plane[0] = 1;  // x > 0 in front
    for (int i = 0; i < 2; ++i) {
      leaves[i].kind = kSphereLeaf;
      leaves[i].face = model->groups.get()[i].firstFace;
    }
    ObjectRecord* hex = makeObject(model, 3);
    hex->child = addrOf(header);
    draw(hex, kPlanesToTest);
    EXPECT_EQ(colourAtPoint(0, 0, 2000), c.centre) << c.eyeX;
  }
}

// Centre black, corner 1 red, the others blue: the red shows near the corner that vertex 1 is placed at.
TEST_F(DrawSort, SpriteCornersTurnWithRoll) {
  struct Case {
    float roll;
    float sx, sy;  // where corner 1 goes, in half sizes from the centre
  } cases[] = {{0, -1, 1}, {1024, 1, 1}, {2048, 1, -1}};
  for (const Case& c : cases) {
    beginFrame({0, 0, 0, 0});
    auto* model = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    auto* v = static_cast<ModelVertex*>(Safe_alloc(sizeof(ModelVertex) * 5));
    v[0] = {0, 0, 2000, 0, 0, 0, 0, 0, 0};
    v[1] = {200, 0, 0, 180, 0, 0, 0, 0, 0};
    for (int i = 2; i < 5; ++i) v[i] = {0, 0, 0, 0, 0, 180, 0, 0, 0};
    model->vertices = v;
    model->vertexCount = 5;
    ObjectRecord* sprite = makeObject(model, 6);
    auto* dyn = static_cast<DynamicRecord*>(Safe_alloc(sizeof(DynamicRecord)));
    dyn->roll = c.roll;
    sprite->dynamic = addrOf(dyn);
    draw(sprite, kPlanesToTest);
    const Vec3 centre = screenOf(0, 0, 2000);
    const float h = screenOf(200, 0, 2000).x - centre.x;
    const int x = static_cast<int>(centre.x + c.sx * (h - 3)), y = static_cast<int>(centre.y + c.sy * (h - 3));
    EXPECT_EQ(colourAt(x, y), kRed) << c.roll;
    // The opposite corner is coloured by vertex 3.
    const int ox = static_cast<int>(centre.x - c.sx * (h - 3)), oy = static_cast<int>(centre.y - c.sy * (h - 3));
    EXPECT_EQ(colourAt(ox, oy), kBlue) << c.roll;
  }
}

}  // namespace

namespace {

// A node model without a script: the root's far red group, a child whose offset moves its blue group out to
// z = 2000, and that child's sibling with a small green group off to the side.
TEST_F(DrawSort, NodeModelDrawsEveryNodeAtItsOffset) {
  for (int32_t bits : {kPlanesToTest, kPlanesInside}) {
    beginFrame({0, 0, 0, 0});
    ModelRecord* model = makeModel({{0, 0, 5000, 2000, kRed, facingEye(5000)},
                                    {0, 0, 1000, 400, kBlue, {0, 0, -1, -1000}},
                                    {-600, 400, 3000, 100, kGreen, facingEye(3000)}});
    auto* nodes = static_cast<TreeNode*>(Safe_alloc(3 * 40));
    FaceGroup* groups = model->groups.get();
    for (int i = 0; i < 3; ++i) {
      TreeNode* n = reinterpret_cast<TreeNode*>(reinterpret_cast<uint8_t*>(nodes) + 40 * i);
      n->firstGroup = &groups[i];
      n->endGroup = &groups[i + 1];
    }
    TreeNode* root = nodes;
    TreeNode* child = reinterpret_cast<TreeNode*>(reinterpret_cast<uint8_t*>(nodes) + 40);
    TreeNode* sibling = reinterpret_cast<TreeNode*>(reinterpret_cast<uint8_t*>(nodes) + 80);
    root->firstChild = addrOf(child);
    child->offset[2] = 1000;
    child->nextSibling = addrOf(sibling);
    ObjectRecord* obj = makeObject(model, 5, {0, 0, 0}, 1e5f);
    obj->child = addrOf(root);
    draw(obj, bits);
    EXPECT_EQ(colourAtPoint(0, 0, 2000), kBlue) << bits;
    EXPECT_EQ(colourAtPoint(0, -600, 2000), kRed) << bits;  // the blue group drawn at z = 1000 would cover it
    EXPECT_EQ(colourAtPoint(-600, 400, 3000), kGreen) << bits;
  }
}

}  // namespace
