// Guards and squad members seeing each other on a level with a hex wall: the posture of the one seen, the
// wall between them, the one-target tests; and the alerts, choices and posture tables beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "characters/perception.h"
#include "script/controller_script.h"
#include "script/pools.h"
#include "tests/world/query_fixture.h"

namespace {

const char* kSightController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 500 guardScan
  on 501 squadSee
  on 502 guardSee
  on 503 objectsNear
  on 504 posture
  on 505 operands
class 2 Guard
  on 408 heard
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method guardScan
  debugPrintFloat("guards ", guardSightScan(getParamRef(1), getParam(2), 30, 100, getParamRef(3)))
method squadSee
  debugPrintFloat("see ", squadCanSee(getParamRef(1), 10000, 0, getParam(2), getParamRef(3)))
method guardSee
  debugPrintFloat("see ", guardCanSee(getParamRef(1), 10000, 0, getParam(2), getParamRef(3)))
method objectsNear
  debugPrintVector(makeVector(alertObjectsNear(makeVector(0, 0, 0), 1000, getParam(1)), 0, 0))
method posture
  debugPrintFloat("set ", setPostureParams(1, 2, 3, 4, getParamRef(1), getParamRef(2), getParamRef(3), getParamRef(4), getParam(5)))
method operands
  debugPrintFloat("near ", add(squadNearPoint(makeVector(0, 0, 0), 1), 2))
  debugPrintFloat("squadScan ", add(squadSightScan(getParamRef(2), 1, 2, 3, getParamRef(3)), 5))
  debugPrintFloat("squadSee ", add(squadCanSee(getParamRef(2), 1, 2, 3, getParamRef(1)), 5))
  debugPrintFloat("guardSee ", add(guardCanSee(getParamRef(2), 1, 2, 3, getParamRef(1)), 5))
  debugPrintFloat("guardScan ", add(guardSightScan(getParamRef(1), 1, 2, 3, getParamRef(3)), 5))
  debugPrintFloat("set ", add(setPostureParams(1, 2, 3, 4, getParamRef(4), getParamRef(4), getParamRef(4), getParamRef(4), 5), 9))
  debugPrintFloat("draw ", add(drawPostureRandoms(getParamRef(3), getParamRef(3), getParamRef(4), getParamRef(4), getParamRef(4), getParamRef(4), 5), 7))
  debugPrintFloat("choose ", add(chooseTarget(getParamRef(1), 1, 2, 3), 4))
  debugPrintFloat("aim ", add(aimAtTarget(getParamRef(1), getParamRef(5), 1, 2, 3), 5))
  debugPrintFloat("cone ", add(targetInCone(getParamRef(1), 1, getParamRef(1)), 3))
  debugPrintFloat("noise ", add(alertNoise(getParamRef(1), 1, 2), 3))
  debugPrintFloat("guardsNear ", add(alertGuardsNear(makeVector(0, 0, 0), 1, 2), 3))
  debugPrintFloat("objectsNear ", add(alertObjectsNear(makeVector(0, 0, 0), 1, 2), 3))
method heard
  debugPrintName(getObject(getSelf()))
  debugPrintFloat("arg ", getParam(1))
  debugPrintVector(makeVector(90000, 90000, 90000))
)";

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class Sight : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    loadScript(kSightController);
    clearNativeTypePools();
    resetCharacterTables();
    std::memset(store_, 0, kStoreBytes);
    krs::Model walls;
    // A wall across the view straight ahead of the origin, 4000 ahead, 2000 wide.
    ASSERT_TRUE(krs::addWall(walls, -1000, 4000, 1000, 4000, -1000, 1000, 0, -1));
    krs::LevelDesc level;
    addHexRoot(level, 0, walls);
    addBodyKind(level, "small_gp", {-100, -100, -100}, {100, 100, 100});
    loadLevelOf(level);
    controllerRecords[0].overrideObject = nullptr;
    out_ = regionPlace<uint32_t>();
  }
  void TearDown() override {
    controllerRecords[0].overrideObject = nullptr;
    QueryTest::TearDown();
  }

  // A solid body of DynamicParams mode 11 at pos with a CharacterData (life 100), an AI record, an AI data
  // record and an animation stack settled in state 157, bound to a class-2 instance; listed as a guard or not.
  ObjectRecord* guard(const char* name, Vec3 pos, bool listed = true) {
    ObjectRecord* obj = addBody("small_gp", pos, 50, 100, kMotionSolid);
    std::snprintf(obj->name, sizeof obj->name, "%s", name);
    objectDynamic(obj)->params->mode = 11;
    obj->instance = static_cast<float>(scriptCreateInstance(2, addrOf(obj), nullptr));
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    objectDynamic(obj)->data = addrOf(c);
    c->object = obj;
    c->life = 100.0f;
    CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(store_ + used_);
    used_ += 128;
    ai->aliveValue = 1.0f;
    ai->aiData = addrOf(store_ + used_);
    used_ += 64;
    ai->ownObject = obj;
    ai->characterIdValue = obj->instance;
    c->ai = ai;
    AnimStack* s = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
    s->requestedState = s->currentState = 157.0f;
    c->animStack = s;
    if (listed) toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList))->guard = obj;
    return obj;
  }
  static CharacterAiRecord* aiOf(const ObjectRecord* obj) { return characterDataOf(obj)->ai.get(); }
  static AnimStack* stackOf(const ObjectRecord* obj) { return characterDataOf(obj)->animStack.get(); }
  static void squadMember(ObjectRecord* obj) {
    toPtr<SquadExtRecord>(claimNativeRecord(kNativeTypeSquadExt))->member = obj;
  }

  std::string send(int i, const std::vector<uint32_t>& args = {}) {
    for (size_t n = 0; n < args.size(); ++n) setCallArg(args[n], static_cast<int>(n + 1));
    StderrCapture capture;
    scriptSendMessage(0, static_cast<uint16_t>(500 + i));
    return capture.text();
  }
  std::string scan(ObjectRecord* observer, float range) {
    return send(0, {addrOf(observer), bits(range), addrOf(out_)});
  }

  static constexpr int kStoreBytes = 4096;
  static inline uint8_t* const store_ = static_cast<uint8_t*>(regionPlace(kStoreBytes));
  int used_ = 0;
  uint32_t* out_ = nullptr;
};

// The range a scan sees a guard within scales with the guard's posture: settled crouched x0.5, prone x0.25;
// between states the current one decides: 35 x4, 36 and 38 x2, any other x1. In clear sight a guard within
// the scaled range is seen (1.0); just beyond it nothing is (0.0).
TEST_F(Sight, PostureScalesTheRange) {
  ObjectRecord* observer = guard("observer", v3(-5000, 0, 0), false);
  ObjectRecord* target = guard("target", v3(-5000, 0, 0));
  controllerRecords[0].overrideObject = observer;
  struct Case {
    float requested, current, factor;
  };
  const Case cases[] = {
      {157, 157, 1},    {158, 158, 0.5f}, {162, 162, 0.25f}, {35, 35, 1},  {157, 35, 4},
      {162, 36, 2},     {157, 38, 2},     {157, 158, 1},     {158, 162, 1}, {176, 176, 1},
  };
  const float range = 8000;
  for (const Case& c : cases) {
    stackOf(target)->requestedState = c.requested;
    stackOf(target)->currentState = c.current;
    for (float d : {range * c.factor - 100, range * c.factor + 100}) {
      const Vec3 at{-5000, 0, d};
      place(target, at, at);
      *out_ = 12345;
      const bool inside = d < range * c.factor;
      EXPECT_EQ(scan(observer, range), inside ? "guards 1.000000\n" : "guards 0.000000\n")
          << c.requested << " " << c.current << " " << d;
      EXPECT_EQ(*out_, inside ? addrOf(target) : 12345u) << c.requested << " " << c.current << " " << d;
    }
  }
}

// A guard in range and cone but behind the wall is sensed, not seen (-1.0), and still becomes the out
// reference; one nearer in clear sight wins the scan with 1.0.
TEST_F(Sight, ACandidateBehindAWall) {
  ObjectRecord* observer = guard("observer", v3(0, 0, 0), false);
  ObjectRecord* hidden = guard("hidden", v3(0, 0, 6000));
  controllerRecords[0].overrideObject = observer;
  *out_ = 12345;
  EXPECT_EQ(scan(observer, 10000), "guards -1.000000\n");
  EXPECT_EQ(*out_, addrOf(hidden));
  ObjectRecord* clear = guard("clear", v3(1500, 0, 3000));
  EXPECT_EQ(scan(observer, 10000), "guards 1.000000\n");
  EXPECT_EQ(*out_, addrOf(clear));
  // Moved out beyond the hidden guard, the clear one is no longer the nearer.
  place(clear, v3(1500, 0, 9000), v3(1500, 0, 9000));
  EXPECT_EQ(scan(observer, 10000), "guards -1.000000\n");
  EXPECT_EQ(*out_, addrOf(hidden));
}

// The one-target tests run only while the observer's current target is a squad member (148) or a listed
// guard (149). The target operand in sight gives 1.0; behind the wall, -1.0 within the sense distance (the
// 3-D length, height kept) and 0.0 beyond it.
TEST_F(Sight, OneTargetTests) {
  ObjectRecord* observer = guard("observer", v3(0, 0, 0), false);
  ObjectRecord* member = guard("member", v3(-9000, 0, 0), false);
  squadMember(member);
  ObjectRecord* listed = guard("listed", v3(9000, 0, 0));
  ObjectRecord* neither = guard("neither", v3(9000, 0, 9000), false);
  ObjectRecord* target = guard("target", v3(0, 0, 0), false);
  CharacterAiRecord* ai = aiOf(observer);
  struct Case {
    ObjectRecord* current;
    Vec3 at;
    float sense;
    const char* squad;   // squadCanSee
    const char* guards;  // guardCanSee
  };
  const float length = std::sqrt(800.0f * 800 + 6000 * 6000);
  const Case cases[] = {
      {member, {1500, 0, 3000}, 0, "1", "0"},  // in clear sight
      {listed, {1500, 0, 3000}, 0, "0", "1"},
      {neither, {1500, 0, 3000}, 99999, "0", "0"},
      {nullptr, {1500, 0, 3000}, 99999, "0", "0"},
      {member, {0, 800, 6000}, length + 1, "-1", "0"},  // behind the wall
      {member, {0, 800, 6000}, 6000, "0", "0"},  // its horizontal distance alone would be within
      {listed, {0, 800, 6000}, length + 1, "0", "-1"},
  };
  for (const Case& c : cases) {
    ai->target = c.current;
    place(target, c.at, c.at);
    const uint32_t sense = bits(c.sense);
    EXPECT_EQ(send(1, {addrOf(ai), sense, addrOf(target)}), std::string("see ") + c.squad + ".000000\n")
        << (c.current ? c.current->name : "none") << " " << c.at.z << " " << c.sense;
    EXPECT_EQ(send(2, {addrOf(ai), sense, addrOf(target)}), std::string("see ") + c.guards + ".000000\n")
        << (c.current ? c.current->name : "none") << " " << c.at.z << " " << c.sense;
  }
}

// The squad's area alert reaches every squad object near the centre whatever its mode, within 1000 in height
// (999 above: reached, 1000: not) and the radius (inclusive), through a nested handler that reuses the
// temporaries of the centre; 0.0 when nobody is near.
TEST_F(Sight, AreaAlertOfTheSquad) {
  const std::string nobody = "x: 0\ny: 0\nz: 0\n";
  EXPECT_EQ(send(3, {bits(7.0f)}), nobody);
  ObjectRecord* first = guard("first", v3(1000, 0, 0), false);
  objectDynamic(first)->params->mode = 2;
  squadMember(first);
  squadMember(guard("second", v3(0, 999, -1000), false));
  squadMember(guard("above", v3(0, 1000, 0), false));
  squadMember(guard("far", v3(800, 0, 800), false));
  guard("guard", v3(0, 0, 0));  // listed, not of the squad
  const std::string far = "x: 90000\ny: 90000\nz: 90000\n";
  EXPECT_EQ(send(3, {bits(7.0f)}), "first\narg 7.000000\n" + far + "second\narg 7.000000\n" + far + "x: 1\ny: 0\nz: 0\n");
}

// Posture values go to column 0 for 158, 1 for 162, 2 for 176 and 3 for any other posture, value k into
// array k.
TEST_F(Sight, PostureParams) {
  float* arrays = regionPlace<float>(16);
  for (const auto& [posture, column] : std::vector<std::pair<float, int>>{
           {158, 0}, {162, 1}, {176, 2}, {157, 3}, {35, 3}, {158.5f, 3}}) {
    for (int i = 0; i < 16; ++i) arrays[i] = -1;
    EXPECT_EQ(send(4, {addrOf(arrays), addrOf(arrays + 4), addrOf(arrays + 8), addrOf(arrays + 12), bits(posture)}),
              "set 1.000000\n");
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(arrays[4 * k + i], i == column ? static_cast<float>(k + 1) : -1.0f) << posture << " " << k << i;
  }
}

// Equal scores keep the guard earlier in the list, whichever side it stands on. Near the chooser the cone is
// 80 degrees; toward the range E it narrows to L, but never below 10.
TEST_F(Sight, ChoosingAmongGuards) {
  ObjectRecord* chooser = guard("chooser", v3(0, 0, 0), false);
  const auto at = [](float degrees, float d) {
    const float r = degrees * 3.14159265f / 180.0f;
    return v3(d * std::sin(r), 0, d * std::cos(r));
  };
  struct Candidate {
    const char* name;
    Vec3 at;
  };
  struct Case {
    std::vector<Candidate> listed;
    float L;
    const char* chosen;
  };
  const std::vector<Case> cases = {
      {{{"left", v3(-300, 0, 2000)}, {"right", v3(300, 0, 2000)}}, 30, "left"},
      {{{"right", v3(300, 0, 2000)}, {"left", v3(-300, 0, 2000)}}, 30, "right"},
      {{{"near", at(-73, 1000)}}, 30, "near"},
      {{{"wide", at(81, 1000)}}, 30, ""},
      {{{"narrow", at(9, 4900)}}, 5, "narrow"},
      {{{"outside", at(11, 4900)}}, 5, ""},
      {{{"outside", at(-28, 4900)}}, 30, "outside"},
      {{{"outside", at(-38, 4900)}}, 30, ""},
  };
  const NativeTypePool* guards = nativeTypePool(kNativeTypeGuardList);
  for (const Case& c : cases) {
    std::memset(toPtr<uint8_t>(guards->base), 0, static_cast<size_t>(guards->count * guards->recordSize));
    for (const Candidate& g : c.listed) guard(g.name, g.at);
    chooseTarget(chooser, 5000, c.L);
    const ObjectRecord* chosen = aiOf(chooser)->target.get();
    EXPECT_STREQ(chosen ? chosen->name : "", c.chosen) << c.listed[0].name << " " << c.L;
  }
}

// Guard records let go of objects that go with a hex block or the level: the scans and alerts that walk
// the list would read them in the freed block.
TEST_F(Sight, GuardsLetGoOfObjectsThatGo) {
  ObjectRecord* body = guard("body", v3(0, 0, 0));
  GuardList* first = toPtr<GuardList>(nativeTypePool(kNativeTypeGuardList)->base);
  ASSERT_EQ(first->guard.get(), body);
  GuardList* levelObject = toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList));
  levelObject->guard = root();
  forgetCharacterObjectsOfBlock(addrOf(root()), addrOf(root()) + sizeof(ObjectRecord), 77);
  EXPECT_EQ(levelObject->guard.get(), nullptr);
  EXPECT_EQ(first->guard.get(), body);
  unloadLevel();
  EXPECT_EQ(first->guard.get(), nullptr);
}

// Natives as operand 0 of add read every operand, the ignored ones too: add's own second operand, the
// native's operand count, shows in the sum.
TEST_F(Sight, NativesReadEveryOperand) {
  ObjectRecord* a = guard("a", v3(0, 0, 0), false);
  float* cells = regionPlace<float>(4);
  EXPECT_EQ(send(5, {addrOf(a), addrOf(aiOf(a)), addrOf(out_), addrOf(cells), 0}),
            "near 2.000000\nsquadScan 5.000000\nsquadSee 5.000000\nguardSee 5.000000\nguardScan 5.000000\n"
            "set 10.000000\ndraw 8.000000\nchoose 5.000000\naim 6.000000\ncone 4.000000\nnoise 4.000000\n"
            "guardsNear 3.000000\nobjectsNear 3.000000\n");
}

}  // namespace
