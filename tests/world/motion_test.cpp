// The motion integrator: friction, sliding, falling, angles, wheels, tumbling, alignment, toppling, the
// impulse responses, the messages of a step and what handlers that remove bodies leave behind.
#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "query_fixture.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "world/motion.h"

namespace {

const char* kMotionScript = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 410 landed
  on 439 toppleHit
class 300 Body
  on 30 impact
  on 410 landed
  on 662 leftGround
class 301 Floor
  on 30 floorImpact
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method landed
  debugPrintString("landed")
  debugPrintName(getObject(getSelf()))
  debugPrintName(getParamRef(1))
method toppleHit
  debugPrintString("toppled")
  debugPrintName(getParamRef(1))
method impact
  debugPrintString("impact")
  debugPrintName(getObject(getSelf()))
  debugPrintFloat("dv ", refX(getParamRef(2)))
method leftGround
  debugPrintString("left ground")
method floorImpact
  debugPrintString("impact")
  debugPrintName(getObject(getSelf()))
)";

constexpr float kFrame = 0.016f;

class Motion : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    loadScript(kMotionScript);
  }
  void TearDown() override {
    hexSlots[0].buffer = 0;
    QueryTest::TearDown();
  }
  // Hex 0 carries ground; its root lies in the global block, so it is taken for streamed in, as a hex block's.
  void loadWith(const krs::Model& ground) {
    krs::LevelDesc level;
    addHexRoot(level, 0, ground, 2);
    addBodyKind(level, "mover_gp", {-10, -10, -10}, {10, 10, 10});
    loadLevelOf(level);
    ASSERT_TRUE(root());
    hexSlots[0].buffer = addrOf(root());
  }
  static krs::Model flatFloor() {
    krs::Model m;
    EXPECT_TRUE(krs::addFloor(m, -20000, -20000, 20000, 20000, 0));
    return m;
  }
  // A moving body of half-height 50 (radius 10) whose base lies hover above y = 0.
  static ObjectRecord* bodyAt(float x, float hover, float z, int32_t flags = kMotionMoving, float mass = 1.0f) {
    ObjectRecord* b = addBody("mover_gp", v3(x, 50 + hover, z), 10, 50, flags, mass);
    objectDynamic(b)->loaded = 1.0f;
    return b;
  }
  static DynamicRecord* dyn(ObjectRecord* b) { return objectDynamic(b); }
  static void setVelocity(ObjectRecord* b, float x, float y, float z) {
    DynamicRecord* d = dyn(b);
    d->velocity[0] = x;
    d->velocity[1] = y;
    d->velocity[2] = z;
  }
  static Vec3 velocity(ObjectRecord* b) { return {dyn(b)->velocity[0], dyn(b)->velocity[1], dyn(b)->velocity[2]}; }
  static void bindScript(ObjectRecord* b) {
    b->instance = static_cast<float>(scriptCreateInstance(300, addrOf(b), nullptr));
  }
  static std::string stepAll(float t = kFrame) {
    StderrCapture capture;
    stepPhysics(t);
    return capture.text();
  }
};

}  // namespace

// Friction on a flat floor stops any speed below 15000 t at once (the body still moves this step); a faster one
// is slowed by 15000 t. On 60 degrees gravity pulls 8487 along the slope: friction 1 (7500) gives way, 1.2
// (9000) holds the body.
TEST_F(Motion, FrictionStopsOrSlowsAndSlopesPullWhenItIsWeaker) {
  loadWith(flatFloor());
  struct Flat {
    float speed, after;
  } flat[] = {{200, 0}, {239, 0}, {300, 60}, {1000, 760}};
  for (const Flat& k : flat) {
    SCOPED_TRACE(k.speed);
    ObjectRecord* b = bodyAt(0, 2, 0);
    dyn(b)->params->friction = 1.0f;
    setVelocity(b, k.speed, 0, 0);
    EXPECT_EQ(moveAndCollide(kFrame, b), 0.0f);
    EXPECT_NEAR(b->x, k.speed * kFrame, 1e-3);
    EXPECT_NEAR(b->y, 50, 1e-3);  // put onto the floor
    EXPECT_NEAR(velocity(b).x, k.after, 0.05);
    EXPECT_FALSE(dyn(b)->params->flags & (kMotionSliding | kMotionAirborne));
    worldRemoveObject(b);
  }
  unloadLevel();

  krs::Model ramp;
  ASSERT_TRUE(krs::addRamp(ramp, -20000, -20000, 20000, 20000, 0, 40000 * 1.7320508f));
  loadWith(ramp);
  struct Slope {
    float friction;
    bool slides;
  } slope[] = {{1.0f, true}, {1.2f, false}};
  for (const Slope& k : slope) {
    SCOPED_TRACE(k.friction);
    // The base of a half-height of 50 lies 83.3 below the origin on this slope.
    ObjectRecord* b = addBody("mover_gp", v3(0, 20000 * 1.7320508f + 86, 0), 10, 50, kMotionMoving);
    dyn(b)->loaded = 1.0f;
    dyn(b)->params->friction = k.friction;
    moveAndCollide(kFrame, b);
    moveAndCollide(kFrame, b);
    EXPECT_EQ((dyn(b)->params->flags & kMotionSliding) != 0, k.slides);
    const Vec3 v = velocity(b);
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (k.slides) {
      EXPECT_GT(speed, 8487 * kFrame);
      EXPECT_LT(v.z, 0.0f);  // downhill
    } else {
      EXPECT_EQ(speed, 0.0f);
    }
    worldRemoveObject(b);
  }
}

// In the air drag and gravity balance at 28000 mm/s; angles move in whole units and pitch wraps once in the step.
TEST_F(Motion, FallingBodiesReachTerminalSpeedAndAnglesMoveInWholeUnits) {
  loadWith(flatFloor());
  const float starts[] = {-20000, -28000, -32000};
  for (float v0 : starts) {
    SCOPED_TRACE(v0);
    ObjectRecord* b = bodyAt(0, 5000, 0);
    setVelocity(b, 0, v0, 0);
    moveAndCollide(kFrame, b);
    EXPECT_TRUE(dyn(b)->params->flags & kMotionAirborne);
    EXPECT_EQ(dyn(b)->floorObject.get(), nullptr);
    const float after = velocity(b).y;
    if (v0 == -28000)
      EXPECT_NEAR(after, v0, 0.05);
    else
      EXPECT_LT(std::fabs(after + 28000), std::fabs(v0 + 28000));
    worldRemoveObject(b);
  }

  ObjectRecord* b = bodyAt(0, 5000, 0);
  DynamicRecord* d = dyn(b);
  d->heading = 100;
  d->headingRate = 30;  // 0.48 of a unit
  d->pitch = 2040;
  d->pitchRate = 640;  // 10.24 units
  d->roll = -2040;
  d->rollRate = -640;
  moveAndCollide(kFrame, b);
  EXPECT_EQ(d->heading, 100);
  EXPECT_EQ(d->pitch, -2046);
  EXPECT_EQ(d->roll, 2046);
}

// A wheel turns with the distance rolled and wraps below a turn; a sliding body faster than a turn a second
// tumbles forward or sideways, by which of its speeds is larger, at no more than 12000; one of no size does not.
TEST_F(Motion, WheelsTurnAndFastSlidingBodiesTumble) {
  loadWith(flatFloor());
  ObjectRecord* wheel = bodyAt(0, 0, 0);
  dyn(wheel)->wheelRadius = 100;
  dyn(wheel)->spin = 4000;
  setVelocity(wheel, 1250, 0, 0);  // 20 in the frame
  moveAndCollide(kFrame, wheel);
  EXPECT_NEAR(dyn(wheel)->spin, 4000 + 20 * 651.8986f / 100 - 4096, 0.01);
  worldRemoveObject(wheel);

  struct Case {
    float vx, vz, pitchRate, rollRate;
  } cases[] = {{0, 30000, 12000, 0}, {0, -30000, -12000, 0}, {30000, 0, 0, -12000}, {-30000, 5000, 0, 12000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vx + k.vz);
    ObjectRecord* b = bodyAt(0, 0, 0);
    dyn(b)->roll = 30;
    dyn(b)->pitch = 30;
    setVelocity(b, k.vx, 0, k.vz);
    moveAndCollide(kFrame, b);
    const int32_t flags = dyn(b)->params->flags;
    EXPECT_TRUE(flags & kMotionSliding);
    EXPECT_TRUE(flags & kMotionTumbling);
    EXPECT_EQ(dyn(b)->pitchRate, k.pitchRate);
    EXPECT_EQ(dyn(b)->rollRate, k.rollRate);
    EXPECT_EQ(k.pitchRate == 0 ? dyn(b)->pitch : dyn(b)->roll, 0.0f);
    worldRemoveObject(b);
  }

  // No radius and no height: no roll-over speed, and nothing that is not a number.
  ObjectRecord* b = bodyAt(0, 0, 0);
  b->params->collisionRadius = 0;
  dyn(b)->heightOffset = 0;
  setVelocity(b, 30000, 0, 0);
  moveAndCollide(kFrame, b);
  EXPECT_FALSE(dyn(b)->params->flags & kMotionTumbling);
  EXPECT_EQ(dyn(b)->rollRate, 0.0f);
  EXPECT_TRUE(std::isfinite(b->x) && std::isfinite(dyn(b)->pitch));
}

// On the floor: a body aligned by its pitch keeps it within 256 upwards and spins by it (never below -256); one
// that rolls too keeps both within 512; any other levels itself at -4 times its angles, within 4096.
TEST_F(Motion, AlignedBodiesAreClampedAndOthersLevelThemselves) {
  loadWith(flatFloor());
  struct Case {
    int32_t flags;
    float pitch, roll;
    float pitchAfter, rollAfter, spin;
  } cases[] = {
      {kMotionSpinFollowsPitch, 1000, 300, 256, 0, -256},
      {kMotionSpinFollowsPitch, -100, 0, -100, 0, 100},
      {kMotionSpinFollowsPitch, -900, 0, -512, 0, 512},
      {kMotionRolls, 1000, -700, 512, -512, 0},
      {0, 1000, -300, 1000, -300, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags * 10000 + k.pitch);
    ObjectRecord* b = bodyAt(0, 0, 0, kMotionMoving | k.flags);
    dyn(b)->pitch = k.pitch;
    dyn(b)->roll = k.roll;
    moveAndCollide(0.0001f, b);  // rates too small to move an angle
    EXPECT_EQ(dyn(b)->pitch, k.pitchAfter);
    EXPECT_EQ(dyn(b)->roll, k.rollAfter);
    EXPECT_EQ(dyn(b)->spin, k.spin);
    if (k.flags == 0) {
      EXPECT_EQ(dyn(b)->pitchRate, -4000);
      EXPECT_EQ(dyn(b)->rollRate, 1200);
    }
    worldRemoveObject(b);
  }
}

// A character's body hands its spin to the animation stack, which keeps the mean, in the modes that have one;
// every body with the flag loses its spin each step.
TEST_F(Motion, SpinGoesToTheCharactersAnimationStack) {
  loadWith(flatFloor());
  const NativeTypePool* pool = nativeTypePool(kNativeTypeCharacterData);
  ASSERT_GT(pool->count, 0);
  CharacterData* character = toPtr<CharacterData>(pool->base);
  const Addr stackAddr = regionAlloc(sizeof(AnimStack));
  AnimStack* stack = toPtr<AnimStack>(stackAddr);
  character->animStack = stack;
  struct Case {
    int32_t mode;
    bool shared;
  } cases[] = {{2, true}, {11, true}, {3, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    ObjectRecord* b = bodyAt(0, 0, 0, kMotionMoving | kMotionSpinToAnim);
    dyn(b)->params->mode = k.mode;
    dyn(b)->data = pool->base;
    dyn(b)->spin = 100;
    stack->spinShare = 50;
    moveAndCollide(kFrame, b);
    EXPECT_EQ(stack->spinShare, k.shared ? 75.0f : 50.0f);
    EXPECT_EQ(dyn(b)->spin, 0.0f);
    worldRemoveObject(b);
  }
  // A data word that is no character record is left alone.
  ObjectRecord* b = bodyAt(0, 0, 0, kMotionMoving | kMotionSpinToAnim);
  dyn(b)->params->mode = 2;
  dyn(b)->data = stackAddr;
  dyn(b)->spin = 100;
  stack->spinShare = 50;
  moveAndCollide(kFrame, b);
  EXPECT_EQ(stack->spinShare, 50.0f);
  EXPECT_EQ(dyn(b)->spin, 0.0f);
  character->animStack = nullptr;
  regionFree(stackAddr);
}

// A mode-10 body tells its script once when it leaves the ground, and again only after it stood on a floor.
TEST_F(Motion, LeavingTheGroundIsToldOncePerLedge) {
  loadWith(flatFloor());
  ObjectRecord* b = bodyAt(0, 0, 0);
  dyn(b)->params->mode = 10;
  bindScript(b);
  auto stepFrom = [&](float hover) {
    b->y = 50 + hover;
    setVelocity(b, 0, 0, 0);
    StderrCapture capture;
    moveAndCollide(kFrame, b);
    return countOf(capture.text(), "left ground");
  };
  EXPECT_EQ(stepFrom(0), 0u);
  EXPECT_EQ(stepFrom(500), 1u);
  EXPECT_EQ(stepFrom(500), 0u);
  EXPECT_EQ(stepFrom(0), 0u);
  EXPECT_EQ(stepFrom(500), 1u);
}

// A fresh contact leaves the rest of the frame to a second step from where the body was stopped; the same face
// again is slid along, with no second step.
TEST_F(Motion, FreshContactsGetASecondStepAndTheSameFaceNone) {
  krs::Model m = flatFloor();
  ASSERT_TRUE(krs::addWall(m, 1000, -5000, 1000, 5000, -100, 2000, -1, 0));
  loadWith(m);
  ObjectRecord* b = bodyAt(900, 0, 0);
  setVelocity(b, 10000, 0, 10000);
  EXPECT_NEAR(moveAndCollide(0.05f, b), 0.05f * (1 - 90.0f / 707.1f), 0.01);
  EXPECT_EQ(dyn(b)->contactObject.get(), root());
  const Addr wallFace = dyn(b)->contactFace;
  EXPECT_NE(wallFace, 0u);
  EXPECT_LT(velocity(b).x, 0.0f);  // bounced
  // Against the same face once more: slid along it.
  setVelocity(b, 10000, 0, 10000);
  EXPECT_EQ(moveAndCollide(0.05f, b), 0.0f);
  EXPECT_EQ(velocity(b).x, 0.0f);
  worldRemoveObject(b);

  // Through the frame's step: the second step starts where the first stopped.
  b = bodyAt(900, 0, 0);
  setVelocity(b, 10000, 0, 10000);
  stepAll(0.05f);
  EXPECT_NEAR(dyn(b)->prevPos[0], 990, 0.5);
  EXPECT_NEAR(dyn(b)->prevPos[2], 90, 0.5);  // not the start at z = 0
  // The same move into the face it remembers: one step only.
  place(b, v3(900, 50, 0), v3(900, 50, 0));
  setVelocity(b, 10000, 0, 10000);
  dyn(b)->contactObject = root();
  dyn(b)->contactFace = wallFace;
  stepAll(0.05f);
  EXPECT_EQ(dyn(b)->prevPos[0], 900.0f);
  EXPECT_EQ(dyn(b)->prevPos[2], 0.0f);
}

// Bodies hitting each other: a toppling body hit hard (speed times mass above 1500000) is set falling and instance
// 0 hears of it before the impact; a gentler hit only pushes. Both bodies' scripts hear of the impact, mover first.
TEST_F(Motion, HardHitsTipTopplingBodiesAndBothBodiesHearOfImpacts) {
  loadWith(flatFloor());
  struct Case {
    float speed;
    bool tips;
  } cases[] = {{20000, true}, {10000, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.speed);
    ObjectRecord* target = bodyAt(300, 0, 0, kMotionSolid | kMotionTopples, 5.0f);
    ObjectRecord* mover = bodyAt(0, 0, 0, kMotionMoving, 100.0f);
    bindScript(target);
    bindScript(mover);
    setVelocity(mover, k.speed, 0, 0);
    StderrCapture capture;
    moveAndCollide(0.05f, mover);
    const std::string out = capture.text();
    EXPECT_EQ(dyn(mover)->contactObject.get(), target);
    // The changes of speed, mover first: j = 1.2 v / (1/100 + 1/5), over each mass.
    const float j = 1.2f * k.speed / (1.0f / 100 + 1.0f / 5);
    const size_t impact = out.find(std::string("impact\n") + mover->name + "\ndv " + std::to_string(j / 100).substr(0, 6));
    EXPECT_NE(impact, std::string::npos) << out;
    const size_t second = out.find(std::string("impact\n") + target->name + "\ndv " + std::to_string(j / 5).substr(0, 6));
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_GT(second, impact);
    const size_t toppled = out.find(std::string("toppled\n") + target->name);
    EXPECT_EQ(toppled != std::string::npos, k.tips) << out;
    if (k.tips) {
      EXPECT_LT(toppled, impact);
    }
    EXPECT_EQ((dyn(target)->params->flags & kMotionMoving) != 0, k.tips);
    EXPECT_GT(velocity(target).x, 0.0f);
    EXPECT_GT(dyn(target)->push[0], 0.0f);
    worldRemoveObject(mover);
    worldRemoveObject(target);
  }
}

// The impulses: nothing for a velocity leaving a surface or bodies parting; a bounce keeps 0.2 of the speed
// into the surface; a collision conserves momentum. The scripts are handed a copy of the contact.
TEST_F(Motion, ImpulsesOnlyForApproachAndOnACopiedContact) {
  loadWith(flatFloor());
  ContactResult hit{};
  const Vec3 n{1, 0, 0};
  Vec3 v{5, 3, 0};
  bounceOffSurface(&v, &n, 0.2f, &hit);
  EXPECT_VEC_NEAR(v, 5, 3, 0, 0);
  v = {-5, 3, 0};
  bounceOffSurface(&v, &n, 0.2f, &hit);
  EXPECT_VEC_NEAR(v, 1, 3, 0, 1e-5);

  struct Case {
    Vec3 a, b;
    bool acts;
  } cases[] = {{{-10, 0, 0}, {0, 0, 0}, true}, {{10, 0, 0}, {0, 0, 0}, false}, {{0, 0, 0}, {-4, 0, 0}, false},
               {{-1, 5, 0}, {3, 0, 0}, true}};
  for (const Case& k : cases) {
    Vec3 a = k.a, b = k.b;
    collideBodies(2, 3, &a, &b, &n, &hit);
    if (!k.acts) {
      EXPECT_VEC_NEAR(a, k.a.x, k.a.y, k.a.z, 0);
      EXPECT_VEC_NEAR(b, k.b.x, k.b.y, k.b.z, 0);
      continue;
    }
    EXPECT_NEAR(2 * a.x + 3 * b.x, 2 * k.a.x + 3 * k.b.x, 1e-4);
    EXPECT_NEAR(a.x - b.x, -0.2f * (k.a.x - k.b.x), 1e-4);  // e = 0.2
    EXPECT_EQ(a.y, k.a.y);
  }
  Vec3 a{-10, 0, 0}, b{0, 0, 0};
  collideBodies(0, 3, &a, &b, &n, &hit);
  EXPECT_EQ(a.x, -10.0f);

  // A contact handed to the scripts lies in a record of its own.
  ObjectRecord* m = bodyAt(0, 0, 0);
  hit.object = root();
  hit.mover = m;
  hit.face = faceOf(root(), 0);
  v = {-5, 0, 0};
  bounceOffSurface(&v, &n, 0.2f, &hit);
  EXPECT_NE(motionMessageContact(), contactResult);
  EXPECT_EQ(motionMessageContact()->mover.get(), m);
  EXPECT_EQ(motionMessageContact()->face.get(), faceOf(root(), 0));
}

// Toppling: a squat body (twice its height offset under its radius) stops being stepped at once; a tall one
// falls about its base, speeding up, and lands: instance 0, then its own script, hear 410; then the floor's
// script hears 30 with a landing contact. It is left heavy, not solid and not moving.
TEST_F(Motion, TallBodiesToppleAndLandSquatOnesStop) {
  loadWith(flatFloor());
  ObjectRecord* squat = addBody("mover_gp", v3(0, 100, 0), 250, 100, kMotionMoving | kMotionTopples | kMotionSolid);
  dyn(squat)->loaded = 1.0f;
  stepTopple(kFrame, squat);
  EXPECT_EQ(dyn(squat)->params->flags, kMotionSolid);
  EXPECT_EQ(squat->y, 100.0f);
  worldRemoveObject(squat);

  ObjectRecord* tall = addBody("mover_gp", v3(0, 500, 0), 100, 500, kMotionMoving | kMotionTopples | kMotionSolid, 3);
  dyn(tall)->loaded = 1.0f;
  bindScript(tall);
  // A landing hands no change of speed: the floor's script reads only the contact.
  root()->instance = static_cast<float>(scriptCreateInstance(301, addrOf(root()), nullptr));
  setVelocity(tall, 10, 0, 0);  // pushed along x: it rolls
  std::string out;
  int steps = 0;
  for (; steps < 300 && (dyn(tall)->params->flags & kMotionMoving); ++steps) {
    out += stepAll(0.033f);
    if (steps == 0) {
      EXPECT_EQ(dyn(tall)->pitchRate, 0.0f);
      EXPECT_NEAR(dyn(tall)->rollRate, 200 + 1024 * 0.033f, 1e-3);
      EXPECT_EQ(dyn(tall)->floorObject.get(), root());
      EXPECT_EQ(velocity(tall).x, 0.0f);
    }
    EXPECT_LE(std::fabs(dyn(tall)->rollRate), 1024.0f);
  }
  ASSERT_LT(steps, 300);
  EXPECT_GT(std::fabs(dyn(tall)->roll), 600.0f);
  EXPECT_EQ(dyn(tall)->params->flags, 0);
  EXPECT_EQ(dyn(tall)->params->mass, 100000.0f);
  EXPECT_EQ(velocity(tall).y, -40000.0f);
  const std::string expected = std::string("landed\n\n") + tall->name + "\nlanded\n" + tall->name + "\n" +
                               tall->name + "\nimpact\nhex0\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_EQ(motionMessageContact()->object.get(), root());
  EXPECT_EQ(motionMessageContact()->mover.get(), tall);
  EXPECT_EQ(motionMessageContact()->resolvedPos[1], tall->y);
}

// The frame's step: only moving bodies of loaded hexes move; a motion block without params is flags 0; a body
// that leaves the loaded hexes forgets what it touched and stood on (the hex's buffer is reused), a toppling one
// keeps its floor object.
TEST_F(Motion, OnlyLoadedMovingBodiesStepAndUnloadingForgetsContacts) {
  loadWith(flatFloor());
  ObjectRecord* moving = bodyAt(0, 0, 0);
  ObjectRecord* still = bodyAt(500, 0, 0, 0);
  ObjectRecord* unloaded = bodyAt(1000, 0, 0);
  ObjectRecord* bare = bodyAt(1500, 0, 0);
  dyn(unloaded)->loaded = 0.0f;
  dyn(bare)->params = nullptr;
  for (ObjectRecord* b : {moving, still, unloaded, bare}) setVelocity(b, 0, 0, 2000);
  stepAll();
  EXPECT_NEAR(moving->z, 32, 1e-3);
  EXPECT_EQ(still->z, 0.0f);
  EXPECT_EQ(unloaded->z, 0.0f);
  EXPECT_EQ(bare->z, 0.0f);
  EXPECT_EQ(dyn(unloaded)->loaded, 1.0f);  // its hex is loaded: it steps from the next frame
  EXPECT_EQ(dyn(moving)->hex, 0.0f);

  for (int32_t flags : {kMotionMoving, kMotionMoving | kMotionTopples}) {
    SCOPED_TRACE(flags);
    ObjectRecord* b = bodyAt(0, 0, 0, flags);
    DynamicRecord* d = dyn(b);
    d->contactObject = root();
    d->contactFace = addrOf(faceOf(root(), 0));
    d->floorObject = root();
    d->floorFace = addrOf(faceOf(root(), 0));
    b->x = 900000;  // outside the grid
    updateObjectHex(b);
    EXPECT_EQ(d->loaded, 0.0f);
    EXPECT_EQ(d->contactObject.get(), nullptr);
    EXPECT_EQ(d->contactFace, 0u);
    EXPECT_EQ(d->floorFace, 0u);
    EXPECT_EQ(d->floorObject.get(), flags & kMotionTopples ? root() : nullptr);
    worldRemoveObject(b);
  }
}

// Handlers that take bodies out of the world in the middle of the step: the step lets go of the removed body and
// still steps every other one, once.
TEST_F(Motion, HandlersThatRemoveBodiesMidStep) {
  std::string script = kMotionScript;
  const std::string told = "debugPrintString(\"impact\")";
  script.replace(script.find(told), told.size(), "removeObject(getObject(getSelf()))");
  loadScript(script);
  krs::Model m = flatFloor();
  ASSERT_TRUE(krs::addWall(m, 1000, -5000, 1000, 5000, -100, 2000, -1, 0));
  loadWith(m);
  ObjectRecord* first = bodyAt(-3000, 0, 0);
  ObjectRecord* hitter = bodyAt(900, 0, 0);
  ObjectRecord* after = bodyAt(-3000, 0, 2000);
  ObjectRecord* last = bodyAt(-3000, 0, 4000);
  bindScript(hitter);
  for (ObjectRecord* b : {first, hitter, after, last}) setVelocity(b, 10000, 0, 0);
  stepAll(0.05f);
  ASSERT_EQ(getDynamicObjectCount(), 3);
  for (ObjectRecord* b : {first, after, last}) EXPECT_NEAR(b->x, -2500, 1e-2) << b->name;
  EXPECT_EQ(getDynamicObjects()[1].get(), after);
}

// Instance 0 may take a toppling body out of the world when it hears that it was hit: the mover keeps no link
// to it and stands where the contact put it.
TEST_F(Motion, ToppleHandlerThatRemovesTheHitBody) {
  std::string script = kMotionScript;
  const std::string told = "debugPrintString(\"toppled\")";
  script.replace(script.find(told), told.size(), "removeObject(getParamRef(1))");
  loadScript(script);
  loadWith(flatFloor());
  ObjectRecord* target = bodyAt(300, 0, 0, kMotionSolid | kMotionTopples, 5.0f);
  ObjectRecord* mover = bodyAt(0, 0, 0, kMotionMoving, 100.0f);
  bindScript(mover);
  setVelocity(mover, 20000, 0, 0);
  const std::string out = stepAll(0.05f);
  ASSERT_EQ(getDynamicObjectCount(), 1);
  EXPECT_EQ(getDynamicObjects()[0].get(), mover);
  EXPECT_NE(dyn(mover)->contactObject.get(), target);
  EXPECT_NE(motionMessageContact()->object.get(), target);
  EXPECT_LT(mover->x, 300.0f);
}
