// Swept contacts: a moving cylinder against hex geometry and against other bodies.
#include "query_fixture.h"

namespace {

// A wall across x = -2000..2000 at z = 5000, facing -z, from y = -1000 to 1000.
krs::Model wallModel(uint16_t texture = 0xFFFF) {
  krs::Model m;
  EXPECT_TRUE(krs::addWall(m, -2000, 5000, 2000, 5000, -1000, 1000, 0, -1, texture));
  return m;
}

class Contacts : public QueryTest {
 protected:
  // A mover of radius r and half-height h (its own kind of body, not solid).
  ObjectRecord* mover(float r, float h) {
    ObjectRecord* m = addBody("mover_gp", v3(0, 0, 0), r, h, 0);
    return m;
  }
  void loadWith(const krs::Model& ground, int depth = 2) {
    krs::LevelDesc level;
    addHexRoot(level, 0, ground, depth);
    addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
    addBodyKind(level, "small_gp", {-100, -100, -100}, {100, 100, 100});
    addBodyKind(level, "big_gp", {-500, -500, -500}, {500, 500, 500});
    loadLevelOf(level);
  }
};

}  // namespace

// The cylinder's side meets the wall: it stops one radius in front of it, whichever candidate finds the point.
TEST_F(Contacts, CylinderStopsOneRadiusInFrontOfAWall) {
  loadWith(wallModel());
  ObjectRecord* m = mover(300, 0);
  ContactResult* c = sweep(m, v3(300, 0, 4000), v3(300, 0, 4800));
  ASSERT_TRUE(hit(c));
  EXPECT_EQ(c->object.get(), root());
  EXPECT_EQ(c->face.get(), faceOf(root(), 0));
  EXPECT_EQ(c->mover.get(), m);
  EXPECT_VEC_NEAR(resolved(c), 300, 0, 4700, 1e-3);
  EXPECT_DOUBLE_EQ(c->getTravelSquared(), 700.0 * 700.0);
  EXPECT_FLOAT_EQ(c->plane[2], -1.0f);
  EXPECT_FLOAT_EQ(c->plane[3], -5000.0f);

  // Leaving the wall's front, or passing beside it, is no contact.
  EXPECT_FALSE(hit(sweep(m, v3(300, 0, 4800), v3(300, 0, 4000))));
  EXPECT_FALSE(hit(sweep(m, v3(2500, 0, 4000), v3(2500, 0, 6000))));
  // A body already within reach that moves on is pushed back out.
  c = sweep(m, v3(300, 0, 4750), v3(300, 0, 4760));
  ASSERT_TRUE(hit(c));
  EXPECT_VEC_NEAR(resolved(c), 300, 0, 4700, 1e-3);
}

// A floor is crossed from above: inside, or less than 2500 edge-function units outside an edge (2.5 mm off an
// edge 1000 long), it is a contact, and the body stands its half-height above it; the face the body stands on
// never is one.
TEST_F(Contacts, FloorCrossingCountsInsideAndJustOutsideItsEdges) {
  krs::Model ground;
  ASSERT_TRUE(krs::addTriangle(ground, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {0, 1, 0}));
  loadWith(ground);
  ObjectRecord* m = mover(10, 50);
  struct Case {
    float x, z;
    bool standsOnIt, hits;
  } cases[] = {
      {300, 300, false, true},  {500, -2, false, true},  {500, -3, false, false},
      {-2, 500, false, true},   {-3, 500, false, false}, {300, 300, true, false},
  };
  for (const Case& k : cases) {
    DynamicRecord* d = objectDynamic(m);
    d->floorObject = k.standsOnIt ? root() : nullptr;
    d->floorFace = k.standsOnIt ? addrOf(faceOf(root(), 0)) : 0;
    ContactResult* c = sweep(m, v3(k.x, 500, k.z), v3(k.x, -500, k.z));
    EXPECT_EQ(hit(c), k.hits) << k.x << " " << k.z;
    if (hit(c)) EXPECT_VEC_NEAR(resolved(c), k.x, 50, k.z, 1e-3);
  }
}

// A body that does not move is tested against bodies only: no geometry, and no visit stamp is taken.
TEST_F(Contacts, StillBodyMeetsBodiesOnly) {
  loadWith(wallModel());
  ObjectRecord* m = mover(300, 0);
  ObjectRecord* other = addBody("small_gp", v3(300, 0, 4900), 300, 100, kMotionSolid | kMotionCylinderOnly);
  const int32_t before = nextFrameStamp();
  ContactResult* c = sweep(m, v3(300, 0, 4800), v3(300, 0, 4800));
  EXPECT_EQ(nextFrameStamp(), before + 1);
  ASSERT_TRUE(hit(c));
  EXPECT_EQ(c->object.get(), other);
  EXPECT_EQ(c->face.get(), nullptr);
  other->x = 9000;  // out of reach: the wall 200 away is not looked at
  EXPECT_FALSE(hit(sweep(m, v3(300, 0, 4800), v3(300, 0, 4800))));
}

// A move across a hex border sweeps the old hex, then the new one: of two equal contacts the old hex's wins,
// and geometry only the new hex holds is found too.
TEST_F(Contacts, MoveAcrossABorderSweepsTheOldHexThenTheNew) {
  const float hex1Z = centre(1).z;
  krs::Model a, b;
  ASSERT_TRUE(krs::addWall(a, -1000, 92400, 1000, 92400, -1000, 1000, 0, -1));
  ASSERT_TRUE(krs::addWall(b, -1000, 92400 - hex1Z, 1000, 92400 - hex1Z, -1000, 1000, 0, -1));
  ASSERT_TRUE(krs::addWall(b, 3000, 92400 - hex1Z, 5000, 92400 - hex1Z, -1000, 1000, 0, -1));
  krs::LevelDesc level;
  addHexRoot(level, 0, a);
  addHexRoot(level, 1, b);
  addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
  loadLevelOf(level);
  ObjectRecord* m = mover(10, 10);
  ASSERT_EQ(hexIndexAt(37, 92000), 0);
  ASSERT_EQ(hexIndexAt(37, 92800), 1);

  ContactResult* c = sweep(m, v3(37, 0, 92000), v3(37, 0, 92800));
  ASSERT_TRUE(hit(c));
  EXPECT_EQ(c->object.get(), root(0));
  EXPECT_VEC_NEAR(resolved(c), 37, 0, 92390, 1e-2);
  c = sweep(m, v3(4100, 0, 92000), v3(4100, 0, 92800));
  ASSERT_TRUE(hit(c));
  EXPECT_EQ(c->object.get(), root(1));
}

// mask 3 sweeps geometry alone; mask 0 reports the nearest of bodies and geometry.
TEST_F(Contacts, MaskChoosesBetweenBodiesAndGeometry) {
  loadWith(wallModel());
  ObjectRecord* m = mover(10, 10);
  ObjectRecord* before = addBody("small_gp", v3(300, 0, 3000), 10, 10, kMotionSolid);
  EXPECT_EQ(sweep(m, v3(300, 0, 1000), v3(300, 0, 6000), 0)->object.get(), before);
  EXPECT_EQ(sweep(m, v3(300, 0, 1000), v3(300, 0, 6000), 3)->object.get(), root());
  before->z = 5500;  // behind the wall now
  EXPECT_EQ(sweep(m, v3(300, 0, 1000), v3(300, 0, 6000), 0)->object.get(), root());
  // A body without the solid flag is never met.
  before->z = 3000;
  objectDynamic(before)->params->flags = 0;
  EXPECT_EQ(sweep(m, v3(300, 0, 1000), v3(300, 0, 6000), 0)->object.get(), root());
}

// Bodies meet when the sum of their squared radii exceeds their squared distance: bodies of radius 100 meet at
// 130 apart (under 141), not at 150, though their cylinders overlap there.
TEST_F(Contacts, BodiesMeetWithinTheSumOfTheirSquaredRadii) {
  loadWith(krs::Model{});
  ObjectRecord* m = mover(100, 100);
  ObjectRecord* other = addBody("mover_gp", v3(0, 0, 130), 100, 100, kMotionSolid);
  ContactResult* c = sweep(m, v3(0, 0, 0), v3(0, 0, 0));
  ASSERT_TRUE(hit(c));
  EXPECT_EQ(c->object.get(), other);
  EXPECT_VEC_NEAR(resolved(c), 0, 0, -70, 1e-3);  // pushed out to 200 from the other's axis
  other->z = 150;
  EXPECT_FALSE(hit(sweep(m, v3(0, 0, 0), v3(0, 0, 0))));
}

// Which test a body pair takes: two cylinders for equal sizes or a body marked cylinder-only, otherwise the
// smaller one sweeps the larger one's model. A ray-sized probe sweeps the model of any body wider than 1.
TEST_F(Contacts, BodyPairsTakeCylindersOrTheLargerModel) {
  loadWith(krs::Model{});
  struct Case {
    float moverSize, radius;
    int32_t flags;
    bool model;
    float stopX;  // where the mover stands, from the other's centre
  } cases[] = {
      {10, 10, 0, false, -19.9937f},  // equal sizes: cylinders of radius 20, entered 0.5 off the axis
      {10, 50, 0, true, -110.0f},     // the box face at -100, the mover's radius off it
      {10, 50, kMotionCylinderOnly, false, -59.998f},
      {1, 1, 0, false, -1.9365f},     // a ray probe against a body of radius 1
      {1, 2, 0, true, -101.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.radius);
    ObjectRecord* other = addBody("small_gp", v3(5000, 0, 0), k.radius, 100, kMotionSolid | k.flags);
    ObjectRecord* m = mover(k.moverSize, k.moverSize);
    ContactResult* c = sweep(m, v3(4800, 0, 0.5f), v3(5000, 0, 0.5f));
    ASSERT_TRUE(hit(c));
    EXPECT_EQ(c->object.get(), other);
    EXPECT_EQ(c->face.get() != nullptr, k.model);
    EXPECT_NEAR(c->resolvedPos[0] - 5000.0f, k.stopX, 0.01f);
    worldRemoveObject(other);
    worldRemoveObject(m);
  }
}

// A larger mover sweeps the standing body with its own model: it stands where its model touches the body,
// facing it, whichever way it is turned; a smaller mover sweeping a turned body gets the normal in the world.
TEST_F(Contacts, BodyModelsAreSweptInTheirOwnFrame) {
  loadWith(krs::Model{});
  for (float heading : {0.0f, 1024.0f}) {
    SCOPED_TRACE(heading);
    ObjectRecord* big = addBody("big_gp", v3(0, 0, 0), 600, 500, 0);
    objectDynamic(big)->heading = heading;
    ObjectRecord* small = addBody("small_gp", v3(1300, 0, 100), 50, 50, kMotionSolid);
    ContactResult* c = sweep(big, v3(0, 0, 0), v3(1000, 0, 0));
    ASSERT_TRUE(hit(c));
    EXPECT_EQ(c->object.get(), small);
    EXPECT_EQ(c->face.get(), nullptr);
    EXPECT_VEC_NEAR(resolved(c), 750, 0, 0, 1e-2);
    EXPECT_VEC_NEAR((Vec3{c->plane[0], c->plane[1], c->plane[2]}), -1, 0, 0, 1e-6);
    EXPECT_NEAR(c->getTravelSquared(), 750.0 * 750.0, 1.0);
    EXPECT_FLOAT_EQ(big->x, 1000.0f);  // put back after the sweep

    // The other way round: the small body moves into the big one, turned.
    objectDynamic(big)->params->flags = kMotionSolid;
    objectDynamic(small)->params->flags = 0;
    big->x = 3000;
    c = sweep(small, v3(1000, 0, 100), v3(2600, 0, 100));
    ASSERT_TRUE(hit(c));
    EXPECT_EQ(c->object.get(), big);
    EXPECT_NE(c->face.get(), nullptr);
    EXPECT_VEC_NEAR(resolved(c), 2450, 0, 100, 1e-2);
    EXPECT_VEC_NEAR((Vec3{c->plane[0], c->plane[1], c->plane[2]}), -1, 0, 0, 1e-6);
    worldRemoveObject(big);
    worldRemoveObject(small);
  }
}

// No NaN from two cylinders: a mover ending on the other's axis is pushed out towards where it came from; one
// moving straight down the axis, ending there or passing through, finds nothing.
TEST_F(Contacts, CylindersOnTheAxisGiveNoNaN) {
  loadWith(krs::Model{});
  addBody("small_gp", v3(0, 0, 0), 50, 50, kMotionSolid | kMotionCylinderOnly);
  ObjectRecord* m = mover(10, 10);
  ContactResult* c = sweep(m, v3(40, 80, 0), v3(0, 30, 0));
  ASSERT_TRUE(hit(c));
  EXPECT_TRUE(finite(c));
  EXPECT_VEC_NEAR(resolved(c), 60, 30, 0, 1e-3);
  EXPECT_FLOAT_EQ(c->plane[0], 1.0f);
  for (float endY : {30.0f, -200.0f}) {
    c = sweep(m, v3(0, 200, 0), v3(0, endY, 0));
    EXPECT_FALSE(hit(c)) << endY;
    EXPECT_TRUE(finite(c));
  }
}

// A two-sided face is also hit from behind, by its reversed plane: the record names the face itself (in its
// model) with that plane. Faces of other textures, of numbers past the table and untextured ones are one-sided.
TEST_F(Contacts, TwoSidedFacesAreHitFromBehind) {
  struct Case {
    uint16_t texture;
    bool twoSided;
  } cases[] = {{kTwoSidedTexture, true}, {6, false}, {400, false}, {0xFFFF, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.texture);
    loadWith(wallModel(k.texture));
    textureNameTable[kTwoSidedTexture].twoSided = 1;
    ObjectRecord* m = mover(10, 10);
    ContactResult* c = sweep(m, v3(300, 0, 6000), v3(300, 0, 4000));
    EXPECT_EQ(hit(c), k.twoSided);
    if (hit(c)) {
      EXPECT_EQ(c->face.get(), faceOf(root(), 0));
      EXPECT_FLOAT_EQ(c->plane[2], 1.0f);
      EXPECT_FLOAT_EQ(c->plane[3], 5000.0f);
      EXPECT_VEC_NEAR(resolved(c), 300, 0, 5010, 1e-2);
    }
    // From the front every one of them is hit by its own plane.
    c = sweep(m, v3(300, 0, 4000), v3(300, 0, 6000));
    ASSERT_TRUE(hit(c));
    EXPECT_FLOAT_EQ(c->plane[2], -1.0f);
    unloadLevel();
  }
}

// Visit stamps: a face whose leaf two lists hold is tested in the query that stamps it; a leaf that already
// bears the query's stamp is not tested again.
TEST_F(Contacts, EachLeafIsTestedOncePerQuery) {
  krs::Model ground = wallModel();
  krs::LevelDesc level;
  krs::SphereTreeDesc tree = krs::buildSphereTree(ground, 0);
  tree.lists.push_back(tree.lists[0]);  // every leaf in a second list too
  tree.nodes[0].childKind = {4, 0, 4};
  tree.nodes[0].child = {0, -1, 1};
  level.global.params.push_back({0, "hex0_gp", krs::objectParamsPayload(1, 150000.0f, 0.0f, ground)});
  level.global.objects.push_back(objectDesc(3, "hex0", {0, 0, 0}, 1, 0, krs::sphereTreeBytes(tree)));
  addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
  loadLevelOf(level);
  ObjectRecord* m = mover(10, 10);

  ContactResult* c = sweep(m, v3(300, 0, 4000), v3(300, 0, 6000));
  ASSERT_TRUE(hit(c));
  ASSERT_EQ(c->face.get(), faceOf(root(), 0));
  const int32_t now = nextFrameStamp();
  EXPECT_EQ(leafOf(root(), 0)->stamp, static_cast<uint32_t>(now - 1));
  // Face 0 lies where this move crosses the wall; its leaf is marked as already tested by the next query.
  leafOf(root(), 0)->stamp = static_cast<uint32_t>(now + 1);
  c = sweep(m, v3(300, 0, 4000), v3(300, 0, 6000));
  EXPECT_FALSE(hit(c));
}

// A hex without a sphere-tree root: each object of its list is swept by its model, where it stands, unturned.
TEST_F(Contacts, ObjectsOfAPlainHexAreSweptByTheirModels) {
  const Point c = centre(5);
  krs::LevelDesc level;
  for (const char* gp : {"rock_gp", "stone_gp"})
    level.global.params.push_back(
        {0, gp, krs::objectParamsPayload(1, 200.0f, 0.0f, krs::boxModel({-100, -100, -100}, {100, 100, 100}))});
  level.global.objects.push_back(objectDesc(0, "rock", {c.x, 0, c.z}));
  level.global.objects.push_back(objectDesc(0, "stone", {c.x + 2000, 0, c.z}));
  addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
  loadLevelOf(level);
  ASSERT_EQ(hexSlots[5].head.get(), worldFindObject("stone"));
  ObjectRecord* m = mover(10, 10);
  ContactResult* hit1 = sweep(m, v3(c.x - 1000, 0, c.z + 7), v3(c.x + 3000, 0, c.z + 7));
  ASSERT_TRUE(hit(hit1));
  EXPECT_EQ(hit1->object.get(), worldFindObject("rock"));
  EXPECT_VEC_NEAR(resolved(hit1), c.x - 110, 0, c.z + 7, 1e-2);
  EXPECT_EQ(sweep(m, v3(c.x + 1000, 0, c.z + 7), v3(c.x + 3000, 0, c.z + 7))->object.get(), worldFindObject("stone"));
}
