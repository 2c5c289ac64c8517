/*
 * Gives character scripts their steering: a list of obstacles that push characters away, and
 * functions that turn a character or work out the point it should move to. Scripts add and remove
 * entries, sumObstacleRepulsion adds up their pushes, and the avoid natives turn that sum into a
 * vector, a strength or a target point. The facing natives only write the wanted turn into the
 * character data, while turnTowardAngle turns the body at once. Angles run 4096 to the full
 * circle. Speed changes and turns scale with the frame time, so they keep their pace when called
 * once a frame.
 */
#include "characters/steering.h"

#include <cmath>

#include "base/frame_state.h"
#include "characters/character_records.h"
#include "characters/perception.h"
#include "render/math3d.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "world/body_drive.h"
#include "world/hex_grid.h"
#include "world/node_tree.h"

namespace {

// Lower bound for the divisor in sumObstacleRepulsion; without it two objects at the same spot
// would divide by zero.
constexpr float kMinRepulsionDistance = 1024.0f;
constexpr float kAngleUnitsPerDegree = 11.377778f;  // 4096 / 360
constexpr float kAngleUnitsPerRadian = 651.8986f;   // 4096 / (2 pi)

Vec3 positionOf(const ObjectRecord* o) { return {o->x, o->y, o->z}; }

Vec3 operandVec(const Addr* slot, int i) {
  const Addr a = operandAddr(slot, i);
  return {cellF32(a), cellF32(a + 4), cellF32(a + 8)};
}

// A script float variable; a null reference reads as 0 and takes no write.
float readVar(Addr a) { return a ? cellF32(a) : 0.0f; }
void writeVar(Addr a, float v) {
  if (a) setCellF32(a, v);
}
// A script may leave the output vector out: a null address skips the write and the caller still
// returns its result.
void writeVec(Addr a, const Vec3& v) {
  if (!a) return;
  setCellF32(a, v.x);
  setCellF32(a + 4, v.y);
  setCellF32(a + 8, v.z);
}

// An angle variable kept as a whole number in 0..4095.
float wrapAngle(float a) {
  // The fraction is cut first, and % keeps the sign of its left side, so negatives need the lift
  // below: -10 becomes 4086, while 4100.7 becomes 4.
  int32_t w = truncToInt(a) % 4096;
  if (w < 0) w += 4096;
  return static_cast<float>(w);
}

// ---- natives ----

bool addObstacle(ObjectRecord* object, float radius) {
  if (!object) return true;
  // The first free entry is taken. With none free the request is dropped, and the result is true
  // all the same. Nothing looks for the object first, so adding it twice fills two entries that
  // both push, and each needs its own removeObstacle.
  for (ObstacleEntry& e : obstacleList()->entries) {
    if (e.inUse != 0) continue;
    e.inUse = 1;
    e.object = object;
    e.radius = radius;
    break;
  }
  return true;
}

bool removeObstacle(ObjectRecord* object) {
  if (!object) return true;  // a null would match every free entry and a claim not yet filled
  for (ObstacleEntry& e : obstacleList()->entries) {
    if (e.object.get() != object) continue;
    // Clearing the whole entry also zeroes inUse, which is what lets addObstacle take it again.
    e = ObstacleEntry{};
    break;
  }
  return true;
}

float canSeeTarget(ObjectRecord* observer, ObjectRecord* target, float range, float halfAngle, float nearDistance) {
  if (!observer || !target) return 0.0f;
  const Vec3 p = positionOf(target);
  Vec3 v;
  worldToNodeSpace(&v, observer, &p);
  // Height is dropped, so range and nearDistance are measured in the observer's own horizontal
  // plane.
  v.y = 0.0f;
  const float d = std::sqrt(v.x * v.x + v.z * v.z);
  // The range test comes first: a target beyond range stays unseen even if nearDistance is larger.
  // Within nearDistance the target is seen in whatever direction it lies, and only the distances
  // between the two reach the view cone.
  if (d > range) return 0.0f;
  if (d <= nearDistance) return 1.0f;
  return isInViewCone(halfAngle, 0.0f, &v, d, nullptr);
}

Addr headingToVectorNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const ObjectRecord* o = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const float length = operandFloat(slot, 1);
  const DynamicRecord* d = o ? objectDynamic(o) : nullptr;
  // Heading 0 points along z and heading 1024, a quarter turn, along x. An object without a
  // dynamic record gives the zero vector, so the script gets a vector back in either case.
  if (d)
    returnVector(slot, tempTop, length * sinAngle(d->heading), 0.0f, length * cosAngle(d->heading));
  else
    returnVector(slot, tempTop, 0.0f, 0.0f, 0.0f);
  return cursor;
}

float accelerateClamped(float a, float b, float limit, Addr speed) {
  // A positive a * b lowers the speed, a negative one raises it. The product is a change per 1024
  // ms: with a = 8, b = 4 and a 32 ms frame the speed drops by 1. A null speed reference counts as
  // 0, and the new value is still returned.
  float e = readVar(speed) - static_cast<float>(getFrameMs()) * a * b / 1024.0f;
  if (e > 0.0f) {
    if (e > limit) e = limit;
  } else if (e < -limit) {
    e = -limit;
  }
  writeVar(speed, e);
  return e;
}

bool decelerateToZero(Addr speed, float rate) {
  // The rate is the loss per 1024 ms, so a rate of 64 over a 32 ms frame takes off 2.
  const float step = static_cast<float>(getFrameMs()) * rate / 1024.0f;
  float v = readVar(speed);
  if (v > 0.0f) {
    v -= step;
    // Stopping at 0 keeps a step larger than the remaining speed from reversing it: 1.5 less 2
    // would be -0.5 and becomes 0. A speed of 0 takes the other branch, where its own clamp holds
    // it at 0.
    if (v < 0.0f) v = 0.0f;
  } else {
    v += step;
    if (v > 0.0f) v = 0.0f;
  }
  writeVar(speed, v);
  return true;
}

Addr turnTowardAngleNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // Eight operands are evaluated although 4 to 6 are not read, because the cursor has to move past
  // them all.
  cursor = evalOperands(slot, tempTop, cursor, 8);
  ObjectRecord* o = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const Addr varA = operandAddr(slot, 1), varB = operandAddr(slot, 2), varR = operandAddr(slot, 3);
  const Addr varC = operandAddr(slot, 7);
  const float A = readVar(varA), B = readVar(varB), R = readVar(varR);
  const DynamicRecord* d = o ? objectDynamic(o) : nullptr;
  bool turned = false;
  // Less than one unit apart counts as arrived, and a rate of 0 means no turn is under way.
  if (d && d->params && std::fabs(A - B) >= 1.0f && R != 0.0f) {
    float step = R * getFrameSeconds();
    // A step is at least one unit in the direction of the rate, since the script's angles are kept
    // whole and a slow rate would otherwise get nowhere: 10 units a second over 0.02 s is 0.2, and
    // becomes 1.
    if (step > -1.0f && step < 1.0f) step = step > 0.0f ? 1.0f : -1.0f;
    // A step that would pass the goal is cut to what is left, and the rate variable is zeroed to
    // end the turn. With A = 100, B = 110 and R = 400 over 0.05 s the step of 20 would reach 120,
    // so it becomes 10.
    if ((step >= 0.0f && A + step > B) || (step < 0.0f && A + step < B)) {
      step = B - A;
      writeVar(varR, 0.0f);
    }
    bodyAddAngles(o, step, 0.0f, 0.0f);
    turned = true;
  }
  // The variables are read afresh, not taken from A and B, so a change made to them during the
  // turn is kept. They are wrapped even when no turn took place.
  writeVar(varA, wrapAngle(readVar(varA)));
  writeVar(varC, wrapAngle(readVar(varC)));
  writeVar(varB, wrapAngle(readVar(varB)));
  returnBool(slot, tempTop, turned);
  return cursor;
}

bool setTurnIfOff(ObjectRecord* object, ObjectRecord* other, float degrees, float) {
  const DynamicRecord* own = object ? objectDynamic(object) : nullptr;
  const DynamicRecord* theirs = other ? objectDynamic(other) : nullptr;
  CharacterData* c = characterDataOf(object);
  if (!own || !theirs || !c) return false;
  // The allowance comes in degrees and the headings in angle units: 10 degrees are about 113.8
  // units. Within it the character data stays as it was.
  if (std::fabs(own->heading - theirs->heading) > degrees * kAngleUnitsPerDegree) {
    c->turnHeading = theirs->heading;
    c->turnSide = (theirs->heading - own->heading) * 4.0f;
  }
  return false;
}

// Sets up the character's turn toward a point at side x and ahead z of it; straight above or at it (x = z = 0)
// there is no side to turn to.
void setTurnToward(const ObjectRecord* object, CharacterData* c, float x, float z) {
  const float n = std::sqrt(x * x + z * z);
  // The turn is the arcsine of the sideways share of the distance, in angle units and at most 1024
  // either way. For x = 300 and z = 400, n is 500, the arcsine of 0.6 is about 0.6435 rad, and t
  // is about -419.5. The turn heading is not wrapped, so it can leave 0..4095.
  const float t = n == 0.0f ? 0.0f : -std::asin(x / n) * kAngleUnitsPerRadian;
  c->turnSide = 4.0f * t;
  c->turnHeading = objectDynamic(object)->heading + t;
  c->turnSet = 1.0f;
}

bool facePoint(ObjectRecord* object, Addr point, float, float, float, float) {
  CharacterData* c = characterDataOf(object);
  if (!c || !point) return false;
  const Vec3 p{cellF32(point), cellF32(point + 4), cellF32(point + 8)};
  Vec3 v;
  // In the object's own space x is the side and z the way ahead, which is the form setTurnToward
  // needs.
  worldToNodeSpace(&v, object, &p);
  setTurnToward(object, c, v.x, v.z);
  return false;
}

bool faceDirection(ObjectRecord* object, Addr point, float, float, float, float, float a) {
  CharacterData* c = characterDataOf(object);
  if (!c || !point) return false;
  const Vec3 p{cellF32(point), cellF32(point + 4), cellF32(point + 8)};
  Vec3 v;
  worldToNodeSpace(&v, object, &p);
  const float ca = cosAngle(a), sa = sinAngle(a);
  // The point is rotated about the object by a before the turn is worked out, so the character
  // faces at an angle to it. With a = 1024 the cosine is 0 and the sine 1: a point straight ahead
  // at z = 500 is treated as one at side 500.
  setTurnToward(object, c, v.x * ca + v.z * sa, v.z * ca - v.x * sa);
  return false;
}

Addr getAvoidVectorNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // Only operands 0 and 2 are used, but all 15 are evaluated to bring the cursor to the right
  // place. The result is true even if no obstacle reaches the object, and the vector is then zero.
  cursor = evalOperands(slot, tempTop, cursor, 15);
  const ObjectRecord* o = toPtr<ObjectRecord>(operandAddr(slot, 0));
  Vec3 r;
  sumObstacleRepulsion(o, &r);
  writeVec(operandAddr(slot, 2), r);
  returnBool(slot, tempTop, true);
  return cursor;
}

// The side-step of a character standing mostly in front of or behind its reference (|z| / d > 0.25): the
// length-1 sideways direction times side. False when it stands beside it, or exactly at it (d = 0).
bool sideStep(float x, float z, float side, bool mirrored, Vec3* s) {
  const float d = std::sqrt(x * x + z * z);
  if (d == 0.0f || !(std::fabs(z) / d > 0.25f)) return false;
  // Swapping x and z and negating one gives the perpendicular. For x = -300, z = 400 and side =
  // 100 the mirrored step is (-80, 0, -60), the plain one (80, 0, 60).
  if (mirrored && x < 0.0f)
    *s = {-z * side / d, 0.0f, x * side / d};
  else
    *s = {z * side / d, 0.0f, -x * side / d};
  return true;
}

Addr moveAvoidingNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 7);
  const ObjectRecord* A = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const ObjectRecord* L = toPtr<ObjectRecord>(operandAddr(slot, 1));
  const Vec3 offset = operandVec(slot, 2);
  const float threshold = operandFloat(slot, 3), side = operandFloat(slot, 4);
  const Addr out = operandAddr(slot, 5);
  const float sideSwitch = operandFloat(slot, 6);
  bool pushed = false;
  const DynamicRecord* leader = L ? objectDynamic(L) : nullptr;
  if (A && leader) {
    const Vec3 a = positionOf(A), l = positionOf(L);
    const float h = leader->heading, p = leader->pitch, r = leader->roll;
    Vec3 sum, P;
    sumObstacleRepulsion(A, &sum);
    // The push is measured as |x| + |z|, the figure getAvoidStrength returns, so scripts can
    // compare the two directly. A threshold of 0 is met even without a push.
    pushed = std::fabs(sum.x) + std::fabs(sum.z) >= threshold;
    if (pushed) {
      // A pushed character moves on from where it stands. Otherwise the weak push is discarded and
      // the goal is the offset point, turned with the leader's angles.
      P = a;
    } else {
      sum = {0.0f, 0.0f, 0.0f};
      offsetPointByAngles(&P, &offset, &l, h, p, r);
    }
    Vec3 inL, s;
    worldToNodeSpace(&inL, L, &a);
    // The side step replaces the goal chosen above but not the push, which is still added below.
    // It is worked out in the leader's space, so the leader's angles turn it back into world
    // directions.
    if (sideSwitch != 0.0f && sideStep(inL.x, inL.z, side, true, &s)) offsetPointByAngles(&P, &s, &a, h, p, r);
    writeVec(out, {sum.x + P.x, 0.0f, sum.z + P.z});
  }
  returnBool(slot, tempTop, pushed);
  return cursor;
}

Addr steerAvoidingNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  const ObjectRecord* A = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const Vec3 T = operandVec(slot, 1);
  const float threshold = operandFloat(slot, 2), side = operandFloat(slot, 3);
  const Addr out = operandAddr(slot, 4);
  const float sideSwitch = operandFloat(slot, 5);
  bool pushed = false;
  if (A) {
    const Vec3 a = positionOf(A);
    Vec3 sum, P;
    sumObstacleRepulsion(A, &sum);
    pushed = std::fabs(sum.x) + std::fabs(sum.z) >= threshold;
    if (pushed) {
      P = a;
    } else {
      sum = {0.0f, 0.0f, 0.0f};
      P = T;
    }
    Vec3 s;
    // Position and target are both in world axes, so the step needs no rotation. As in
    // moveAvoiding it replaces P alone, and a strong push still counts.
    if (sideSwitch != 0.0f && sideStep(a.x - T.x, a.z - T.z, side, false, &s)) P = {a.x + s.x, a.y + s.y, a.z + s.z};
    writeVec(out, {sum.x + P.x, sum.y + P.y, sum.z + P.z});
  }
  returnBool(slot, tempTop, pushed);
  return cursor;
}

float getAvoidStrength(ObjectRecord* object) {
  Vec3 r;
  sumObstacleRepulsion(object, &r);
  return std::fabs(r.x) + std::fabs(r.z);
}

bool isHexBspLoaded(int32_t hex) { return hexIsLoaded(hex) != 0; }

Addr isWithinRadiusNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Vec3 a = operandVec(slot, 0), b = operandVec(slot, 1);
  const float radius = operandFloat(slot, 2);
  // Comparing squares saves the root. A distance equal to the radius is within it.
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  returnValue(slot, tempTop, dx * dx + dy * dy + dz * dz <= radius * radius ? 1.0f : 0.0f);
  return cursor;
}

}  // namespace

int32_t sumObstacleRepulsion(const ObjectRecord* object, Vec3* out) {
  *out = {0.0f, 0.0f, 0.0f};
  if (!object) return 0;
  int32_t count = 0;
  for (const ObstacleEntry& e : obstacleList()->entries) {
    // A type-260 claim whose object the script has not filled in yet pushes nothing.
    const ObjectRecord* o = e.inUse ? e.object.get() : nullptr;
    if (!o) continue;
    const float dx = object->x - o->x, dy = object->y - o->y, dz = object->z - o->z;
    float n = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The distance includes height, though the push has no y part. An object that is itself in the
    // list passes this test at distance 0 and is counted, but its zero offsets add no push.
    if (!(n < e.radius)) continue;
    ++count;
    if (n < kMinRepulsionDistance) n = kMinRepulsionDistance;
    // Beyond the minimum distance a level push has the length of the radius, however far away the
    // obstacle is. Closer in it shrinks: with radius 2048, an offset of 1536 gives 2048, while 512
    // is divided by 1024 and gives 1024.
    out->x += dx * e.radius / n;
    out->z += dz * e.radius / n;
  }
  return count;
}

void forgetObstacleObjects() {
  // Only the pointer goes. inUse stays set, so the entry pushes nothing but is not free for
  // addObstacle until the list is cleared.
  for (ObstacleEntry& e : obstacleList()->entries) e.object = nullptr;
}

void forgetObstacleObjectsOfBlock(Addr start, Addr end, int32_t hex) {
  for (ObstacleEntry& e : obstacleList()->entries)
    if (worldObjectOfBlock(e.object.get(), start, end, hex)) e.object = nullptr;
}

// Functions with plain parameters go through plainNative; those ending in Native read their own
// operands and return the cursor themselves.
void registerSteeringNatives() {
  registerNative(152, "addObstacle", plainNative<addObstacle>);
  registerNative(158, "removeObstacle", plainNative<removeObstacle>);
  registerNative(240, "canSeeTarget", plainNative<canSeeTarget>);
  registerNative(243, "headingToVector", headingToVectorNative);
  registerNative(244, "accelerateClamped", plainNative<accelerateClamped>);
  registerNative(245, "decelerateToZero", plainNative<decelerateToZero>);
  registerNative(246, "turnTowardAngle", turnTowardAngleNative);
  registerNative(248, "setTurnIfOff", plainNative<setTurnIfOff>);
  registerNative(249, "facePoint", plainNative<facePoint>);
  registerNative(250, "faceDirection", plainNative<faceDirection>);
  registerNative(251, "getAvoidVector", getAvoidVectorNative);
  registerNative(252, "moveAvoiding", moveAvoidingNative);
  registerNative(253, "getAvoidStrength", plainNative<getAvoidStrength>);
  registerNative(255, "steerAvoiding", steerAvoidingNative);
  registerNative(272, "isHexBspLoaded", plainNative<isHexBspLoaded>);
  registerNative(275, "isWithinRadius", isWithinRadiusNative);
}
