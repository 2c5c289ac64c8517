// Shots, movers, tracer streaks, the bullet object and the launched state, on a level with a hex wall and
// bodies whose scripts print what message 29 and message 800 bring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "characters/perception.h"
#include "characters/shots.h"
#include "render/lights.h"
#include "render/tracers.h"
#include "script/controller_script.h"
#include "script/pools.h"
#include "script/timers.h"
#include "tests/world/query_fixture.h"

namespace {

const char* kShotController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 500 shoot
  on 501 shortTest
  on 502 longTest
  on 503 mover
  on 508 moverRef
  on 504 nested
  on 505 lines
  on 509 streaks
  on 506 launch
  on 507 bullet
class 1 Soldier
  on 29 hit
  on 800 launched
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method shoot
  debugPrintVector(makeVector(fireShot(getParamRef(1), 0, getParam(2), getParam(3), 7), 0, 0))
method shortTest
  debugPrintVector(makeVector(hitTestShort(getParamRef(1), makeVector(300, 20, -1000), 0, 0, 7), 0, 0))
method longTest
  debugPrintVector(makeVector(hitTestLong(getParamRef(1), makeVector(300, 20, -1000), 0, 0, 7), 0, 0))
method mover
  startMover(makeVector(100, 5, 200), makeVector(1, 2, 3), 4, 8)
method moverRef
  debugPrintIntCell("mover ", startMover(makeVector(100, 5, 200), makeVector(1, 2, 3), 4, 8))
method nested
  debugPrintVector(makeVector(add(fireShot(getParamRef(1), 5, 0, 0, 7), 10), 0, 0))
  debugPrintVector(makeVector(add(hitTestLong(getParamRef(1), makeVector(300, 20, -1000), 0, 0, 7), 20), 0, 0))
  debugPrintFloat("sum ", add(launchObject(getParamRef(2), 50, 1, 2, 3, 4, 10, 20, 30, 1), 30))
method lines
  debugPrintIntCell("red ", addRedLineEffect(makeVector(0, 0, 0), makeVector(6000, 6000, 0), 5))
  debugPrintIntCell("steep ", addRedLineEffect(makeVector(0, 0, 0), makeVector(0, 6000, 1000), 5))
  debugPrintIntCell("short ", addLineEffect(makeVector(0, 0, 0), makeVector(5000, 0, 0), getParamRef(1)))
  debugPrintIntCell("own ", addLineEffect(makeVector(0, 0, 0), makeVector(0, 0, 9000), getParamRef(1)))
method streaks
  addRedLineEffect(makeVector(0, 0, 0), makeVector(6000, 0, 0), 5)
  addLineEffect(makeVector(0, 0, 0), makeVector(0, 0, 9000), getParamRef(1))
method launch
  debugPrintFloat("launch ", launchObject(getParamRef(1), 50, 1, 2, 3, 4, 10, 20, 30, getParam(2)))
method bullet
  debugPrintFloat("made ", makeBulletObject())
  debugPrintIntCell("bullet ", getBulletObject())
method hit
  debugPrintName(getParamRef(1))
  debugPrintIntCell("value ", getParamRef(2))
  debugPrintIntCell("point ", getParamRef(3))
  debugPrintIntCell("face ", getParamRef(4))
method launched
  debugPrintName(getObject(getSelf()))
  debugPrintVector(getParamRef(1))
  debugPrintVector(makeVector(9, 9, 9))
)";

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class Shots : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    loadScript(kShotController);
    clearNativeTypePools();
    clearShotTables();
    lightClearAll();
    clearTracers();
    std::memset(store_, 0, 4096);
    krs::Model walls;
    ASSERT_TRUE(krs::addWall(walls, -1000, 30000, 1000, 30000, -1000, 1000, 0, -1));
    krs::LevelDesc level;
    addHexRoot(level, 0, walls);
    addBodyKind(level, "small_gp", {-100, -100, -100}, {100, 100, 100});
    loadLevelOf(level);
    controllerRecords[0].overrideObject = nullptr;
    controllerRecords[0].controlledObject = nullptr;
  }

  // A solid body with a CharacterData, an AI record and an AI data record, bound to a class-1 instance.
  ObjectRecord* character(const char* name, Vec3 pos, int32_t mode) {
    ObjectRecord* obj = addBody("small_gp", pos, 50, 100, kMotionSolid);
    std::snprintf(obj->name, sizeof obj->name, "%s", name);
    objectDynamic(obj)->params->mode = mode;
    obj->instance = static_cast<float>(scriptCreateInstance(1, addrOf(obj), nullptr));
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    objectDynamic(obj)->data = addrOf(c);
    c->object = obj;
    CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(store_ + used_);
    used_ += 128;
    ai->aiData = addrOf(store_ + used_);
    used_ += 128;
    ai->ownObject = obj;
    ai->characterIdValue = obj->instance;
    c->ai = ai;
    // Off the middle of the box's faces: a ray through the diagonal that splits a face is no hit.
    c->aimPoint[0] = pos.x + 7;
    c->aimPoint[1] = pos.y + 13;
    c->aimPoint[2] = pos.z;
    return obj;
  }
  static CharacterData* dataOf(ObjectRecord* obj) { return characterDataOf(obj); }

  std::string send(int i, const std::vector<uint32_t>& args = {}) {
    for (size_t n = 0; n < args.size(); ++n) setCallArg(args[n], static_cast<int>(n + 1));
    StderrCapture capture;
    scriptSendMessage(0, static_cast<uint16_t>(500 + i));
    return capture.text();
  }
  // What message 29's handler prints for a hit of contactResult.
  static std::string hitLines(const char* shooter) {
    return std::string(shooter) + "\nvalue " + std::to_string(static_cast<int32_t>(bits(7.0f))) + "\npoint " +
           std::to_string(static_cast<int32_t>(addrOf(contactResult->resolvedPos))) + "\nface " +
           std::to_string(static_cast<int32_t>(contactResult->face.addr)) + "\n";
  }

  // What the printed result vector of a shot native shows.
  static std::string result(int v) { return "x: " + std::to_string(v) + "\ny: 0\nz: 0\n"; }

  static inline uint8_t* const store_ = static_cast<uint8_t*>(regionPlace(4096));
  int used_ = 0;
};

// An aimed shot goes at the target's position (or its aimPoint) and tells the hit object's script; without a
// target it flies along the aim angles and strikes the wall (no script there: TRUE, no message). The shooter is
// never hit though the ray starts inside it, and is solid afterwards.
TEST_F(Shots, FireShotAimsAndReports) {
  ObjectRecord* shooter = character("shooter", v3(300, 0, 0), 2);
  ObjectRecord* target = character("target", v3(3000, 0, 20000), 2);
  const uint32_t zero = bits(0.0f);

  EXPECT_EQ(send(0, {addrOf(shooter), zero, zero}), result(1));
  EXPECT_EQ(contactResult->object.get(), root());
  EXPECT_NE(objectDynamic(shooter)->params->flags & kMotionSolid, 0);

  dataOf(shooter)->ai->target = target;
  std::string out = send(0, {addrOf(shooter), zero, zero});
  ASSERT_EQ(contactResult->object.get(), target);
  EXPECT_EQ(out, hitLines("shooter") + result(1));
  EXPECT_NEAR(contactResult->resolvedPos[0], 300 + 2707 * (19900.0f / 20000.0f), 2.0f);

  // A target's aimPoint decides; one far off the body misses it.
  dataOf(target)->aimPoint[0] = -20000;
  EXPECT_EQ(send(0, {addrOf(shooter), zero, zero}), result(0));

  // A target without a CharacterData is aimed at by its position.
  ObjectRecord* crate = addBody("small_gp", v3(-3000, 0, 20000), 50, 100, kMotionSolid);
  std::snprintf(crate->name, sizeof crate->name, "crate");
  crate->instance = static_cast<float>(scriptCreateInstance(1, addrOf(crate), nullptr));
  dataOf(shooter)->ai->target = crate;
  out = send(0, {addrOf(shooter), zero, zero});
  EXPECT_EQ(contactResult->object.get(), crate);
  EXPECT_EQ(out, hitLines("shooter") + result(1));

  // The active object's shots name their target.
  controllerRecords[0].overrideObject = shooter;
  out = send(0, {addrOf(shooter), zero, zero});
  EXPECT_EQ(out.rfind("I hit something :crate\n", 0), 0u) << out;
}

// Inside a blast sphere, in state 188, at a target inside a sphere: k = 8 x 8 x 8 = 512, clamped to 32. The
// spread moves the aim along world x by H sin(s1 k); a decoy stands where the clamped shot goes.
TEST_F(Shots, SpreadIsClamped) {
  ObjectRecord* shooter = character("shooter", v3(300, 0, 0), 2);
  ObjectRecord* target = character("target", v3(3000, 0, 20000), 2);
  dataOf(shooter)->inSphere = 1.0f;
  dataOf(target)->inSphere = 1.0f;
  AnimStack* stack = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
  dataOf(shooter)->animStack = stack;
  stack->currentState = 188.0f;
  dataOf(shooter)->ai->target = target;
  const Vec3 aim{3007 - 300.0f, 13 - 100.0f, 20000};
  const float H = std::sqrt(aim.x * aim.x + aim.z * aim.z);
  const float X = aim.x + H * sinAngle(32);
  ObjectRecord* decoy = addBody("small_gp", v3(300 + X + 20, 0, 20000 - 100), 50, 100, kMotionSolid);
  std::snprintf(decoy->name, sizeof decoy->name, "decoy");
  std::string out = send(0, {addrOf(shooter), bits(1.0f), bits(0.0f)});
  EXPECT_EQ(contactResult->object.get(), decoy);
  EXPECT_EQ(out, result(1));  // no script on the decoy
  // A spread of 0 goes straight at the aim point.
  out = send(0, {addrOf(shooter), bits(0.0f), bits(0.0f)});
  EXPECT_EQ(contactResult->object.get(), target);
}

// Two mode-10 characters that are not the active object never hit each other: -1.0 and no message; either of
// them of another mode, or the active one, is hit as usual.
TEST_F(Shots, ModeTenCharactersSpareEachOther) {
  ObjectRecord* shooter = character("shooter", v3(300, 0, 0), 10);
  ObjectRecord* target = character("target", v3(300, 0, 20000), 10);
  dataOf(shooter)->ai->target = target;
  const uint32_t zero = bits(0.0f);
  EXPECT_EQ(send(0, {addrOf(shooter), zero, zero}), result(-1));
  controllerRecords[0].overrideObject = shooter;
  std::string out = send(0, {addrOf(shooter), zero, zero});
  EXPECT_NE(out.find(hitLines("shooter")), std::string::npos) << out;
  controllerRecords[0].overrideObject = nullptr;
  objectDynamic(target)->params->mode = 11;
  out = send(0, {addrOf(shooter), zero, zero});
  EXPECT_EQ(out, hitLines("shooter") + result(1));
}

// The tests from a given origin pass through the shooter standing on their line and report the body beyond;
// the short one reaches 20000, so a body at 21000 from the origin is out of its reach.
TEST_F(Shots, HitTestsSkipTheShooter) {
  ObjectRecord* shooter = character("shooter", v3(330, 0, 0), 2);
  ObjectRecord* target = character("target", v3(330, 0, 18000), 2);
  std::string out = send(1, {addrOf(shooter)});
  EXPECT_EQ(out, hitLines("shooter") + result(1));
  EXPECT_EQ(contactResult->object.get(), target);
  out = send(2, {addrOf(shooter)});
  EXPECT_EQ(out, hitLines("shooter") + result(1));
  EXPECT_EQ(contactResult->object.get(), target);
  EXPECT_NE(objectDynamic(shooter)->params->flags & kMotionSolid, 0);
  objectDynamic(shooter)->params->flags &= ~kMotionSolid;
  out = send(2, {addrOf(shooter)});
  EXPECT_EQ(out, hitLines("shooter") + result(1));
  EXPECT_EQ(contactResult->object.get(), target);
  EXPECT_NE(objectDynamic(shooter)->params->flags & kMotionSolid, 0);  // solid after the call in any case

  target->z = 19500;  // 20500 from the origin
  objectDynamic(target)->prevPos[2] = 19500;
  EXPECT_EQ(send(1, {addrOf(shooter)}), result(0));
  out = send(2, {addrOf(shooter)});
  EXPECT_EQ(out, hitLines("shooter") + result(1));
  EXPECT_EQ(contactResult->object.get(), target);
}

// Natives as operand 0 of add: each reads all its operands, so add finds its own second operand.
TEST_F(Shots, NativesReadEveryOperand) {
  ObjectRecord* shooter = character("shooter", v3(330, 0, 0), 2);
  character("target", v3(330, 0, 18000), 2);
  const std::string out = send(4, {addrOf(shooter), addrOf(dataOf(shooter)->ai.get())});
  EXPECT_NE(out.find("x: 11\ny: 0\nz: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("x: 21\ny: 0\nz: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("sum 31.000000\n"), std::string::npos) << out;
}

// A mover is taken in table order and alerts the mode-11 guards near its start: two guards reached by one
// alert whose start is a temporary both get the launch point, and the record keeps the start though the first
// handler reused the temporaries. With all five taken the native gives null and alerts nobody.
TEST_F(Shots, MoversAlertTheGuards) {
  ObjectRecord* near = character("near", v3(1000, 0, 1000), 11);
  ObjectRecord* other = character("other", v3(-1000, 0, 90000), 11);
  ObjectRecord* calm = character("calm", v3(500, 0, 500), 2);
  ObjectRecord* away = character("away", v3(100000, 0, 1000), 11);
  for (ObjectRecord* g : {near, other, calm, away})
    toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList))->guard = g;
  const std::string lines = "x: 100\ny: 5\nz: 200\nx: 9\ny: 9\nz: 9\n";
  EXPECT_EQ(send(3), "near\n" + lines + "other\n" + lines);
  const MoverRecord& m = moverRecords[0];
  EXPECT_EQ(m.active, 1);
  EXPECT_EQ((std::vector<float>{m.start[0], m.start[1], m.start[2], m.position[0], m.position[1],
                                m.position[2], m.velocity[0], m.velocity[1], m.velocity[2]}),
            (std::vector<float>{100, 5, 200, 100, 5, 200, 1, 2, 3}));
  EXPECT_EQ(m.paramA, 4.0f);
  EXPECT_EQ(m.paramB, 8.0f);
  EXPECT_EQ(m.inverseB, 0.125f);
  EXPECT_EQ((std::vector<float>{launchPoint[0], launchPoint[1], launchPoint[2]}), (std::vector<float>{100, 5, 200}));

  moverRecords[1].active = 1;
  moverRecords[2].active = 1;
  moverRecords[3].active = 1;
  send(3);
  EXPECT_EQ(moverRecords[4].active, 1);
  EXPECT_EQ(send(3), "");
  clearNativeTypePools();  // no guards: the reference can be printed
  EXPECT_EQ(send(8), "mover 0\n");
  moverRecords[2].active = 0;  // what stopMover does
  EXPECT_EQ(send(8), "mover " + std::to_string(static_cast<int32_t>(addrOf(&moverRecords[2]))) + "\n");
}

// Line effects: long enough and no steeper than 45 degrees; colours from the object's CharacterData (none:
// null). A streak of 6000 lasts 100 ms: its light stays through 100 ms and goes with the update that passes it,
// which also finishes the record and queues the last segment, reaching the end.
TEST_F(Shots, LineEffectsRunAndDropTheirLight) {
  ObjectRecord* shooter = character("shooter", v3(300, 0, 0), 2);
  CharacterData* c = dataOf(shooter);
  c->tracerColourA[0] = 10.7f;
  c->tracerColourA[1] = 20;
  c->tracerColourA[2] = 300;
  c->tracerColourB[2] = 40;
  const std::string out = send(5, {addrOf(shooter)});
  const auto ref = [](int i) { return std::to_string(static_cast<int32_t>(addrOf(&lineEffects[i]))); };
  EXPECT_EQ(out, "red " + ref(0) + "\nsteep 0\nshort 0\nown " + ref(1) + "\n");
  EXPECT_EQ(send(5, {0}), "red " + ref(2) + "\nsteep 0\nshort 0\nown 0\n");
  const LineEffect& red = lineEffects[0];
  EXPECT_EQ(red.colourA.red, 255);
  EXPECT_EQ(red.colourB.green, 0);
  const LineEffect& own = lineEffects[1];
  EXPECT_EQ((std::vector<int>{own.colourA.red, own.colourA.green, own.colourA.blue, own.colourB.blue}),
            (std::vector<int>{10, 20, 44, 40}));
  EXPECT_EQ(own.light, -1);
  EXPECT_NEAR(own.duration, 150.0f, 1e-3);

  // A streak of 6000 along x with a light, and one of 9000 with a light of its own.
  clearShotTables();
  send(9, {addrOf(shooter)});
  LineEffect& e = lineEffects[0];
  LightRecord light{};
  light.radius = 100;
  e.light = lightAdd(&light);
  lineEffects[1].light = lightAdd(&light);
  ASSERT_GE(e.light, 0);
  const int32_t first = e.light, second = lineEffects[1].light;
  frameState.frameMs = 50;
  updateLineEffects();
  EXPECT_EQ(e.alive, 1.0f);
  EXPECT_NEAR(e.head[0], 3000.0f, 0.1f);
  EXPECT_EQ(tracerCount, 2);
  EXPECT_NEAR(tracerSegments[0].p0.x, 3000.0f, 0.1f);
  EXPECT_EQ(tracerSegments[0].p1.x, 0.0f);
  EXPECT_EQ(tracerSegments[0].colour0.red, 255);
  updateLineEffects();
  EXPECT_EQ(e.alive, 1.0f);
  EXPECT_EQ(lightRecords[first].inUse, 1u);
  updateLineEffects();
  EXPECT_EQ(e.alive, 0.0f);
  EXPECT_EQ(e.elapsed, e.duration);
  EXPECT_EQ(e.light, -1);
  EXPECT_EQ(lightRecords[first].inUse, 0u);
  EXPECT_EQ(lineEffects[1].alive, 1.0f);  // 150 ms of 150.00001: still running, its light gone past 100 ms
  EXPECT_EQ(lineEffects[1].light, -1);
  EXPECT_EQ(lightRecords[second].inUse, 0u);
  EXPECT_EQ(tracerCount, 6);
  EXPECT_NEAR(tracerSegments[4].p0.x, 6000.0f, 0.01f);
  EXPECT_NEAR(tracerSegments[4].p1.x, 6000.0f * 100 / 100.00001f, 0.01f);
  updateLineEffects();
  EXPECT_EQ(tracerCount, 7);  // the finished one queues nothing more
  EXPECT_EQ(lineEffects[1].alive, 0.0f);
  frameState.frameMs = 1;
}

// The bullet object is a pool object outside the world, with its own params; the mission reset and the level
// unload forget it. The launched state saves the mode once, queues message 834 and fills the AI data record.
TEST_F(Shots, BulletObjectAndLaunch) {
  const std::string out = send(7);
  ASSERT_NE(bulletObject, nullptr);
  EXPECT_EQ(out, "made 1.000000\nbullet " + std::to_string(static_cast<int32_t>(addrOf(bulletObject))) + "\n");
  EXPECT_STREQ(bulletObject->name, "bullet");
  EXPECT_EQ(bulletObject->params.get(), bulletParams);
  EXPECT_EQ(bulletParams->kind, 2);
  EXPECT_EQ(bulletParams->collisionRadius, 10.0f);
  EXPECT_STREQ(reinterpret_cast<const char*>(bulletParams->unused), "bullet_gp");
  clearShotTables();
  EXPECT_EQ(bulletObject, nullptr);
  send(7);
  ASSERT_NE(bulletObject, nullptr);
  unloadLevel();
  EXPECT_EQ(bulletObject, nullptr);
}

TEST_F(Shots, LaunchKeepsTheFirstSavedMode) {
  ObjectRecord* guard = character("guard", v3(300, 0, 0), 11);
  objectDynamic(guard)->heading = 1024;  // a quarter turn
  CharacterAiRecord* ai = dataOf(guard)->ai.get();
  ai->mode = 3;
  cancelTimers(static_cast<int32_t>(guard->instance));
  EXPECT_EQ(send(6, {addrOf(ai), bits(1.0f)}), "launch 1.000000\n");
  EXPECT_EQ(send(6, {addrOf(ai), bits(0.0f)}), "launch -1.000000\n");
  EXPECT_EQ(ai->mode, 66.0f);
  EXPECT_EQ(ai->launchReturnMode, 3.0f);
  const Addr data = ai->aiData;
  EXPECT_EQ((std::vector<float>{cellF32(data + 4 * 5), cellF32(data + 4 * 21), cellF32(data + 4 * 23),
                                cellF32(data + 4 * 22), cellF32(data + 4 * 24)}),
            (std::vector<float>{1, 2, 3, 4, 0}));
  Vec3 p;
  const Vec3 offset{-10, 20, 30}, base{300, 0, 0};
  offsetPointByAngles(&p, &offset, &base, 1024, 0, 0);
  EXPECT_NEAR(cellF32(data + 4 * 1), p.x, 1e-3);
  EXPECT_NEAR(cellF32(data + 4 * 3), p.z, 1e-3);
  int timers = 0;
  for (const TimerMessage& t : timerMessages)
    if (t.message == 834 && t.instance == static_cast<uint16_t>(guard->instance)) ++timers;
  EXPECT_EQ(timers, 2);
}

}  // namespace
