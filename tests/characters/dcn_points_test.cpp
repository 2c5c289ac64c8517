// DCN groups from a level's type-7 records, the free-point search and the claims, and the spawners that take
// guards from the wait list, tell them their posture and side, and enrol them in the named groups.
#include "characters/dcn_points.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "characters/character_records.h"
#include "characters/groups.h"
#include "characters/perception.h"
#include "platform/win/random.h"
#include "render/sine_table.h"
#include "script/pools.h"
#include "script/timers.h"
#include "tests/world/query_fixture.h"

namespace {

// Guards (class 1 and the template classes under it) and groups (class 2) print what they get; a group adds
// the character that joins it to its own member list.
const char* kDcnScript = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 500 template
  on 501 random
  on 502 column
  on 503 recycle
  on 504 clearance
  on 505 release
  on 506 remove
class 1 Guard
  on 55 g55
  on 56 g56
  on 126 g126
  on 147 g147
  on 148 g148
  on 157 g157
  on 158 g158
  on 162 g162
  on 343 g343
class 74 Govak parent 1
  on 3 idle
class 103 Rpk parent 1
  on 3 idle
class 2 Group
  on 55 r55
  on 67 r67
  on 57 r57
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method template
  equalFloat(spawnTemplateGuards(getParam(1), getParamRef(2), getParam(3), getParam(4), getParam(5), 0, 2, "alpha", "bravo", getParamRef(6)), getParam(7)) ? tr : tw
tr: debugPrintString("result as expected") ? end : end
tw: debugPrintString("result differs")
method random
  equalFloat(spawnRandomGuards(getParam(1), getParamRef(2), getParam(3), getParam(4), getParam(5), 2, "alpha", "bravo", getParamRef(6), 74, getParam(8), 103), getParam(7)) ? rr : rw
rr: debugPrintString("result as expected") ? end : end
rw: debugPrintString("result differs")
method column
  spawnColumn(getParam(1), 74, getParam(2), 103, getParam(3), getParam(4), getParam(5), getParamRef(6), getParam(7), getParam(8)) ? ct : cf
ct: debugPrintString("TRUE") ? end : end
cf: debugPrintString("FALSE")
method recycle
  recycleFarGuard(getParamRef(1), getParam(2)) ? yt : yf
yt: debugPrintString("TRUE") ? end : end
yf: debugPrintString("FALSE")
method clearance
  setGuardClearance(getParam(1)) ? st : sf
st: debugPrintString("TRUE") ? end : end
sf: debugPrintString("FALSE")
method release
  dcnReleasePoint(getParamRef(1), 0) ? lt : lf
lt: debugPrintString("TRUE") ? end : end
lf: debugPrintString("FALSE")
method remove
  dcnRemoveObject(getParamRef(1)) ? mt : mf
mt: debugPrintString("TRUE") ? end : end
mf: debugPrintString("FALSE")
method g55
  debugPrintInt("55 to ", getSelf())
method g56
  debugPrintInt("56 to ", getSelf())
method g126
  debugPrintInt("126 to ", getSelf())
method g147
  debugPrintInt("147 to ", getSelf())
method g148
  debugPrintInt("148 to ", getSelf())
method g157
  debugPrintFloat("157 ", getParam(1))
method g158
  debugPrintFloat("158 ", getParam(1))
method g162
  debugPrintFloat("162 ", getParam(1))
method g343
  debugPrintFloat("343 ", getParam(1))
method r55
  debugPrintInt("group 55 to ", getSelf())
method r67
  debugPrintInt("group 67 to ", getSelf())
method r57
  debugPrintFloat("joins ", getParam(1))
  addToIdList(getObject(getSelf()), getParam(1))
)";

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
std::string num(float f) { return std::to_string(f); }
std::string id(int32_t i) { return std::to_string(i); }

using Points = std::vector<krs::DcnPointDesc>;

struct Guard {
  ObjectRecord* obj;
  CharacterData* data;
  CharacterAiRecord* ai;
  int32_t instance;
};

class Dcn : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    loadScript(kDcnScript);
    clearNativeTypePools();
    clearTimers();
    std::memset(store_, 0, kStoreBytes);
    guardClearance = 25000.0f;
    seedRandom(1);
  }
  void TearDown() override {
    guardClearance = 25000.0f;
    QueryTest::TearDown();
  }

  // A level whose hex 0 has a floor at 0, and from x 1000 to 3000 (relative to the hex) one `drop` below;
  // the DCN records given; a kind of body for the guards.
  void loadDcnLevel(const std::vector<krs::ParamDesc>& dcn, float drop = 0.0f) {
    krs::Model m;
    ASSERT_TRUE(krs::addFloor(m, -8000, -8000, 1000, 8000, 0));
    ASSERT_TRUE(krs::addFloor(m, 1000, -8000, 3000, 8000, -drop));
    krs::LevelDesc level;
    addHexRoot(level, 0, m);
    addBodyKind(level, "small_gp", {-100, -100, -100}, {100, 100, 100});
    for (const krs::ParamDesc& p : dcn) level.global.params.push_back(p);
    loadLevelOf(level);
  }
  static krs::ParamDesc dcnRecord(const std::string& record, const std::string& group,
                                  const std::vector<std::string>& templates, const Points& points) {
    return {7, record, krs::dcnPayload(group, templates, points)};
  }

  Addr piece() {
    const Addr a = addrOf(store_ + used_);
    used_ += 128;
    EXPECT_LE(used_, kStoreBytes);
    return a;
  }
  // A guard of the class, parked on the wait list: a pool body with a CharacterData, an AI record whose
  // character id is its instance, and a data record. Its CharacterData id differs from the instance.
  Guard guard(int32_t scriptClass, const char* name, bool park = true) {
    ObjectRecord* obj = objectPoolAlloc();
    std::snprintf(obj->name, sizeof obj->name, "%s", name);
    obj->params = toPtr<ObjectParams>(findParamBlock("small_gp"));
    DynamicRecord* dyn = objectDynamic(obj);
    dyn->params->mass = 1.0f;
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    dyn->data = addrOf(c);
    c->object = obj;
    CharacterAiRecord* ai = toPtr<CharacterAiRecord>(piece());
    c->ai = ai;
    c->dataRecord = piece();
    const int32_t instance = scriptCreateInstance(static_cast<uint16_t>(scriptClass), addrOf(obj), nullptr);
    obj->instance = static_cast<float>(instance);
    ai->characterIdValue = static_cast<float>(instance);
    c->characterId = static_cast<float>(instance + 1000);
    if (park) waitListPut(static_cast<uint16_t>(instance), static_cast<uint16_t>(scriptClass));
    return {obj, c, ai, instance};
  }
  // A named group record bound to a class-2 instance, with a member array.
  CharacterGroup* group(int i, float kind, const char* name, float members, float busy = 1.0f) {
    CharacterGroup* g = characterGroup(i);
    g->inUse = 1;
    g->kind = kind;
    g->busy = busy;
    const Addr rec = piece();
    const Addr text = piece();
    std::strcpy(toPtr<char>(text), name);
    setCellU32(rec + kGroupNameText, text);
    g->name = rec;
    g->members = piece();
    g->memberCount = members;
    g->groupInstance = static_cast<float>(scriptCreateInstance(2, addrOf(g), nullptr));
    return g;
  }
  std::string send(int i, const std::vector<uint32_t>& args = {}) {
    for (size_t n = 0; n < args.size(); ++n) setCallArg(args[n], static_cast<int>(n + 1));
    StderrCapture capture;
    scriptSendMessage(0, static_cast<uint16_t>(500 + i));
    setQuitFlag(0);
    return capture.text();
  }
  // Native 217 with the groups "alpha" and "bravo": what the scripts printed, and whether the native gave
  // `placed`.
  std::string spawnTemplate(int32_t level, ObjectRecord* ref, float minimum, float maximum, float wanted,
                            float placed) {
    return send(0, {bits(static_cast<float>(level)), addrOf(ref), bits(minimum), bits(maximum), bits(wanted),
                    addrOf(&counter_), bits(placed)});
  }
  std::string spawnRandom(int32_t level, ObjectRecord* ref, float minimum, float maximum, float wanted,
                          float placed, float percent = 100.0f) {
    return send(1, {bits(static_cast<float>(level)), addrOf(ref), bits(minimum), bits(maximum), bits(wanted),
                    addrOf(&counter_), bits(placed), bits(percent)});
  }
  // A reference object: a pool body with a motion block, outside the world.
  ObjectRecord* reference(float x, float y, float z, float heading = 0.0f) {
    ObjectRecord* obj = objectPoolAlloc();
    obj->params = toPtr<ObjectParams>(findParamBlock("small_gp"));
    obj->instance = 65535.0f;
    obj->x = x;
    obj->y = y;
    obj->z = z;
    objectDynamic(obj)->heading = heading;
    return obj;
  }
  // What a guard placed by a spawner prints before its enrolment.
  static std::string placedLines(int32_t g, float state, float variant, int side) {
    return "55 to " + id(g) + "\n" + std::to_string(static_cast<int>(state)) + " " + num(state) + "\n56 to " + id(g) +
           "\n343 " + num(variant) + "\n" + std::to_string(side) + " to " + id(g) + "\n";
  }
  // ... and what its enrolment in a group with room prints.
  static std::string joinLines(int32_t g) {
    return "joins " + num(static_cast<float>(g)) + "\n55 to " + id(g) + "\n";
  }
  // Seeds the generator so that its first draw puts group 0 first, or group 1.
  static void ordered(bool groupZeroFirst) {
    for (uint32_t s = 1;; ++s) {
      seedRandom(s);
      if ((nextRandom() % 2 == 1) == groupZeroFirst) {
        seedRandom(s);
        return;
      }
    }
  }

  static constexpr int kStoreBytes = 8192;
  static inline uint8_t* const store_ = static_cast<uint8_t*>(regionPlace(kStoreBytes));
  static inline float& counter_ = *regionPlace<float>();
  int used_ = 0;
};

constexpr const char* kExpected = "result as expected\n";

}  // namespace

// A group is chosen by the first of the digits 0, 1, 2 in its name ("dcn10" is group 0); a name without one
// is refused with the box. A record of no points copies no names. Template names are group 0's for every
// group; an index outside 0..9 names none. The class table matches names exactly.
TEST_F(Dcn, LoadingGroupsAndTemplates) {
  loadDcnLevel({dcnRecord("a", "dcn10", {"govak74", "l2grpkx"}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
                dcnRecord("b", "dcn2", {"char2g"}, {}),
                dcnRecord("c", "dcn1", {"mujaak47", "milm60"}, {{1, 1, 1}})});
  EXPECT_EQ(dcnGroups[0].pointCount, 3);
  EXPECT_EQ(dcnGroups[0].points.addr, findParamBlock("a") + 172);
  EXPECT_FLOAT_EQ(dcnGroups[0].points->y, 2.0f);
  EXPECT_EQ(dcnGroups[1].pointCount, 1);
  EXPECT_STREQ(dcnGroups[1].templateNames[1], "milm60");
  EXPECT_EQ(dcnGroups[2].pointCount, 0);
  EXPECT_EQ(dcnGroups[2].points.addr, 0u);
  EXPECT_STREQ(dcnGroups[2].templateNames[0], "");

  const struct {
    int32_t index;
    const char* name;
  } names[] = {{0, "govak74"}, {1, "l2grpkx"}, {2, ""}, {9, ""}, {10, ""}, {-1, ""}};
  for (const auto& c : names) EXPECT_STREQ(dcnTemplateName(c.index), c.name) << c.index;

  const struct {
    const char* name;
    int32_t scriptClass;
  } classes[] = {{"l2eak74", 102},   {"l2grpkx", 103},   {"espetzak74", 35}, {"char2l", 238},
                 {"govgren", 75},    {"char3i37", 83},   {"char5mjgrn", 202}, {"har5agssg", 203},
                 {"GOVAK74", -1},    {"govak7", -1},     {"govak744", -1},   {"", -1},
                 {nullptr, -1}};
  for (const auto& c : classes) EXPECT_EQ(dcnClassOfModel(c.name), c.scriptClass) << (c.name ? c.name : "null");

  // A name without a digit: the box, and no group changes.
  const std::string out = load(writeLevel([] {
    krs::LevelDesc level;
    level.global.params.push_back(dcnRecord("bad", "dcnX", {"govak74"}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
    return level;
  }(), "bad.krs"));
  setQuitFlag(0);
  EXPECT_NE(out.find("Game Error: fix this now!\n"), std::string::npos) << out;
  EXPECT_EQ(dcnGroups[0].pointCount, 3);
  EXPECT_EQ(dcnGroups[2].pointCount, 0);
}

// Points strictly between the bounds (of position / 1024, not truncated), from the last down; claimed ones
// are passed over; a group of fewer than 3 points, or outside 0..2, offers none. Only group 0 keeps clear of
// registered guards with an instance; the clearance is the native's and outlives the reset.
TEST_F(Dcn, FreePointSearch) {
  const Points line = {{0, 0, 10}, {0, 0, 20}, {0, 0, 30}, {0, 0, 40}};
  loadDcnLevel({dcnRecord("z", "dcn0", {"govak74"}, line), dcnRecord("o", "dcn1", {}, line),
                dcnRecord("t", "dcn2", {}, {{0, 0, 10}, {0, 0, 20}})});
  const struct {
    float z, minimum, maximum;
    int32_t index;
  } cases[] = {
      {0, 10, 40, 2},        // 40 is at the maximum
      {0, 30, 40, -1},       // 30 at the minimum, 40 at the maximum
      {0, 0, 10, -1},        // 10 at the maximum
      {0, 0, 10.01f, 0},
      {512, 9.4f, 9.6f, 0},  // position z 0.5: a point 9.5 away
      {0, 50, 60, -1},
  };
  for (const auto& c : cases) {
    const Vec3 q{0, 0, c.z};
    int32_t k = -1;
    DcnPoint* p = dcnFindFreePoint(&q, 1, c.minimum, c.maximum, &k);
    EXPECT_EQ(p ? k : -1, c.index) << c.z << " " << c.minimum << " " << c.maximum;
    if (p) {
      EXPECT_EQ(p, dcnGroups[1].points.get() + k);
    }
  }
  const Vec3 origin{0, 0, 0};
  int32_t k = -1;
  dcnGroups[1].occupied[2] = 1;
  EXPECT_EQ(dcnFindFreePointFor(&origin, 1, 10, 40, &k), dcnGroups[1].points.get() + 1);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(dcnFindFreePoint(&origin, 2, 0, 100, &k), nullptr);  // two points
  EXPECT_EQ(dcnFindFreePoint(&origin, 3, 0, 100, &k), nullptr);
  EXPECT_EQ(dcnFindFreePoint(&origin, -1, 0, 100, &k), nullptr);

  // A guard 50000 - 30 * 1024 from point 2 of group 0 (z 30): within 25000, so point 1 is the answer there;
  // group 1 ignores it. A guard without an instance, or a record without its guard, is no guard.
  GuardList* near = toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList));
  GuardList* idle = toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList));
  claimNativeRecord(kNativeTypeGuardList);
  Guard g = guard(74, "near", false);
  g.obj->z = 50000.0f;
  g.obj->x = 0.0f;
  near->guard = g.obj;
  ObjectRecord* noInstance = reference(0, 0, 10 * 1024.0f);
  idle->guard = noInstance;
  dcnGroups[1].occupied[2] = 0;
  EXPECT_EQ(dcnFindFreePoint(&origin, 0, 10, 40, &k), dcnGroups[0].points.get() + 1);
  EXPECT_EQ(dcnFindFreePoint(&origin, 1, 10, 40, &k), dcnGroups[1].points.get() + 2);
  EXPECT_EQ(isPointClearOfGuards(dcnGroups[0].points.get() + 2), 0);
  EXPECT_EQ(isPointClearOfGuards(dcnGroups[0].points.get() + 0), 1);  // at the idle guard, far from the other

  // Exactly the clearance away is clear; native 265 sets it and answers FALSE; the reset keeps it.
  EXPECT_EQ(send(4, {bits(50000.0f - 30 * 1024.0f)}), "FALSE\n");
  EXPECT_EQ(guardClearance, 50000.0f - 30 * 1024.0f);
  EXPECT_EQ(isPointClearOfGuards(dcnGroups[0].points.get() + 2), 1);
  dcnReset();
  EXPECT_EQ(guardClearance, 50000.0f - 30 * 1024.0f);
  EXPECT_EQ(dcnGroups[0].pointCount, 0);
  EXPECT_EQ(dcnFindFreePoint(&origin, 0, 10, 40, &k), nullptr);
}

// Claiming marks the point; a second claim of one object is the box and adds nothing; a 21st is refused
// with a line. 290 clears the mark and keeps the entry, 291 moves the last entry into the removed one's
// place and keeps the mark. Null objects are no objects.
TEST_F(Dcn, ClaimReleaseRemove) {
  Points many;
  for (int i = 0; i < 30; ++i) many.push_back({static_cast<float>(i), 0, 0});
  loadDcnLevel({dcnRecord("o", "dcn1", {}, many)});
  const DcnPoint* points = dcnGroups[1].points.get();
  std::vector<ObjectRecord*> objs;
  for (int i = 0; i < 21; ++i) objs.push_back(reference(0, 0, 0));
  ObjectRecord* a = objs[0];
  ObjectRecord* b = objs[1];
  ObjectRecord* c = objs[2];

  dcnAddObject(a, 1, 2);
  EXPECT_EQ(dcnGroups[1].occupied[2], 1);
  EXPECT_EQ(dcnPointOfObject(a), points + 2);
  {
    StderrCapture capture;
    dcnAddObject(a, 1, 5);
    setQuitFlag(0);
    EXPECT_EQ(capture.text(), "Game Error: Found duplicate entries in DCN object list\n");
  }
  EXPECT_EQ(dcnObjectList->count, 1);
  EXPECT_EQ(dcnGroups[1].occupied[5], 0);
  dcnAddObject(b, 1, 1);
  dcnAddObject(c, 1, 0);

  EXPECT_EQ(send(5, {addrOf(a)}), "TRUE\n");
  EXPECT_EQ(dcnGroups[1].occupied[2], 0);
  EXPECT_EQ(dcnPointOfObject(a), points + 2);
  EXPECT_EQ(send(5, {addrOf(objs[9])}), "TRUE\n");  // no entry: nothing

  EXPECT_EQ(send(6, {addrOf(b)}), "TRUE\n");
  EXPECT_EQ(dcnObjectList->count, 2);
  EXPECT_EQ(dcnObjectList->entries[1].object.get(), c);
  EXPECT_EQ(dcnPointOfObject(b), nullptr);
  EXPECT_EQ(dcnPointOfObject(c), points + 0);
  EXPECT_EQ(dcnGroups[1].occupied[1], 1);
  EXPECT_EQ(send(6, {addrOf(c)}), "TRUE\n");  // the last: only the count drops
  EXPECT_EQ(dcnObjectList->count, 1);
  EXPECT_EQ(send(5, {0}), "FALSE\n");
  EXPECT_EQ(send(6, {0}), "FALSE\n");
  EXPECT_EQ(dcnPointOfObject(nullptr), nullptr);

  for (int i = 1; i < 20; ++i) dcnAddObject(objs[i], 1, 10 + i);
  EXPECT_EQ(dcnObjectList->count, 20);
  StderrCapture capture;
  dcnAddObject(objs[20], 1, 3);
  EXPECT_EQ(capture.text(), "DCN object list is full\n");
  EXPECT_EQ(dcnObjectList->count, 20);
  EXPECT_EQ(dcnGroups[1].occupied[3], 0);
  EXPECT_EQ(dcnPointOfObject(objs[20]), nullptr);
}

// Template spawning in group 2 ('@'): wanted 3 with ample room and points places two guards, each at the
// next free point down from the last, in the posture of its point, told its side, claimed and enrolled.
// The native answers the counter's increase, and its cursor lets the enclosing native read on.
TEST_F(Dcn, TemplateSpawnPlacesTwoOfThree) {
  loadDcnLevel({dcnRecord("z", "dcn0", {"govak74", "char2g", "l2grpkx"}, {{}}),
                dcnRecord("t", "dcn2", {}, {{0, 0, 30, 3, 0, 100}, {0, 0, 40, 9, 0, 200}, {0, 1, 50, 2, 0, 300},
                                            {0, 2, 60, 5, 0, 400}})});
  const Guard g1 = guard(74, "first"), g2 = guard(74, "second"), g3 = guard(74, "third");
  CharacterGroup* alpha = group(0, 11, "alpha", 0);
  ObjectRecord* ref = reference(0, 0, 0);
  counter_ = 5.0f;
  const std::string out = spawnTemplate('@', ref, 10 * 1024.0f, 100 * 1024.0f, 3, 2);
  EXPECT_EQ(out, placedLines(g1.instance, 157, 0, 148) + joinLines(g1.instance) +
                     placedLines(g2.instance, 158, 0, 148) + joinLines(g2.instance) + kExpected);
  EXPECT_EQ(counter_, 7.0f);
  EXPECT_EQ(alpha->memberCount, 2.0f);
  EXPECT_FLOAT_EQ(g1.obj->z, 60 * 1024.0f);
  EXPECT_FLOAT_EQ(g1.obj->y, 2 * 1024.0f);
  EXPECT_FLOAT_EQ(objectDynamic(g1.obj)->heading, 400);
  EXPECT_FLOAT_EQ(g2.obj->z, 50 * 1024.0f);
  EXPECT_EQ(cellF32(g1.data->dataRecord + 16), 163.0f);  // standing is kept as 163
  EXPECT_EQ(cellF32(g2.data->dataRecord + 16), 158.0f);
  EXPECT_EQ(g1.data->inGroup, 1.0f);
  EXPECT_EQ(dcnPointOfObject(g1.obj), dcnGroups[2].points.get() + 3);
  EXPECT_EQ(dcnPointOfObject(g2.obj), dcnGroups[2].points.get() + 2);
  EXPECT_EQ(dcnPointOfObject(g3.obj), nullptr);
  EXPECT_EQ(waitListTakeClass(74), g3.instance);
}

// Places count the room of every kind-11 group the names match; the last such group of a name is the one
// asked. With places 5 and wanted 6 nobody comes. A free group hears 55 and 67 before it is asked; a full one
// passes the guard on. An "x" template sends 1.0 with 343, and a prone point starts the guard in 162.
TEST_F(Dcn, TemplateSpawnPlacesAndEnrolment) {
  loadDcnLevel({dcnRecord("z", "dcn0", {"govak74", "char2g", "l2grpkx"}, {{}}),
                dcnRecord("t", "dcn2", {}, {{0, 0, 30, 5, 2}, {0, 0, 40, 3, 2}, {0, 0, 50, 5, 0}})});
  const Guard g1 = guard(103, "rpk");
  group(0, 11, "alpha", 6);               // an earlier group of the name: counted, not asked
  CharacterGroup* full = group(1, 11, "alpha", 6, 0.0f);
  group(2, 12, "bravo", 0);               // not kind 11
  CharacterGroup* bravo = group(3, 11, "bravo", 5);
  ObjectRecord* ref = reference(0, 0, 0);
  counter_ = 0.0f;
  // Places: 0 + 0 + 1 = 1 against wanted 2.
  EXPECT_EQ(spawnTemplate('@', ref, 0, 100 * 1024.0f, 2, 0), kExpected);
  bravo->memberCount = 1;  // places 5
  EXPECT_EQ(spawnTemplate('@', ref, 0, 100 * 1024.0f, 6, 0), kExpected);
  EXPECT_EQ(counter_, 0.0f);
  EXPECT_EQ(dcnObjectList->count, 0);

  // Point 1 (prone, "l2grpkx"): the full group hears of it, bravo takes the guard.
  dcnGroups[2].occupied[2] = 1;
  const std::string out = spawnTemplate('@', ref, 0, 100 * 1024.0f, 1, 1);
  EXPECT_EQ(out, placedLines(g1.instance, 162, 1, 148) + "group 55 to " + id(truncToInt(full->groupInstance)) +
                     "\ngroup 67 to " + id(truncToInt(full->groupInstance)) + "\n" + joinLines(g1.instance) +
                     kExpected);
  EXPECT_EQ(cellF32(g1.data->dataRecord + 16), 162.0f);
  EXPECT_EQ(bravo->memberCount, 2.0f);

  // Room only in the earlier "alpha", which is never asked: each guard stays placed without a group, and
  // wanted does not drop, so both attempts place one.
  const Guard g2 = guard(74, "govak"), g3 = guard(103, "rpk2");
  bravo->memberCount = 6;
  characterGroup(0)->memberCount = 4;
  dcnGroups[2].occupied[2] = 0;
  counter_ = 0.0f;
  const std::string heard = "group 55 to " + id(truncToInt(full->groupInstance)) + "\ngroup 67 to " +
                            id(truncToInt(full->groupInstance)) + "\n";
  EXPECT_EQ(spawnTemplate('@', ref, 0, 100 * 1024.0f, 2, 2),
            placedLines(g2.instance, 157, 0, 148) + heard + placedLines(g3.instance, 157, 1, 148) + heard + kExpected);
  EXPECT_EQ(g2.data->inGroup, 0.0f);
  EXPECT_EQ(counter_, 2.0f);
}

// '>' and '?' search groups 0 and 1 in a random order each attempt; a template index outside 0..9 has no
// class (the three lines, empty name), and the next group is tried; a guard at a crouched point of group 1
// is named in a line and told 147; no guard of the class on the wait list also tries the next group.
TEST_F(Dcn, TemplateSpawnGroupsZeroAndOne) {
  loadDcnLevel({dcnRecord("z", "dcn0", {"govak74"}, {{0, 0, 30, 5, 10}, {0, 0, 31, 5, 10}, {0, 0, 32, 5, -1}}),
                dcnRecord("o", "dcn1", {"unused"}, {{0, 0, 40, 2, 0}, {0, 0, 41, 5, 0}, {0, 0, 42, 2, 0}})});
  const Guard g1 = guard(74, "crouch");
  group(0, 11, "alpha", 6);
  ObjectRecord* ref = reference(0, 0, 0);
  const std::string noClass = "COULDN'T FIND DCN CLASS\n\n=======================\n";
  ordered(true);
  counter_ = 0.0f;
  std::string out = spawnTemplate('?', ref, 0, 100 * 1024.0f, 1, 0);
  // Places 0: nothing at all.
  EXPECT_EQ(out, kExpected);
  characterGroup(0)->memberCount = 5;
  ordered(true);
  out = spawnTemplate('>', ref, 0, 100 * 1024.0f, 1, 1);
  EXPECT_EQ(out, noClass + placedLines(g1.instance, 158, 0, 147) + "******* CROUCHED GUARD crouch\n" +
                     joinLines(g1.instance) + kExpected);
  EXPECT_EQ(dcnPointOfObject(g1.obj), dcnGroups[1].points.get() + 2);

  // Group 1 first, its guard not on the wait list: group 0's point has no class; the attempt ends there.
  characterGroup(0)->memberCount = 5;  // the guard joined: room again
  ordered(false);
  out = spawnTemplate('?', ref, 0, 100 * 1024.0f, 1, 0);
  EXPECT_EQ(out, noClass + kExpected);

}

// Random spawning: the spot needs a floor and four probes 2000 away with floors within 2000 of its own; a
// probe 2001 below spawns nobody, 2000 below is good ground. Guards stand at the probe offsets, 500 above the
// spot's floor, in the DefCon level's posture, with 343 0.0.
TEST_F(Dcn, RandomSpawnNeedsLevelGround) {
  for (const float drop : {2001.0f, 2000.0f}) {
    SCOPED_TRACE(drop);
    unloadLevel();
    clearNativeTypePools();
    clearTimers();
    loadDcnLevel({}, drop);
    const Point c = centre(0);
    const Guard g = guard(74, "random");
    group(0, 11, "alpha", 0);
    ObjectRecord* ref = reference(c.x, 1000, c.z, 1234);
    counter_ = 0.0f;
    // A seed whose first draw leaves k at 1.
    uint32_t s = 1;
    for (;; ++s) {
      seedRandom(s);
      if (nextRandom() % 3 != 1) break;
    }
    seedRandom(s);
    const std::string out = spawnRandom('?', ref, 0, 0, 1, drop > 2000.0f ? 0.0f : 1.0f);
    if (drop > 2000.0f) {
      EXPECT_EQ(out, kExpected);
      EXPECT_EQ(waitListTakeClass(74), g.instance);
      continue;
    }
    // The draws: k, the bearing's range and the bearing, the class, then the heading and the side.
    seedRandom(s);
    for (int i = 0; i < 4; ++i) nextRandom();
    const float heading = static_cast<float>(nextRandom() % 4096);
    const int side = nextRandom() % 100 < 25 ? 147 : 148;
    EXPECT_EQ(out, placedLines(g.instance, 158, 0, side) + joinLines(g.instance) + kExpected);
    EXPECT_FLOAT_EQ(objectDynamic(g.obj)->heading, heading);
    EXPECT_FLOAT_EQ(g.obj->x, c.x + 2000);
    EXPECT_FLOAT_EQ(g.obj->z, c.z);
    EXPECT_FLOAT_EQ(g.obj->y, 500);
    EXPECT_EQ(counter_, 1.0f);
    EXPECT_EQ(dcnObjectList->count, 0);  // random spots claim no point

    // 500 away at the drawn bearing, turned by the reference's heading: x less d sin, z plus d cos.
    const Guard far = guard(74, "far");
    seedRandom(s);
    nextRandom();
    const int32_t range = nextRandom() % 100;
    const int32_t draw = nextRandom();
    const int32_t bearing = range < 50 ? draw % 120 - 60 : range < 65 ? draw % 30 + 60 : range < 80 ? draw % 30 - 90
                                                                                                  : draw % 180 + 180;
    const float angle = static_cast<float>(bearing) * 11.377778f + 1234.0f;
    seedRandom(s);
    spawnRandom('>', ref, 500, 500, 1, 1);
    EXPECT_NEAR(far.obj->x, c.x - 500 * sinAngle(angle) + 2000, 0.01f);
    EXPECT_NEAR(far.obj->z, c.z + 500 * cosAngle(angle), 0.01f);
  }
}

// Column spawning: when flag + a >= b + count, count guards (the first of class A when flag is set, the rest
// of class B) join the group by their CharacterData id and stand spacing apart along z. The wait list
// running dry ends it.
TEST_F(Dcn, ColumnSpawn) {
  loadDcnLevel({});
  const Guard a = guard(74, "a"), b1 = guard(103, "b1"), b2 = guard(103, "b2"), b3 = guard(103, "b3");
  CharacterGroup* alpha = group(0, 11, "alpha", 0);
  float* pos = toPtr<float>(piece());
  pos[0] = 100;
  pos[1] = 200;
  pos[2] = 300;
  const auto column = [&](float flag, float aa, float bb, float count) {
    return send(2, {bits(alpha->groupInstance), bits(flag), bits(aa), bits(bb), bits(count), addrOf(pos), bits(50),
                    bits(1000)});
  };
  EXPECT_EQ(column(1, 0, 0, 2), "TRUE\n");  // 1 + 0 < 0 + 2
  const auto joined = [](const Guard& g) {
    return "joins " + num(static_cast<float>(g.instance + 1000)) + "\n55 to " + id(g.instance) + "\n";
  };
  EXPECT_EQ(column(1, 1, 0, 2), joined(a) + joined(b1) + "TRUE\n");
  EXPECT_FLOAT_EQ(a.obj->z, 350);
  EXPECT_FLOAT_EQ(b1.obj->z, -650);
  EXPECT_FLOAT_EQ(b1.obj->x, 100);
  EXPECT_FLOAT_EQ(b1.obj->y, 200);
  EXPECT_EQ(column(0, 5, 0, 3), joined(b2) + joined(b3) + "TRUE\n");  // one short
  EXPECT_EQ(alpha->memberCount, 4.0f);
}

// Recycling: the first registered guard that spawned, is farther than the distance (x and z summed) and not
// marked -1 gets the line and 126; one a call.
TEST_F(Dcn, RecyclesOneFarGuard) {
  loadDcnLevel({});
  ObjectRecord* ref = reference(0, 0, 0);
  const struct {
    float x, z, spawnActive, mark;
  } guards[] = {{3000, 3000, 1, 0}, {9000, 0, 0, 0}, {8000, 1000, 1, -1}, {6000, 1, 1, 0}, {9000, 9000, 1, 0}};
  std::vector<Guard> made;
  for (const auto& c : guards) {
    GuardList* rec = toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList));
    Guard g = guard(74, "g", false);
    g.obj->x = c.x;
    g.obj->z = c.z;
    g.data->spawnActive = c.spawnActive;
    g.ai->recycleMark = c.mark;
    rec->guard = g.obj;
    made.push_back(g);
  }
  EXPECT_EQ(send(3, {addrOf(ref), bits(6000)}), "recycling guards...\n126 to " + id(made[3].instance) + "\nTRUE\n");
  EXPECT_EQ(send(3, {addrOf(ref), bits(20000)}), "TRUE\n");
}

// Every native of the spawners and claims on a record that is not there: a null reference object or
// position, a reference without a motion block (random spots need its heading), a guard without its
// CharacterData or AI record. The native gives FALSE or 0, and the character takes no part.
TEST_F(Dcn, MissingRecords) {
  loadDcnLevel({dcnRecord("z", "dcn0", {"govak74"}, {{}}),
                dcnRecord("t", "dcn2", {}, {{0, 0, 30, 5, 0}, {0, 0, 40, 5, 0}, {0, 0, 50, 5, 0}})});
  group(0, 11, "alpha", 0);
  float* pos = toPtr<float>(piece());
  ObjectRecord* bare = reference(0, 0, 0);
  bare->dynamic = 0;
  counter_ = 0.0f;
  const struct {
    const char* what;
    std::string got, want;
  } cases[] = {
      {"217 null reference", spawnTemplate('@', nullptr, 0, 100 * 1024.0f, 1, 0), kExpected},
      {"218 null reference", spawnRandom('@', nullptr, 0, 0, 1, 0), kExpected},
      {"218 without a motion block", spawnRandom('@', bare, 0, 0, 1, 0), kExpected},
      {"184 null position", send(2, {bits(1), bits(1), bits(5), bits(0), bits(1), 0, 0, 0}), "FALSE\n"},
      {"216 null reference", send(3, {0, bits(0)}), "FALSE\n"},
      {"290 null object", send(5, {0}), "FALSE\n"},
      {"291 null object", send(6, {0}), "FALSE\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(counter_, 0.0f);

  // A guard without its AI record is placed but joins no group; one without a CharacterData is placed too,
  // and neither its data record nor a group is touched.
  Guard noAi = guard(74, "noai");
  noAi.data->ai = nullptr;
  std::string out = spawnTemplate('@', reference(0, 0, 0), 0, 100 * 1024.0f, 1, 1);
  EXPECT_EQ(out, placedLines(noAi.instance, 157, 0, 148) + kExpected);
  EXPECT_EQ(noAi.data->inGroup, 0.0f);
  Guard noData = guard(74, "nodata");
  objectDynamic(noData.obj)->data = 0;
  out = spawnTemplate('@', reference(0, 0, 0), 0, 100 * 1024.0f, 1, 1);
  EXPECT_EQ(out, placedLines(noData.instance, 157, 0, 148) + kExpected);
  EXPECT_EQ(characterGroup(0)->memberCount, 0.0f);
  // Column spawning passes over a guard without a CharacterData.
  pos[2] = 7;
  Guard columnNoData = guard(74, "cnodata");
  objectDynamic(columnNoData.obj)->data = 0;
  EXPECT_EQ(send(2, {bits(characterGroup(0)->groupInstance), bits(1), bits(1), bits(0), bits(1), addrOf(pos), 0, 0}),
            "TRUE\n");
  EXPECT_EQ(columnNoData.obj->z, 0.0f);
  // Recycling passes over guards without records.
  GuardList* rec = toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList));
  rec->guard = noAi.obj;
  noAi.data->spawnActive = 1;
  claimNativeRecord(kNativeTypeGuardList);  // a record without its guard
  EXPECT_EQ(send(3, {addrOf(reference(0, 0, 0)), bits(0)}), "TRUE\n");
}

// The level's unload empties the groups and the claims (the points lay in its block); a hex's unload drops
// the claims of the objects made from its block and frees their points, and keeps the others.
TEST_F(Dcn, UnloadForgetsPointsAndClaims) {
  loadDcnLevel({dcnRecord("o", "dcn1", {"govak74"}, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}})});
  reference(0, 0, 0);  // pool slot 0 belongs to no hex
  ObjectRecord* ofHex = reference(0, 0, 0);
  ObjectRecord* other = reference(0, 0, 0);
  setPoolObjectHex(ofHex, 5);
  dcnAddObject(other, 1, 0);
  dcnAddObject(ofHex, 1, 1);
  ASSERT_TRUE(worldObjectOfBlock(ofHex, 0x7fff0000u, 0x7fff0010u, 5));
  forgetCharacterObjectsOfBlock(0x7fff0000u, 0x7fff0010u, 5);
  EXPECT_EQ(dcnObjectList->count, 1);
  EXPECT_EQ(dcnPointOfObject(ofHex), nullptr);
  EXPECT_EQ(dcnGroups[1].occupied[1], 0);
  EXPECT_EQ(dcnPointOfObject(other), dcnGroups[1].points.get());

  unloadLevel();
  EXPECT_EQ(dcnObjectList->count, 0);
  EXPECT_EQ(dcnPointOfObject(other), nullptr);
  for (int g = 0; g < kDcnGroupCount; ++g) {
    EXPECT_EQ(dcnGroups[g].pointCount, 0);
    EXPECT_EQ(dcnGroups[g].points.addr, 0u);
    EXPECT_EQ(dcnGroups[g].occupied[0], 0);
  }
  const Vec3 origin{0, 0, 0};
  int32_t k = -1;
  EXPECT_EQ(dcnFindFreePoint(&origin, 1, 0, 100, &k), nullptr);
  EXPECT_STREQ(dcnTemplateName(0), "");
}
