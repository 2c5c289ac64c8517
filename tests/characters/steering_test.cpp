// Obstacles pushing characters apart, the steering natives' goal points, speeds and turns, on a level with
// one hex so that bodies have motion blocks and the hex test has a hex to find.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/frame_state.h"
#include "characters/character_records.h"
#include "characters/steering.h"
#include "script/pools.h"
#include "tests/world/query_fixture.h"

namespace {

const char* kSteeringController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 500 add
  on 501 remove
  on 502 avoid
  on 503 accelerate
  on 504 decelerate
  on 505 turn
  on 506 face
  on 507 faceDir
  on 508 turnIfOff
  on 509 see
  on 510 move
  on 511 steer
  on 512 small
  on 513 operands
  on 514 missing
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method add
  addObstacle(getParamRef(1), getParam(2))
method remove
  removeObstacle(getParamRef(1))
method avoid
  debugPrintFloat("avoid ", getAvoidVector(getParamRef(1), 0, getParamRef(2), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12))
  debugPrintFloat("strength ", getAvoidStrength(getParamRef(1)))
method accelerate
  debugPrintFloat("speed ", accelerateClamped(getParam(1), getParam(2), getParam(3), getParamRef(4)))
method decelerate
  decelerateToZero(getParamRef(1), getParam(2))
method turn
  debugPrintFloat("turned ", turnTowardAngle(getParamRef(1), getParamRef(2), getParamRef(3), getParamRef(4), 0, 0, 0, getParamRef(5)))
method face
  facePoint(getParamRef(1), getParamRef(2), 0, 0, 0, 0)
method faceDir
  faceDirection(getParamRef(1), getParamRef(2), 0, 0, 0, 0, getParam(3))
method turnIfOff
  setTurnIfOff(getParamRef(1), getParamRef(2), getParam(3), 0)
method see
  debugPrintFloat("see ", canSeeTarget(getParamRef(1), getParamRef(2), 5000, 30, 1000))
method move
  debugPrintFloat("pushed ", moveAvoiding(getParamRef(1), getParamRef(2), makeVector(0, 0, 500), 1000, 300, getParamRef(3), getParam(4)))
method steer
  debugPrintFloat("pushed ", steerAvoiding(getParamRef(1), makeVector(0, 500, 5000), 1000, 300, getParamRef(2), getParam(3)))
method small
  debugPrintFloat("hex ", isHexBspLoaded(getParam(1)))
  debugPrintFloat("within ", isWithinRadius(makeVector(1, 2, 3), makeVector(4, 6, 15), getParam(2)))
  debugPrintVector(headingToVector(getParamRef(3), 1000))
  debugPrintFloat("centre ", centreCursor())
method operands
  debugPrintFloat("heading ", add(headingToVector(getParamRef(1), 1000), 2))
  debugPrintFloat("see ", add(canSeeTarget(getParamRef(1), getParamRef(1), 1, 2, 3), 5))
  debugPrintFloat("turn ", add(turnTowardAngle(getParamRef(1), getParamRef(2), getParamRef(2), getParamRef(2), 1, 2, 3, getParamRef(2)), 8))
  debugPrintFloat("off ", add(setTurnIfOff(getParamRef(1), getParamRef(1), 1, 2), 4))
  debugPrintFloat("face ", add(facePoint(getParamRef(1), makeVector(0, 0, 1), 1, 2, 3, 4), 6))
  debugPrintFloat("dir ", add(faceDirection(getParamRef(1), makeVector(0, 0, 1), 1, 2, 3, 4, 5), 7))
  debugPrintFloat("avoid ", add(getAvoidVector(getParamRef(1), 1, getParamRef(3), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13), 15))
  debugPrintFloat("move ", add(moveAvoiding(getParamRef(1), getParamRef(1), makeVector(0, 0, 1), 1, 2, getParamRef(3), 3), 7))
  debugPrintFloat("steer ", add(steerAvoiding(getParamRef(1), makeVector(0, 0, 1), 1, 2, getParamRef(3), 3), 6))
  debugPrintFloat("within ", add(isWithinRadius(makeVector(0, 0, 0), makeVector(0, 0, 9), 1), 3))
method missing
  debugPrintFloat("add ", addObstacle(getParamRef(1), 500))
  debugPrintFloat("remove ", removeObstacle(getParamRef(1)))
  debugPrintFloat("see ", canSeeTarget(getParamRef(1), getParamRef(2), 5000, 30, 1000))
  debugPrintVector(headingToVector(getParamRef(1), 1000))
  debugPrintFloat("turn ", turnTowardAngle(getParamRef(1), getParamRef(3), getParamRef(4), getParamRef(5), 0, 0, 0, getParamRef(6)))
  debugPrintFloat("off ", setTurnIfOff(getParamRef(1), getParamRef(2), 0, 0))
  debugPrintFloat("face ", facePoint(getParamRef(1), makeVector(1000, 0, 1000), 0, 0, 0, 0))
  debugPrintFloat("dir ", faceDirection(getParamRef(1), makeVector(1000, 0, 1000), 0, 0, 0, 0, 512))
  debugPrintFloat("avoid ", getAvoidVector(getParamRef(1), 0, getParamRef(7), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
  debugPrintFloat("strength ", getAvoidStrength(getParamRef(1)))
  debugPrintFloat("move ", moveAvoiding(getParamRef(1), getParamRef(2), makeVector(0, 0, 500), 0, 300, getParamRef(8), 1))
  debugPrintFloat("steer ", steerAvoiding(getParamRef(1), makeVector(0, 0, 5000), 0, 300, getParamRef(9), 1))
)";

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class Steering : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    loadScript(kSteeringController);
    clearNativeTypePools();
    krs::Model floor;
    ASSERT_TRUE(krs::addWall(floor, -1000, 90000, 1000, 90000, -1000, 1000, 0, -1));
    krs::LevelDesc level;
    addHexRoot(level, 0, floor);
    addBodyKind(level, "small_gp", {-100, -100, -100}, {100, 100, 100});
    loadLevelOf(level);
    frameState.frameMs = 20;
    frameState.frameSeconds = 0.02f;
  }
  void TearDown() override {
    resetFrameState();
    QueryTest::TearDown();
  }

  // A body at pos with the given heading, and a CharacterData bound to it.
  ObjectRecord* character(Vec3 pos, float heading = 0.0f) {
    ObjectRecord* obj = addBody("small_gp", pos, 50, 100, 0);
    objectDynamic(obj)->heading = heading;
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    objectDynamic(obj)->data = addrOf(c);
    c->object = obj;
    return obj;
  }
  static CharacterData* dataOf(const ObjectRecord* obj) { return characterDataOf(obj); }
  static ObstacleEntry& entry(int i) { return obstacleList()->entries[i]; }

  std::string send(int i, const std::vector<uint32_t>& args = {}) {
    for (size_t n = 0; n < args.size(); ++n) setCallArg(args[n], static_cast<int>(n + 1));
    StderrCapture capture;
    scriptSendMessage(0, static_cast<uint16_t>(500 + i));
    return capture.text();
  }
  // Three floats of script storage, each set to fill.
  static float* vec(float fill = 99.0f) {
    float* v = regionPlace<float>(3);
    v[0] = v[1] = v[2] = fill;
    return v;
  }
};

// The push of an obstacle of radius 2000: from nearer than 1024 it pushes as from 1024 (2000 / 1024, not
// 2000 / 500); from 2000 or more it does not count. The distance is taken in 3-D, the push only in x and z.
TEST_F(Steering, RepulsionOfOneObstacle) {
  ObjectRecord* rock = character(v3(0, 0, 0));
  ObjectRecord* walker = character(v3(0, 0, 0));
  entry(5) = {1, rock, 2000.0f};
  struct Case {
    Vec3 at;
    int32_t count;
    float x, z;
  };
  const Case cases[] = {
      {{500, 0, 0}, 1, 500 * 2000 / 1024.0f, 0},
      {{0, 0, -1000}, 1, 0, -1000 * 2000 / 1024.0f},
      {{1500, 0, 0}, 1, 2000, 0},
      {{0, 1999, 0}, 1, 0, 0},  // reached from straight above, pushed nowhere
      {{300, 400, 1200}, 1, 300 * 2000 / 1300.0f, 1200 * 2000 / 1300.0f},
      {{2000, 0, 0}, 0, 0, 0},
      {{0, 2000, 0}, 0, 0, 0},
      {{1500, 1500, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    place(walker, c.at, c.at);
    Vec3 out{7, 7, 7};
    EXPECT_EQ(sumObstacleRepulsion(walker, &out), c.count) << c.at.x << " " << c.at.y << " " << c.at.z;
    EXPECT_VEC_NEAR(out, c.x, 0.0f, c.z, 0.01f);
  }
  // The obstacle's own entry counts and adds nothing; a second obstacle adds its push to the first's.
  Vec3 out;
  EXPECT_EQ(sumObstacleRepulsion(rock, &out), 1);
  EXPECT_VEC_NEAR(out, 0, 0, 0, 0.0f);
  ObjectRecord* post = character(v3(0, 0, 3000));
  entry(0) = {1, post, 1500.0f};
  place(walker, v3(0, 0, 2000), v3(0, 0, 2000));
  EXPECT_EQ(sumObstacleRepulsion(walker, &out), 1);
  EXPECT_VEC_NEAR(out, 0, 0, -1000 * 1500 / 1024.0f, 0.01f);
  place(walker, v3(0, 0, 1600), v3(0, 0, 1600));
  EXPECT_EQ(sumObstacleRepulsion(walker, &out), 2);
  EXPECT_VEC_NEAR(out, 0, 0, 2000.0f - 1500.0f, 0.01f);
}

// Adding takes the first free entry and a full list takes nothing; removing clears the first entry of that
// object, all three words, and leaves everything else as it was. The scripts' vector and strength read the
// same sum, with y always 0.
TEST_F(Steering, AddingRemovingAndReadingObstacles) {
  ObjectRecord* rock = character(v3(0, 0, 0));
  ObjectRecord* walker = character(v3(0, 300, 800));
  entry(0) = {1, walker, 10.0f};
  send(0, {addrOf(rock), bits(1000.0f)});
  EXPECT_EQ(entry(1).inUse, 1);
  EXPECT_EQ(entry(1).object.get(), rock);
  EXPECT_EQ(entry(1).radius, 1000.0f);

  float* v = vec();
  EXPECT_EQ(send(2, {addrOf(walker), addrOf(v)}), "avoid 1.000000\nstrength 781.250000\n");
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 800 * 1000 / 1024.0f);

  for (int i = 2; i < kObstacleListEntries; ++i) send(0, {addrOf(rock), bits(static_cast<float>(i))});
  EXPECT_EQ(entry(31).radius, 31.0f);
  ObjectRecord* late = character(v3(0, 0, 0));
  send(0, {addrOf(late), bits(5.0f)});
  for (int i = 0; i < kObstacleListEntries; ++i) EXPECT_NE(entry(i).object.get(), late) << i;

  send(1, {addrOf(rock)});
  EXPECT_EQ(entry(1).inUse, 0);
  EXPECT_EQ(entry(1).object.get(), nullptr);
  EXPECT_EQ(entry(1).radius, 0.0f);
  EXPECT_EQ(entry(2).object.get(), rock);
  send(1, {addrOf(late)});  // not listed
  for (int i = 2; i < kObstacleListEntries; ++i) EXPECT_EQ(entry(i).object.get(), rock) << i;
  EXPECT_EQ(entry(0).object.get(), walker);
  send(0, {addrOf(late), bits(5.0f)});
  EXPECT_EQ(entry(1).object.get(), late);
}

// A type-260 claim is an entry in use whose object the script has not filled in yet: it pushes nothing, a
// null object is neither added nor removed (it would clear the claim), and the next addition goes past it.
TEST_F(Steering, AnUnfilledClaimIsSkipped) {
  ObjectRecord* rock = character(v3(0, 0, 0));
  ObjectRecord* walker = character(v3(0, 0, 500));
  const Addr claim = claimNativeRecord(kNativeTypeObstacle);
  ASSERT_EQ(claim, addrOf(&entry(0)));
  entry(0).radius = 5000.0f;
  Vec3 out;
  EXPECT_EQ(sumObstacleRepulsion(walker, &out), 0);
  send(1, {0});
  send(0, {0, bits(700.0f)});
  EXPECT_EQ(entry(0).inUse, 1);
  EXPECT_EQ(entry(0).radius, 5000.0f);
  EXPECT_EQ(entry(1).inUse, 0);
  send(0, {addrOf(rock), bits(700.0f)});
  EXPECT_EQ(entry(1).object.get(), rock);
  EXPECT_EQ(sumObstacleRepulsion(walker, &out), 1);
}

// Obstacles whose objects go with the level or with a hex block let go of them: the entry stays in use
// (the script's claim is still its own) and pushes nothing, so no sum reads the freed block.
TEST_F(Steering, ObstaclesForgetTheObjectsThatGo) {
  ObjectRecord* walker = character(v3(0, 0, 500));
  ObjectRecord* post = character(v3(0, 0, 900));
  ObjectRecord* hexRoot = root();
  ASSERT_NE(hexRoot, nullptr);
  entry(0) = {1, hexRoot, 100000.0f};
  entry(1) = {1, post, 1000.0f};
  Vec3 out;
  EXPECT_EQ(sumObstacleRepulsion(walker, &out), 2);

  forgetCharacterObjectsOfBlock(addrOf(hexRoot), addrOf(hexRoot) + sizeof(ObjectRecord), 77);
  EXPECT_EQ(entry(0).inUse, 1);
  EXPECT_EQ(entry(0).object.get(), nullptr);
  EXPECT_EQ(entry(1).object.get(), post);
  EXPECT_EQ(sumObstacleRepulsion(walker, &out), 1);

  entry(0).object = hexRoot;
  unloadLevel();
  EXPECT_EQ(entry(0).object.get(), nullptr);
  EXPECT_EQ(entry(1).object.get(), nullptr);
  EXPECT_EQ(entry(1).inUse, 1);
}

// Speeds change by the frame time: 20 ms here.
TEST_F(Steering, SpeedsChangeByTheFrameTime) {
  struct Accel {
    float a, b, limit, speed, expected;
  };
  const Accel accels[] = {
      {1, 1, 50, 40, 40 - 20 / 1024.0f},
      {-2048, 1, 50, 40, 50},  // clamped
      {2048, 1, 50, -40, -50},
      {0, 0, 50, 80, 50},  // a speed above the limit is brought to it
      {0, 0, 50, -50, -50},
      {1024, 1, 50, 10, -10},
  };
  float* speed = regionPlace<float>();
  for (const Accel& c : accels) {
    *speed = c.speed;
    const std::string out = send(3, {bits(c.a), bits(c.b), bits(c.limit), addrOf(speed)});
    EXPECT_FLOAT_EQ(*speed, c.expected) << c.a << " " << c.speed;
    EXPECT_FLOAT_EQ(std::stof(out.substr(6)), c.expected) << out;
  }
  struct Decel {
    float speed, rate, expected;
  };
  const Decel decels[] = {{-10, 1024, 0}, {30, 1024, 10}, {10, 1024, 0}, {-30, 1024, -10}, {0, 1024, 0}, {5, -1024, 25}};
  for (const Decel& c : decels) {
    *speed = c.speed;
    send(4, {addrOf(speed), bits(c.rate)});
    EXPECT_FLOAT_EQ(*speed, c.expected) << c.speed << " " << c.rate;
  }
}

// A turn step is R x seconds but at least 1 either way, cut to reach B exactly (and then R := 0); A, C and B
// are always stored back as whole angles in 0..4095. A itself is not moved: the heading is.
TEST_F(Steering, TurningTowardAnAngle) {
  struct Case {
    float A, B, R, C;
    bool turned;
    float turn, R2, A2, B2, C2;
  };
  const Case cases[] = {
      {100, 110, 1000, 0, true, 10, 0, 100, 110, 0},
      {100, 110, 10, 0, true, 1, 10, 100, 110, 0},      // 0.2 becomes 1
      {110, 100, -10, 0, true, -1, -10, 110, 100, 0},   // -0.2 becomes -1
      {100, 300, 2000, 0, true, 40, 2000, 100, 300, 0},
      {4200, 110, 1000, 0, true, -4090, 0, 104, 110, 0},
      {100, 100.5f, 1000, 0, false, 0, 1000, 100, 100, 0},
      {100, 110, 0, 0, false, 0, 0, 100, 110, 0},
      {-5.5f, 4100.7f, 0, -4097, false, 0, 0, 4091, 4, 4095},
  };
  ObjectRecord* walker = character(v3(0, 0, 0), 500.0f);
  float* var = regionPlace<float>(4);
  for (const Case& c : cases) {
    var[0] = c.A;
    var[1] = c.B;
    var[2] = c.R;
    var[3] = c.C;
    const float before = objectDynamic(walker)->heading;
    const std::string out = send(5, {addrOf(walker), addrOf(var), addrOf(var + 1), addrOf(var + 2), addrOf(var + 3)});
    EXPECT_EQ(out, c.turned ? "turned 1.000000\n" : "turned 0.000000\n") << c.A << " " << c.B << " " << c.R;
    EXPECT_FLOAT_EQ(objectDynamic(walker)->heading - before, c.turn) << c.A << " " << c.B << " " << c.R;
    EXPECT_EQ(var[0], c.A2);
    EXPECT_EQ(var[1], c.B2);
    EXPECT_EQ(var[2], c.R2);
    EXPECT_EQ(var[3], c.C2);
  }
}

// Turn set-ups: toward a point (mirrored in front when it lies behind), toward a point seen through a turned
// frame, and toward another's heading when the two differ by more than the given degrees.
TEST_F(Steering, SettingUpTurns) {
  const float heading = 300.0f;
  ObjectRecord* walker = character(v3(1000, 0, 2000), heading);
  CharacterData* c = dataOf(walker);
  struct FaceCase {
    Vec3 local;
    float angle;  // -1: facePoint
    float t;
  };
  const FaceCase faces[] = {
      {{1000, 0, 1000}, -1, -512},
      {{1000, 0, -1000}, -1, -512},
      {{-1000, 0, 1000}, -1, 512},
      {{0, 0, 1000}, -1, 0},
      {{0, 700, 0}, -1, 0},  // straight above: no side to turn to
      {{0, 0, 0}, -1, 0},
      {{0, 0, 1000}, 1024, -1024},
      {{1000, 0, 1000}, 0, -512},
      {{0, 700, 0}, 512, 0},
  };
  float* point = regionPlace<float>(3);
  for (const FaceCase& f : faces) {
    const Vec3 base{walker->x, walker->y, walker->z};
    Vec3 world;
    offsetPointByAngles(&world, &f.local, &base, heading, 0, 0);
    std::memcpy(point, &world, sizeof world);
    c->turnSide = c->turnHeading = c->turnSet = 55.0f;
    if (f.angle < 0)
      send(6, {addrOf(walker), addrOf(point)});
    else
      send(7, {addrOf(walker), addrOf(point), bits(f.angle)});
    EXPECT_NEAR(c->turnSide, 4 * f.t, 0.5f) << f.local.x << " " << f.local.y << " " << f.local.z << " " << f.angle;
    EXPECT_NEAR(c->turnHeading, heading + f.t, 0.2f) << f.local.x << " " << f.local.z << " " << f.angle;
    EXPECT_EQ(c->turnSet, 1.0f);
  }

  ObjectRecord* leader = character(v3(0, 0, 0));
  struct OffCase {
    float own, other, degrees;
    bool set;
  };
  const OffCase offs[] = {{100, 300, 10, true}, {100, 300, 20, false}, {300, 100, 10, true}, {4000, 10, 10, true}};
  for (const OffCase& o : offs) {
    objectDynamic(walker)->heading = o.own;
    objectDynamic(leader)->heading = o.other;
    c->turnSide = c->turnHeading = 55.0f;
    send(8, {addrOf(walker), addrOf(leader), bits(o.degrees)});
    EXPECT_EQ(c->turnHeading, o.set ? o.other : 55.0f) << o.own << " " << o.other << " " << o.degrees;
    EXPECT_EQ(c->turnSide, o.set ? (o.other - o.own) * 4 : 55.0f) << o.own << " " << o.other;
  }
}

// Range 5000, cone 30 degrees, near distance 1000: nearer than the near distance needs no cone; height
// does not count.
TEST_F(Steering, CanSeeTarget) {
  ObjectRecord* observer = character(v3(2000, 0, 2000), 1024);  // looking along -x
  ObjectRecord* target = character(v3(0, 0, 0));
  struct Case {
    Vec3 local;
    const char* seen;
  };
  const Case cases[] = {
      {{0, 0, 900}, "1"},   {{900, 0, 0}, "1"},    {{0, 0, -1000}, "1"}, {{0, 0, 6000}, "0"},
      {{0, 0, 3000}, "1"},  {{0, 4000, 3000}, "1"}, {{3000, 0, 100}, "0"}, {{0, 0, 5000}, "1"},
      {{0, 0, -3000}, "0"}, {{1700, 0, 3000}, "1"}, {{1800, 0, 3000}, "0"},
  };
  for (const Case& c : cases) {
    const Vec3 base{observer->x, observer->y, observer->z};
    Vec3 world;
    offsetPointByAngles(&world, &c.local, &base, 1024, 0, 0);
    place(target, world, world);
    EXPECT_EQ(send(9, {addrOf(observer), addrOf(target)}), std::string("see ") + c.seen + ".000000\n")
        << c.local.x << " " << c.local.y << " " << c.local.z;
  }
}

// Goal points near a leader: its offset place, or (pushed hard) the walker's own place plus the push; with
// the switch, a side-step of 300 from where the walker stands when it is more in front of or behind the leader
// than beside it (none when it stands exactly at the leader). The point's y is always 0.
TEST_F(Steering, MovingNearALeader) {
  ObjectRecord* walker = character(v3(0, 0, 0));
  ObjectRecord* leader = character(v3(1000, 0, 1000));
  ObjectRecord* rock = character(v3(0, 0, 0));
  const float k = 300 / std::sqrt(1000.0f * 1000 + 3000 * 3000);
  struct Case {
    Vec3 walkerAt;
    float leaderHeading;
    float sideSwitch;
    bool rockBehind;
    bool pushed;
    Vec3 out;
  };
  const Case cases[] = {
      {{3000, 0, 1000}, 0, 1, false, false, {1000, 0, 1500}},      // beside: no side-step
      {{1000, 0, 0}, 0, 1, false, false, {700, 0, 0}},             // behind, x 0: to the leader's -x
      {{1000, 0, 0}, 0, 0, false, false, {1000, 0, 1500}},         // the switch off
      {{0, 0, -2000}, 0, 1, false, false, {3000 * k, 0, -2000 - 1000 * k}},  // behind and to the left
      {{2000, 0, -2000}, 0, 1, false, false, {2000 - 3000 * k, 0, -2000 - 1000 * k}},
      {{1000, 0, 1000}, 0, 1, false, false, {1000, 0, 1500}},      // at the leader: no side-step
      {{1000, 0, 3000}, 1024, 1, false, false, {500, 0, 1000}},    // the leader's frame turns the offset
      {{3000, 50, 1000}, 0, 1, true, true, {3000, 0, 1000 + 500 * 4000 / 1024.0f}},
  };
  float* out = vec();
  for (const Case& c : cases) {
    place(walker, c.walkerAt, c.walkerAt);
    objectDynamic(leader)->heading = c.leaderHeading;
    obstacleList()->entries[3] = {};
    if (c.rockBehind) {
      const Vec3 at{c.walkerAt.x, c.walkerAt.y, c.walkerAt.z - 500};
      place(rock, at, at);
      entry(3) = {1, rock, 4000.0f};
    }
    out[0] = out[1] = out[2] = 99.0f;
    EXPECT_EQ(send(10, {addrOf(walker), addrOf(leader), addrOf(out), bits(c.sideSwitch)}),
              c.pushed ? "pushed 1.000000\n" : "pushed 0.000000\n");
    EXPECT_NEAR(out[0], c.out.x, 0.01f) << c.walkerAt.x << " " << c.walkerAt.z << " " << c.sideSwitch;
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], c.out.z, 0.01f) << c.walkerAt.x << " " << c.walkerAt.z << " " << c.sideSwitch;
  }
}

// Goal points toward (0, 500, 5000): the point itself, all three components; the side-step goes to the same
// side whatever the sign of x; none when the walker stands at the point.
TEST_F(Steering, SteeringTowardAPoint) {
  ObjectRecord* walker = character(v3(0, 0, 0));
  ObjectRecord* rock = character(v3(0, 0, 0));
  const float d = std::sqrt(100.0f * 100 + 5000 * 5000);
  struct Case {
    Vec3 walkerAt;
    float sideSwitch;
    bool rockBehind;
    bool pushed;
    Vec3 out;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, false, false, {0, 500, 5000}},
      {{0, 0, 0}, 1, false, false, {-300, 0, 0}},
      {{-100, 0, 0}, 1, false, false, {-100 - 5000 * 300 / d, 0, 100 * 300 / d}},
      {{100, 0, 0}, 1, false, false, {100 - 5000 * 300 / d, 0, -100 * 300 / d}},
      {{5000, 0, 5000}, 1, false, false, {0, 500, 5000}},  // beside the point
      {{0, 500, 5000}, 1, false, false, {0, 500, 5000}},   // at the point: no side-step
      {{2000, 70, 0}, 0, true, true, {2000, 70, 500 * 4000 / 1024.0f}},
  };
  float* out = vec();
  for (const Case& c : cases) {
    place(walker, c.walkerAt, c.walkerAt);
    entry(3) = {};
    if (c.rockBehind) {
      const Vec3 at{c.walkerAt.x, c.walkerAt.y, c.walkerAt.z - 500};
      place(rock, at, at);
      entry(3) = {1, rock, 4000.0f};
    }
    out[0] = out[1] = out[2] = 99.0f;
    EXPECT_EQ(send(11, {addrOf(walker), addrOf(out), bits(c.sideSwitch)}),
              c.pushed ? "pushed 1.000000\n" : "pushed 0.000000\n");
    EXPECT_NEAR(out[0], c.out.x, 0.01f) << c.walkerAt.x << " " << c.walkerAt.z << " " << c.sideSwitch;
    EXPECT_NEAR(out[1], c.out.y, 0.01f) << c.walkerAt.x << " " << c.walkerAt.z << " " << c.sideSwitch;
    EXPECT_NEAR(out[2], c.out.z, 0.01f) << c.walkerAt.x << " " << c.walkerAt.z << " " << c.sideSwitch;
  }
}

// The small tests: the hex test of a truncated index (hex 0 with its read started and its root placed), the
// radius test (inclusive, squared), the heading as a vector, and the cursor.
TEST_F(Steering, SmallTests) {
  ObjectRecord* walker = character(v3(0, 0, 0), 1024);
  ASSERT_EQ(hexSlots[0].head.get(), root());
  hexSlots[0].buffer = addrOf(root());
  struct Case {
    float hex, radius;
    const char* loaded;
    const char* within;
  };
  const Case cases[] = {
      {0, 13, "1", "1"}, {0.9f, 12.99f, "1", "0"}, {-0.9f, -13, "1", "1"}, {1, 14, "0", "1"},
      {-1, 0, "0", "0"}, {144, 13, "0", "1"},       {1e10f, 13, "0", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(12, {bits(c.hex), bits(c.radius), addrOf(walker)}),
              std::string("hex ") + c.loaded + ".000000\nwithin " + c.within +
                  ".000000\nx: 1000\ny: 0\nz: 0\nSystem_center_cursor doesn't do anything!\ncentre 1.000000\n")
        << c.hex << " " << c.radius;
  }
  objectDynamic(walker)->heading = 512;
  EXPECT_NE(send(12, {0, 0, addrOf(walker)}).find("x: 707\ny: 0\nz: 707\n"), std::string::npos);
  hexSlots[0].buffer = 0;
  EXPECT_EQ(send(12, {0, 0, addrOf(walker)}).rfind("hex 0.000000\n", 0), 0u);
}

// Natives as operand 0 of add: each reads all its operands, the ignored ones too, so add finds its own
// second operand, which is the native's operand count.
TEST_F(Steering, NativesReadEveryOperand) {
  ObjectRecord* walker = character(v3(0, 0, 0));
  float* var = vec(0.0f);
  EXPECT_EQ(send(13, {addrOf(walker), addrOf(var), addrOf(vec())}),
            "heading 2.000000\nsee 6.000000\nturn 8.000000\noff 4.000000\nface 6.000000\ndir 7.000000\n"
            "avoid 16.000000\nmove 7.000000\nsteer 6.000000\nwithin 3.000000\n");
}

// A missing object, motion block or CharacterData leaves the character out: FALSE, 0 or a zero vector, and
// nothing written (the goal points keep their 99s) but the angle variables, which are always wrapped.
TEST_F(Steering, MissingRecordsTakeNoPart) {
  ObjectRecord* walker = character(v3(0, 0, 0));
  ObjectRecord* bare = root();  // a level object: no motion block
  ASSERT_EQ(objectDynamic(bare), nullptr);
  ObjectRecord* body = addBody("small_gp", v3(0, 0, 0), 50, 100, 0);  // no CharacterData
  float* angles = regionPlace<float>(4);
  float* avoid = vec();
  float* moved = vec();
  float* steered = vec();
  const auto run = [&](ObjectRecord* a, ObjectRecord* b) {
    angles[0] = 100.0f;
    angles[1] = 200.0f;
    angles[2] = 1000.0f;
    angles[3] = 5000.0f;
    entry(0) = {1, walker, 5000.0f};
    const std::string out = send(14, {a ? addrOf(a) : 0, b ? addrOf(b) : 0, addrOf(angles), addrOf(angles + 1),
                                      addrOf(angles + 2), addrOf(angles + 3), addrOf(avoid), addrOf(moved),
                                      addrOf(steered)});
    EXPECT_EQ(angles[3], 904.0f);
    return out;
  };
  EXPECT_EQ(run(nullptr, nullptr),
            "add 1.000000\nremove 1.000000\nsee 0.000000\nx: 0\ny: 0\nz: 0\nturn 0.000000\noff 0.000000\n"
            "face 0.000000\ndir 0.000000\navoid 1.000000\nstrength 0.000000\nmove 0.000000\nsteer 0.000000\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(avoid[i], 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(moved[i], 99.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(steered[i], 99.0f);
  EXPECT_EQ(angles[2], 1000.0f);
  EXPECT_EQ(entry(0).object.get(), walker);
  EXPECT_EQ(entry(1).inUse, 0);

  // A leader that is missing, or has no motion block, gives no goal point; the walker's own steering does.
  for (ObjectRecord* leader : {static_cast<ObjectRecord*>(nullptr), bare}) {
    const std::string out = run(walker, leader);
    EXPECT_NE(out.find("move 0.000000\nsteer 1.000000\n"), std::string::npos) << out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(moved[i], 99.0f);
  }
  EXPECT_NE(steered[0], 99.0f);

  // Turn set-ups need the character's own record, a turn step its motion block.
  CharacterData* c = dataOf(walker);
  c->turnSide = c->turnHeading = c->turnSet = 55.0f;
  std::string out = run(body, walker);
  EXPECT_NE(out.find("turn 1.000000\noff 0.000000\nface 0.000000\ndir 0.000000\n"), std::string::npos) << out;
  out = run(bare, walker);
  EXPECT_NE(out.find("see 1.000000\nx: 0\ny: 0\nz: 0\nturn 0.000000\noff 0.000000\n"), std::string::npos) << out;
  EXPECT_EQ(c->turnSide, 55.0f);
  EXPECT_EQ(c->turnHeading, 55.0f);
  EXPECT_EQ(c->turnSet, 55.0f);
}

}  // namespace
