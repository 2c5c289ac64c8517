#include "world/node_tree.h"

#include <cmath>
#include <set>

#include "render/math3d.h"
#include "world_fixture.h"

namespace {

// Face addresses as the test script prints them: "face <address>" for each report, after the object's address.
std::multiset<Addr> reportedFaces(const std::string& text, Addr obj) {
  std::multiset<Addr> faces;
  const std::string objLine = "obj " + std::to_string(static_cast<int32_t>(obj)) + "\n";
  EXPECT_EQ(countOf(text, objLine), countOf(text, "face ")) << text;
  for (size_t at = text.find("face "); at != std::string::npos; at = text.find("face ", at + 5))
    faces.insert(static_cast<Addr>(std::stoul(text.substr(at + 5))));
  return faces;
}

}  // namespace

// The query's branch choices: a split on the plane x = d, with one face in front, a sphere node on the
// plane holding an empty list and a face, and behind a list of a face and a leaf without one.
TEST_F(WorldTest, SphereQueryFollowsPlanesSpheresAndLists) {
  krs::SphereTreeDesc tree;
  krs::SphereNodeDesc split;
  split.kind = 2;
  split.childKind = {1, 8, 4};
  split.child = {0, 1, 0};
  split.radius = 1e5f;
  split.plane = {1, 0, 0, 0};
  krs::SphereNodeDesc onPlane;
  onPlane.childKind = {4, 1, 0};
  onPlane.child = {1, 1, -1};
  onPlane.radius = 1e5f;
  tree.nodes = {split, onPlane};
  tree.leafFaces = {0, 1, 2, -1};
  tree.lists = {{{2, 3}, {0, 0, 0}, 1e5f}, {{}, {0, 0, 0}, 1e5f}};

  krs::LevelDesc level;
  level.global.params = {gpBlock("hex0_gp", 1)};
  level.global.objects = {objectDesc(3, "hex0", {0, 0, 0}, 1, 0, krs::sphereTreeBytes(tree))};
  krs::KrsLayout layout;
  const std::string file = writeLevel(level, "sphere.krs", &layout);
  loadScript("text levelFile \"" + file + "\"\n" +
             "class 186 Controller\n"
             "  on 3 start\n"
             "  on 600 hit\n"
             "method start\n"
             "  loadLevel(levelFile)\n"
             "method hit\n"
             "  debugPrintIntCell(\"obj \", getParamRef(1))\n"
             "  debugPrintIntCell(\"face \", getParamRef(2))\n");
  scriptRunFrame();
  ASSERT_NE(globalBlock(), nullptr);
  ObjectRecord* hex = objectAt(layout.global.objects[0]);
  loadGenericParams(hex);
  ASSERT_EQ(hex->child, addrOf(hex) + kObjectTreeOffset);
  const SphereTreeHeader* h = toPtr<SphereTreeHeader>(hex->child);
  const Addr faces = hex->params->model->groups->firstFace.addr;
  const Addr face0 = faces, face1 = faces + 12, face2 = faces + 24;
  EXPECT_EQ(toPtr<SphereLeaf>(h->leaves + 48)->face.addr, 0u);
  SphereNode* root = toPtr<SphereNode>(h->nodes);

  // Every box vertex lies within 1000 of the origin, so each face reached is reported.
  const Vec3 origin{0, 0, 0};
  struct Case {
    float d;  // h = -d at the origin
    std::multiset<Addr> expected;
  } cases[] = {
      {-1000.0f, {face0, face1, face2}},  // h = radius: all three children
      {1000.0f, {face0, face1, face2}},   // h = -radius
      {-1000.5f, {face0}},                // in front only
      {1000.5f, {face2}},                 // behind only
  };
  for (const Case& c : cases) {
    root->plane[3] = c.d;
    StderrCapture capture;
    querySphereTree(h->nodes, hex, &origin, 1000.0f, 0, 600);
    EXPECT_EQ(reportedFaces(capture.text(), addrOf(hex)), c.expected) << "d " << c.d << "\n" << capture.text();
  }

  // A sphere that misses cuts its branch; touching (distance = sum of radii) keeps it.
  root->plane[3] = -1000.0f;
  root->radius = 500.0f;
  root->centre[0] = 1500.0f;
  for (float centre : {1500.0f, 1500.5f}) {
    root->centre[0] = centre;
    StderrCapture capture;
    querySphereTree(h->nodes, hex, &origin, 1000.0f, 0, 600);
    EXPECT_EQ(reportedFaces(capture.text(), addrOf(hex)).size(), centre == 1500.0f ? 3u : 0u) << capture.text();
  }
  root->centre[0] = 0.0f;
  root->radius = 1e5f;

  // Far from every vertex nothing reports, even with every sphere around the point.
  const Vec3 far{0, 5000, 0};
  StderrCapture capture;
  querySphereTree(h->nodes, hex, &far, 1000.0f, 0, 600);
  querySphereTree(0, hex, &origin, 1000.0f, 0, 600);
  EXPECT_EQ(capture.text(), "");
}

TEST(NodeTreeMaths, FaceNearPointCountsAnyVertexWithinTheRadius) {
  ASSERT_EQ(addressSpaceInit(), 1);
  ModelVertex* vertices = toPtr<ModelVertex>(regionAlloc(3 * sizeof(ModelVertex)));
  vertices[0] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  vertices[1] = {300, 0, 0, 0, 0, 0, 0, 0, 0};
  vertices[2] = {0, 400, 0, 0, 0, 0, 0, 0, 0};
  ModelRecord* model = toPtr<ModelRecord>(regionAlloc(sizeof(ModelRecord)));
  model->vertices = vertices;
  model->vertexCount = 3;
  const ModelFace face{0, 0, {0, 1, 2}, 0};
  const Vec3 p{300, 400, 0};  // 500 from vertex 0, 300 from vertex 2, ~424 from vertex 1
  EXPECT_EQ(faceNearPoint(model, &face, &p, 300.0f), 1);
  EXPECT_EQ(faceNearPoint(model, &face, &p, 299.9f), 0);
  EXPECT_EQ(faceNearPoint(model, nullptr, &p, 1e6f), 0);
  // A vertex index past the model's vertices is not read.
  const ModelFace bad{0, 0, {7, 7, 7}, 0};
  EXPECT_EQ(faceNearPoint(model, &bad, &p, 1e6f), 0);
}

TEST(NodeTreeMaths, WorldPointsComeIntoTheObjectsFrame) {
  ASSERT_EQ(addressSpaceInit(), 1);
  resetWorld();  // the pool is built by the reset, also when this test runs alone
  ObjectRecord* obj = objectPoolAlloc();
  ASSERT_NE(obj, nullptr);
  DynamicRecord* dyn = toPtr<DynamicRecord>(regionAlloc(sizeof(DynamicRecord)));
  obj->dynamic = addrOf(dyn);
  obj->x = 100;
  obj->y = 20;
  obj->z = -50;
  struct Case {
    float heading, pitch;
    Vec3 world;  // relative to the object
    Vec3 expected;
  } cases[] = {
      {0, 0, {0, 0, 1000}, {0, 0, 1000}},
      {0, 0, {250, 30, 0}, {250, 30, 0}},
      {1024, 0, {-1000, 0, 0}, {0, 0, 1000}},  // a quarter turn: forward is -x
      {2048, 0, {0, 0, -1000}, {0, 0, 1000}},
      {0, 1024, {0, -1000, 0}, {0, 0, 1000}},  // pitched a quarter turn: forward is -y
  };
  for (const Case& c : cases) {
    dyn->heading = c.heading;
    dyn->pitch = c.pitch;
    Vec3 dir;
    angleToDirection(&dir, c.heading, c.pitch);
    const Vec3 world{obj->x + c.world.x, obj->y + c.world.y, obj->z + c.world.z};
    Vec3 out;
    EXPECT_EQ(worldToNodeSpace(&out, obj, &world), &out);
    EXPECT_NEAR(out.x, c.expected.x, 0.5f) << c.heading << " " << c.pitch;
    EXPECT_NEAR(out.y, c.expected.y, 0.5f) << c.heading << " " << c.pitch;
    EXPECT_NEAR(out.z, c.expected.z, 0.5f) << c.heading << " " << c.pitch;
    if (c.expected.z == 1000) {  // the point is dead ahead: along the heading's forward direction
      EXPECT_NEAR(dir.x * 1000, c.world.x, 0.5f);
      EXPECT_NEAR(dir.y * 1000, c.world.y, 0.5f);
      EXPECT_NEAR(dir.z * 1000, c.world.z, 0.5f);
    }
  }
  // Without a motion block the object is taken as unturned.
  obj->dynamic = 0;
  const Vec3 world{obj->x + 5, obj->y - 6, obj->z + 7};
  Vec3 out;
  worldToNodeSpace(&out, obj, &world);
  EXPECT_NEAR(out.x, 5, 1e-4f);
  EXPECT_NEAR(out.y, -6, 1e-4f);
  EXPECT_NEAR(out.z, 7, 1e-4f);
}

// Pose fields: bits 20-29 about x, 10-19 about y, 0-9 about z, each in units of 4.
TEST(NodeTreeMaths, PoseWordsUnpackIntoRotations) {
  Transform m;
  poseRotation(&m, 0xC0000000u);  // the two unused bits change nothing
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
  struct Case {
    uint32_t pose;
    int fixedAxis;
  } cases[] = {{256u << 20, 0}, {256u << 10, 1}, {256u, 2}};
  for (const Case& c : cases) {
    m.position = Vec3{9, 9, 9};
    poseRotation(&m, c.pose);
    EXPECT_EQ(m.position.x, 0.0f);
    for (int axis = 0; axis < 3; ++axis) {
      Vec3 v{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f}, out;
      rotateVector(&out, &v, &m);
      const float along = axis == 0 ? out.x : axis == 1 ? out.y : out.z;
      EXPECT_NEAR(along, axis == c.fixedAxis ? 1.0f : 0.0f, 1e-5f) << std::hex << c.pose << " axis " << axis;
    }
  }
}
