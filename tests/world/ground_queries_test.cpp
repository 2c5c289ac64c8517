// Floors under bodies and points, the wall probe, rays and segments, settling and blasts.
#include "query_fixture.h"

namespace {

class Ground : public QueryTest {
 protected:
  void loadWith(const krs::Model& ground, int depth = 2) {
    krs::LevelDesc level;
    addHexRoot(level, 0, ground, depth);
    addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
    addBodyKind(level, "small_gp", {-100, -100, -100}, {100, 100, 100});
    addBodyKind(level, "slab_gp", {-500, -100, -500}, {500, 100, 500});
    loadLevelOf(level);
  }
  static krs::Model flatFloor(float y = 0) {
    krs::Model m;
    EXPECT_TRUE(krs::addFloor(m, -5000, -5000, 5000, 5000, y));
    return m;
  }
  // A body of radius 10 and half-height h whose base lies hover above (below, when negative) y = 0.
  static ObjectRecord* bodyAbove(float hover, float h, float x = 300, float z = 200) {
    return addBody("mover_gp", v3(x, h + hover, z), 10, h, 0, 1.0f);
  }
};

}  // namespace

// The step window: a floor counts while the base is less than the step height above it and no deeper below
// it than the body's half-height; outside it the highest candidate stands in.
TEST_F(Ground, FloorsAreStoodOnWithinTheStepWindow) {
  loadWith(flatFloor());
  struct Case {
    float hover, step;
  } cases[] = {{5, 10}, {15, 10}, {15, 300}, {-20, 10}, {-60, 10}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hover);
    ObjectRecord* body = bodyAbove(k.hover, 50);
    stepHeight = k.step;
    GroundResult* g = findGround(body);
    ASSERT_EQ(g, groundResult);
    EXPECT_EQ(g->object.get(), root());
    EXPECT_EQ(g->face.get(), faceOf(root(), 0));
    EXPECT_NEAR(g->height, k.hover, 1e-3);
    EXPECT_FLOAT_EQ(g->plane[1], 1.0f);
    EXPECT_EQ(fallbackGround->face.get(), g->face.get());
    worldRemoveObject(body);
  }
  // Over no floor at all: nothing.
  ObjectRecord* beside = bodyAbove(5, 50, 7000, 0);
  EXPECT_EQ(findGround(beside)->object.get(), nullptr);
}

// The base of a body on a slope: its half-height over the normal's y on floors flatter than 0.6, 1.6666666
// times it on steeper ones (60 deg: 100 below the origin for a half-height of 60; n.y = 0.8: 75).
TEST_F(Ground, SlopesLowerTheBase) {
  struct Case {
    float rise, below;
  } cases[] = {{1732.0508f, 100.0f}, {750.0f, 75.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rise);
    krs::Model ramp;
    ASSERT_TRUE(krs::addRamp(ramp, 0, 0, 1000, 1000, 0, k.rise));
    loadWith(ramp);
    stepHeight = 300;
    const float planeY = 400 * k.rise / 1000;
    ObjectRecord* body = addBody("mover_gp", v3(300, planeY + 150, 400), 10, 60, 0);
    GroundResult* g = findGround(body);
    ASSERT_EQ(g->object.get(), root());
    EXPECT_NEAR(g->height, 150 - k.below, 0.05);
    unloadLevel();
  }
}

// Bodies are stood on only when they are solid and strictly heavier; their faces are taken in their frame.
TEST_F(Ground, OnlyHeavierSolidBodiesAreStoodOn) {
  loadWith(krs::Model{});
  struct Case {
    float massBelow;
    int32_t flags;
    bool standsOnIt;
  } cases[] = {{20, kMotionSolid, true}, {10, kMotionSolid, false}, {5, kMotionSolid, false}, {20, 0, false}};
  for (const Case& k : cases) {
    ObjectRecord* below = addBody("small_gp", v3(1000, 0, 1000), 50, 100, k.flags, k.massBelow);
    objectDynamic(below)->heading = 1024;
    ObjectRecord* body = addBody("mover_gp", v3(1030, 100 + 50 + 5, 1010), 10, 50, 0, 10);
    GroundResult* g = findGround(body);
    EXPECT_EQ(g->object.get() == below, k.standsOnIt) << k.massBelow;
    if (k.standsOnIt) {
      EXPECT_NEAR(g->height, 5, 1e-3);
      EXPECT_NEAR(g->plane[1], 1.0f, 1e-6);
    }
    worldRemoveObject(below);
    worldRemoveObject(body);
  }
}

// A body is looked for under another when the sum of their squared radii exceeds their squared distance across:
// with radii of 100 a body 130 off the slab's centre stands on it, one 150 off does not, though the slab is
// under both.
TEST_F(Ground, BodiesAreLookedForWithinTheSumOfTheirSquaredRadii) {
  loadWith(krs::Model{});
  addBody("slab_gp", v3(0, 0, 0), 100, 100, kMotionSolid, 50);
  for (float off : {130.0f, 150.0f}) {
    ObjectRecord* body = addBody("mover_gp", v3(off, 100 + 50 + 5, 7), 100, 50, 0, 10);
    EXPECT_EQ(findGround(body)->object.get() != nullptr, off == 130.0f) << off;
    worldRemoveObject(body);
  }
}

// The floor of a turned body is found in its frame and its normal turned back into the world, also when it
// stands in as the highest candidate out of the step window.
TEST_F(Ground, TurnedBodiesGiveWorldNormals) {
  loadWith(krs::Model{});
  ObjectRecord* below = addBody("small_gp", v3(1000, 0, 1000), 50, 100, kMotionSolid, 20);
  objectDynamic(below)->pitch = 256;
  Transform M;
  matrixFromAngles(&M, 256, 0, 0);
  for (float hover : {5.0f, 50.0f}) {
    SCOPED_TRACE(hover);
    const Vec3 local = v3(10, 100 + 50 + hover, -30);
    Vec3 d;
    rotateVector(&d, &local, &M);
    ObjectRecord* body = addBody("mover_gp", v3(1000 + d.x, d.y, 1000 + d.z), 10, 50, 0, 10);
    GroundResult* g = findGround(body);
    ASSERT_EQ(g->object.get(), below);
    EXPECT_NEAR(g->height, hover, 1e-2);
    EXPECT_VEC_NEAR((Vec3{g->plane[0], g->plane[1], g->plane[2]}), M.m[1], M.m[4], M.m[7], 1e-6);
    EXPECT_NEAR(g->plane[3], 100, 1e-3);  // d stays in the body's frame
    worldRemoveObject(body);
  }
}

// A point on an edge is inside for the floor below a point; a body finds a floor up to 2500 edge-function
// units outside (1.77 mm off this edge, 1414 long).
TEST_F(Ground, EdgesAreInsideOrTolerated) {
  krs::Model ground;
  ASSERT_TRUE(krs::addTriangle(ground, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {0, 1, 0}));
  loadWith(ground);
  const Vec3 onEdge = v3(500, 100, 500), offEdge = v3(500.5f, 100, 500);
  GroundResult* g = findFloorBelow(&onEdge);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->object.get(), root());
  EXPECT_NEAR(g->height, 100, 1e-3);
  EXPECT_EQ(findFloorBelow(&offEdge), nullptr);

  stepHeight = 10;
  for (float x : {500.5f, 502.0f, 503.0f}) {
    ObjectRecord* body = addBody("mover_gp", v3(x, 55, 500), 10, 50, 0);
    EXPECT_EQ(findGround(body)->object.get() != nullptr, x < 503.0f) << x;
    worldRemoveObject(body);
  }
}

// The floor below a point is the face nearest above it, else the one nearest below: under a bridge span the
// span (its signed distance negative), beside it the ground; outside the grid or a sphere-tree hex, none.
TEST_F(Ground, FloorBelowPrefersWhatIsAbove) {
  krs::Model ground = flatFloor();
  ASSERT_TRUE(krs::addFloor(ground, -500, -500, 500, 500, 500));
  loadWith(ground);
  struct Case {
    Vec3 point;
    int face;
    float height;
  } cases[] = {{{200, 100, 100}, 2, -400}, {{1000, 100, 200}, 0, 100}, {{200, 700, 100}, 2, 200}};
  for (const Case& k : cases) {
    GroundResult* g = findFloorBelow(&k.point);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->face.get(), faceOf(root(), k.face)) << k.point.x << " " << k.point.y;
    EXPECT_NEAR(g->height, k.height, 1e-3);
  }
  const Vec3 outside = v3(-400000, 0, 0), unloaded = v3(centre(13).x, 0, centre(13).z);
  EXPECT_EQ(findFloorBelow(&outside), nullptr);
  EXPECT_EQ(findFloorBelow(&unloaded), nullptr);
}

// A wall near a probing body pushes it away along the wall's normal, the harder the nearer: not beyond the
// probe depth, nor from a wall whose top lies within 400 of the body's base.
TEST_F(Ground, WallsPushProbingBodiesAway) {
  krs::Model walls;
  ASSERT_TRUE(krs::addWall(walls, -2000, 5000, 2000, 5000, -1000, 1000, 0, -1));
  ASSERT_TRUE(krs::addWall(walls, -5000, -2000, -5000, 2000, -1000, 1000, 1, 0));
  loadWith(walls, 0);  // every face listed once: a face listed twice would push twice
  struct Case {
    Vec3 at;
    Vec3 push;
  } cases[] = {
      {{300, 0, 4960}, {0, 0, -1228.8f}},  // 40 from the wall: (100 - 40) / 100 x 2048
      {{300, 0, 4850}, {0, 0, 0}},          // beyond the depth
      {{300, 650, 4960}, {0, 0, 0}},        // base 600 up, the top 1000: within 400 of it
      {{-4975, 0, 300}, {1536, 0, 0}},      // the wall facing +x, 25 away
  };
  for (const Case& k : cases) {
    ObjectRecord* body = addBody("mover_gp", k.at, 10, 50, 0);
    DynamicRecord* d = objectDynamic(body);
    d->probeDepth = 100;
    findGround(body);
    SCOPED_TRACE(k.at.x + k.at.y + k.at.z);
    EXPECT_VEC_NEAR((Vec3{d->probePush[0], d->probePush[1], d->probePush[2]}), k.push.x, k.push.y, k.push.z, 0.05);
    worldRemoveObject(body);
  }
}

// A ray reaches its length along its direction whatever the direction's length; it is traced by the probe,
// which hits bodies as the contacts of a body of radius 1 do; a zero direction traces nothing.
TEST_F(Ground, RaysReachTheirLength) {
  krs::Model walls;
  ASSERT_TRUE(krs::addWall(walls, -1000, 30000, 1000, 30000, -1000, 1000, 0, -1));
  ASSERT_TRUE(krs::addWall(walls, 2000, 39000, 4000, 39000, -1000, 1000, 0, -1));
  loadWith(walls);
  const Vec3 dir = v3(0, 0, 2);
  for (float x : {300.0f, 3300.0f}) {
    const Vec3 from = v3(x, 0, 0);
    ContactResult* c = traceRay(&from, &dir, 38100);
    EXPECT_EQ(stepHeight, 1.0f);
    ObjectRecord* probe = queryProbe();
    EXPECT_FLOAT_EQ(probe->z, 38100);
    EXPECT_FLOAT_EQ(objectDynamic(probe)->prevPos[2], 0);
    if (x == 300) {
      ASSERT_EQ(c, contactResult);
      EXPECT_EQ(c->mover.get(), probe);
      EXPECT_VEC_NEAR(resolved(c), 300, 0, 29999, 1e-2);
    } else {
      EXPECT_EQ(c, nullptr);  // the second wall lies 900 past the ray's end
    }
  }
  for (float radius : {1.0f, 2.0f}) {
    ObjectRecord* body = addBody("small_gp", v3(300, 0, 20000), radius, 100, kMotionSolid);
    const Vec3 from = v3(300.5f, 0, 0);
    ContactResult* c = traceRay(&from, &dir, 38100);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object.get(), body);
    EXPECT_EQ(c->face.get() != nullptr, radius > 1.0f);
    worldRemoveObject(body);
  }
  const Vec3 from = v3(300, 0, 0), none = v3(0, 0, 0);
  EXPECT_EQ(traceRay(&from, &none, 38100), nullptr);
}

// A segment between equal points asks nothing; mask 3 sees geometry alone; the probe is 10 wide.
TEST_F(Ground, SegmentsTraceGeometry) {
  krs::Model walls;
  ASSERT_TRUE(krs::addWall(walls, -1000, 5000, 1000, 5000, -1000, 1000, 0, -1));
  loadWith(walls);
  addBody("small_gp", v3(330, 0, 2000), 50, 100, kMotionSolid);
  const Vec3 a = v3(300, 0, 0), b = v3(300, 0, 8000);
  contactResult->object = root();
  contactResult->setTravelSquared(12.0);
  EXPECT_EQ(traceSegment(&a, &a, 0), nullptr);
  EXPECT_EQ(contactResult->getTravelSquared(), 12.0);
  ContactResult* c = traceSegment(&a, &b, 3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->object.get(), root());
  EXPECT_VEC_NEAR(resolved(c), 300, 0, 4990, 1e-2);
  EXPECT_NE(traceSegment(&a, &b, 0)->object.get(), root());
}

// Settling: a body sunk into its floor is lifted onto it; one whose lift, or move, passes into hex geometry is
// put back along its move one bounding radius short of the contact.
TEST_F(Ground, SettleLiftsOrPutsBack) {
  krs::Model ground = flatFloor();
  ASSERT_TRUE(krs::addWall(ground, 0, -1000, 0, 1000, -1000, 1000, -1, 0));
  loadWith(ground);
  ObjectRecord* body = addBody("mover_gp", v3(500, 30, 300), 10, 50, 0);
  place(body, v3(500, 100, 300), v3(500, 30, 300));
  GroundResult* g = settleBody(body);
  ASSERT_EQ(g, groundResult);
  EXPECT_NEAR(g->height, -20, 1e-3);
  EXPECT_VEC_NEAR((Vec3{body->x, body->y, body->z}), 500, 50, 300, 1e-3);

  // Coming from behind the wall, the lift would pass through it: put back 400 (its bounding radius) short.
  place(body, v3(-500, 30, 300), v3(500, 30, 300));
  g = settleBody(body);
  EXPECT_NEAR(g->height, -20, 1e-3);
  EXPECT_VEC_NEAR((Vec3{body->x, body->y, body->z}), -410, 30, 300, 1e-2);

  // Standing where it was, on no floor it sank into: nothing changes.
  place(body, v3(-800, 60, 300), v3(-800, 60, 300));
  settleBody(body);
  EXPECT_VEC_NEAR((Vec3{body->x, body->y, body->z}), -800, 60, 300, 1e-6);
  EXPECT_EQ(settleBody(nullptr), nullptr);
}

// A contact found exactly at the body's position (a plane whose normal is far too short puts it there) leaves
// the body where it is: there is no way back along a move of length 0.
TEST_F(Ground, SettleAtTheContactItselfStaysFinite) {
  krs::Model wall;
  ASSERT_TRUE(krs::addWall(wall, -1000, 500, 1000, 500, -1000, 1000, 0, -1));
  for (krs::Plane& p : wall.planes) p = {0, 0, -1e-6f, -1e-3f};
  loadWith(wall);
  ObjectRecord* body = addBody("mover_gp", v3(300, 0, 500), 10, 50, 0);
  place(body, v3(300, 0, -500), v3(300, 0, 500));
  settleBody(body);
  EXPECT_EQ(contactResult->object.get(), root());
  EXPECT_VEC_NEAR(resolved(contactResult), 300, 0, 500, 0);
  EXPECT_VEC_NEAR((Vec3{body->x, body->y, body->z}), 300, 0, 500, 0);
}

// A blast tells the hex root under it, then pushes and tells each body it reaches: half its energy 3000 away
// between radii 1000 and 5000; nothing 4000 away behind a wall, a push 2500 away behind one. A toppling body
// takes no weak blast at all; a strong one sets it falling and tells instance 0.
TEST_F(Ground, BlastsReachBodiesByDistanceAndWalls) {
  krs::Model walls;
  ASSERT_TRUE(krs::addWall(walls, -1000, 2000, 1000, 2000, -1000, 1000, 0, 1));
  ASSERT_TRUE(krs::addWall(walls, -1000, -2000, 1000, -2000, -1000, 1000, 0, -1));
  loadWith(walls);
  root()->instance = static_cast<float>(scriptCreateInstance(300, addrOf(root()), nullptr));
  struct Case {
    Vec3 at;
    int32_t flags;
    float energy;    // what reaches it of 100000, -1 for nothing
    float pushX, pushZ;
  } cases[] = {
      {{3000, 100, 0}, 0, 50000, 5000, 0},  {{0, 100, 4000}, 0, -1, 0, 0},
      {{0, 100, -2500}, 0, 62500, 0, -6250}, {{6000, 100, 0}, 0, -1, 0, 0},
      {{-3000, 100, 0}, kMotionTopples, -1, 0, 0},
  };
  std::vector<ObjectRecord*> bodies;
  for (const Case& k : cases) {
    ObjectRecord* b = addBody("mover_gp", k.at, 10, 50, k.flags, 10);
    b->instance = static_cast<float>(scriptCreateInstance(300, addrOf(b), nullptr));
    bodies.push_back(b);
  }
  const Vec3 at = v3(0, 100, 0);
  std::string out;
  {
    StderrCapture capture;
    applyBlast(&at, 100000, 1000, 5000);
    out = capture.text();
  }
  EXPECT_EQ(out.find("hex0\nenergy 100000.000000\ninner 1000.000000\nx: 0\ny: 100\nz: 0\n"), 0u) << out;
  for (size_t i = 0; i < bodies.size(); ++i) {
    const Case& k = cases[i];
    const std::string told = std::string(bodies[i]->name) + "\nenergy ";
    EXPECT_EQ(out.find(told) != std::string::npos, k.energy >= 0) << told;
    if (k.energy >= 0) {
      EXPECT_NE(out.find(told + std::to_string(k.energy).substr(0, 5)), std::string::npos) << out;
    }
    const DynamicRecord* d = objectDynamic(bodies[i]);
    EXPECT_NEAR(d->velocity[0], k.pushX, 0.05) << i;
    EXPECT_NEAR(d->velocity[1], 0, 1e-6) << i;
    EXPECT_NEAR(d->velocity[2], k.pushZ, 0.05) << i;
  }
  EXPECT_EQ(out.find("toppled"), std::string::npos);

  // A strong blast tips the toppling body: it is set moving, instance 0 hears of it first.
  {
    StderrCapture capture;
    applyBlast(&at, 20000000, 1000, 5000);
    out = capture.text();
  }
  const std::string topple = bodies[4]->name;
  const size_t told = out.find("toppled\n" + topple + "\n");
  ASSERT_NE(told, std::string::npos) << out;
  const size_t energy = out.find(topple + "\nenergy ");
  ASSERT_NE(energy, std::string::npos) << out;
  EXPECT_GT(energy, told);
  EXPECT_TRUE(objectDynamic(bodies[4])->params->flags & kMotionMoving);
  EXPECT_NEAR(objectDynamic(bodies[4])->velocity[0], -20000, 0.5);
}

// A handler told of a toppled body may take it out of the world: the blast does no more with it.
TEST_F(Ground, BlastLetsGoOfABodyItsHandlerRemoved) {
  std::string script = kQueryController;
  const std::string told = "debugPrintString(\"toppled\")";
  script.replace(script.find(told), told.size(), "removeObject(getParamRef(1))");
  loadScript(script);
  loadWith(krs::Model{});
  ObjectRecord* b = addBody("mover_gp", v3(2000, 100, 0), 10, 50, kMotionTopples, 10);
  b->instance = static_cast<float>(scriptCreateInstance(300, addrOf(b), nullptr));
  const Vec3 at = v3(0, 100, 0);
  std::string out;
  {
    StderrCapture capture;
    applyBlast(&at, 20000000, 1000, 5000);
    out = capture.text();
  }
  EXPECT_EQ(getDynamicObjectCount(), 0);
  EXPECT_EQ(out.find("energy"), std::string::npos) << out;
  EXPECT_EQ(objectDynamic(b)->velocity[0], 0.0f);
}
