/*
 * Answers the scripts' questions about who is near, seen or targeted, and sends alert messages to
 * guards and squad members. Guards and squad members sit in script-owned record pools that are
 * scanned in full on each call, and a character's choice of enemy is kept in the target field of
 * its AI record. chooseTarget writes that field, aimAtTarget turns a target into yaw and pitch
 * offsets on the animation stack, and the sight natives combine a range, a view cone and a ray.
 * Messages run script handlers in the middle of a scan, so positions needed throughout an alert
 * are copied before its loop.
 */
#include "characters/perception.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "platform/win/random.h"
#include "render/math3d.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "world/contacts.h"
#include "world/ground_queries.h"
#include "world/level_file.h"
#include "world/level_setup.h"
#include "world/node_tree.h"

// Three floats, x, y and z, in memory that has a script address, because message 800 passes
// addrOf(launchPoint) rather than a copy of the point.
float* const launchPoint = regionPlace<float>(3);

namespace {

// The records belong to a script type's pool, so the step between them is the pool's own
// recordSize. A missing pool or an index at or past its count gives null, and the scans treat that
// as the end of the list.
GuardList* guardRecord(int i) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeGuardList);
  if (!pool || i >= pool->count) return nullptr;
  return toPtr<GuardList>(pool->base + static_cast<Addr>(i * pool->recordSize));
}

// Same lookup as guardRecord, over the pool that holds one record per squad member.
SquadExtRecord* squadRecord(int i) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeSquadExt);
  if (!pool || i >= pool->count) return nullptr;
  return toPtr<SquadExtRecord>(pool->base + static_cast<Addr>(i * pool->recordSize));
}

int32_t aimAxisToggle = 1;  // the next aimAtTarget computes the yaw offset; shared by every character

// 65535 in the instance field marks an object with no script instance.
bool hasInstance(const ObjectRecord* o) { return o->instance != 65535.0f; }

// -1 stands for an object without dynamic parameters, so it never equals one of the modes 3, 10 or
// 11 tested in this code.
int32_t modeOf(const ObjectRecord* o) {
  const DynamicRecord* d = objectDynamic(o);
  return d && d->params ? d->params->mode : -1;
}

CharacterAiRecord* aiOf(const ObjectRecord* o) {
  const CharacterData* c = characterDataOf(o);
  return c ? c->ai.get() : nullptr;
}

// Accepts a null object, and gives null as well when the object has no AI record or no target.
ObjectRecord* targetOf(const ObjectRecord* o) {
  const CharacterAiRecord* ai = o ? aiOf(o) : nullptr;
  return ai ? ai->target.get() : nullptr;
}

// The argument has to be in call slot 1 before the message goes out. The instance is cut to 16
// bits without a range check, so callers pass the number of a character that has a script.
void sendTo(float instanceValue, uint32_t argument, uint16_t message) {
  setCallArg(argument, 1);
  scriptSendMessage(static_cast<uint16_t>(truncToInt(instanceValue)), message);
}

// The operand is the address of three consecutive floats, which are copied out, so later script
// writes to them do not alter the result.
Vec3 operandVec(const Addr* slot, int i) {
  const Addr a = operandAddr(slot, i);
  return {cellF32(a), cellF32(a + 4), cellF32(a + 8)};
}

// A target's position in the observer's frame, flattened.
Vec3 flatInFrame(const ObjectRecord* observer, const Vec3* p) {
  // Dropping the height makes the cone and distance tests that use this purely horizontal: a
  // target far above still counts as near when it is close in x and z.
  Vec3 v;
  worldToNodeSpace(&v, observer, p);
  v.y = 0.0f;
  return v;
}

// The squad member the player controls; a slot outside 0..2 names none.
ObjectRecord* activeSquadMember() {
  const int32_t slot = getWorldValue();
  if (slot < 0 || slot >= kSquadSlots) return nullptr;
  return squadTable->members[slot].get();
}

// Multiplies the range at which a target can be noticed. With a range of 10000, a target settled
// in state 158 is noticed within 5000 and one in 162 within 2500, while one leaving state 35 is
// noticed within 40000. A target without an animation stack counts as 1.
float postureFactor(const ObjectRecord* target) {
  const CharacterData* c = characterDataOf(target);
  const AnimStack* s = c ? c->animStack.get() : nullptr;
  if (!s) return 1.0f;
  // Equal requested and current states mean that no change is under way. The lowering factors
  // apply only then, the raising ones only during a change.
  if (s->requestedState == s->currentState) {
    if (s->currentState == 158.0f) return 0.5f;
    if (s->currentState == 162.0f) return 0.25f;
    return 1.0f;
  }
  if (s->currentState == 35.0f) return 4.0f;
  if (s->currentState == 36.0f || s->currentState == 38.0f) return 2.0f;
  return 1.0f;
}

// The gate of chooseTarget and aimAtTarget: a character between states chooses only in these.
bool mayChoose(const AnimStack* s) {
  // No change of state is pending, so the character is free to choose.
  if (s->requestedState == s->currentState) return true;
  for (float state : {166.0f, 176.0f, 238.0f, 239.0f, 240.0f, 241.0f, 242.0f})
    if (s->currentState == state) return true;
  return false;
}

// The half angle narrows with distance, from wide close by to L at d = E, and is held within 10 to
// 80 degrees. With L = 20 and E = 10000, d = 5000 gives 100, cut to 80; d = 7500 gives 60; d =
// 10000 gives 20. E must not be 0.
float coneAtDistance(float L, float d, float E) {
  float M = 180.0f - (180.0f - L) * d / E;
  if (M > 80.0f) M = 80.0f;
  else if (M < 10.0f) M = 10.0f;
  return M;
}

// ---- natives ----

bool alertNoise(ObjectRecord* shooter, float radius, float kind) {
  // Noise of kind 2 alerts nobody, and without a shooter there is no place to measure from. The
  // result is true in either case.
  if (kind == 2.0f || !shooter) return true;
  // The place and mode are taken once, so a handler run by an earlier message cannot shift the
  // centre for later listeners.
  const Vec3 s{shooter->x, shooter->y, shooter->z};
  const bool modeTen = modeOf(shooter) == 10;
  for (int i = 0; i < kGuardListCount; ++i) {
    const GuardList* g = guardRecord(i);
    if (!g) break;
    const ObjectRecord* o = g->guard.get();
    // The radius is compared with the x and z distances added together, so it bounds a diamond and
    // not a circle: an offset of 600 and 800 counts as 1400. Height is ignored.
    if (!o || std::fabs(o->x - s.x) + std::fabs(o->z - s.z) > radius) continue;
    const CharacterAiRecord* ai = aiOf(o);
    if (!ai || ai->aliveValue == 0.0f || ai->mode == 64.0f) continue;
    // Guards are told of the shooter itself when it has mode 10, and otherwise of the shooter's
    // target. The squad loop below makes the opposite choice, so the two groups hear about
    // opposite ends of the same shot.
    ObjectRecord* enemy = modeTen ? shooter : targetOf(shooter);
    if (enemy) sendTo(ai->characterIdValue, addrOf(enemy), 69);
  }
  for (int i = 0; i < kSquadExtCount; ++i) {
    const SquadExtRecord* r = squadRecord(i);
    if (!r) break;
    const ObjectRecord* o = r->member.get();
    if (!o || std::fabs(o->x - s.x) + std::fabs(o->z - s.z) > radius) continue;
    CharacterAiRecord* ai = aiOf(o);
    if (!ai || ai->aliveValue == 0.0f || ai->mode == 64.0f) continue;
    ObjectRecord* enemy = modeTen ? targetOf(shooter) : shooter;
    // The instance and data address are read before anything is written or sent, so the message
    // goes to the listener as it was found.
    const float instance = ai->characterIdValue;
    const Addr data = ai->aiData;
    // The heard-noise cell is set even when there is no enemy to name and no message follows.
    if (data) setCellF32(data + 4 * kAiDataHeardNoise, 1.0f);
    if (enemy) sendTo(instance, addrOf(enemy), 69);
  }
  return true;
}

// Gives the slot as 0, 1 and so on, or -1 for a null or unknown name.
float squadSlotOfName(const char* name) {
  for (int i = 0; i < kSquadSlots && name; ++i) {
    const ObjectRecord* o = squadTable->members[i].get();
    // The compare stops at the size of the name field, so a longer name that merely begins with
    // the field's contents could match. The length test rejects it: a name must fit the field with
    // its terminator.
    if (o && std::strncmp(o->name, name, sizeof o->name) == 0 && std::strlen(name) < sizeof o->name)
      return static_cast<float>(i);
  }
  return -1.0f;
}

// A yes or no answer in the form 0 or -1: an object found in whichever slot gives 0, and a null
// object gives -1.
float squadIndexOf(ObjectRecord* obj) {
  for (int i = 0; i < kSquadSlots; ++i)
    if (obj && squadTable->members[i].get() == obj) return 0.0f;
  return -1.0f;
}

// The test of obj in the loop condition matters, since a free record holds a null guard and would
// otherwise match a null object.
float isListedGuard(ObjectRecord* obj) {
  for (int i = 0; i < kGuardListCount && obj; ++i) {
    const GuardList* g = guardRecord(i);
    if (g && g->guard.get() == obj) return 1.0f;
  }
  return 0.0f;
}

// Uses the summed x and z distance as alertNoise does, with the radius itself included. Members
// without a script instance do not count.
float squadNearPoint(Vec3 p, float radius) {
  for (int i = 0; i < kSquadExtCount; ++i) {
    const SquadExtRecord* r = squadRecord(i);
    const ObjectRecord* o = r ? r->member.get() : nullptr;
    if (o && hasInstance(o) && std::fabs(o->x - p.x) + std::fabs(o->z - p.z) <= radius) return 1.0f;
  }
  return 0.0f;
}

Addr squadNearPointNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // The operands are evaluated before they are read, and the cursor that evalOperands gives back
  // is what the native returns. The other hand-written natives follow the same order.
  cursor = evalOperands(slot, tempTop, cursor, 2);
  returnValue(slot, tempTop, squadNearPoint(operandVec(slot, 0), operandFloat(slot, 1)));
  return cursor;
}

// A null obj is refused at once, because a member with no target would otherwise appear to be
// targeting it.
bool isObjectSquadTarget(ObjectRecord* obj) {
  for (int i = 0; i < kSquadExtCount && obj; ++i) {
    const SquadExtRecord* r = squadRecord(i);
    const ObjectRecord* o = r ? r->member.get() : nullptr;
    if (o && hasInstance(o) && targetOf(o) == obj) return true;
  }
  return false;
}
float isSquadTarget(ObjectRecord* obj) { return isObjectSquadTarget(obj) ? 1.0f : 0.0f; }

// Takes the object out of the squad table, out of the ring that links members, and out of its pool
// record. Each part is skipped when the object is not found there, and the result is true
// regardless.
bool removeFromSquad(ObjectRecord* o) {
  if (!o) return true;
  SquadTable& row = *squadTable;
  for (int i = 0; i < kSquadSlots; ++i) {
    if (row.members[i].get() != o) continue;
    // At count 0 there is no last member to move in: the found slot is cleared.
    if (row.count > 0 && row.count <= kSquadSlots) {
      // The last member fills the gap, so slots stay packed but their order is not kept. With
      // count 3, removing slot 0 puts slot 2's member into slot 0 and leaves count 2.
      row.members[i] = row.members[row.count - 1];
      row.count -= 1;
    } else {
      row.members[i] = nullptr;
    }
    break;
  }
  for (int i = 0; i < kSquadExtCount; ++i) {
    SquadExtRecord* r = squadRecord(i);
    if (!r || r->member.get() != o) continue;
    SquadExtRecord* own = linkedRecordOf(o);
    if (own) {
      // Ring links name objects, not records, so each neighbour goes through linkedRecordOf before
      // its links can be changed.
      ObjectRecord* n = own->ringNext.get();
      ObjectRecord* p = own->ringPrev.get();
      // Different neighbours mean that others remain linked, and they are joined to each other. In
      // a ring A, B, C, removing B makes A's next C and C's previous A.
      if (n != p) {
        if (SquadExtRecord* pr = p ? linkedRecordOf(p) : nullptr) pr->ringNext = n;
        if (SquadExtRecord* nr = n ? linkedRecordOf(n) : nullptr) nr->ringPrev = p;
        own->ringNext = nullptr;
        own->ringPrev = nullptr;
      } else if (n) {
        // Both links name the same object, so this was a ring of two. The one left over gets empty
        // links instead of pointing at itself.
        if (SquadExtRecord* nr = linkedRecordOf(n)) {
          nr->ringNext = nullptr;
          nr->ringPrev = nullptr;
        }
        own->ringNext = nullptr;
        own->ringPrev = nullptr;
      }
    }
    // A null member marks the record as free, and the scans pass over it.
    r->member = nullptr;
    break;
  }
  return true;
}

// Flat distance and cone only, with no ray, so a target behind a wall still passes. Beyond 100000
// the answer is 0 whatever the angle.
float targetInCone(ObjectRecord* observer, float halfAngle, ObjectRecord* target) {
  if (!observer || !target) return 0.0f;
  const Vec3 p{target->x, target->y, target->z};
  const Vec3 v = flatInFrame(observer, &p);
  const float d = std::sqrt(v.x * v.x + v.z * v.z);
  if (d > 100000.0f) return 0.0f;
  // At zero distance there is no direction to test, and the target counts as inside.
  if (d <= 0.0f) return 1.0f;
  return isInViewCone(halfAngle, 0.0f, &v, d, nullptr);
}

// A compressed distance, the square root of 10000 times the real one: 2500 gives 5000, 10000 gives
// 10000 and 40000 gives 20000. Without a target the answer is 12000, the value a distance of 14400
// would give.
float targetDistanceMeasure(ObjectRecord* obj) {
  const ObjectRecord* t = targetOf(obj);
  if (!obj || !t) return 12000.0f;
  const float dx = t->x - obj->x, dy = t->y - obj->y, dz = t->z - obj->z;
  return std::sqrt(std::sqrt(dx * dx + dy * dy + dz * dz) * 10000.0f);
}

Addr chooseTargetNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  ObjectRecord* chooser = toPtr<ObjectRecord>(operandAddr(slot, 0));
  if (chooser) chooseTarget(chooser, operandFloat(slot, 1), operandFloat(slot, 2));
  returnBool(slot, tempTop, true);
  return cursor;
}

// Reads one 4-byte cell of the character's AI data, hence the index times 4. It is 0 when there is
// no AI record or no data block.
float targetValue(ObjectRecord* obj) {
  const CharacterAiRecord* ai = obj ? aiOf(obj) : nullptr;
  return ai && ai->aiData ? cellF32(ai->aiData + 4 * kAiDataStatusValue) : 0.0f;
}

ObjectRecord* getTarget(ObjectRecord* obj) { return targetOf(obj); }

// A null target is accepted and clears the field. False means only that the object has no AI
// record to write to.
bool setTarget(ObjectRecord* obj, ObjectRecord* target) {
  CharacterAiRecord* ai = obj ? aiOf(obj) : nullptr;
  if (!ai) return false;
  ai->target = target;
  return true;
}

// Picks the element used in the four-element posture arrays. Values other than the three listed
// share the last one, 3.
int postureIndex(float posture) {
  if (posture == 158.0f) return 0;
  if (posture == 162.0f) return 1;
  if (posture == 176.0f) return 2;
  return 3;
}

Addr setPostureParamsNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 9);
  // Operand 8 is the posture, 0 to 3 are values and 4 to 7 the arrays that receive them. For
  // posture 162 the index is 1, so value k lands 4 bytes into array k. A null array is skipped.
  const int i = postureIndex(operandFloat(slot, 8));
  for (int k = 0; k < 4; ++k) {
    const Addr array = operandAddr(slot, 4 + k);
    if (array) setCellF32(array + 4 * static_cast<Addr>(i), operandFloat(slot, k));
  }
  returnBool(slot, tempTop, true);
  return cursor;
}

// base + rand() mod (range + 1), a range below 0 drawn as 0.
float drawOne(Addr baseArray, Addr rangeArray, int i) {
  const int32_t base = baseArray ? truncToInt(cellF32(baseArray + 4 * static_cast<Addr>(i))) : 0;
  // Held in 64 bits so that adding 1 to the largest 32-bit range cannot overflow. With base 10 and
  // range 3 the result is 10, 11, 12 or 13; a missing array counts as 0.
  int64_t range = rangeArray ? truncToInt(cellF32(rangeArray + 4 * static_cast<Addr>(i))) : 0;
  if (range < 0) range = 0;
  // A random number is drawn even for range 0, so the generator advances by one step per call
  // whatever the data.
  return static_cast<float>(base + nextRandom() % (range + 1));
}

Addr drawPostureRandomsNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 7);
  const Addr out1 = operandAddr(slot, 0), out2 = operandAddr(slot, 1);
  const int i = postureIndex(operandFloat(slot, 6));
  // Both values are drawn before either is stored, so an output that shares memory with the input
  // arrays cannot affect the second draw. Swapping the two draws would change which random number
  // each output gets.
  const float first = drawOne(operandAddr(slot, 2), operandAddr(slot, 3), i);
  const float second = drawOne(operandAddr(slot, 4), operandAddr(slot, 5), i);
  if (out1) setCellF32(out1, first);
  if (out2) setCellF32(out2, second);
  returnBool(slot, tempTop, true);
  return cursor;
}

// Natives 273 and 274: message 408 to each candidate near the centre, within 1000 in height.
template <bool Guards>
Addr alertNearNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Vec3 c = operandVec(slot, 0);
  // Kept in double because the squared distances below grow large. Unlike alertNoise, this test
  // uses a true circle.
  const double radius = operandFloat(slot, 1);
  const uint32_t argument = operandBits(slot, 2);
  bool sent = false;
  const int count = Guards ? kGuardListCount : kSquadExtCount;
  for (int i = 0; i < count; ++i) {
    ObjectRecord* o = nullptr;
    if (Guards) {
      const GuardList* g = guardRecord(i);
      if (!g) break;
      o = g->guard.get();
      // Only guards of mode 11 are alerted; squad members are taken in whatever mode they are.
      if (o && modeOf(o) != 11) continue;
    } else {
      const SquadExtRecord* r = squadRecord(i);
      if (!r) break;
      o = r->member.get();
    }
    // Written as a negated "less than" so that a height that is not a number is refused too.
    if (!o || !(std::fabs(c.y - o->y) < 1000.0f)) continue;
    const double dx = static_cast<double>(o->x) - c.x, dz = static_cast<double>(o->z) - c.z;
    if (!(radius * radius >= dx * dx + dz * dz)) continue;
    const int32_t instance = truncToInt(o->instance);
    setCallArg(argument, 1);
    // The range is checked before the cast, since a negative number would turn into a
    // valid-looking 16-bit one.
    if (instance >= 0 && instance < kMaxInstances) scriptSendMessage(static_cast<uint16_t>(instance), 408);
    // Records that a candidate was in reach, whether or not its instance number allowed a message.
    sent = true;
  }
  returnValue(slot, tempTop, sent ? 1.0f : 0.0f);
  return cursor;
}

// One candidate of a sight scan: taken when nearer than the best so far and within the scaled range and the
// cone (or the near distance); the result says whether it is also in line of sight.
void sightCandidate(ObjectRecord* observer, ObjectRecord* candidate, float range, float halfAngle, float nearDistance,
                    Addr out, float* best, float* result) {
  // The candidate's posture scales the range, and the scaled value limits both the distance test
  // and the ray.
  const float Rs = range * postureFactor(candidate);
  const Vec3 p{candidate->x, candidate->y, candidate->z};
  const Vec3 v = flatInFrame(observer, &p);
  const float d = std::sqrt(v.x * v.x + v.z * v.z);
  float h;
  // The near distance replaces only the cone test. A candidate beyond the scaled range is refused
  // even if it is within nearDistance.
  if (d > Rs) h = 0.0f;
  else if (d <= nearDistance) h = 1.0f;
  else h = isInViewCone(halfAngle, 0.0f, &v, d, nullptr);
  // A best of -1 means nothing has been taken yet. Each nearer candidate overwrites the result, so
  // the final answer is about the nearest one: if it is hidden the scan gives -1, even when a
  // farther one was in plain view.
  if (h == 0.0f || !(*best == -1.0f || d < *best)) return;
  *best = d;
  if (out) setCellU32(out, addrOf(candidate));
  *result = hasLineOfSight(observer, candidate, Rs) ? 1.0f : -1.0f;
}

Addr squadSightScanNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  // Operand 0 is an AI record here and the observer is its own object, whereas
  // guardSightScanNative takes the observer directly.
  const CharacterAiRecord* ai = toPtr<CharacterAiRecord>(operandAddr(slot, 0));
  const float range = operandFloat(slot, 1), halfAngle = operandFloat(slot, 2), nearDistance = operandFloat(slot, 3);
  const Addr out = operandAddr(slot, 4);
  float result = 0.0f, best = -1.0f;
  // Cleared first, so the script reads null when nobody is found.
  if (out) setCellU32(out, 0);
  ObjectRecord* observer = ai ? ai->ownObject.get() : nullptr;
  ObjectRecord* active = activeSquadMember();
  for (int i = 0; observer && active && i < kSquadExtCount; ++i) {
    const SquadExtRecord* r = squadRecord(i);
    if (!r) break;
    ObjectRecord* o = r->member.get();
    // Only the member the player controls is looked for. The result is 0 for not noticed, 1 for
    // seen and -1 for in range but hidden.
    if (o != active || !hasInstance(o)) continue;
    sightCandidate(observer, o, range, halfAngle, nearDistance, out, &best, &result);
  }
  returnValue(slot, tempTop, result);
  return cursor;
}

Addr guardSightScanNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  ObjectRecord* observer = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const float range = operandFloat(slot, 1), halfAngle = operandFloat(slot, 2), nearDistance = operandFloat(slot, 3);
  const Addr out = operandAddr(slot, 4);
  float result = 0.0f, best = -1.0f;
  // The scan runs only while the first controller record has an override object; otherwise the
  // result is 0.
  if (observer && controllerRecords[0].overrideObject) {
    for (int i = 0; i < kGuardListCount; ++i) {
      const GuardList* g = guardRecord(i);
      if (!g) break;
      ObjectRecord* o = g->guard.get();
      if (!o || !hasInstance(o)) continue;
      sightCandidate(observer, o, range, halfAngle, nearDistance, out, &best, &result);
    }
  }
  returnValue(slot, tempTop, result);
  return cursor;
}

// Looks through the pool records, not the squad table, and gives false for a null object.
bool isSquadMemberObject(const ObjectRecord* o) {
  for (int i = 0; i < kSquadExtCount && o; ++i) {
    const SquadExtRecord* r = squadRecord(i);
    if (r && r->member.get() == o) return true;
  }
  return false;
}

// Gives 1 for a clear line to the target, -1 for a hidden target within the sense distance, and 0
// otherwise. No view cone is applied.
template <bool Squad>
Addr canSeeNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  const CharacterAiRecord* ai = toPtr<CharacterAiRecord>(operandAddr(slot, 0));
  const float range = operandFloat(slot, 1), sense = operandFloat(slot, 3);
  ObjectRecord* target = toPtr<ObjectRecord>(operandAddr(slot, 4));
  float result = 0.0f;
  ObjectRecord* observer = ai ? ai->ownObject.get() : nullptr;
  ObjectRecord* current = ai ? ai->target.get() : nullptr;
  // The list test is made on the AI record's current target, while the ray and the distance use
  // the target passed as operand 4.
  const bool listed = Squad ? isSquadMemberObject(current) : current && isListedGuard(current) == 1.0f;
  if (observer && target && listed) {
    if (hasLineOfSight(observer, target, range)) {
      result = 1.0f;
    } else {
      const Vec3 p{target->x, target->y, target->z};
      Vec3 v;
      worldToNodeSpace(&v, observer, &p);
      // The full distance with height, unlike the flattened distances of the scans.
      if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) <= sense) result = -1.0f;
    }
  }
  returnValue(slot, tempTop, result);
  return cursor;
}

// The target and the aim offsets are dropped together, so no stale turn of the body outlasts the
// target.
void clearAim(CharacterAiRecord* ai, AnimStack* s) {
  ai->target = nullptr;
  s->targetAimYaw = 0.0f;
  s->targetAimPitch = 0.0f;
  s->targetAimAux = 0.0f;
}

// Each call that gets past the early returns updates one axis and flips aimAxisToggle, so a full
// aim takes two calls. The early returns leave the toggle as it was. The target is only aimed at:
// this function does not store it in the AI record.
void aimAtTarget(ObjectRecord* shooter, ObjectRecord* target, float L, float E) {
  const CharacterData* c = characterDataOf(shooter);
  AnimStack* s = c ? c->animStack.get() : nullptr;
  CharacterAiRecord* ai = c ? c->ai.get() : nullptr;
  if (!s || !ai) return;
  if (!target || !mayChoose(s)) {
    clearAim(ai, s);
    return;
  }
  const CharacterData* t = characterDataOf(target);
  if (!t) return;
  const Vec3 P{t->aimPoint[0], t->aimPoint[1], t->aimPoint[2]};
  if (aimAxisToggle != 0) {
    const Vec3 v = flatInFrame(shooter, &P);
    const float d = std::sqrt(v.x * v.x + v.z * v.z);
    // Leaving the cone drops the current target as well as the aim, but the toggle still moves on
    // to pitch.
    if (isInViewCone(coneAtDistance(L, d, E), 0.0f, &v, d, nullptr) == 0.0f) {
      clearAim(ai, s);
    } else if (v.z > 0.0f) {
      // Angles count 4096 to a full turn, with the sign reversed: x equal to z is 45 degrees and
      // gives -512. The test for v.z above keeps the division away from zero, and when it fails
      // the old yaw stays.
      s->targetAimYaw = v.x == 0.0f ? 0.0f : -4096.0f * std::atan(v.x / v.z) / (2.0f * 3.14159265f);
    }
    aimAxisToggle = 0;
    return;
  }
  const DynamicRecord* d = objectDynamic(shooter);
  // The pitch is measured from a point 1000 ahead of the shooter along its own orientation, not
  // from its position.
  const Vec3 offset{0.0f, 0.0f, 1000.0f}, base{shooter->x, shooter->y, shooter->z};
  Vec3 eye;
  offsetPointByAngles(&eye, &offset, &base, d->heading, d->pitch, d->roll);
  const Vec3 D{P.x - eye.x, P.y - eye.y, P.z - eye.z};
  float h = std::sqrt(D.x * D.x + D.z * D.z);
  // A target straight above or below would make the divisor 0, so the horizontal distance is at
  // least 1.
  if (h < 1.0f) h = 1.0f;
  s->targetAimPitch = -4096.0f * std::atan(D.y / h) / (2.0f * 3.14159265f);
  aimAxisToggle = 1;
}

Addr aimAtTargetNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  ObjectRecord* shooter = toPtr<ObjectRecord>(operandAddr(slot, 0));
  ObjectRecord* target = toPtr<ObjectRecord>(operandAddr(slot, 1));
  if (shooter) aimAtTarget(shooter, target, operandFloat(slot, 2), operandFloat(slot, 4));
  returnBool(slot, tempTop, true);
  return cursor;
}

}  // namespace

// Compares the part of v along heading h with n times the cosine of halfAngle, so no arc cosine is
// needed. The cosine comes from the sine table a quarter turn (1024 steps) on: 60 degrees reads
// entry 1706, about 0.5, so for n = 2000 the forward part must reach about 1000. n must be the
// length of v, and not 0 when ratio is wanted.
float isInViewCone(float halfAngle, float h, const Vec3* v, float n, float* ratio) {
  const float e = sineTable[static_cast<uint32_t>(truncToInt(halfAngle * 4096.0f / 360.0f + 1024.0f)) & 4095u] * n;
  const float f = cosAngle(h) * v->z - sinAngle(h) * v->x;
  if (ratio) *ratio = f / n;
  return f >= e ? 1.0f : 0.0f;
}

int hasLineOfSight(ObjectRecord* observer, ObjectRecord* target, float range) {
  const DynamicRecord* d = objectDynamic(observer);
  if (!d || !target) return 0;
  const float radius = observer->params ? observer->params->collisionRadius : 0.0f;
  // The ray starts beyond the observer's collision radius and a further 1000 ahead, which puts the
  // start outside its own body.
  const Vec3 offset{0.0f, d->heightOffset + 100.0f, radius + 1000.0f};
  const Vec3 base{observer->x, observer->y, observer->z};
  Vec3 eye;
  offsetPointByAngles(&eye, &offset, &base, d->heading, d->pitch, d->roll);
  const Vec3 direction{target->x - eye.x, target->y - eye.y, target->z - eye.z};
  const ContactResult* hit = traceRay(&eye, &direction, range);
  // Whatever else the ray meets first, another character included, hides the target.
  return hit && hit->object.get() == target ? 1 : 0;
}

// Scans the guard list and stores the winner in the chooser's AI record. The test is by distance
// and cone alone and traces no ray, so a guard behind a wall can be chosen.
void chooseTarget(ObjectRecord* chooser, float E, float L) {
  const CharacterData* c = characterDataOf(chooser);
  AnimStack* s = c ? c->animStack.get() : nullptr;
  if (!c || !c->ai || !s) return;
  // The aim is reset even when the character may not choose now. In that case the function returns
  // before touching the target, which keeps its old value.
  s->targetAimYaw = 0.0f;
  s->targetAimPitch = 0.0f;
  s->targetAimAux = 0.0f;
  if (!mayChoose(s)) return;
  float bestScore = 0.0f;
  ObjectRecord* best = nullptr;
  for (int i = 0; i < kGuardListCount; ++i) {
    const GuardList* g = guardRecord(i);
    if (!g) break;
    ObjectRecord* o = g->guard.get();
    if (!o || o == chooser || !hasInstance(o)) continue;
    const CharacterData* oc = characterDataOf(o);
    if (!oc || oc->life <= 0.0f) continue;
    const int32_t mode = modeOf(o);
    // Guards in modes 3 and 10 are never candidates.
    if (mode == 3 || mode == 10) continue;
    const Vec3 p{o->x, o->y, o->z};
    const Vec3 v = flatInFrame(chooser, &p);
    // A cheap refusal before the square root. It looks at the positive side only; the distance
    // test below settles the rest.
    if (!(v.x < E && v.z < E)) continue;
    const float d = std::sqrt(v.x * v.x + v.z * v.z);
    // Zero distance is left out because the ratio below divides by d.
    if (!(d < E) || d == 0.0f) continue;
    float ratio = 0.0f;
    if (isInViewCone(coneAtDistance(L, d, E), 0.0f, &v, d, &ratio) != 1.0f) continue;
    const float closeness = 100.0f - d * 100.0f / E;
    // Nearness outweighs facing: the angle adds at most 100, closeness up to nearly 10000. With E
    // = 10000, a guard straight ahead at 5000 scores 100 + 2500 = 2600, and one 60 degrees aside
    // at 4000 scores 50 + 3600 = 3650 and wins. On a tie the earlier record stays.
    const float score = ratio * 100.0f + closeness * closeness;
    if (score > bestScore) {
      bestScore = score;
      best = o;
    }
  }
  // Written even when nobody qualified, so a finished scan without a winner clears the old target.
  c->ai->target = best;
}

void alertGuardsToShot(const Vec3* point) {
  // Filled before the first message, since each one carries only the address of these three
  // floats.
  launchPoint[0] = point->x;
  launchPoint[1] = point->y;
  launchPoint[2] = point->z;
  const Vec3 p = *point;  // the handlers may change what point names
  for (int i = 0; i < kGuardListCount; ++i) {
    const GuardList* g = guardRecord(i);
    if (!g) break;
    const ObjectRecord* obj = g->guard.get();
    if (!obj) continue;
    if (std::fabs(p.x - obj->x) + std::fabs(p.z - obj->z) > 100000.0f) continue;
    const DynamicRecord* dyn = objectDynamic(obj);
    if (!dyn || !dyn->params || dyn->params->mode != 11) continue;
    const CharacterData* c = characterDataOf(obj);
    if (!c || !c->ai) continue;
    const uint16_t instance = static_cast<uint16_t>(truncToInt(c->ai->characterIdValue));
    // The argument is set again for each guard, directly before its own message.
    setCallArg(addrOf(launchPoint), 1);
    scriptSendMessage(instance, 800);
  }
}

// The numbers and names tie each function to the script side. plainNative wraps functions with
// ordinary parameters, while the rest decode their operands themselves. In the shared templates,
// true picks guards for alertNearNative but the squad for canSeeNative.
void registerPerceptionNatives() {
  registerNative(139, "alertNoise", plainNative<alertNoise>);
  registerNative(141, "squadSlotOfName", plainNative<squadSlotOfName>);
  registerNative(142, "squadIndexOf", plainNative<squadIndexOf>);
  registerNative(146, "squadNearPoint", squadNearPointNative);
  registerNative(147, "squadSightScan", squadSightScanNative);
  registerNative(148, "squadCanSee", canSeeNative<true>);
  registerNative(149, "guardCanSee", canSeeNative<false>);
  registerNative(150, "isListedGuard", plainNative<isListedGuard>);
  registerNative(151, "guardSightScan", guardSightScanNative);
  registerNative(153, "setPostureParams", setPostureParamsNative);
  registerNative(154, "drawPostureRandoms", drawPostureRandomsNative);
  registerNative(163, "isSquadTarget", plainNative<isSquadTarget>);
  registerNative(164, "removeFromSquad", plainNative<removeFromSquad>);
  registerNative(166, "targetInCone", plainNative<targetInCone>);
  registerNative(167, "targetDistanceMeasure", plainNative<targetDistanceMeasure>);
  registerNative(168, "chooseTarget", chooseTargetNative);
  registerNative(169, "targetValue", plainNative<targetValue>);
  registerNative(170, "getTarget", plainNative<getTarget>);
  registerNative(171, "setTarget", plainNative<setTarget>);
  registerNative(172, "aimAtTarget", aimAtTargetNative);
  registerNative(273, "alertGuardsNear", alertNearNative<true>);
  registerNative(274, "alertObjectsNear", alertNearNative<false>);
}
