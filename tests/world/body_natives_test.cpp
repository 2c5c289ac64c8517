// The body natives and the driving routines: driving and pushing on slopes and outside the loaded hexes, the
// throttle and the steering, contacts and rays through frame slots, the view heading, flags, and null and
// motionless operands.
#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "characters/combat_sequencer.h"
#include "query_fixture.h"
#include "script/pools.h"
#include "render/scene.h"
#include "script/script_instances.h"
#include "world/body_drive.h"
#include "world/motion.h"

namespace {

const char* kBodyScript = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 500 contacts
  on 501 rays
  on 502 nulls
  on 503 misc
  on 504 view
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method contacts
  getBodyContacts(findObject("body0"), 2)
  debugPrintFloat("floor face ", isReferenceSet(getParamRef(1)))
  debugPrintFloat("floor ", sameReference(getParamRef(2), findObject("hex0")))
  debugPrintFloat("contact ", isReferenceSet(getParamRef(3)))
  debugPrintFloat("plane ", isReferenceSet(getParamRef(4)))
  debugPrintFloat("ny ", getParam(6))
  debugPrintFloat("slope ", getParam(7))
  getBodyContacts(findObject("body1"), 2)
  debugPrintFloat("bare slope ", getParam(7))
method rays
  castRay(makeVector(0, 64, -3000), makeVector(0, 0, 2), 6000) ? next : end
  debugPrintFloat("ray body ", sameReference(getParamRef(1), findObject("body0")))
  debugPrintFloat("ray z ", refZ(getParamRef(3)))
  debugPrintFloat("ray mover ", isReferenceSet(getParamRef(6)))
  castRayExcluding(makeVector(0, 64, -3000), makeVector(0, 0, 1), 6000, findObject("body0"))
  debugPrintFloat("excluded ", sameReference(getParamRef(1), findObject("hex0")))
  debugPrintFloat("excluded solid ", bodyHasAnyFlag(findObject("body0"), 16))
  castRayExcluding(makeVector(0, 64, -3000), makeVector(0, 0, 1), 10, findObject("body1")) ? end : next
  debugPrintFloat("made solid ", bodyHasAnyFlag(findObject("body1"), 16))
  castRaySegment(makeVector(0, 64, -150), makeVector(0, 64, -50)) ? end : next
  debugPrintString("segment passes bodies")
  castRaySegment(makeVector(0, 5000, 0), makeVector(0, -5000, 0)) ? next : end
  debugPrintFloat("segment hex ", sameReference(getParamRef(1), findObject("hex0")))
method nulls
  debugPrintFloat("317 ", isReferenceSet(setBodyMass(findObject("nobody"), 5)))
  debugPrintFloat("317 static ", sameReference(setBodyMass(findObject("hex0"), 5), findObject("hex0")))
  debugPrintFloat("325 ", isReferenceSet(moveObject(findObject("nobody"), 1, 2, 3)))
  debugPrintFloat("445 ", steerBody(findObject("nobody"), makeVector(0, 0, 0), makeVector(0, 0, 0), 0, 1, makeVector(0, 0, 0), makeVector(0, 0, 0), 1, 1, makeVector(0, 0, 0), makeVector(0, 0, 0), makeVector(0, 0, 0)))
  debugPrintFloat("446 ", driveObject(findObject("nobody"), 1, 2, 3, 4, 5))
  debugPrintFloat("447 ", addBodyVelocityRotated(findObject("hex0"), 1, 2, 3, 4, 5, 6))
  debugPrintFloat("449 ", turnBody(findObject("nobody"), 1, 2, 3, 4, 5))
  debugPrintFloat("450 ", setBodyHeightOffset(findObject("nobody"), 5))
  debugPrintFloat("451 ", getBodyContacts(findObject("nobody"), 5))
  debugPrintFloat("459 ", isReferenceSet(getContactFaceRef(findObject("nobody"))))
  debugPrintFloat("460 ", isReferenceSet(dereferenceRef(findObject("nobody"))))
  debugPrintFloat("461 ", bodySpeedSquared(findObject("nobody")))
  debugPrintFloat("463 ", isOffGround(findObject("hex0"), 100, 1))
  debugPrintFloat("464 ", isFacing(makeVector(1, 0, 0), findObject("nobody"), -2))
  debugPrintFloat("469 ", isReferenceSet(getContactMoverParamsRef(findObject("nobody"))))
  debugPrintFloat("470 ", restBodyOnModel(findObject("hex0")))
  debugPrintFloat("471 ", placeBody(findObject("nobody"), makeVector(1, 2, 3)))
  debugPrintFloat("472 ", setBodyCylinder(findObject("hex0"), 5))
  debugPrintFloat("473 ", groundHeightAt(makeVector(900000, 0, 0)))
  debugPrintFloat("474 ", resolveBodyCollision(findObject("nobody")))
  debugPrintFloat("475 ", changeBodyFlags(findObject("nobody"), 1, 1))
  debugPrintFloat("476 ", bodyHasAnyFlag(findObject("nobody"), -1))
  debugPrintFloat("477 ", bodyHasNoFlag(findObject("hex0"), 0))
  debugPrintFloat("479 ", getBodyMode(findObject("nobody")))
  debugPrintFloat("480 ", intCellToFloat(findObject("nobody")))
method misc
  local out
  assignValue(out, -7)
  debugPrintFloat("444 ", throttleToward(0, 500, 0, 200, 1, 1000, out, 10))
  debugPrintFloat("444 out ", out)
  debugPrintFloat("444 within ", throttleToward(495, 500, 0, 200, 1, 1000, out, 10))
  debugPrintFloat("444 within out ", out)
  changeBodyFlags(findObject("body1"), 1, 1)
  debugPrintFloat("475 ", bodyHasNoFlag(findObject("body1"), 1))
  setBodyMode(findObject("body1"), 9.8)
  debugPrintFloat("478 ", getBodyMode(findObject("body1")))
  setBodyFrictionBoth(findObject("body1"), 0.3)
  setBodyCylinder(findObject("body1"), 40)
  debugPrintFloat("472 mode ", getBodyMode(findObject("body1")))
  debugPrintFloat("472 flags ", bodyHasAnyFlag(findObject("body1"), 17))
  debugPrintFloat("467 ", dragFormula(10, 2, 4))
  debugPrintFloat("463 level ", isOffGround(findObject("body0"), 300, 10))
  debugPrintFloat("463 ledge ", isOffGround(findObject("body2"), 300, 10))
method view
  getViewDirection(makeVector(0, 0, 0))
  debugPrintFloat("heading ", getViewHeading())
)";

class BodyNatives : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    loadScript(kBodyScript);
  }
  void TearDown() override {
    cameraSetLookAtMode(0);
    hexSlots[0].buffer = 0;
    QueryTest::TearDown();
  }
  void loadWith(const krs::Model& ground) {
    krs::LevelDesc level;
    addHexRoot(level, 0, ground, 2);
    addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
    loadLevelOf(level);
    ASSERT_TRUE(root());
    hexSlots[0].buffer = addrOf(root());
  }
  static std::string send(uint16_t message) {
    StderrCapture capture;
    scriptSendMessage(0, message);
    return capture.text();
  }
  static ObjectRecord* body(Vec3 at, int32_t flags = kMotionMoving | kMotionSolid, float mass = 1.0f) {
    ObjectRecord* b = addBody("mover_gp", at, 100, 50, flags, mass);
    objectDynamic(b)->loaded = 1.0f;
    return b;
  }
  static void expectLines(const std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) EXPECT_NE(out.find(l + "\n"), std::string::npos) << l << "\n" << out;
  }
};

// A floor whose forward slope (normal . forward) is g: rising along +z for a body of heading 0.
krs::Model slopeAlongZ(float g) {
  krs::Model m;
  const float rise = 40000 * -g / std::sqrt(1 - g * g);
  EXPECT_TRUE(krs::addRamp(m, -20000, -20000, 20000, 20000, -rise / 2, rise / 2));
  return m;
}

}  // namespace

// Driving: nothing for a body off its feet; the floor's forward slope at -0.8 slows the forward speed to 0.64
// of it (then turned onto the floor), at -0.5 not at all; outside the loaded hexes the body moves at once, by the
// speed over the frame when driven and by the displacement itself when pushed; pushing stops the body and
// leaves the move to its next step.
TEST_F(BodyNatives, DrivingOnSlopesOffTheFloorAndOutsideTheLoadedHexes) {
  struct Case {
    float g, forward;
  } cases[] = {{-0.8f, 640}, {-0.5f, 1000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.g);
    loadWith(slopeAlongZ(k.g));
    ObjectRecord* b = body(v3(0, 200, 0));
    DynamicRecord* d = objectDynamic(b);
    d->floorObject = root();
    const float ny = std::sqrt(1 - k.g * k.g);
    d->floorPlane[0] = 0;
    d->floorPlane[1] = ny;
    d->floorPlane[2] = k.g;
    d->velocity[1] = -5;
    driveBody(b, 0, 0, 1000);
    // (0, 0, f) turned onto the plane: its z keeps f (1 - g^2).
    EXPECT_NEAR(d->velocity[2], k.forward * ny * ny, 0.05);
    EXPECT_EQ(d->velocity[0], 0.0f);
    EXPECT_EQ(d->velocity[1], -5.0f);
    pushBody(b, 0, 0, 1000);
    EXPECT_NEAR(d->push[2], k.forward * ny * ny, 0.05);
    EXPECT_NEAR(d->push[1], k.forward * ny * -k.g, 0.05);
    EXPECT_EQ(d->velocity[2], 0.0f);
    unloadLevel();
  }

  loadWith(slopeAlongZ(-0.1f));
  ObjectRecord* b = body(v3(0, 200, 0));
  DynamicRecord* d = objectDynamic(b);
  for (int32_t off : {kMotionAirborne, kMotionTumbling, kMotionSliding}) {
    d->floorObject = root();
    d->params->flags = kMotionMoving | off;
    driveBody(b, 100, 0, 1000);
    pushBody(b, 100, 0, 1000);
    EXPECT_EQ(d->velocity[0], 0.0f);
    EXPECT_EQ(d->push[2], 0.0f);
  }
  // Loaded but without a floor: nothing.
  d->params->flags = kMotionMoving;
  d->floorObject = nullptr;
  driveBody(b, 100, 0, 1000);
  EXPECT_EQ(d->velocity[2], 0.0f);
  // Outside the loaded hexes, heading 1024 (forward is -x, side +z).
  d->loaded = 0.0f;
  d->heading = 1024;
  pushBody(b, 10, 5, 100);
  EXPECT_VEC_NEAR((Vec3{b->x, b->y, b->z}), -100, 205, 10, 1e-3);
  const float seconds = getFrameSeconds();
  driveBody(b, 0, 0, 1000);
  EXPECT_NEAR(b->x, -100 - 1000 * seconds, 1e-3);
  EXPECT_EQ(d->velocity[0], 0.0f);
}

// The throttle sits on gravity; steering turns towards the target's side, stops within the stop distance, and
// at the target itself turns not at all.
TEST_F(BodyNatives, ThrottleAndSteering) {
  float out = 0;
  EXPECT_EQ(speedControl(0, 500, 10, 0, 200, 1, 1000, &out), 0);
  EXPECT_EQ(out, 9600.0f);
  EXPECT_EQ(speedControl(0, 20000, 10, 0, 20000, 1, 1000, &out), 0);
  EXPECT_EQ(out, 0.0f);
  EXPECT_EQ(speedControl(500, 0, 10, 0, 200, 1, 100, &out), 0);
  EXPECT_EQ(out, 9900.0f);
  EXPECT_EQ(speedControl(505, 500, 10, 0, 200, 1, 1000, &out), 1);

  loadWith(slopeAlongZ(-0.1f));
  ObjectRecord* b = body(v3(0, 200, 0));
  const Vec3 V{0, 0, 0}, L{1000, 0, 1000}, E{50, 0, 50};
  struct Case {
    Vec3 P, T;
    float stop;
    int32_t arrived;
    float turn;
  } cases[] = {
      // From the target to the body: (u, v) with v < 0 while the target lies ahead.
      {{100, 0, 0}, {0, 0, 1000}, 10, 0, -2},  // ahead, the body to its right: full turn
      {{0, 0, 0}, {0, 0, 1000}, 10, 0, 2},     // straight ahead
      {{0, 0, 0}, {0, 0, 5}, 10, 1, 0},        // within the stop distance
      {{0, 0, 0}, {0, 0, 0}, 0, 0, 0},         // at the target itself: no turn, no NaN
      {{100, 0, 1000}, {0, 0, 0}, 10, 0, -100 * 2 / std::sqrt(100 * 100 + 1000 * 1000.0f)},
  };
  for (const Case& k : cases) {
    Vec3 acc{7, 7, 7};
    float turn = 99;
    EXPECT_EQ(bodySteer(b, &k.P, &k.T, 0, k.stop, &V, &L, 2, 0.5f, &E, &acc, &turn), k.arrived);
    EXPECT_NEAR(turn, k.turn, 1e-5);
    EXPECT_TRUE(std::isfinite(acc.x) && std::isfinite(acc.z));
    EXPECT_LE(std::fabs(acc.x), 50.0f);
    EXPECT_LE(std::fabs(acc.z), 50.0f);
  }
}

// Contacts through frame slots: floor face and object, the contact plane's address, the normal's y and the
// slope along the heading, scaled; a body with neither contact nor floor has slope 0. Rays report their hit in
// the frame slots; 453 leaves the object solid whatever it was; 454 meets the hex geometry alone.
TEST_F(BodyNatives, ContactsAndRaysThroughFrameSlots) {
  loadWith(slopeAlongZ(-0.6f));
  ObjectRecord* b0 = body(v3(0, 64.5f, 0));  // the base of a half-height of 50 lies 62.5 below on n.y = 0.8
  ObjectRecord* b1 = body(v3(3000, 4000, 0), kMotionMoving);
  moveAndCollide(0.016f, b0);
  ASSERT_EQ(objectDynamic(b0)->floorObject.get(), root());
  std::string out = send(500);
  expectLines(out, {"floor face 1.000000", "floor 1.000000", "contact 0.000000", "plane 1.000000",
                    "ny 1.600000", "slope -1.200000", "bare slope 0.000000"});
  out = send(501);
  expectLines(out, {"ray body 1.000000", "ray mover 1.000000", "excluded 1.000000", "excluded solid 1.000000", "made solid 1.000000",
                    "segment passes bodies", "segment hex 1.000000"});
  EXPECT_NE(out.find("ray z -"), std::string::npos) << out;  // stopped short of the body's centre
  EXPECT_TRUE(objectDynamic(b1)->params->flags & kMotionSolid);
}

// Null objects and objects without a motion block change nothing and give FALSE, 0 or null (TRUE where the
// native always answers TRUE).
TEST_F(BodyNatives, NullAndMotionlessOperands) {
  loadWith(slopeAlongZ(-0.1f));
  const ObjectParams before = *root()->params.get();
  const std::string out = send(502);
  expectLines(out, {"317 0.000000", "317 static 1.000000", "325 0.000000", "445 0.000000", "446 1.000000",
                    "447 1.000000", "449 1.000000", "450 0.000000", "451 1.000000", "459 0.000000",
                    "460 0.000000", "461 0.000000", "463 0.000000", "464 0.000000", "469 0.000000",
                    "470 1.000000", "471 1.000000", "472 1.000000", "473 10000.000000", "474 1.000000",
                    "475 1.000000", "476 0.000000", "477 0.000000", "479 0.000000", "480 0.000000"});
  EXPECT_EQ(std::memcmp(&before, root()->params.get(), sizeof before), 0);
}

// Operand order of the throttle (the out reference before the tolerance), flags set then cleared, modes,
// cylinders, the drag formula, and the point ahead off its floor by its signed distance.
TEST_F(BodyNatives, ThrottleFlagsModesAndTheGroundAhead) {
  krs::Model m;
  ASSERT_TRUE(krs::addFloor(m, -20000, -20000, 20000, 20000, 0));
  loadWith(m);
  ObjectRecord* level = body(v3(0, 0, 0));       // its origin on the floor: the point ahead is at distance 0
  ObjectRecord* other = body(v3(3000, 50, 0));
  ObjectRecord* ledge = body(v3(-3000, 500, 0));  // 500 above the floor
  (void)level;
  (void)ledge;
  const std::string out = send(503);
  expectLines(out, {"444 0.000000", "444 out 9600.000000", "444 within 1.000000", "444 within out 9795.000000",
                    "475 1.000000", "478 9.000000", "472 mode 0.000000", "472 flags 1.000000",
                    "467 " + std::to_string(10 * 20 * 0.5 * 4 * 0.0000021397327).substr(0, 8),
                    "463 level 0.000000", "463 ledge 1.000000"});
  const DynamicRecord* d = objectDynamic(other);
  EXPECT_EQ(d->params->friction, 3.0f);
  EXPECT_EQ(d->params->auxFriction, 3.0f);
  EXPECT_EQ(d->heightOffset, 40.0f);
  EXPECT_EQ(other->params->collisionRadius, 40.0f);
  EXPECT_EQ(d->params->flags, kMotionMoving | kMotionSolid);
}

// The view heading from the kept view vector: a quarter turn each way for a view along x, and the halves of the
// turn for views along z.
TEST_F(BodyNatives, ViewHeadingFromTheKeptVector) {
  loadWith(slopeAlongZ(-0.1f));
  struct Case {
    float x, z, heading;
  } cases[] = {{1, 0, 3072}, {-1, 0, 1024}, {0, 1, 4096}, {0, -1, 2048}, {1, 1, 4096 - 512}};
  cameraSetLookAtMode(1);
  cameraSetPosition(0, 0, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x * 10 + k.z);
    const Vec3 target{1000 * k.x, 0, 1000 * k.z};
    cameraSetTarget(&target);
    const std::string out = send(504);
    EXPECT_NE(out.find("heading " + std::to_string(k.heading).substr(0, 6)), std::string::npos) << out;
  }
}

// A character whose animation stack is empty stands still when its animation walks it (root motion on), and
// keeps its speed otherwise.
TEST_F(BodyNatives, AnEmptyAnimationStackStopsABodyWalkedByIt) {
  krs::Model m;
  ASSERT_TRUE(krs::addFloor(m, -20000, -20000, 20000, 20000, 0));
  loadWith(m);
  const NativeTypePool* pool = nativeTypePool(kNativeTypeCharacterData);
  ASSERT_GT(pool->count, 0);
  CharacterData* character = toPtr<CharacterData>(pool->base);
  const Addr stackAddr = regionAlloc(sizeof(AnimStack));
  AnimStack* stack = toPtr<AnimStack>(stackAddr);
  *stack = AnimStack{};
  character->animStack = stack;
  for (float rootMotion : {1.0f, 0.0f}) {
    SCOPED_TRACE(rootMotion);
    ObjectRecord* b = body(v3(0, 50, 0));
    DynamicRecord* d = objectDynamic(b);
    d->data = pool->base;
    d->floorObject = root();
    d->floorPlane[1] = 1;
    d->velocity[0] = 500;
    d->velocity[2] = 700;
    stack->top = -1;
    stack->rootMotionOn = rootMotion;
    EXPECT_TRUE(advanceAnimation(b, 0, 0, 65535));
    EXPECT_EQ(d->velocity[0], rootMotion != 0 ? 0.0f : 500.0f);
    EXPECT_EQ(d->velocity[2], rootMotion != 0 ? 0.0f : 700.0f);
    worldRemoveObject(b);
  }
  character->animStack = nullptr;
  regionFree(stackAddr);
}
