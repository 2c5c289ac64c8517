// Guards and squad members hearing alerts, choosing and aiming at targets, and the squad table kept sound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "character_fixture.h"
#include "characters/character_links.h"
#include "characters/perception.h"
#include "platform/win/random.h"
#include "script/controller_script.h"
#include "script/engine_globals.h"

namespace {

using chartest::Character;

// Class 2 prints what the alerts bring and then uses temporaries of its own, as a nested handler does.
const char* kPerceptionSource = R"(
class 186 Controller
  on 3 idle
  on 500 near
  on 501 nested
  on 502 remove
  on 503 scan
  on 504 draw
  on 505 noise
  on 506 missing
  on 507 guardScan
  on 508 squad
class 1 Soldier
  on 3 idle
class 2 Guard
  on 408 heard
  on 69 noticed
method idle
  coreStubTrue()
method near
  debugPrintVector(makeVector(alertGuardsNear(makeVector(0, 0, 0), 1000, 7), 0, 0))
method nested
  debugPrintFloat("choose ", add(chooseTarget(getParamRef(1), 5000, 30, 99), 1))
  debugPrintFloat("aim ", add(aimAtTarget(getParamRef(1), getParamRef(2), 30, 99, 5000), 2))
  debugPrintFloat("cone ", add(targetInCone(getParamRef(1), 30, getParamRef(2)), 3))
method remove
  removeFromSquad(getParamRef(1))
method scan
  debugPrintFloat("scan ", squadSightScan(getParamRef(1), 5000, 30, 100, getParamRef(2)))
method draw
  drawPostureRandoms(getParamRef(1), getParamRef(2), getParamRef(3), getParamRef(4), getParamRef(5), getParamRef(6), 162)
method noise
  alertNoise(getParamRef(1), 1000, getParam(2))
method missing
  debugPrintFloat("value ", targetValue(getParamRef(1)))
  debugPrintFloat("measure ", targetDistanceMeasure(getParamRef(1)))
  debugPrintFloat("set ", setTarget(getParamRef(1), getParamRef(1)))
  debugPrintFloat("cone ", targetInCone(getParamRef(1), 30, getParamRef(1)))
  debugPrintFloat("choose ", chooseTarget(getParamRef(1), 5000, 30, 0))
  debugPrintFloat("aim ", aimAtTarget(getParamRef(1), getParamRef(1), 30, 0, 5000))
  debugPrintFloat("shot ", fireShot(getParamRef(1), 0, 0, 0, 7))
  debugPrintFloat("short ", hitTestShort(getParamRef(1), makeVector(0, 0, 0), 0, 0, 7))
  debugPrintFloat("launch ", launchObject(getParamRef(2), 50, 1, 2, 3, 4, 10, 20, 30, 1))
  debugPrintIntCell("line ", addLineEffect(makeVector(0, 0, 0), makeVector(9000, 0, 0), getParamRef(1)))
  debugPrintFloat("scan ", squadSightScan(getParamRef(2), 5000, 30, 100, 0))
  debugPrintFloat("see ", guardCanSee(getParamRef(2), 5000, 0, 100, getParamRef(1)))
  debugPrintFloat("noise ", alertNoise(getParamRef(1), 1000, 0))
method guardScan
  debugPrintFloat("guards ", guardSightScan(getParamRef(1), 5000, 30, 100, getParamRef(2)))
method squad
  debugPrintFloat("slot ", squadSlotOfName("m2"))
  debugPrintFloat("slot ", squadSlotOfName("m"))
  debugPrintFloat("index ", squadIndexOf(getParamRef(1)))
  debugPrintFloat("index ", squadIndexOf(getParamRef(2)))
  debugPrintFloat("near ", squadNearPoint(makeVector(100, 0, 100), 200))
  debugPrintFloat("near ", squadNearPoint(makeVector(100, 0, 101), 200))
  debugPrintFloat("listed ", isListedGuard(getParamRef(2)))
  debugPrintFloat("listed ", isListedGuard(getParamRef(1)))
  debugPrintFloat("target ", isSquadTarget(getParamRef(2)))
  debugPrintFloat("target ", isSquadTarget(getParamRef(1)))
  debugPrintFloat("measure ", targetDistanceMeasure(getParamRef(1)))
  debugPrintFloat("value ", targetValue(getParamRef(1)))
method noticed
  debugPrintName(getObject(getSelf()))
  debugPrintName(getParamRef(1))
method heard
  debugPrintName(getObject(getSelf()))
  debugPrintFloat("arg ", getParam(1))
  debugPrintVector(makeVector(90000, 90000, 90000))
)";

class Perception : public chartest::Characters {
 protected:
  void SetUp() override {
    Characters::SetUp();
    const KsbAssembly program = assemble(kPerceptionSource);
    ASSERT_TRUE(program.ok()) << program.error;
    const std::string ksb = (folder_ / "perception.ksb").string();
    ASSERT_TRUE(krs::writeFile(ksb, krs::Bytes(program.bytes.begin(), program.bytes.end())));
    StderrCapture quiet;
    ASSERT_EQ(loadScriptProgram(ksb.c_str(), 186, 0), 1);
    loaded_ = true;
    fresh();
    *engineGlobalCell(39) = 0.0f;
  }
  // A character of the given DynamicParams mode at (x, y, z), with an AI record, bound to a class-2 instance.
  Character guard(const char* name, float x, float y, float z, int32_t mode = 11, bool listed = true) {
    Character c = makeCharacter(mode);
    std::snprintf(c.obj->name, sizeof c.obj->name, "%s", name);
    c.obj->x = x;
    c.obj->y = y;
    c.obj->z = z;
    c.obj->instance = static_cast<float>(scriptCreateInstance(2, addrOf(c.obj), nullptr));
    CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(chartest::scriptStore + used_);
    used_ += 128;
    ai->aliveValue = 1.0f;
    ai->ownObject = c.obj;
    ai->characterIdValue = c.obj->instance;
    ai->aiData = addrOf(chartest::scriptStore + used_);
    used_ += 64;
    c.data->ai = ai;
    toPtr<AnimStack>(c.stack)->currentState = 157.0f;  // settled in the requested state
    c.data->aimPoint[0] = x;
    c.data->aimPoint[1] = y;
    c.data->aimPoint[2] = z;
    if (listed) toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList))->guard = c.obj;
    return c;
  }
  int used_ = 0;
};

// One alert whose centre is a temporary reaches both guards near it, though the first handler reuses the
// temporaries; the height test is strict (999 above: reached, 1000: not), the distance inclusive, and only
// mode-11 guards hear it.
TEST_F(Perception, AreaAlertReachesTwoGuards) {
  guard("first", 1000, 0, 0);
  guard("second", 0, 999, -1000);  // exactly at the radius
  guard("above", 0, 1000, 0);
  guard("calm", 10, 0, 10, 2);
  guard("far", 800, 0, 800);
  const std::string far = "x: 90000\ny: 90000\nz: 90000\n";
  EXPECT_EQ(send(0), "first\narg 7.000000\n" + far + "second\narg 7.000000\n" + far +
                     "x: 1\ny: 0\nz: 0\n");
}

// Natives as operand 0 of add read every operand, the ignored ones too: add finds its own.
TEST_F(Perception, NativesReadEveryOperand) {
  Character a = guard("a", 0, 0, 0, 2, false);
  Character b = guard("b", 100, 0, 2000);
  const std::string out = send(1, {addrOf(a.obj), addrOf(b.obj)});
  EXPECT_EQ(out, "choose 2.000000\naim 3.000000\ncone 4.000000\n");
  EXPECT_EQ(a.data->ai->target.get(), b.obj);
}

// The best guard is the one most ahead and nearest; equal scores keep the earlier; dead guards, the chooser
// itself and guards of modes 3 and 10 never count. The aim offsets alternate yaw and pitch.
TEST_F(Perception, ChoosingAndAimingAtTargets) {
  Character a = guard("a", 0, 0, 0, 2);
  Character left = guard("left", -300, 0, 2000);
  guard("right", 300, 0, 2000);
  Character dead = guard("dead", 0, 0, 1000);
  dead.data->life = 0;
  guard("three", 0, 0, 900, 3);
  guard("ten", 0, 0, 800, 10);
  chooseTarget(a.obj, 5000, 30);
  EXPECT_EQ(a.data->ai->target.get(), left.obj);
  guard("ahead", 0, 0, 1500);
  chooseTarget(a.obj, 5000, 30);
  EXPECT_STREQ(a.data->ai->target->name, "ahead");

  // The toggle is one for every character and never reset: two calls write one offset each, yaw and pitch
  // in turn (chooseTarget clears both before each).
  left.data->aimPoint[1] = 1000;
  const AnimStack* s = toPtr<AnimStack>(a.stack);
  const float yaw = -4096.0f * std::atan(-300.0f / 2000.0f) / (2 * 3.14159265f);
  const float pitch = -4096.0f * std::atan(1000.0f / std::hypot(300.0f, 1000.0f)) / (2 * 3.14159265f);
  send(1, {addrOf(a.obj), addrOf(left.obj)});
  const bool yawFirst = s->targetAimYaw != 0.0f;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) send(1, {addrOf(a.obj), addrOf(left.obj)});
    const bool yawPass = (pass == 0) == yawFirst;
    EXPECT_NEAR(s->targetAimYaw, yawPass ? yaw : 0.0f, 0.05f) << pass;
    EXPECT_NEAR(s->targetAimPitch, yawPass ? 0.0f : pitch, 0.05f) << pass;
  }
}

// Taking a member out of the squad: the last member moves into its slot (the vacated slot keeps its pointer);
// at count 0 the found slot is cleared and the count stays 0. Its squad record is freed.
TEST_F(Perception, RemovingFromTheSquad) {
  Character m[3] = {guard("m0", 0, 0, 0, 2, false), guard("m1", 0, 0, 0, 2, false), guard("m2", 0, 0, 0, 2, false)};
  squadTable->count = 3;
  for (int i = 0; i < 3; ++i) squadTable->members[i] = m[i].obj;
  SquadExtRecord* r = toPtr<SquadExtRecord>(claimNativeRecord(kNativeTypeSquadExt));
  r->member = m[0].obj;
  send(2, {addrOf(m[0].obj)});
  EXPECT_EQ(squadTable->count, 2);
  EXPECT_EQ(squadTable->members[0].get(), m[2].obj);
  EXPECT_EQ(squadTable->members[2].get(), m[2].obj);
  EXPECT_EQ(r->member.get(), nullptr);

  squadTable->count = 0;
  squadTable->members[1] = m[1].obj;
  send(2, {addrOf(m[1].obj)});
  EXPECT_EQ(squadTable->count, 0);
  EXPECT_EQ(squadTable->members[1].get(), nullptr);
  EXPECT_EQ(squadTable->members[0].get(), m[2].obj);
}

// The squad scan looks only at the member in the active slot; a slot outside 0..2 names nobody. A member in
// range and ahead but not in sight (nothing in the world to trace) is sensed: -1.0, and it becomes the out
// reference.
TEST_F(Perception, SquadScanUsesTheActiveSlot) {
  Character observer = guard("observer", 0, 0, 0, 11, false);
  Character member = guard("member", 0, 0, 2000, 2, false);
  squadTable->count = 1;
  squadTable->members[0] = member.obj;
  toPtr<SquadExtRecord>(claimNativeRecord(kNativeTypeSquadExt))->member = member.obj;
  uint32_t* out = static_cast<uint32_t*>(regionPlace(4));
  for (float active : {-1.0f, 3.0f, 1.0f}) {
    *engineGlobalCell(39) = active;
    *out = 12345;
    EXPECT_EQ(send(3, {addrOf(observer.data->ai.get()), addrOf(out)}), "scan 0.000000\n") << active;
    EXPECT_EQ(*out, 0u);
  }
  *engineGlobalCell(39) = 0.0f;
  EXPECT_EQ(send(3, {addrOf(observer.data->ai.get()), addrOf(out)}), "scan -1.000000\n");
  EXPECT_EQ(*out, addrOf(member.obj));
}

// Posture randoms: base + rand() mod (range + 1) from the posture's column; a range below 0 draws as 0.
TEST_F(Perception, PostureRandoms) {
  float* arrays = static_cast<float*>(regionPlace(16 * 4));
  float* out = static_cast<float*>(regionPlace(8));
  for (int i = 0; i < 16; ++i) arrays[i] = 0;
  arrays[0 * 4 + 1] = 10;  // prone is column 1
  arrays[1 * 4 + 1] = -3;
  arrays[2 * 4 + 1] = 20;
  arrays[3 * 4 + 1] = 4;
  seedRandom(77);
  send(4, {addrOf(out), addrOf(out + 1), addrOf(arrays), addrOf(arrays + 4), addrOf(arrays + 8), addrOf(arrays + 12)});
  seedRandom(77);
  nextRandom();
  const int second = nextRandom() % 5;
  EXPECT_EQ(out[0], 10.0f);
  EXPECT_EQ(out[1], 20.0f + second);
}

// Noise: a guard hears a mode-10 shooter as the enemy and another shooter's target; a squad member the other
// way round, and notes the noise even when no message goes out. Deaf and dead listeners get nothing; the
// radius is inclusive; noise kind 2 is heard by nobody.
TEST_F(Perception, NoiseReachesListeners) {
  Character shooter = guard("shooter", 0, 0, 0, 2, false);
  Character target = guard("target", 50000, 0, 0, 2, false);
  guard("edge", 600, 0, -400);
  Character deaf = guard("deaf", 10, 0, 0);
  deaf.data->ai->mode = 64;
  Character dead = guard("dead", 20, 0, 0);
  dead.data->ai->aliveValue = 0;
  guard("beyond", 600, 0, 401);
  Character member = guard("member", 0, 0, 30, 2, false);
  toPtr<SquadExtRecord>(claimNativeRecord(kNativeTypeSquadExt))->member = member.obj;
  const Addr heard = member.data->ai->aiData + 4 * kAiDataHeardNoise;

  EXPECT_EQ(send(5, {addrOf(shooter.obj), chartest::bitsOf(2.0f)}), "");
  EXPECT_EQ(cellF32(heard), 0.0f);
  shooter.data->ai->target = target.obj;
  EXPECT_EQ(send(5, {addrOf(shooter.obj), chartest::bitsOf(0.0f)}), "edge\ntarget\nmember\nshooter\n");
  EXPECT_EQ(cellF32(heard), 1.0f);

  setCellF32(heard, 0.0f);
  shooter.data->ai->target = nullptr;
  shooter.params->mode = 10;
  EXPECT_EQ(send(5, {addrOf(shooter.obj), chartest::bitsOf(0.0f)}), "edge\nshooter\n");
  EXPECT_EQ(cellF32(heard), 1.0f);

  setCellF32(heard, 0.0f);
  member.data->ai->mode = 64;
  EXPECT_EQ(send(5, {addrOf(shooter.obj), chartest::bitsOf(0.0f)}), "edge\nshooter\n");
  EXPECT_EQ(cellF32(heard), 0.0f);
}

// The guard scan runs only while controller 0 has an override object; the nearest guard in range and cone
// decides; one nearer than the near distance needs no cone; a crouched guard is seen within half the range.
TEST_F(Perception, GuardScan) {
  Character observer = guard("observer", 0, 0, 0, 2, false);
  Character side = guard("side", 3000, 0, 100);      // outside the cone, in range
  Character crouched = guard("crouched", 0, 0, 3000);
  uint32_t* out = static_cast<uint32_t*>(regionPlace(4));
  *out = 12345;
  EXPECT_EQ(send(7, {addrOf(observer.obj), addrOf(out)}), "guards 0.000000\n");
  EXPECT_EQ(*out, 12345u);
  controllerRecords[0].overrideObject = observer.obj;
  EXPECT_EQ(send(7, {addrOf(observer.obj), addrOf(out)}), "guards -1.000000\n");
  EXPECT_EQ(*out, addrOf(crouched.obj));
  AnimStack* s = toPtr<AnimStack>(crouched.stack);
  s->requestedState = s->currentState = 158.0f;  // 3000 is beyond half of 5000
  *out = 12345;
  EXPECT_EQ(send(7, {addrOf(observer.obj), addrOf(out)}), "guards 0.000000\n");
  EXPECT_EQ(*out, 12345u);
  Character close = guard("close", -90, 0, 0);  // within the near distance, though beside the observer
  EXPECT_EQ(send(7, {addrOf(observer.obj), addrOf(out)}), "guards -1.000000\n");
  EXPECT_EQ(*out, addrOf(close.obj));
  (void)side;
  controllerRecords[0].overrideObject = nullptr;
}

// A missing record on the way (no CharacterData, no AI record, a null object) leaves the character out: the
// natives answer their FALSE, 0 or null, or their documented default, and read nothing further.
TEST_F(Perception, MissingRecordsTakeNoPart) {
  ObjectRecord* bare = objectPoolAlloc();
  bare->params = chartest::kDynamicKind;
  bare->instance = 65535.0f;
  const auto expected = [](const char* cone) {
    return std::string("value 0.000000\nmeasure 12000.000000\nset 0.000000\ncone ") + cone +
           "\nchoose 1.000000\naim 1.000000\nshot 0.000000\nshort 0.000000\nlaunch 0.000000\nline 0\n"
           "scan 0.000000\nsee 0.000000\nnoise 1.000000\n";
  };
  EXPECT_EQ(send(6, {0, 0}), expected("0.000000"));
  EXPECT_EQ(send(6, {addrOf(bare), 0}), expected("1.000000"));  // the object itself, at distance 0
  // An AI record without an own object or target, and a line effect's object without a CharacterData.
  CharacterAiRecord* ai = reinterpret_cast<CharacterAiRecord*>(chartest::scriptStore + 3000);
  *ai = CharacterAiRecord{};
  const std::string out = send(6, {addrOf(bare), addrOf(ai)});
  EXPECT_NE(out.find("launch 1.000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("scan 0.000000\nsee 0.000000\n"), std::string::npos) << out;
}

// The squad questions, and a member taken out of the squad ring: its neighbours are joined; the last two
// members of a ring of two are both unlinked.
TEST_F(Perception, SquadMembership) {
  Character m[3] = {guard("m0", 0, 0, 0, 2, false), guard("m1", 5000, 0, 0, 2, false),
                    guard("m2", 9000, 0, 0, 2, false)};
  Character outsider = guard("outsider", 9000, 0, 100);
  SquadExtRecord* ext[3];
  for (int i = 0; i < 3; ++i) {
    ext[i] = toPtr<SquadExtRecord>(claimNativeRecord(kNativeTypeSquadExt));
    ext[i]->member = m[i].obj;
    m[i].data->dataRecord = addrOf(chartest::scriptStore + 3200 + 16 * i);
    setCellU32(m[i].data->dataRecord + 4 * kDataRecordLinked, addrOf(ext[i]));
    addToLetterRing("Alpha", m[i].obj);
  }
  m[2].data->ai->target = outsider.obj;
  setCellF32(m[2].data->ai->aiData + 4 * kAiDataStatusValue, 5.0f);
  EXPECT_EQ(send(8, {addrOf(m[2].obj), addrOf(outsider.obj)}),
            "slot 2.000000\nslot -1.000000\nindex 0.000000\nindex -1.000000\nnear 1.000000\nnear 0.000000\n"
            "listed 1.000000\nlisted 0.000000\ntarget 1.000000\ntarget 0.000000\nmeasure 1000.000000\n"
            "value 5.000000\n");

  send(2, {addrOf(m[1].obj)});
  EXPECT_EQ(ext[0]->ringNext.get(), m[2].obj);
  EXPECT_EQ(ext[2]->ringPrev.get(), m[0].obj);
  EXPECT_EQ(ext[1]->ringNext.get(), nullptr);
  EXPECT_EQ(ext[1]->ringPrev.get(), nullptr);
  EXPECT_EQ(ext[1]->member.get(), nullptr);
  send(2, {addrOf(m[2].obj)});
  EXPECT_EQ(ext[0]->ringNext.get(), nullptr);
  EXPECT_EQ(ext[0]->ringPrev.get(), nullptr);
  EXPECT_EQ(ext[2]->ringNext.get(), nullptr);
  EXPECT_EQ(squadTable->count, 1);
  EXPECT_EQ(squadTable->members[0].get(), m[0].obj);
}

}  // namespace
