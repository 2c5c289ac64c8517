// What the query records keep when hexes and levels go, and queries over corrupt trees, models and planes.
#include <chrono>
#include <thread>

#include "query_fixture.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "support/loader_wait.h"

namespace {

// A floor at y = 0 and a wall at z = 3000 facing -z.
krs::Model floorAndWall() {
  krs::Model m;
  EXPECT_TRUE(krs::addFloor(m, -5000, -5000, 5000, 5000, 0));
  EXPECT_TRUE(krs::addWall(m, -2000, 3000, 2000, 3000, -1000, 1000, 0, -1));
  return m;
}

class QueryRecords : public QueryTest {
 protected:
  void TearDown() override {
    {
      StderrCapture quiet;
      unloadAllHexes();
    }
    QueryTest::TearDown();
  }
  // Hex 0 over floorAndWall, under a built tree or the one given.
  void loadHere(const krs::SphereTreeDesc* tree = nullptr) {
    krs::LevelDesc level;
    const krs::Model m = floorAndWall();
    level.global.params.push_back({0, "hex0_gp", krs::objectParamsPayload(1, 150000.0f, 0.0f, m)});
    level.global.objects.push_back(
        objectDesc(3, "hex0", {0, 0, 0}, 1, 0, krs::sphereTreeBytes(tree ? *tree : krs::buildSphereTree(m, 2))));
    addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
    loadLevelOf(level);
  }

  // The four queries near hex h's root: what each of them found there.
  struct Found {
    bool contact, ground, floorBelow, ray;
  };
  static Found queryNear(int32_t h) {
    const Point c = centre(h);
    ObjectRecord* mover = addBody("mover_gp", v3(0, 0, 0), 10, 10, 0);
    ObjectRecord* body = addBody("mover_gp", v3(c.x + 300, 55, c.z + 200), 10, 50, 0);
    Found f{};
    const ContactResult* hitWall = sweep(mover, v3(c.x + 300, 100, c.z + 1000), v3(c.x + 300, 100, c.z + 4000));
    f.contact = hit(hitWall) && hitWall->object.get() == root(h);
    stepHeight = 10;
    f.ground = findGround(body)->object.get() == root(h);
    const Vec3 point = v3(c.x + 300, 100, c.z + 200), from = v3(c.x + 300.5f, 100, c.z), dir = v3(0, 0, 1);
    const GroundResult* below = findFloorBelow(&point);
    f.floorBelow = below && below->object.get() == root(h);
    const ContactResult* ray = traceRay(&from, &dir, 5000);
    f.ray = ray && ray->object.get() == root(h);
    worldRemoveObject(mover);
    worldRemoveObject(body);
    return f;
  }

  static bool waitForBlock() {
    return waitForLoadedBlock();
  }
  static void streamIn(int32_t h) {
    StderrCapture quiet;
    loadHexAsync(h);
    ASSERT_TRUE(waitForBlock()) << h;
    takeInHexBlock();
  }
};

}  // namespace

// A hex that unloads takes with it the contact and floors recorded on its root and faces, and the buffer the
// next hex is read into does not show through them; other records stay.
TEST_F(QueryRecords, HexUnloadForgetsWhatLayInIt) {
  krs::LevelDesc level;
  addHexRoot(level, 0, floorAndWall());
  addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
  for (int32_t h : {12, 13}) {
    const std::string name = "hex" + std::to_string(h);
    krs::BlockDesc& block = level.hexes[h];
    const krs::Model m = floorAndWall();
    block.params.push_back({0, name + "_gp", krs::objectParamsPayload(1, 150000.0f, 0.0f, m)});
    block.objects.push_back(objectDesc(3, name, {centre(h).x, 0, centre(h).z}, 1, h,
                                       krs::sphereTreeBytes(krs::buildSphereTree(m, 2))));
  }
  loadLevelOf(level);
  streamIn(12);
  ASSERT_TRUE(hexIsLoaded(12));
  const Found there = queryNear(12);
  EXPECT_TRUE(there.contact && there.ground && there.floorBelow && there.ray);

  // The ray's contact and a body's floor on hex 12; hex 0's floor in the fallback record.
  const Vec3 from = v3(centre(12).x + 300.5f, 100, centre(12).z), dir = v3(0, 0, 1);
  ASSERT_NE(traceRay(&from, &dir, 5000), nullptr);
  ObjectRecord* body = addBody("mover_gp", v3(centre(12).x + 300, 55, centre(12).z + 200), 10, 50, 0);
  findGround(body);
  ASSERT_EQ(groundResult->object.get(), root(12));
  fallbackGround->object = root(0);
  fallbackGround->face = faceOf(root(0), 0);
  const Addr buffer = hexSlots[12].buffer;

  unloadHex(12);
  EXPECT_EQ(contactResult->object.get(), nullptr);
  EXPECT_EQ(contactResult->face.get(), nullptr);
  EXPECT_EQ(contactResult->getTravelSquared(), kNoContactTravel);
  EXPECT_EQ(contactResult->mover.get(), queryProbe());
  EXPECT_EQ(groundResult->object.get(), nullptr);
  EXPECT_EQ(groundResult->face.get(), nullptr);
  EXPECT_EQ(fallbackGround->object.get(), root(0));
  streamIn(13);
  ASSERT_EQ(hexSlots[13].buffer, buffer);
  EXPECT_EQ(contactResult->object.get(), nullptr);
  EXPECT_EQ(groundResult->face.get(), nullptr);
  const Found next = queryNear(13);
  EXPECT_TRUE(next.contact && next.ground && next.floorBelow && next.ray);

  // A level unload forgets everything.
  const Vec3 from13 = v3(centre(13).x + 300.5f, 100, centre(13).z);
  ASSERT_NE(traceRay(&from13, &dir, 5000), nullptr);
  {
    StderrCapture quiet;
    unloadAllHexes();
  }
  unloadLevel();
  EXPECT_EQ(contactResult->object.get(), nullptr);
  EXPECT_EQ(contactResult->mover.get(), nullptr);
  EXPECT_EQ(fallbackGround->object.get(), nullptr);
  EXPECT_EQ(fallbackGround->face.get(), nullptr);
}

// Corrupt trees and models give no geometry to any query, and no crash: null links, leaves without a face,
// empty lists, a root without a tree or without nodes, no model, faces naming vertices or planes the model
// lacks. A leaf whose kind byte lies is still read as the leaf its link names.
TEST_F(QueryRecords, CorruptTreesAndModelsGiveNoGeometry) {
  enum Corruption { kNone, kNullLinks, kNullLeafFaces, kEmptyLists, kNoTree, kNoNodes, kNoModel, kBadVertex,
                    kBadPlane, kLyingLeafKind };
  for (Corruption k : {kNone, kNullLinks, kNullLeafFaces, kEmptyLists, kNoTree, kNoNodes, kNoModel, kBadVertex,
                       kBadPlane, kLyingLeafKind}) {
    SCOPED_TRACE(k);
    // Leaves hung straight under a node: the floor and wall faces the queries meet (0 and 2), the rest listed.
    krs::SphereTreeDesc leaves;
    leaves.nodes.resize(1);
    leaves.nodes[0].radius = 10000;
    leaves.nodes[0].childKind = {1, 1, 4};
    leaves.nodes[0].child = {0, 1, 0};
    leaves.leafFaces = {0, 2, 1, 3};
    leaves.lists.push_back({{2, 3}, {0, 0, 0}, 10000});
    loadHere(k == kLyingLeafKind ? &leaves : nullptr);
    ObjectRecord* r = root();
    SphereTreeHeader* tree = treeOf(r);
    ModelRecord* model = r->params->model.get();
    switch (k) {
      case kNullLinks:
        for (Addr at = tree->nodes; at < tree->leaves;) {
          SphereNode* n = toPtr<SphereNode>(at);
          for (Addr& c : n->child) c = 0;
          at += n->kind == kSphereSplit ? kSplitNodeBytes : kSphereNodeBytes;
        }
        break;
      case kNullLeafFaces:
        for (int32_t i = 0; i < tree->leafCount; ++i) leafOf(r, i)->face = nullptr;
        break;
      case kEmptyLists:
        for (int32_t i = 0; i < tree->listCount; ++i) toPtr<SphereList>(tree->lists + 24 * i)->count = 0;
        break;
      case kNoTree: r->child = 0; break;
      case kNoNodes: tree->nodeBytes = 0; break;
      case kNoModel: r->params->model = nullptr; break;
      case kBadVertex:
        for (int i = 0; i < model->faceCount; ++i) faceOf(r, i)->vertex[1] = model->vertexCount;
        break;
      case kBadPlane:
        for (int i = 0; i < model->faceCount; ++i) faceOf(r, i)->plane = model->planeCount;
        break;
      case kLyingLeafKind:
        for (int32_t i = 0; i < tree->leafCount; ++i) leafOf(r, i)->kind = kSphereList;
        break;
      case kNone: break;
    }
    const Found f = queryNear(0);
    const bool geometry = k == kNone || k == kLyingLeafKind;
    EXPECT_EQ(f.contact, geometry);
    EXPECT_EQ(f.ground, geometry);
    EXPECT_EQ(f.floorBelow, geometry);
    EXPECT_EQ(f.ray, geometry);
    unloadLevel();
  }
}

// Planes that are not unit length: a ceiling whose normal is 1.5 long still stops a body rising into it (the
// cylinder's reach takes no root of a negative number), a zero normal stops nothing; nothing gives NaN. Objects
// without a motion block, and no object, meet nothing.
TEST_F(QueryRecords, BadPlanesAndMotionlessObjectsStayFinite) {
  krs::Model m;
  ASSERT_TRUE(krs::addQuad(m, {-2000, 1000, -2000}, {2000, 1000, -2000}, {2000, 1000, 2000}, {-2000, 1000, 2000},
                           {0, -1, 0}));
  ASSERT_TRUE(krs::addWall(m, -2000, 3000, 2000, 3000, -1000, 1000, 0, -1));
  m.planes[0] = m.planes[1] = {0, -1.5f, 0, -1500};  // a ceiling at 1000 whose normal is too long
  m.planes[2] = m.planes[3] = {0, 0, 0, 0};
  krs::LevelDesc level;
  addHexRoot(level, 0, m);
  addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
  loadLevelOf(level);
  ObjectRecord* mover = addBody("mover_gp", v3(0, 0, 0), 10, 20, 0);
  ContactResult* c = sweep(mover, v3(300, 0, 200), v3(300, 990, 200));
  ASSERT_TRUE(hit(c));
  EXPECT_TRUE(finite(c));
  EXPECT_NEAR(c->resolvedPos[1], 967.5, 0.05);  // the end pushed back out along the long normal
  c = sweep(mover, v3(300, 0, 1000), v3(300, 0, 4000));
  EXPECT_FALSE(hit(c));
  EXPECT_TRUE(finite(c));
  EXPECT_EQ(findGround(mover)->object.get(), nullptr);

  EXPECT_FALSE(hit(findContacts(root(), 0)));
  EXPECT_FALSE(hit(findContacts(nullptr, 0)));
  EXPECT_EQ(findGround(root())->object.get(), nullptr);
  EXPECT_EQ(findGround(nullptr)->object.get(), nullptr);
  EXPECT_EQ(settleBody(root()), nullptr);
}
