// The vector, matrix, angle and proximity natives. Vector and matrix operands are addresses of three or
// twelve consecutive float cells, which may lie at any byte offset, so they are read and written cell by cell.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/math3d.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "script/script_runtime_natives.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// A full turn is 4096 units, and 0.159155 is 1 / (2 pi), so pi radians become 2048.
constexpr double kRadiansToAngle = 4096.0 * 0.15915493866300567;
// The same factor already multiplied out: atan(1) is 0.785398, which gives 512, an eighth of a
// turn.
constexpr double kAtanToAngle = 651.8986287636712;
// 4096 / 360, so 90 degrees become 1024.
constexpr float kDegreesToAngle = 11.377778f;
// The tangent of 22.5 degrees, half the width of one of the eight sectors in direction8.
constexpr float kTan22_5 = 0.414213f;
constexpr float kMsToSeconds = 0.001f;
constexpr float kHexRange = 114300.0f;
// The only parameter kind for which instanceBodyMode follows the object's dynamic field.
constexpr int32_t kDynamicKind = 2;

// Object records of level images may lie at any byte offset, so their fields are read as cells too.
constexpr Addr kObjectPosition = offsetof(ObjectRecord, x);
// The params and dynamic cells hold addresses themselves, so reaching a body field takes two
// steps: read the cell, then add the offset of the field.
constexpr Addr kObjectParamsField = offsetof(ObjectRecord, params);
constexpr Addr kObjectDynamicField = offsetof(ObjectRecord, dynamic);
constexpr Addr kParamsKind = offsetof(ObjectParams, kind);
constexpr Addr kDynamicParamsField = offsetof(DynamicRecord, params);
constexpr Addr kDynamicHeading = offsetof(DynamicRecord, heading);
constexpr Addr kDynamicPitch = offsetof(DynamicRecord, pitch);
constexpr Addr kDynamicRoll = offsetof(DynamicRecord, roll);
constexpr Addr kDynamicHeightOffset = offsetof(DynamicRecord, heightOffset);
constexpr Addr kMotionMode = offsetof(DynamicParams, mode);

// Returns a copy, so a native can load all its inputs first and then write to a target that
// overlaps them.
inline Vec3 loadVec(Addr a) { return {cellF32(a), cellF32(a + 4), cellF32(a + 8)}; }
inline void storeVec(Addr a, const Vec3& v) {
  setCellF32(a, v.x);
  setCellF32(a + 4, v.y);
  setCellF32(a + 8, v.z);
}
// Nine rotation cells, then the position at byte 36 (9 * 4), 48 bytes in all.
inline Transform loadMatrix(Addr a) {
  Transform t;
  for (int i = 0; i < 9; ++i) t.m[i] = cellF32(a + 4 * i);
  t.position = loadVec(a + 36);
  return t;
}

// After evaluation the slot of a vector operand holds its address, not its components.
inline Vec3 operandVec(const Addr* slot, int i) { return loadVec(slot[i]); }
inline Vec3 objectPosition(Addr obj) { return loadVec(obj + kObjectPosition); }
// Returns the cell as it stands, without looking at the object's kind. The object has to be one
// that owns a dynamic record.
inline Addr objectDynamicRecord(Addr obj) { return cellU32(obj + kObjectDynamicField); }

// Distance along the axes on the ground, with y left out: an offset of 3 in x and 4 in z gives 7,
// where the straight line is 5. It is never shorter than the straight line, so a limit cuts off
// diagonals earlier.
inline float manhattanXZ(const Vec3& a, const Vec3& b) { return std::fabs(a.x - b.x) + std::fabs(a.z - b.z); }
// Left squared to save the root; callers compare it with r * r.
inline float distanceSquared(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

inline void pushBool(Addr* slot, Addr* tempTop, bool b) { returnValue(slot, tempTop, b ? 1.0f : 0.0f); }
inline void pushVec(Addr* slot, Addr* tempTop, const Vec3& v) { returnVector(slot, tempTop, v.x, v.y, v.z); }

// The table entry of an already truncated angle: the index keeps the low 12 bits. Unsigned, so that adding
// the quarter turn to the largest angles wraps instead of overflowing.
inline float tableAt(uint32_t i) { return sineTable[i & 4095u]; }

// ---- vectors ----

Addr assignVector(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The source is read completely before the first write, so the two vectors may overlap. The
  // native's own result is TRUE, not the vector.
  storeVec(slot[0], operandVec(slot, 1));
  pushBool(slot, tempTop, true);
  return cursor;
}

Addr vectorFromAngles(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  Vec3 out;
  angleToDirection(&out, operandFloat(slot, 0), operandFloat(slot, 1));
  pushVec(slot, tempTop, out);
  return cursor;
}

// The angle between the ground projection and +z, 0..2048 whichever side x lies on.
Addr vectorYaw(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const Vec3 v = operandVec(slot, 0);
  const float h = std::sqrt(v.x * v.x + v.z * v.z);
  // The cosine of the angle to +z. Both (3, 0, 0) and (-3, 0, 0) give 0 and so 1024, while (0, 0,
  // -3) gives -1 and so 2048.
  const float ratio = v.z / h;
  returnValue(slot, tempTop, static_cast<float>(std::acos(static_cast<double>(ratio)) * kRadiansToAngle));
  return cursor;
}

Addr vectorPitch(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const Vec3 v = operandVec(slot, 0);
  const float h = std::sqrt(v.x * v.x + v.z * v.z);
  float pitch = 0.0f;
  // A vertical or zero vector has no ground length and keeps the pitch 0 instead of dividing by
  // zero. Otherwise the sign follows y: equal height and ground length give 512.
  if (h != 0.0f) pitch = static_cast<float>(std::atan(static_cast<double>(v.y / h)) * kAtanToAngle);
  returnValue(slot, tempTop, pitch);
  return cursor;
}

Addr copyMatrix(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // Copied as raw 32-bit cells, so every bit pattern survives. The cells move one at a time in
  // rising order without a buffer, so a target that starts inside the source would overwrite cells
  // not yet read.
  for (int i = 0; i < 12; ++i) setCellU32(slot[0] + 4 * i, cellU32(slot[1] + 4 * i));
  pushBool(slot, tempTop, true);
  return cursor;
}

// Every row of m and its position, each multiplied as a row by r: the frame turned as a whole.
void pushTurnedMatrix(Addr* slot, Addr* tempTop, const Transform& m, const Transform& r) {
  Transform out;
  multiplyMatrix(&out, &r, &m);
  // The position takes the same turn as the rows, so the frame swings about the origin instead of
  // spinning in place.
  rotateVectorTransposed(&out.position, &m.position, &r);
  // The twelve cells are the rotation and the position together, so hand over a whole array of twelve.
  float cells[12];
  // Guards the memcpy below: padding or a further member in Transform would break the match with
  // twelve floats.
  static_assert(sizeof cells == sizeof out);
  std::memcpy(cells, &out, sizeof cells);
  returnMatrix(slot, tempTop, cells);
}

Addr rotateMatrix(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const Transform m = loadMatrix(slot[0]);
  Transform r;
  // The order differs from the script's: operand 2 goes first, operand 1 second and negated,
  // operand 3 last.
  matrixFromAngles(&r, operandFloat(slot, 2), -operandFloat(slot, 1), operandFloat(slot, 3));
  pushTurnedMatrix(slot, tempTop, m, r);
  return cursor;
}

Addr transformMatrix(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Transform m = loadMatrix(slot[0]);
  Transform r;
  // Only the rotation of the second matrix is used; its position cells are not read.
  for (int i = 0; i < 9; ++i) r.m[i] = cellF32(slot[1] + 4 * i);
  pushTurnedMatrix(slot, tempTop, m, r);
  return cursor;
}

Addr setVectorArrayElement(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // The array holds addresses of vectors, not vectors. For index 3 the address is read at byte 12
  // and the components are written where it points, so the array itself stays unchanged. The index
  // is not checked against a length.
  const Addr cell = slot[0] + 4u * static_cast<uint32_t>(operandInt(slot, 1));
  storeVec(cellU32(cell), operandVec(slot, 2));
  pushBool(slot, tempTop, true);
  return cursor;
}

Addr vectorEqual(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 a = operandVec(slot, 0), b = operandVec(slot, 1);
  // Exact comparison without a tolerance: 0.0 equals -0.0, and a vector with a NaN component is
  // not even equal to itself.
  pushBool(slot, tempTop, a.x == b.x && a.y == b.y && a.z == b.z);
  return cursor;
}

Addr vectorNotEqual(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 a = operandVec(slot, 0), b = operandVec(slot, 1);
  // Written as the negation of vectorEqual's test, so exactly one of the two natives is true for
  // any pair, NaN included.
  pushBool(slot, tempTop, !(a.x == b.x && a.y == b.y && a.z == b.z));
  return cursor;
}

Addr scaleXZ(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 v = operandVec(slot, 0);
  const float s = operandFloat(slot, 1);
  // The result is flat: y becomes 0 and is not carried over.
  pushVec(slot, tempTop, {s * v.x, 0.0f, s * v.z});
  return cursor;
}

Addr makeVector(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // The operands here are three plain numbers, not the address of a vector.
  pushVec(slot, tempTop, {operandFloat(slot, 0), operandFloat(slot, 1), operandFloat(slot, 2)});
  return cursor;
}

Addr vectorDivide(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 v = operandVec(slot, 0);
  const float s = operandFloat(slot, 1);
  // A divisor of 0 is not treated apart and gives infinities, or NaN for components that are 0.
  pushVec(slot, tempTop, {v.x / s, v.y / s, v.z / s});
  return cursor;
}

Addr vectorScale(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 v = operandVec(slot, 0);
  const float s = operandFloat(slot, 1);
  pushVec(slot, tempTop, {v.x * s, v.y * s, v.z * s});
  return cursor;
}

Addr vectorY(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, cellF32(slot[0] + 4));
  return cursor;
}

// (r, a, b): b is the angle from +y, a the heading about y from +z toward +x. Here 1024 is added to the
// truncated angle, not to the float.
Addr vectorFromPolar(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // The three values arrive as the components of one vector operand: x is the length, y the
  // heading, z the angle from +y.
  const Vec3 v = operandVec(slot, 0);
  const uint32_t a = static_cast<uint32_t>(truncToInt(v.y)), b = static_cast<uint32_t>(truncToInt(v.z));
  // The cosine is the sine a quarter turn further on. For (10, 1024, 1024) sa and sb are 1, ca and
  // cb are 0, and the result is (10, 0, 0), along +x.
  const float sa = tableAt(a), ca = tableAt(a + 1024u), sb = tableAt(b), cb = tableAt(b + 1024u);
  pushVec(slot, tempTop, {v.x * sa * sb, v.x * cb, v.x * ca * sb});
  return cursor;
}

// One motion step: the velocity takes the acceleration, the position the mean of the old and new velocity.
Addr integrateMotion(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  // Position and velocity are updated in place, so their addresses are kept; acceleration and time
  // are only read.
  const Addr pa = slot[0], va = slot[1];
  const Vec3 acc = operandVec(slot, 2);
  const float ms = operandFloat(slot, 3);
  Vec3 p = loadVec(pa);
  const Vec3 vOld = loadVec(va);
  // The time comes in milliseconds while the rates are per second. From rest, an acceleration of
  // 10 over 500 ms gives a velocity of 5.
  const Vec3 v = {vOld.x + acc.x * ms * kMsToSeconds, vOld.y + acc.y * ms * kMsToSeconds,
                  vOld.z + acc.z * ms * kMsToSeconds};
  storeVec(va, v);
  // The mean velocity makes the step exact for constant acceleration: in that example (0 + 5) *
  // 0.5 * 0.5 s = 1.25, the same as half of 10 * 0.5 squared. Using the new velocity alone would
  // give 2.5.
  p.x = p.x + (vOld.x + v.x) * 0.5f * ms * kMsToSeconds;
  p.y = p.y + (vOld.y + v.y) * 0.5f * ms * kMsToSeconds;
  p.z = p.z + (vOld.z + v.z) * 0.5f * ms * kMsToSeconds;
  storeVec(pa, p);
  pushBool(slot, tempTop, true);
  return cursor;
}

Addr vectorAdd(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 a = operandVec(slot, 0), b = operandVec(slot, 1);
  pushVec(slot, tempTop, {a.x + b.x, a.y + b.y, a.z + b.z});
  return cursor;
}

Addr vectorSubtract(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 a = operandVec(slot, 0), b = operandVec(slot, 1);
  // The first operand minus the second, so the result points from b to a.
  pushVec(slot, tempTop, {a.x - b.x, a.y - b.y, a.z - b.z});
  return cursor;
}

Addr vectorCross(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 a = operandVec(slot, 0), b = operandVec(slot, 1);
  // The order matters: +x cross +y gives +z, and swapping the operands flips the sign.
  pushVec(slot, tempTop, {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
  return cursor;
}

Addr degreesToAngle(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // The result is not wrapped: 720 degrees become about 8192. wrapAngle brings it back into one
  // turn.
  returnValue(slot, tempTop, operandFloat(slot, 0) * kDegreesToAngle);
  return cursor;
}

Addr wrapAngle(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // The mask on the unsigned value also wraps negative angles upward: -1 becomes 4095, 4096
  // becomes 0 and 5000 becomes 904.
  returnValue(slot, tempTop, static_cast<float>(static_cast<uint32_t>(operandInt(slot, 0)) & 4095u));
  return cursor;
}

// 1 (+z), 2, 3 (-x), 4, 5 (-z), 6, 7 (+x), 8 around the circle; a value exactly on a boundary goes to the
// straight direction.
Addr direction8(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 from = operandVec(slot, 0), to = operandVec(slot, 1);
  const float dx = to.x - from.x, dz = to.z - from.z;
  int dir;
  // Within 22.5 degrees of the z axis. For dx 1 and dz 3 the limit is 1.24, so the direction is 1;
  // for dx 2 and dz 3 neither axis test holds and it is 8. Two points with the same x and z pass
  // here with 0 <= 0 and give 1.
  if (std::fabs(dx) <= kTan22_5 * std::fabs(dz))
    dir = dz >= 0.0f ? 1 : 5;
  else if (std::fabs(dz) <= kTan22_5 * std::fabs(dx))
    dir = dx >= 0.0f ? 7 : 3;
  else if (dx >= 0.0f)
    dir = dz >= 0.0f ? 8 : 6;
  else
    dir = dz >= 0.0f ? 2 : 4;
  returnValue(slot, tempTop, static_cast<float>(dir));
  return cursor;
}

// Hands back the address of the component's cell, not a copy, so a write through the reference
// changes the vector itself. Offset is in bytes.
template <Addr Offset>
Addr componentRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnReference(slot, slot[0] + Offset);
  return cursor;
}

template <Addr Offset>
Addr setComponent(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const float v = operandFloat(slot, 1);
  setCellF32(slot[0] + Offset, v);
  // Returns the stored number instead of TRUE, so the call can serve as a value in a larger
  // expression.
  returnValue(slot, tempTop, v);
  return cursor;
}

Addr vectorAddScaled(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Vec3 d = operandVec(slot, 0), v = operandVec(slot, 1);
  const float s = operandFloat(slot, 2);
  // Adds in place to the first operand. Both vectors were loaded before, so they may be the same
  // one: with s = 1 it is doubled.
  storeVec(slot[0], {d.x + v.x * s, d.y + v.y * s, d.z + v.z * s});
  pushBool(slot, tempTop, true);
  return cursor;
}

Addr offsetByAngles(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  const Vec3 point = operandVec(slot, 0), offset = operandVec(slot, 1);
  Vec3 out;
  // The script passes the point first and the offset second; the helper takes them the other way
  // round.
  offsetPointByAngles(&out, &offset, &point, operandFloat(slot, 2), operandFloat(slot, 3), operandFloat(slot, 4));
  pushVec(slot, tempTop, out);
  return cursor;
}

Addr pointsWithinRadius(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Vec3 p = operandVec(slot, 0), q = operandVec(slot, 1);
  const float r = operandFloat(slot, 2);
  // Inclusive, so a point exactly at the radius counts. Because the radius is squared, a negative
  // one acts like its positive counterpart.
  pushBool(slot, tempTop, r * r >= distanceSquared(p, q));
  return cursor;
}

Addr vectorManhattanLength(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const Vec3 v = operandVec(slot, 0);
  // Unlike manhattanXZ this includes y: (1, -2, 3) gives 6.
  returnValue(slot, tempTop, std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z));
  return cursor;
}

// Inclusive on all four sides; y is not looked at.
Addr pointInBox(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const Vec3 p = operandVec(slot, 0), c = operandVec(slot, 1);
  // The operands are full widths centred on c: a centre x of 10 and a width of 4 cover 8 to 12. A
  // negative width contains no point.
  const float hx = operandFloat(slot, 2) / 2.0f, hz = operandFloat(slot, 3) / 2.0f;
  pushBool(slot, tempTop, c.x - hx <= p.x && p.x <= c.x + hx && c.z - hz <= p.z && p.z <= c.z + hz);
  return cursor;
}

// ---- objects ----

Addr clearBodyRoll(Addr* slot, Addr* tempTop, Addr cursor) {
  // The second operand has no effect, but it must be evaluated so that the returned cursor lies
  // behind it.
  cursor = evalOperands(slot, tempTop, cursor, 2);
  setCellF32(objectDynamicRecord(slot[0]) + kDynamicRoll, 0.0f);
  pushBool(slot, tempTop, true);
  return cursor;
}

// -2.0 for an id that names no used slot or no bound object, -1.0 for an object without dynamics.
Addr instanceBodyMode(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Kept at 32 bits for the liveness check. Narrowed first, 65541 would turn into 5 and could name
  // some other live instance.
  const int32_t id = operandInt(slot, 0);
  float mode = -2.0f;
  const Addr obj = isLiveInstance(static_cast<uint32_t>(id)) ? getInstanceObject(static_cast<uint16_t>(id)) : 0;
  if (obj) {
    // An object not yet given its parameters, or without a motion block, counts as static.
    const Addr params = cellU32(obj + kObjectParamsField);
    // The kind is checked before the dynamic cell is read, and each later address only if the one
    // before is not null, so a gap anywhere in the chain ends in -1.0.
    const Addr dynamic = params && cellI32(params + kParamsKind) == kDynamicKind ? objectDynamicRecord(obj) : 0;
    const Addr motion = dynamic ? cellU32(dynamic + kDynamicParamsField) : 0;
    mode = motion ? static_cast<float>(cellI32(motion + kMotionMode)) : -1.0f;
  }
  returnValue(slot, tempTop, mode);
  return cursor;
}

// One body for heading, pitch and roll: Field is the byte offset in the dynamic record, and the
// reference lets scripts change the angle in place.
template <Addr Field>
Addr bodyAngleRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnReference(slot, objectDynamicRecord(slot[0]) + Field);
  return cursor;
}

Addr entityPositionRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Refers to the x cell; y and z follow it, so the address also works as a vector operand for the
  // other natives.
  returnReference(slot, slot[0] + kObjectPosition);
  return cursor;
}

Addr bodyHeightOffset(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Returns a copy of the number; unlike the angle natives it gives no way to write the field.
  returnValue(slot, tempTop, cellF32(objectDynamicRecord(slot[0]) + kDynamicHeightOffset));
  return cursor;
}

Addr entitiesWithinManhattanXZ(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const float d = manhattanXZ(objectPosition(slot[0]), objectPosition(slot[1]));
  // Strict, so a distance equal to the limit is outside, while entitiesWithinRadius counts its
  // edge as inside.
  pushBool(slot, tempTop, d < operandFloat(slot, 2));
  return cursor;
}

Addr entitiesWithinRadius(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const float r = operandFloat(slot, 2);
  // Measures in all three axes, so a height difference counts here, unlike in the XZ tests.
  pushBool(slot, tempTop, r * r >= distanceSquared(objectPosition(slot[0]), objectPosition(slot[1])));
  return cursor;
}

Addr entitiesWithinHexRange(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The limit applies to the sum of the x and z distances: 60000 along each axis is already out of
  // range.
  pushBool(slot, tempTop, manhattanXZ(objectPosition(slot[0]), objectPosition(slot[1])) < kHexRange);
  return cursor;
}

Addr entityNearPointXZ(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // The first operand is an object record, from which the position is read; the second is the
  // address of a plain vector.
  const float d = manhattanXZ(objectPosition(slot[0]), operandVec(slot, 1));
  pushBool(slot, tempTop, d < operandFloat(slot, 2));
  return cursor;
}

// The first band j (1-based) whose radius exceeds the XZ distance, or FALSE. The distance is taken before the
// radii are evaluated, and each radius is tested as it comes, so any count of radii needs no store; every
// radius operand is still evaluated, since the returned cursor lies behind the last one.
Addr distanceBand(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const float d = manhattanXZ(objectPosition(slot[0]), operandVec(slot, 1));
  const int32_t n = operandInt(slot, 2);
  int32_t band = 0;
  for (int32_t j = 1; j <= n; ++j) {
    // Every radius goes through the same slot, overwriting the one before.
    cursor = resolveOperand(&slot[3], tempTop, cursor);
    // The check for 0 keeps the first match: a distance of 70 with radii 50, 100, 200 gives 2. The
    // radii need not be sorted, and a count of 0 or less gives 0.
    if (band == 0 && d < operandFloat(slot, 3)) band = j;
  }
  returnValue(slot, tempTop, static_cast<float>(band));
  return cursor;
}

// The truncated squared distance, -1 when it does not fit in 31 bits.
Addr entityDistanceSquared(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  int32_t s = truncToInt(distanceSquared(objectPosition(slot[0]), objectPosition(slot[1])));
  // INT32_MIN marks a value that did not fit. Objects 50000 apart give 2.5 billion, above
  // 2147483647, and so -1; the limit lies at a distance of about 46340.
  if (s == INT32_MIN) s = -1;
  returnValue(slot, tempTop, static_cast<float>(s));
  return cursor;
}

}  // namespace

void registerVectorNatives() {
  registerNative(484, "assignVector", assignVector);
  registerNative(485, "vectorFromAngles", vectorFromAngles);
  registerNative(486, "vectorYaw", vectorYaw);
  registerNative(487, "vectorPitch", vectorPitch);
  registerNative(488, "copyMatrix", copyMatrix);
  registerNative(489, "rotateMatrix", rotateMatrix);
  registerNative(490, "transformMatrix", transformMatrix);
  registerNative(491, "setVectorArrayElement", setVectorArrayElement);
  registerNative(516, "vectorEqual", vectorEqual);
  registerNative(517, "vectorNotEqual", vectorNotEqual);
  registerNative(539, "scaleXZ", scaleXZ);
  registerNative(540, "makeVector", makeVector);
  registerNative(541, "vectorDivide", vectorDivide);
  registerNative(542, "vectorScale", vectorScale);
  registerNative(543, "vectorY", vectorY);
  registerNative(544, "vectorFromPolar", vectorFromPolar);
  registerNative(545, "integrateMotion", integrateMotion);
  registerNative(546, "vectorAdd", vectorAdd);
  registerNative(547, "vectorSubtract", vectorSubtract);
  registerNative(548, "vectorCross", vectorCross);
  registerNative(549, "degreesToAngle", degreesToAngle);
  registerNative(550, "wrapAngle", wrapAngle);
  registerNative(551, "direction8", direction8);
  // The template arguments are the byte offsets of x, y and z, four bytes per cell.
  registerNative(552, "refX", componentRef<0>);
  registerNative(553, "refY", componentRef<4>);
  registerNative(554, "refZ", componentRef<8>);
  registerNative(555, "setX", setComponent<0>);
  registerNative(556, "setY", setComponent<4>);
  registerNative(557, "setZ", setComponent<8>);
  registerNative(560, "vectorAddScaled", vectorAddScaled);
  registerNative(561, "offsetByAngles", offsetByAngles);
  registerNative(562, "clearBodyRoll", clearBodyRoll);
  registerNative(564, "instanceBodyMode", instanceBodyMode);
  registerNative(565, "bodyYawRef", bodyAngleRef<kDynamicHeading>);
  registerNative(566, "bodyPitchRef", bodyAngleRef<kDynamicPitch>);
  registerNative(567, "bodyRollRef", bodyAngleRef<kDynamicRoll>);
  registerNative(458, "entityPositionRef", entityPositionRef);
  // The same native under a second index.
  registerNative(568, "entityPositionRef", entityPositionRef);
  registerNative(569, "bodyHeightOffset", bodyHeightOffset);
  registerNative(570, "pointsWithinRadius", pointsWithinRadius);
  registerNative(571, "entitiesWithinManhattanXZ", entitiesWithinManhattanXZ);
  registerNative(572, "entitiesWithinRadius", entitiesWithinRadius);
  registerNative(573, "entitiesWithinHexRange", entitiesWithinHexRange);
  registerNative(574, "vectorManhattanLength", vectorManhattanLength);
  registerNative(575, "entityNearPointXZ", entityNearPointXZ);
  registerNative(576, "distanceBand", distanceBand);
  registerNative(577, "entityDistanceSquared", entityDistanceSquared);
  registerNative(578, "pointInBox", pointInBox);
}
