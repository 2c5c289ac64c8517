/*
 * Keeps three tables of spawn points with a flag for each claimed point, and a list that ties an
 * object to the point it claims. The two guard spawners read their operands, gather the named
 * groups into an Enrolment, take instances off the wait list, then place, message and enrol them
 * while the groups have room. dcnLoadGroup has to fill a group before dcnFindFreePoint can offer
 * its points. dcnAddObject records the claim, and dcnReleasePoint has to run before
 * dcnRemoveObject, because it finds the point through the list entry.
 */
#include "characters/dcn_points.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/services.h"
#include "characters/character_records.h"
#include "characters/groups.h"
#include "characters/perception.h"
#include "platform/win/random.h"
#include "render/math3d.h"
#include "render/sine_table.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "script/timers.h"
#include "world/ground_queries.h"
#include "world/object_store.h"

DcnGroup* const dcnGroups = regionPlace<DcnGroup>(kDcnGroupCount);
DcnObjectList* const dcnObjectList = regionPlace<DcnObjectList>();
float guardClearance = 25000.0f;

namespace {

constexpr const char* kBadGroupName = "fix this now!";
constexpr const char* kDuplicateEntry = "Found duplicate entries in DCN object list";
constexpr const char* kNoClass = "COULDN'T FIND DCN CLASS";
constexpr const char* kNoClassRule = "=======================";
constexpr const char* kRecycling = "recycling guards...";

// Payload offsets of a type-7 record.
constexpr Addr kPayloadTemplates = 8;
// The ten names of 16 bytes start at 8 and so end at 168, where the count lies; the points follow
// it directly.
constexpr Addr kPayloadCount = 168;
constexpr Addr kPayloadPoints = 172;

// A named group takes at most this many members.
constexpr float kGroupRoom = 6.0f;
constexpr int32_t kNamedGroupKind = 11;

constexpr float kStateStanding = 157.0f;
constexpr float kStateStandingKept = 163.0f;  // what a standing guard's data record remembers

struct ClassOfTemplate {
  const char* name;
  int32_t scriptClass;
};
// Matched exactly and with case by dcnClassOfModel. Several names may share a script class, so the
// table cannot be read backwards.
constexpr ClassOfTemplate kClassTable[] = {
    {"l2eak74", 102},     {"l2eak74x", 102},    {"l2erpk", 103},      {"l2gak74", 102},     {"l2grpk", 103},
    {"l2gak74x", 102},    {"l2grpkx", 103},     {"spetzak74", 238},   {"espetzak74", 35},   {"char2l", 238},
    {"char2g", 35},       {"milg11", 192},      {"milm203", 193},     {"milm60", 194},      {"milm960", 195},
    {"mujaak47", 199},    {"mujassg", 199},     {"mujagren", 199},    {"mujaak74", 199},    {"govak74", 74},
    {"govssg", 76},       {"govgren", 75},      {"char3gu", 81},      {"char3mb", 84},      {"char3ar15", 82},
    {"char3i37", 83},     {"char3m60", 84},     {"char5agak74", 199}, {"char5agrpk", 103},  {"char5agssg", 203},
    {"char5mjak74", 199}, {"char5mjrpk", 103},  {"char5mjssg", 203},  {"char5mjgrn", 202},  {"har5agak74", 199},
    {"har5agrpk", 103},   {"har5agssg", 203},
};
static_assert(std::size(kClassTable) == 37);

// Call arguments are raw 32-bit cells, so a float travels as its bit pattern: 1.0 goes as
// 0x3F800000, not as the integer 1.
inline uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }
inline uint16_t instanceBits(float id) { return static_cast<uint16_t>(truncToInt(id)); }

void send(int32_t instance, uint16_t message) { scriptSendMessage(static_cast<uint16_t>(instance), message); }
// The argument has to be in place before the message goes out, or the receiver would find whatever
// an earlier call left there.
void sendWithValue(int32_t instance, uint16_t message, float value) {
  setCallArg(floatBits(value), 1);
  send(instance, message);
}

// Null means no pool or an index past its end. Callers take it as the end of the table and stop
// looping.
GuardList* guardRecord(int i) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeGuardList);
  if (!pool || i >= pool->count) return nullptr;
  return toPtr<GuardList>(pool->base + static_cast<Addr>(i * pool->recordSize));
}

// Where the registered guards with an instance stand, gathered once per search. The rest of the table holds
// spots no distance reaches, so every test runs over the whole table in one sweep.
constexpr int kGuardSpotCount = 40;
// Room for the whole guard list is what lets gatherGuards store without a bounds check of its own.
static_assert(kGuardSpotCount >= kGuardListCount && kGuardSpotCount % 8 == 0);

struct GuardSpots {
  float x[kGuardSpotCount];
  float z[kGuardSpotCount];
};

void gatherGuards(GuardSpots* spots) {
  int n = 0;
  for (int i = 0; i < kGuardListCount; ++i) {
    const GuardList* g = guardRecord(i);
    if (!g) break;
    const ObjectRecord* o = g->guard.get();
    // 65535 in the instance field marks an object without a running script; such a guard blocks no
    // point.
    if (!o || o->instance == 65535.0f) continue;
    spots->x[n] = o->x;
    spots->z[n] = o->z;
    ++n;
  }
  for (; n < kGuardSpotCount; ++n) {
    // An infinite coordinate makes the summed distance infinite, which is never below the
    // clearance, so unused spots count as far away.
    spots->x[n] = std::numeric_limits<float>::infinity();
    spots->z[n] = std::numeric_limits<float>::infinity();
  }
}

// Height plays no part, and the distance is the sum of the x and z differences. With the clearance
// at 25000, a guard 15000 off in x and 9000 in z (24000) blocks the point, while one 15000 and
// 10000 off does not, as the comparison is strict.
bool clearOf(const GuardSpots& spots, const DcnPoint* point) {
  const float X = point->x * 1024.0f, Z = point->z * 1024.0f, clearance = guardClearance;
  int near = 0;
  for (int j = 0; j < kGuardSpotCount; ++j)
    near += std::fabs(X - spots.x[j]) + std::fabs(Z - spots.z[j]) < clearance ? 1 : 0;
  return near == 0;
}

// Null is turned away first, since it would otherwise match an entry whose object pointer is
// empty.
int findEntry(const ObjectRecord* obj) {
  if (!obj) return -1;
  for (int i = 0; i < dcnObjectList->count; ++i)
    if (dcnObjectList->entries[i].object.get() == obj) return i;
  return -1;
}

// dcnAddObject stores an entry even when its group or point is out of range, so this check has to
// come before an entry is used to index the occupied flags.
bool validClaim(const DcnObjectEntry& e) {
  return e.group >= 0 && e.group < kDcnGroupCount && e.point >= 0 && e.point < kDcnMaxPoints;
}

// The last entry fills the gap, so the order of the list is not kept and indexes held across a
// removal go stale. Needs i below count. The occupied flag of the point is left as it is; freeing
// it is the caller's part.
void removeEntry(int i) {
  DcnObjectList* list = dcnObjectList;
  list->entries[i] = list->entries[list->count - 1];
  list->entries[list->count - 1] = DcnObjectEntry{};
  --list->count;
}

// ---- enrolment in the named groups ----

// The groups that the names select, in name order (one per name that matches a kind-11 group; names past the
// 64th are read and take no part), and the room left in every kind-11 group that any of the names matches.
constexpr int kEnrolNames = 64;

struct Enrolment {
  CharacterGroup* groups[kEnrolNames];
  int count = 0;
  bool matched[kCharacterGroupCount] = {};
  float places = 0.0f;
};

bool namedKind11(const CharacterGroup* g, const char* name) {
  if (g->kind != static_cast<float>(kNamedGroupKind) || !g->name || !name) return false;
  // The group's name field is an address, and the text pointer is a cell inside what it points to,
  // hence the two steps.
  const char* text = toPtr<const char>(cellU32(g->name + kGroupNameText));
  return text && std::strcmp(text, name) == 0;
}

// Of several groups with the same name the highest-numbered one is listed for joining, while all
// of them are flagged for countPlaces. A name given twice lists its group twice but flags it once,
// so its room is not counted double.
void addEnrolName(Enrolment* e, const char* name) {
  CharacterGroup* last = nullptr;
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    CharacterGroup* g = characterGroup(i);
    if (!namedKind11(g, name)) continue;
    last = g;
    e->matched[i] = true;
  }
  if (last && e->count < kEnrolNames) e->groups[e->count++] = last;
}

// Groups of 2 and 5 members give (6 - 2) + (6 - 5) = 5 places. Runs once after the last name; from
// then on enrol keeps the total up to date.
void countPlaces(Enrolment* e) {
  e->places = 0.0f;
  for (int i = 0; i < kCharacterGroupCount; ++i)
    if (e->matched[i]) e->places += kGroupRoom - characterGroup(i)->memberCount;
}

// The first named group with room takes the guard; a free group hears of the spawn before it is asked. A
// guard without its records joins none.
bool enrol(Enrolment* e, int32_t instance, ObjectRecord* obj) {
  CharacterData* c = characterDataOf(obj);
  // The join message carries the character id from the AI record, so a guard without one has
  // nothing to join with.
  if (!c || !c->ai) return false;
  for (int i = 0; i < e->count; ++i) {
    CharacterGroup* g = e->groups[i];
    if (g->busy == 0.0f) {
      scriptSendMessage(instanceBits(g->groupInstance), kMessageSpawned);
      scriptSendMessage(instanceBits(g->groupInstance), kMessageGroupConsidered);
    }
    // Written as a negation so that a NaN member count also passes for a full group.
    if (!(g->memberCount < kGroupRoom)) continue;
    c->inGroup = 1.0f;
    setCallArg(floatBits(c->ai->characterIdValue), 1);
    scriptSendMessage(instanceBits(g->groupInstance), kMessageJoinGroup);
    send(instance, kMessageSpawned);
    // The spawners' loops test this total, so it has to follow each join without a recount.
    e->places -= 1.0f;
    return true;
  }
  return false;
}

// The posture state's message, and the state the data record keeps.
void startPosture(int32_t instance, ObjectRecord* obj, float state) {
  // The state number doubles as the message number. Standing sends message 157 with the argument
  // 157.0 and stores 163.0 in the data record; the other states store the number they send.
  sendWithValue(instance, static_cast<uint16_t>(state), state);
  const CharacterData* c = characterDataOf(obj);
  if (c && c->dataRecord)
    setCellF32(c->dataRecord + 4 * kDataRecordPostureState, state == kStateStanding ? kStateStandingKept : state);
}

void addToCounter(Addr counter) { setCellF32(counter, cellF32(counter) + 1.0f); }

// ---- the spawners, over operands already copied ----

struct SpawnRequest {
  // A character code: '>' and '?' are the values that the spawners tell apart, and all others
  // share one branch.
  int32_t level;
  Vec3 position;
  float heading;
  bool hasMotion;  // the reference object's motion block, whose heading random spots turn from
  // The band arrives in mm. spawnAtPoints scales its own copy down to point units, and
  // spawnAtRandom uses it as it stands.
  float minimum, maximum, wanted;
  Addr counter;
};

// Returns how far the script's counter rose, which includes guards that were placed but joined no
// group.
float spawnAtPoints(SpawnRequest r, Enrolment* e) {
  const float start = cellF32(r.counter);
  r.minimum /= 1024.0f;
  r.maximum /= 1024.0f;
  // An enrolled guard lowers wanted while i rises, so the two meet: with 4 wanted and every guard
  // enrolled, the loop ends after 2 passes. It also stops once the groups lack room for all that
  // are still wanted.
  for (int i = 0; 0.0f < r.wanted && static_cast<float>(i) < r.wanted && e->places != 0.0f && e->places >= r.wanted;
       ++i) {
    // Levels other than '>' and '?' draw on group 2 alone. Those two toss a coin for whether group
    // 0 or group 1 is tried first.
    int32_t order[2] = {2, 2};
    int orderCount = 1;
    if (r.level == '>' || r.level == '?') {
      orderCount = 2;
      if (nextRandom() % 2 == 1) {
        order[0] = 0;
        order[1] = 1;
      } else {
        order[0] = 1;
        order[1] = 0;
      }
    }
    for (int j = 0; j < orderCount; ++j) {
      const int32_t g = order[j];
      int32_t k = -1;
      const DcnPoint* found = dcnFindFreePoint(&r.position, g, r.minimum, r.maximum, &k);
      // A group without a free point ends this pass. An unknown class, an empty wait list or a
      // missing object moves on to the other group instead.
      if (!found) break;
      const DcnPoint point = *found;
      char name[kDcnTemplateNameBytes];
      // A 16-byte template name may fill its field without a terminator, so 15 characters at most
      // are copied and the end is set by hand. The names come from group 0's table, whichever
      // group the point is in.
      std::strncpy(name, dcnTemplateName(truncToInt(point.templateIndex)), sizeof name - 1);
      name[sizeof name - 1] = '\0';
      const int32_t scriptClass = dcnClassOfModel(name);
      if (scriptClass == -1) {
        debugPrint(kNoClass);
        debugPrint(name);
        debugPrint(kNoClassRule);
        continue;
      }
      const int32_t instance = waitListTakeClass(scriptClass);
      if (instance == -1) continue;
      send(instance, kMessageSpawned);
      ObjectRecord* obj = toPtr<ObjectRecord>(getInstanceObject(static_cast<uint16_t>(instance)));
      if (!obj) continue;
      obj->x = point.x * 1024.0f;
      obj->y = point.y * 1024.0f;
      obj->z = point.z * 1024.0f;
      if (DynamicRecord* dyn = objectDynamic(obj)) dyn->heading = point.heading;
      // Inserted after the coordinates are set, so that the world store receives the object at its
      // new place.
      worldInsertObject(obj);
      const float state = point.posture == 5.0f ? kStateStanding : point.posture == 2.0f ? kStateCrouched : kStateProne;
      startPosture(instance, obj, state);
      send(instance, kMessageSpawnPlaced);
      // An 'x' anywhere in the name counts: "l2gak74x" and "l2grpkx" send 1.0, "l2gak74" sends
      // 0.0.
      sendWithValue(instance, kMessageSpawnVariant, std::strchr(name, 'x') ? 1.0f : 0.0f);
      addToCounter(r.counter);
      send(instance, g == 1 ? kMessageSpawnGroupOne : kMessageSpawnOtherGroup);
      // The claim makes the next dcnFindFreePoint pass over this point, so two guards of one call
      // do not end up on the same spot.
      dcnAddObject(obj, g, k);
      if (g == 1 && point.posture == 2.0f) debugPrintf("******* CROUCHED GUARD %.20s", obj->name);
      if (enrol(e, instance, obj)) r.wanted -= 1.0f;
      break;
    }
  }
  return cellF32(r.counter) - start;
}

// The floor under p: its height, from the signed distance to the floor face's plane.
bool floorHeightAt(Vec3 p, float* height) {
  // Dividing the distance along the normal by the normal's y part gives the vertical drop: a
  // distance of 100 on a plane with y 0.8 puts the floor 125 below p.
  const GroundResult* floor = findFloorBelow(&p);
  if (!floor) return false;
  *height = p.y - floor->height / floor->plane[1];
  return true;
}

// Used twice: to test the ground around a random spot, and to stand the guards around it. The cap
// of 4 guards in spawnAtRandom keeps the index inside the table.
constexpr float kProbeOffsets[4][2] = {{2000.0f, 0.0f}, {0.0f, 2000.0f}, {-2000.0f, 0.0f}, {0.0f, -2000.0f}};

float spawnAtRandom(SpawnRequest r, Enrolment* e, int32_t classA, float percent, int32_t classB) {
  const float start = cellF32(r.counter);
  const int32_t whole = truncToInt(r.wanted);
  int32_t k = 1;
  // Two times in three a single guard comes. Otherwise the size is 0 to whole - 1, so a wanted
  // count of 3 gives 0, 1 or 2. A wanted count below 1 gives 0, which also avoids a modulo by
  // zero.
  if (nextRandom() % 3 == 1) k = whole >= 1 ? nextRandom() % whole : 0;
  if (k > 4) k = 4;

  // Degrees relative to the reference's heading: half the draws fall in -60 to 59, 15 percent in
  // 60 to 89, 15 percent in -90 to -61, and the remaining 20 percent in 180 to 359.
  const int32_t pick = nextRandom() % 100;
  int32_t bearing;
  if (pick < 50)
    bearing = nextRandom() % 120 - 60;
  else if (pick < 65)
    bearing = nextRandom() % 30 + 60;
  else if (pick < 80)
    bearing = nextRandom() % 30 - 90;
  else
    bearing = nextRandom() % 180 + 180;
  // 11.377778 is 4096 / 360, so 90 degrees becomes 1024 angle units, the scale that headings use.
  const float angle = static_cast<float>(bearing) * 11.377778f + r.heading;
  const int64_t lo = truncToInt(r.minimum), hi = truncToInt(r.maximum);
  // Equal bounds would give a modulo by zero, so they are taken as the distance itself. The 64-bit
  // type keeps hi - lo from overflowing.
  const int64_t distance = lo == hi ? lo : lo + nextRandom() % (hi - lo);
  const float d = static_cast<float>(distance);
  const Vec3 spot{r.position.x - d * sinAngle(angle), r.position.y, r.position.z + d * cosAngle(angle)};

  float h = 0.0f;
  // The ground is tested before the wait list is touched, so a rejected spot uses up no guard. The
  // centre and all four probes need a floor, and each probe has to lie within 2000 mm of the
  // centre's height.
  if (!floorHeightAt(spot, &h)) return 0.0f;
  for (const auto& o : kProbeOffsets) {
    float probe = 0.0f;
    if (!floorHeightAt({spot.x + o[0], spot.y, spot.z + o[1]}, &probe) || !(std::fabs(probe - h) <= 2000.0f))
      return 0.0f;
  }

  // As in spawnAtPoints, i rises while an enrolment lowers k: a size of 4 ends after 2 enrolled
  // guards.
  for (int i = 0; 0 < k && i < k && e->places != 0.0f && e->places >= static_cast<float>(k); ++i) {
    const int32_t instance = waitListTakeClass(static_cast<float>(nextRandom() % 100) < percent ? classA : classB);
    if (instance == -1) continue;
    send(instance, kMessageSpawned);
    ObjectRecord* obj = toPtr<ObjectRecord>(getInstanceObject(static_cast<uint16_t>(instance)));
    if (!obj) continue;
    obj->x = spot.x + kProbeOffsets[i][0];
    obj->y = h + 500.0f;
    obj->z = spot.z + kProbeOffsets[i][1];
    // Drawn even when there is no motion block to take it, so the sequence of random numbers does
    // not depend on the object.
    const float heading = static_cast<float>(nextRandom() % 4096);
    if (DynamicRecord* dyn = objectDynamic(obj)) dyn->heading = heading;
    worldInsertObject(obj);
    const float state = r.level == '>' ? kStateStanding : r.level == '?' ? kStateCrouched : kStateProne;
    startPosture(instance, obj, state);
    send(instance, kMessageSpawnPlaced);
    sendWithValue(instance, kMessageSpawnVariant, 0.0f);
    addToCounter(r.counter);
    // One guard in four gets the group-one message. No point is involved here, so dcnAddObject is
    // not called and the guard holds no claim.
    send(instance, nextRandom() % 100 < 25 ? kMessageSpawnGroupOne : kMessageSpawnOtherGroup);
    if (enrol(e, instance, obj)) --k;
  }
  return cellF32(r.counter) - start;
}

// ---- natives ----

// Operand `first` is n, then n group names, each read through the slot after it; the names select the groups.
// False when the code ran out before the last name.
bool readGroupNames(Addr* slot, Addr* tempTop, Addr* cursor, int first, Enrolment* e) {
  // All names pass through the same slot, so each has to be handed to addEnrolName before the next
  // is resolved. A count of 0 or less reads none and leaves no places, which makes the spawners
  // place nothing.
  const int32_t n = operandInt(slot, first);
  for (int32_t i = 0; i < n; ++i) {
    const Addr next = resolveOperand(&slot[first + 1], tempTop, *cursor);
    // A cursor that does not move means that no operand was there. countPlaces is then skipped and
    // places stays 0.
    if (next == *cursor) return false;
    *cursor = next;
    addEnrolName(e, toPtr<const char>(operandAddr(slot, first + 1)));
  }
  countPlaces(e);
  return true;
}

// The request's reference object, level and band; false without the object.
bool readRequest(const Addr* slot, SpawnRequest* r) {
  const ObjectRecord* ref = toPtr<ObjectRecord>(operandAddr(slot, 1));
  r->level = operandInt(slot, 0);
  r->minimum = operandFloat(slot, 2);
  r->maximum = operandFloat(slot, 3);
  r->wanted = operandFloat(slot, 4);
  if (!ref) return false;
  r->position = {ref->x, ref->y, ref->z};
  const DynamicRecord* dyn = objectDynamic(ref);
  r->hasMotion = dyn != nullptr;
  r->heading = dyn ? dyn->heading : 0.0f;
  return true;
}

// DefCon level, reference object, minimum, maximum, wanted, (ignored), n, n group names, counter.
Addr spawnTemplateGuards(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 7);
  SpawnRequest r{};
  const bool haveRef = readRequest(slot, &r);
  Enrolment e;
  bool complete = readGroupNames(slot, tempTop, &cursor, 6, &e);
  if (complete) {
    const Addr next = resolveOperand(&slot[8], tempTop, cursor);
    complete = next != cursor;
    cursor = next;
  }
  // The counter sits after a varying number of names, so it is resolved last, into slot 8. Without
  // it the address is 0, nothing is spawned and the native still returns 0.
  r.counter = complete ? operandAddr(slot, 8) : 0;
  const float placed = haveRef && r.counter ? spawnAtPoints(r, &e) : 0.0f;
  returnValue(slot, tempTop, placed);
  return cursor;
}

// DefCon level, reference object, minimum, maximum, wanted, n, n group names, counter, class A, percent,
// class B.
Addr spawnRandomGuards(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  SpawnRequest r{};
  const bool haveRef = readRequest(slot, &r);
  Enrolment e;
  bool complete = readGroupNames(slot, tempTop, &cursor, 5, &e);
  // Slots 7 to 10 take the counter, class A, the percentage and class B, in this order; slot 6 was
  // shared by the names.
  for (int i = 0; complete && i < 4; ++i) {
    const Addr next = resolveOperand(&slot[7 + i], tempTop, cursor);
    complete = next != cursor;
    cursor = next;
  }
  float placed = 0.0f;
  if (complete) {
    r.counter = operandAddr(slot, 7);
    const int32_t classA = operandInt(slot, 8);
    const float percent = operandFloat(slot, 9);
    const int32_t classB = operandInt(slot, 10);
    // A motion block is required here, unlike in spawnTemplateGuards, because the bearing is
    // turned from its heading.
    if (haveRef && r.hasMotion && r.counter) placed = spawnAtRandom(r, &e, classA, percent, classB);
  }
  returnValue(slot, tempTop, placed);
  return cursor;
}

// Guards from the wait list join the group in a column behind the position.
bool spawnColumn(float groupInstance, int32_t classA, int32_t flag, int32_t classB, int32_t a, int32_t b,
                 int32_t count, Addr position, float zOffset, float spacing) {
  if (!position) return false;
  const Vec3 p{cellF32(position), cellF32(position + 4), cellF32(position + 8)};
  // Summed in 64 bits so that large script values cannot overflow. With flag 1, a 5 and b 2, a
  // count of 4 goes ahead (6 against 6) and a count of 5 spawns nothing, yet still returns true.
  if (static_cast<int64_t>(flag) + a < static_cast<int64_t>(b) + count) return true;
  // The flag affects the head of the column alone; the guards after it are taken from class B.
  int32_t instance = waitListTakeClass(flag ? classA : classB);
  for (int32_t i = 0; i < count && instance != -1; ++i) {
    ObjectRecord* obj = toPtr<ObjectRecord>(getInstanceObject(static_cast<uint16_t>(instance)));
    const CharacterData* c = characterDataOf(obj);
    if (c) {
      setCallArg(floatBits(c->characterId), 1);
      scriptSendMessage(instanceBits(groupInstance), kMessageJoinGroup);
      send(instance, kMessageSpawned);
      obj->x = p.x;
      obj->y = p.y;
      // The first guard stands at p.z + zOffset and the others follow towards lower z: with a
      // spacing of 1500 the third is 3000 behind the first.
      obj->z = zOffset + p.z - spacing * static_cast<float>(i);
      worldInsertObject(obj);
    }
    // Taken only while another place remains, so the loop does not end holding a guard that it has
    // pulled off the wait list.
    if (i + 1 < count) instance = waitListTakeClass(classB);
  }
  return true;
}

// At most one guard is told to recycle per call, the first in table order that is active and
// beyond the summed x and z distance. The result is true even when none qualifies.
bool recycleFarGuard(ObjectRecord* reference, float distance) {
  if (!reference) return false;
  const float x = reference->x, z = reference->z;
  for (int i = 0; i < kGuardListCount; ++i) {
    const GuardList* g = guardRecord(i);
    if (!g) break;
    const ObjectRecord* o = g->guard.get();
    const CharacterData* c = characterDataOf(o);
    if (!c || c->spawnActive == 0.0f || !(std::fabs(o->x - x) + std::fabs(o->z - z) > distance)) continue;
    const CharacterAiRecord* ai = c->ai.get();
    // A mark of -1 exempts the guard, and the search goes on to the next one.
    if (!ai || ai->recycleMark == -1.0f) continue;
    debugPrint(kRecycling);
    scriptSendMessage(instanceBits(ai->characterIdValue), kMessageRecycle);
    break;
  }
  return true;
}

bool setGuardClearance(float distance) {
  guardClearance = distance;
  return false;
}

// Clears the flag but keeps the list entry, so dcnPointOfObject still finds the point until
// dcnRemoveObject drops the object.
bool dcnReleasePoint(ObjectRecord* obj, float) {
  if (!obj) return false;
  const int i = findEntry(obj);
  if (i >= 0 && validClaim(dcnObjectList->entries[i])) {
    const DcnObjectEntry& entry = dcnObjectList->entries[i];
    dcnGroups[entry.group].occupied[entry.point] = 0;
  }
  return true;
}

bool dcnRemoveObject(ObjectRecord* obj) {
  if (!obj) return false;
  const int i = findEntry(obj);
  if (i >= 0) removeEntry(i);
  return true;
}

}  // namespace

void dcnReset() {
  for (int g = 0; g < kDcnGroupCount; ++g) dcnGroups[g] = DcnGroup{};
  *dcnObjectList = DcnObjectList{};
}

void dcnLoadGroup(Addr payload) {
  const char* name = toPtr<const char>(payload);
  int32_t g = -1;
  // The lowest digit found wins, wherever it stands: a name holding both 2 and 1 loads group 1.
  for (int32_t digit = 0; digit < kDcnGroupCount && g < 0; ++digit)
    if (std::strchr(name, '0' + digit)) g = digit;
  if (g < 0) {
    fatalMessage(kBadGroupName);
    return;
  }
  DcnGroup& group = dcnGroups[g];
  const int32_t n = cellI32(payload + kPayloadCount);
  group.pointCount = n;
  // The count is stored before this return, so an empty record closes the group to searches even
  // though its earlier names and points stay in place.
  if (n <= 0) return;
  // The names are copied, but the points are merely referred to, so the payload has to stay in
  // memory until dcnReset.
  std::memcpy(group.templateNames, toPtr<const char>(payload + kPayloadTemplates), sizeof group.templateNames);
  group.points = Ptr32<DcnPoint>(payload + kPayloadPoints);
}

int32_t dcnClassOfModel(const char* name) {
  if (!name) return -1;
  for (const ClassOfTemplate& c : kClassTable)
    if (std::strcmp(c.name, name) == 0) return c.scriptClass;
  return -1;
}

const char* dcnTemplateName(int32_t index) {
  if (index < 0 || index >= kDcnTemplateCount) return "";
  return dcnGroups[0].templateNames[index];
}

DcnPoint* dcnFindFreePoint(const Vec3* position, int32_t g, float minimum, float maximum, int32_t* index) {
  if (g < 0 || g >= kDcnGroupCount) return nullptr;
  DcnGroup& group = dcnGroups[g];
  if (group.pointCount < 3 || !group.points) return nullptr;
  // The cap keeps k inside the occupied array when a level brings more than 1024 points.
  const int32_t count = group.pointCount < kDcnMaxPoints ? group.pointCount : kDcnMaxPoints;
  const float qx = position->x / 1024.0f, qy = position->y / 1024.0f, qz = position->z / 1024.0f;
  // Squared bounds spare a square root per point: a band of 10 to 20 accepts d between 100 and
  // 400, both ends excluded.
  const float lo = minimum * minimum, hi = maximum * maximum;
  GuardSpots spots;
  // Filled for group 0 alone, and read for group 0 alone further down.
  if (g == 0) gatherGuards(&spots);
  DcnPoint* points = group.points.get();
  for (int32_t k = count - 1; k >= 0; --k) {
    const DcnPoint* p = &points[k];
    const float dx = qx - p->x, dy = qy - p->y, dz = qz - p->z;
    const float d = dx * dx + dy * dy + dz * dz;
    if (!(lo < d && d < hi) || group.occupied[k]) continue;
    if (g == 0 && !clearOf(spots, p)) continue;
    if (index) *index = k;
    return &points[k];
  }
  return nullptr;
}

DcnPoint* dcnFindFreePointFor(const Vec3* position, int32_t g, float minimum, float maximum, int32_t* index) {
  return dcnFindFreePoint(position, g, minimum, maximum, index);
}

void dcnAddObject(ObjectRecord* obj, int32_t g, int32_t k) {
  // A second claim would leave the first point occupied with no way to find it, so the first entry
  // stands.
  if (findEntry(obj) >= 0) {
    fatalMessage(kDuplicateEntry);
    return;
  }
  DcnObjectList* list = dcnObjectList;
  if (list->count >= kDcnObjectListCount) {
    debugPrint("DCN object list is full");
    return;
  }
  list->entries[list->count++] = DcnObjectEntry{obj, g, k};
  // Set after the entry is stored. When the list is full the function has already returned, so no
  // flag is left without an entry to free it by.
  if (g >= 0 && g < kDcnGroupCount && k >= 0 && k < kDcnMaxPoints) dcnGroups[g].occupied[k] = 1;
}

DcnPoint* dcnPointOfObject(const ObjectRecord* obj) {
  const int i = findEntry(obj);
  if (i < 0) return nullptr;
  const DcnObjectEntry& entry = dcnObjectList->entries[i];
  if (!validClaim(entry)) return nullptr;
  const DcnGroup& group = dcnGroups[entry.group];
  // A claim within the 1024 limit can still lie past the points that this group holds, so the
  // loaded count is checked as well.
  if (!group.points || entry.point >= group.pointCount) return nullptr;
  return group.points.get() + entry.point;
}

int isPointClearOfGuards(const DcnPoint* point) {
  GuardSpots spots;
  gatherGuards(&spots);
  return clearOf(spots, point) ? 1 : 0;
}

void dcnForgetObjectsOfBlock(Addr start, Addr end, int32_t hex) {
  // Runs downwards because removeEntry moves the last entry into slot i, and that entry has
  // already been tested by then.
  for (int i = dcnObjectList->count - 1; i >= 0; --i) {
    const DcnObjectEntry entry = dcnObjectList->entries[i];
    if (!worldObjectOfBlock(entry.object.get(), start, end, hex)) continue;
    // The guard goes with the hex: nothing could release its point later.
    if (validClaim(entry)) dcnGroups[entry.group].occupied[entry.point] = 0;
    removeEntry(i);
  }
}

// The two guard spawners are registered directly, as their operand count depends on the number of
// names; the others have fixed parameters and go through plainNative.
void registerDcnNatives() {
  registerNative(184, "spawnColumn", plainNative<spawnColumn>);
  registerNative(216, "recycleFarGuard", plainNative<recycleFarGuard>);
  registerNative(217, "spawnTemplateGuards", spawnTemplateGuards);
  registerNative(218, "spawnRandomGuards", spawnRandomGuards);
  registerNative(265, "setGuardClearance", plainNative<setGuardClearance>);
  registerNative(290, "dcnReleasePoint", plainNative<dcnReleasePoint>);
  registerNative(291, "dcnRemoveObject", plainNative<dcnRemoveObject>);
}
