// What the contact and ground query tests share: a level whose hex roots carry models made face by face,
// bodies taken from the pool, and a mover swept from one point to another.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/math3d.h"
#include "world/contacts.h"
#include "world/ground_queries.h"
#include "world/node_tree.h"
#include "world/texture_table.h"
#include "world_fixture.h"

// Places every object taken in; class 300 is a body's script, which reports the blasts that reach it.
inline const char* kQueryController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 439 toppleHit
class 300 Body
  on 137 blast
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method toppleHit
  debugPrintString("toppled")
  debugPrintName(getParamRef(1))
method blast
  debugPrintName(getObject(getSelf()))
  debugPrintFloat("energy ", getParam(1))
  debugPrintFloat("inner ", getParam(3))
  debugPrintVector(getParamRef(2))
)";

inline Vec3 v3(float x, float y, float z) { return {x, y, z}; }

class QueryTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    loadScript(kQueryController);
    stepHeight = 10.0f;
  }
  void TearDown() override {
    textureNameTable[kTwoSidedTexture].twoSided = 0;
    WorldTest::TearDown();
  }
  // The texture number the tests mark two-sided.
  static constexpr uint16_t kTwoSidedTexture = 7;

  // A hex root of hex h at the hex's centre carrying the model under a tree built over it.
  static void addHexRoot(krs::LevelDesc& level, int32_t h, const krs::Model& model, int depth = 2) {
    const Point c = centre(h);
    const std::string name = "hex" + std::to_string(h);
    level.global.params.push_back({0, name + "_gp", krs::objectParamsPayload(1, 150000.0f, 0.0f, model)});
    level.global.objects.push_back(
        objectDesc(3, name, {c.x, 0, c.z}, 1, h, krs::sphereTreeBytes(krs::buildSphereTree(model, depth))));
  }
  // A kind of body: dynamic params with a box model.
  static void addBodyKind(krs::LevelDesc& level, const std::string& gp, krs::Vec3f lo, krs::Vec3f hi) {
    level.global.params.push_back({0, gp, krs::objectParamsPayload(2, 400.0f, 0.0f, krs::boxModel(lo, hi))});
  }
  void loadLevelOf(const krs::LevelDesc& level) {
    const std::string out = load(writeLevel(level, "queries.krs", &layout_));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  }
  static ObjectRecord* root(int32_t h = 0) { return hexSlots[h].head.get(); }

  // A pool body of the kind gp at pos; radius is the kind's collision radius (shared by every body of it).
  static ObjectRecord* addBody(const char* gp, Vec3 pos, float radius, float heightOffset, int32_t flags,
                               float mass = 1.0f) {
    ObjectRecord* obj = objectPoolAlloc();
    std::snprintf(obj->name, sizeof obj->name, "body%d", getDynamicObjectCount());
    obj->params = toPtr<ObjectParams>(findParamBlock(gp));
    obj->instance = 65535.0f;
    EXPECT_TRUE(obj->params) << gp;
    if (obj->params) obj->params->collisionRadius = radius;
    worldInsertObject(obj);
    DynamicRecord* d = objectDynamic(obj);
    d->heightOffset = heightOffset;
    d->params->flags = flags;
    d->params->mass = mass;
    place(obj, pos, pos);
    return obj;
  }
  // The object now stands at to, having come from from.
  static void place(ObjectRecord* obj, Vec3 from, Vec3 to) {
    DynamicRecord* d = objectDynamic(obj);
    d->prevPos[0] = from.x;
    d->prevPos[1] = from.y;
    d->prevPos[2] = from.z;
    obj->x = to.x;
    obj->y = to.y;
    obj->z = to.z;
  }
  static ContactResult* sweep(ObjectRecord* obj, Vec3 from, Vec3 to, int32_t mask = 0) {
    place(obj, from, to);
    return findContacts(obj, mask);
  }
  static bool hit(const ContactResult* c) { return c->getTravelSquared() != kNoContactTravel; }
  static Vec3 resolved(const ContactResult* c) {
    return {c->resolvedPos[0], c->resolvedPos[1], c->resolvedPos[2]};
  }
  static bool finite(const ContactResult* c) {
    for (float f : c->resolvedPos)
      if (!std::isfinite(f)) return false;
    for (float f : c->plane)
      if (!std::isfinite(f)) return false;
    return true;
  }
  // Face k of an object's model, where it lies in the level block.
  static ModelFace* faceOf(const ObjectRecord* obj, int k) {
    const ModelRecord* m = obj->params->model.get();
    return toPtr<ModelFace>(m->vertices.addr + sizeof(ModelVertex) * m->vertexCount + sizeof(ModelFace) * k);
  }
  // The tree behind a hex root, and its leaves.
  static SphereTreeHeader* treeOf(const ObjectRecord* obj) { return toPtr<SphereTreeHeader>(obj->child); }
  static SphereLeaf* leafOf(const ObjectRecord* obj, int k) {
    return toPtr<SphereLeaf>(treeOf(obj)->leaves + sizeof(SphereLeaf) * k);
  }

  krs::KrsLayout layout_;
};

#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol) \
  do {                                      \
    const Vec3 v_ = (v);                    \
    EXPECT_NEAR(v_.x, (ex), (tol));         \
    EXPECT_NEAR(v_.y, (ey), (tol));         \
    EXPECT_NEAR(v_.z, (ez), (tol));         \
  } while (0)
