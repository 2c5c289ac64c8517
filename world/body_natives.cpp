// Script natives that drive, push, turn, steer and query dynamic bodies, cast rays and set off blasts, and the
// driving routines behind them that the animation and the characters share.
#include "world/body_natives.h"

#include <cmath>
#include <cstring>

#include "base/frame_state.h"
#include "render/math3d.h"
#include "render/scene.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "world/contacts.h"
#include "world/ground_queries.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// The uphill factor joins without a jump: at g = -0.6 the sum g + 1.6 is just 1. At g = -0.8 it is
// 0.8, and its square leaves 0.64 of the forward speed.
constexpr float kSteepUphill = -0.6f;
constexpr float kSteepUphillBase = 1.6f;
constexpr float kGravityLift = 9800.0f;
// 4096 angle units make a full turn, so a radian is 4096 / 2π of them.
constexpr float kRadiansToAngle = 651.8986f;
constexpr float kDragFactor = 0.0000021397327f;
constexpr float kNoGroundBelow = 10000.0f;
constexpr float kCylinderMass = 100.0f;
constexpr int32_t kCylinderMode = 0;
constexpr int32_t kPlainMode = 3;
constexpr int32_t kSteerReverseMode = 8;
// A body with one of these flags set takes no drive and no push.
constexpr int32_t kNotDriven = kMotionAirborne | kMotionTumbling | kMotionSliding;

// The last vector native 455 wrote; 456 reads its x and z.
Vec3* const keptViewVector = regionPlace<Vec3>();

// Script frame slots hold raw 32-bit cells, so a float goes in by its bit pattern, not converted
// to an integer.
inline uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
// The limit is a magnitude that holds on both sides: clampTo(-7, 5) gives -5.
inline float clampTo(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }
inline Vec3 planeNormal(const float* plane) { return {plane[0], plane[1], plane[2]}; }

// The motion block and its params, both present, or null.
DynamicRecord* drivenBlock(const ObjectRecord* obj) {
  DynamicRecord* dyn = obj ? objectDynamic(obj) : nullptr;
  return dyn && dyn->params ? dyn : nullptr;
}
DynamicParams* motionParams(const ObjectRecord* obj) {
  DynamicRecord* dyn = drivenBlock(obj);
  return dyn ? dyn->params.get() : nullptr;
}

// The body-frame vector (side, up, forward) in the world, slowed uphill and turned onto the floor; false when
// the body is not driven (no block, off its feet, or no floor in a loaded hex). moved: it was outside the loaded
// hexes and has been moved by offset × scale directly.
bool floorVector(ObjectRecord* obj, float side, float up, float forward, float unloadedScale, Vec3* out) {
  // Shared first half of driveBody and pushBody. False tells the caller to leave the motion block
  // alone, either because nothing may move the body or because it has been moved here already.
  DynamicRecord* dyn = drivenBlock(obj);
  if (!dyn || (dyn->params->flags & kNotDriven)) return false;
  const float s = sinAngle(dyn->heading), k = cosAngle(dyn->heading);
  // There is no floor to work with outside the loaded hexes, so the position itself changes,
  // without slope or projection. The flag test above comes first, so an airborne, tumbling or
  // sliding body is not moved here either.
  if (dyn->loaded == 0.0f) {
    obj->x += (k * side - s * forward) * unloadedScale;
    obj->y += up * unloadedScale;
    obj->z += (k * forward + s * side) * unloadedScale;
    return false;
  }
  if (!dyn->floorObject) return false;
  const Vec3 n = planeNormal(dyn->floorPlane);
  // The heading points along (-s, k) in x and z. g is the floor normal's part along it, negative
  // when the floor rises ahead because the normal then leans back towards the body.
  const float g = n.x * -s + n.z * k;
  const float f = g >= kSteepUphill ? 1.0f : g + kSteepUphillBase;
  forward *= f * f;
  *out = {k * side - s * forward, up, s * side + k * forward};
  // The slowing must come first: it scales the forward input alone, while the projection mixes
  // side, up and forward.
  projectOntoPlane(out, &n);
  return true;
}

}  // namespace

// The arguments are speeds, so the frame time turns them into a distance for a body that
// floorVector moves directly. On the floor x and z of the velocity are replaced, and its y keeps
// whatever the body had.
void driveBody(ObjectRecord* obj, float side, float up, float forward) {
  Vec3 v;
  if (!floorVector(obj, side, up, forward, getFrameSeconds(), &v)) return;
  DynamicRecord* dyn = objectDynamic(obj);
  dyn->velocity[0] = v.x;
  dyn->velocity[2] = v.z;
}

// The arguments are already a displacement, hence the scale of 1 where driveBody passes the frame
// time. The vector is fitted to the floor first and to the touched plane second.
void pushBody(ObjectRecord* obj, float side, float up, float forward) {
  Vec3 v;
  if (!floorVector(obj, side, up, forward, 1.0f, &v)) return;
  DynamicRecord* dyn = objectDynamic(obj);
  if (dyn->contactObject) {
    const Vec3 n = planeNormal(dyn->contactPlane);
    slideVector(&v, &n);
  }
  dyn->push[0] = v.x;
  dyn->push[1] = v.y;
  dyn->push[2] = v.z;
  // Velocity from an earlier drive is dropped, so that it does not add to the displacement stored
  // above.
  for (float& c : dyn->velocity) c = 0.0f;
}

// The sums are stored as they come, without wrapping to a full turn.
void bodyAddAngles(ObjectRecord* obj, float dh, float dp, float dr) {
  DynamicRecord* dyn = drivenBlock(obj);
  if (!dyn) return;
  dyn->heading += dh;
  dyn->pitch += dp;
  dyn->roll += dr;
}

void bodySetPosition(ObjectRecord* obj, float x, float y, float z) {
  DynamicRecord* dyn = drivenBlock(obj);
  if (!dyn) return;
  obj->x = x;
  obj->y = y;
  obj->z = z;
  // Without this the body would carry its old speed away from the new place.
  for (float& c : dyn->velocity) c = 0.0f;
}

void bodyAddVelocityRotated4(ObjectRecord* obj, float x, float y, float z, float h, float p, float s) {
  DynamicRecord* dyn = drivenBlock(obj);
  if (!dyn) return;
  Transform m;
  // Pitch and heading are negated and roll is not, as the formula in body_drive.h has it. p stands
  // in for the body's own pitch, which takes no part.
  matrixFromAngles(&m, -p, -h, dyn->roll);
  const Vec3 local{x, y, z};
  Vec3 v;
  rotateVector(&v, &local, &m);
  dyn->velocity[0] += s * v.x;
  dyn->velocity[1] += s * v.y;
  dyn->velocity[2] += s * v.z;
}

// Supplies the body's current heading and leaves the rest to the variant that takes one.
void bodyAddVelocityRotated(ObjectRecord* obj, float x, float y, float z, float p, float s) {
  const DynamicRecord* dyn = drivenBlock(obj);
  if (dyn) bodyAddVelocityRotated4(obj, x, y, z, dyn->heading, p, s);
}

// The five address outputs and slope must be real pointers. Without a motion block nothing is
// written, and with neither contact nor floor slope stays untouched, so the caller has to preset
// it. contactPlane receives the address of the block's own plane, which changes as the block does.
float getBodyContactInfo(float* slope, ObjectRecord* obj, Addr* floorFace, Addr* floorObject, Addr* contactObject,
                         Addr* contactPlane, Addr* contactFace) {
  DynamicRecord* dyn = obj ? objectDynamic(obj) : nullptr;
  if (!dyn) return 0.0f;
  *floorFace = dyn->floorFace;
  *floorObject = dyn->floorObject.addr;
  *contactObject = dyn->contactObject.addr;
  *contactPlane = addrOf(dyn->contactPlane);
  *contactFace = dyn->contactFace;
  const Vec3 f{-sinAngle(dyn->heading), 0.0f, cosAngle(dyn->heading)};
  // A contact takes precedence over the floor, so a body standing on level ground against a wall
  // reports the wall.
  if (dyn->contactObject) {
    const Vec3 n = planeNormal(dyn->contactPlane);
    *slope = dotProduct(&n, &f);
  } else if (dyn->floorObject) {
    const Vec3 n = planeNormal(dyn->floorPlane);
    *slope = dotProduct(&n, &f);
  }
  return dyn->floorPlane[1];
}

// With a - b = 300, limit 100, offset 20, divisor 0.5 and max 500 the result is (100 - 20) / 0.5 +
// 9800 = 9960. max caps the correction before gravity is added, so the output can reach max +
// 9800.
int32_t speedControl(float a, float b, float tol, float offset, float limit, float divisor, float max, float* out) {
  const float x = clampTo(a - b, limit);
  float m = (x - offset) / divisor;
  if (m > max) m = max;
  m += kGravityLift;
  *out = m < 0.0f ? 0.0f : m;
  // The raw difference is tested, not the clamped one, and strictly, so a tol of 0 does not report
  // a match even when a equals b.
  return std::fabs(a - b) < tol ? 1 : 0;
}

// Works in the body's frame, where (k, s) is the side axis and (-s, k) the forward axis. Wanted
// speeds grow with the offset up to L, and the gap to the present speeds, divided by tc, becomes
// an acceleration held within E. It reads obj for its mode alone and changes nothing in it.
int32_t bodySteer(ObjectRecord* obj, const Vec3* P, const Vec3* T, float h, float stop, const Vec3* V, const Vec3* L,
                  float gain, float tc, const Vec3* E, Vec3* out, float* turn) {
  const DynamicParams* params = motionParams(obj);
  const bool reverses = params && params->mode == kSteerReverseMode;
  const float s = sinAngle(h), k = cosAngle(h);
  const float dx = P->x - T->x, dz = P->z - T->z;
  const float dist = std::sqrt(dx * dx + dz * dz);
  // u and v are the side and forward parts of P - T. With h = 0 and P - T = (30, 40) in x and z, u
  // is 30, v is 40 and dist is 50.
  const float u = dx * k + dz * s;
  float v = dz * k - dx * s;
  const float vs = V->x * k + V->z * s;
  const float vf = V->z * k - V->x * s;
  // In this mode a negative v is folded over, so the turn below takes the proportional branch.
  if (reverses && v < 0.0f) v = -v;
  const float w = clampTo(u, L->x);
  const float D = clampTo(2.0f * v, L->z);
  const float e = w - vs;
  const float F = e / tc;
  float G = (D - vf) / tc;
  // The forward part is stretched by the distance over the side speed error. The test keeps a zero
  // error from dividing.
  if (e != 0.0f) G = G * dist / std::fabs(e);
  out->x = clampTo(F, E->x);
  G = clampTo(G, E->z);
  // This comes after the clamp and so keeps the forward acceleration in this mode from being
  // negative, within the same limit.
  if (reverses && G <= 0.0f) G = -G;
  out->z = G;
  // At the target itself there is no side to turn to.
  float t;
  // For v of 0 or more the turn is proportional to the side share: u = 30, dist = 50 and gain = 10
  // give -6. For negative v it is the full gain, with its sign taken from u.
  if (v >= 0.0f)
    t = dist > 0.0f ? -(u * gain / dist) : 0.0f;
  else
    t = u > 0.0f ? -gain : gain;
  if (dist < stop) {
    *turn = 0.0f;
    // The accelerations in out are already written on arrival; the turn alone is zeroed.
    return 1;
  }
  *turn = t;
  return 0;
}

namespace {

// 317-320: the object back, its params changed when it has any.
ObjectRecord* setBodyMass(ObjectRecord* obj, float value) {
  if (DynamicParams* p = motionParams(obj)) p->mass = value;
  return obj;
}
ObjectRecord* setBodyAuxFriction(ObjectRecord* obj, float value) {
  if (DynamicParams* p = motionParams(obj)) p->auxFriction = value;
  return obj;
}
ObjectRecord* setBodyFriction(ObjectRecord* obj, float value) {
  if (DynamicParams* p = motionParams(obj)) p->friction = value;
  return obj;
}
ObjectRecord* setBodyFrictionBoth(ObjectRecord* obj, float value) {
  // The value is scaled by ten here, unlike in the two single setters: 0.5 stores 5 in both
  // fields.
  if (DynamicParams* p = motionParams(obj)) p->auxFriction = p->friction = 10.0f * value;
  return obj;
}
ObjectRecord* moveObject(ObjectRecord* obj, float side, float up, float forward) {
  driveBody(obj, side, up, forward);
  return obj;
}

// Takes tol last, while speedControl wants it third. A zero out address skips the store, and the
// answer still tells whether a and b are close.
bool throttleToward(float a, float b, float offset, float limit, float divisor, float max, Addr out, float tol) {
  float m = 0.0f;
  const int32_t within = speedControl(a, b, tol, offset, limit, divisor, max, &m);
  if (out) setCellF32(out, m);
  return within == 1;
}

bool steerBody(ObjectRecord* obj, Vec3* P, Vec3* T, float h, float stop, Vec3* V, Vec3* L, float gain, float tc,
               Vec3* E, Vec3* out, Addr turn) {
  // bodySteer reads and writes through these pointers unchecked, so they are tested here. The turn
  // cell is optional and is tested apart.
  if (!drivenBlock(obj) || !P || !T || !V || !L || !E || !out) return false;
  float t = 0.0f;
  const int32_t arrived = bodySteer(obj, P, T, h, stop, V, L, gain, tc, E, out, &t);
  if (turn) setCellF32(turn, t);
  return arrived == 1;
}

// The two unnamed arguments are accepted and ignored, as are the unnamed ones of the wrappers
// below.
void driveObject(ObjectRecord* obj, float side, float up, float forward, float, Addr) {
  driveBody(obj, side, up, forward);
}
void addBodyVelocityRotated(ObjectRecord* obj, float x, float y, float z, float p, float, float s) {
  bodyAddVelocityRotated(obj, x, y, z, p, s);
}
void addBodyVelocityRotated4(ObjectRecord* obj, float x, float y, float z, float h, float p, float, float s) {
  bodyAddVelocityRotated4(obj, x, y, z, h, p, s);
}
void turnBody(ObjectRecord* obj, float dh, float dp, float dr, float, Addr) { bodyAddAngles(obj, dh, dp, dr); }

// The height offset sits in the motion block itself, so a block without params will do here.
bool setBodyHeightOffset(ObjectRecord* obj, float value) {
  DynamicRecord* dyn = obj ? objectDynamic(obj) : nullptr;
  if (!dyn) return false;
  dyn->heightOffset = value;
  return true;
}

// Hands the results back through frame slots 1 to 7: five addresses, then the floor normal's y and
// the slope, both multiplied by scale. An object without a motion block leaves the slots as they
// were.
void getBodyContacts(ObjectRecord* obj, float scale) {
  if (!obj || !objectDynamic(obj)) return;
  float slope = 0.0f;  // neither contact nor floor: no slope
  Addr floorFace = 0, floorObject = 0, contactObject = 0, contactPlane = 0, contactFace = 0;
  const float ny = getBodyContactInfo(&slope, obj, &floorFace, &floorObject, &contactObject, &contactPlane, &contactFace);
  setFrameArg(floorFace, 1);
  setFrameArg(floorObject, 2);
  setFrameArg(contactObject, 3);
  setFrameArg(contactPlane, 4);
  setFrameArg(contactFace, 5);
  setFrameArg(floatBits(scale * ny), 6);
  setFrameArg(floatBits(scale * slope), 7);
}

// The frame slots of a ray's hit.
bool reportHit(const ContactResult* hit) {
  if (!hit || !hit->object) return false;
  // Slots 2 to 4 get addresses inside the hit record, not copies, so their contents change when
  // that record is written again. On a miss the function has already returned and the slots keep
  // their old values.
  setFrameArg(hit->object.addr, 1);
  setFrameArg(addrOf(hit->travelSquared), 2);
  setFrameArg(addrOf(hit->resolvedPos), 3);
  setFrameArg(addrOf(hit->plane), 4);
  setFrameArg(hit->face.addr, 5);
  setFrameArg(hit->mover.addr, 6);
  return true;
}

bool castRay(Vec3* point, Vec3* direction, float length) {
  if (!point || !direction) return false;
  return reportHit(traceRay(point, direction, length));
}

// The object's solid flag is down just for the trace. The null checks return before it is cleared,
// so no path out of here leaves it down. Without params this is a plain castRay.
bool castRayExcluding(Vec3* point, Vec3* direction, float length, ObjectRecord* obj) {
  if (!point || !direction) return false;
  DynamicParams* p = motionParams(obj);
  if (p) p->flags &= ~kMotionSolid;
  ContactResult* hit = traceRay(point, direction, length);
  // Solid afterwards, whatever it was before.
  if (p) p->flags |= kMotionSolid;
  return reportHit(hit);
}

bool castRaySegment(Vec3* from, Vec3* to) {
  if (!from || !to) return false;
  return reportHit(traceSegment(from, to, 3));
}

void getViewDirection(Vec3* out) {
  // A camera that cannot say where it looks leaves the vector as it was.
  Vec3 d = out ? *out : *keptViewVector;
  // d starts from the caller's vector, or from the kept one when there is none, and the result
  // goes to both places. Native 456 thus has a direction even when the script passed no vector.
  getCameraDirection(&d);
  *keptViewVector = d;
  if (out) *out = d;
}

// Inverts the heading direction (-sin, cos), so native 455 has to run first. x = -1, z = -1 gives
// 2048 - 512 = 1536. The result is not wrapped: x = -1, z = 1 gives 4096 + 512 = 4608.
float getViewHeading() {
  const float x = keptViewVector->x, z = keptViewVector->z;
  if (z > 0.0f) return 4096.0f - std::atan(x / z) * kRadiansToAngle;
  if (z < 0.0f) return 2048.0f - std::atan(x / z) * kRadiansToAngle;
  return x >= 0.0f ? 3072.0f : 1024.0f;
}

void blastAt(Vec3* centre, float energy, float inner, float outer) {
  if (centre) applyBlast(centre, energy, inner, outer);
}

Addr getContactFaceRef(ContactResult* c) { return c ? c->face.addr : 0; }
// Reads the 32-bit cell at ref, which suits the cells that hold addresses, and a zero ref reads as
// 0.
Addr dereferenceRef(Addr ref) { return ref ? cellU32(ref) : 0; }

// The velocity of a contact's mover, or null.
const float* moverVelocity(const ContactResult* c) {
  // This is the body that moved in the query, not the object it hit.
  const ObjectRecord* mover = c ? c->mover.get() : nullptr;
  DynamicRecord* dyn = mover ? objectDynamic(mover) : nullptr;
  return dyn ? dyn->velocity : nullptr;
}
float bodySpeedSquared(ContactResult* c) {
  const float* v = moverVelocity(c);
  return v ? v[0] * v[0] + v[1] * v[1] + v[2] * v[2] : 0.0f;
}
// Sums the axis speeds without a root: a velocity of (3, 4, 0) gives 7, where bodySpeedSquared
// gives 25.
float bodySpeedManhattan(ContactResult* c) {
  const float* v = moverVelocity(c);
  return v ? std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) : 0.0f;
}
float bodySpeedManhattanScaled(ContactResult* c) {
  const float* v = moverVelocity(c);
  constexpr float k = 1.0f / 1024.0f;
  return v ? std::fabs(v[0] * k) + std::fabs(v[1] * k) + std::fabs(v[2] * k) : 0.0f;
}

bool isInFrontOf(Vec3* r, Vec3* A, Vec3* B, float limit) {
  if (!r || !A || !B) return false;
  const float dx = B->x - A->x, dz = B->z - A->z;
  const float fx = 4096.0f * r->x, fz = 4096.0f * r->z;
  const float g2 = fx * fx + fz * fz;
  // r is scaled by 4096 and the product divided by the squared length, so for a unit r, q is the
  // distance from A to B along r in units of 4096. B lying 8192 against r gives -2, which passes a
  // limit of 1.5. A zero r counts as 1.
  const float q = g2 != 0.0f ? (fx * dx + fz * dz) / g2 : 1.0f;
  return q <= -limit;
}

// The signed distance of the point ahead of the body from the floor face under it.
bool isOffGround(ObjectRecord* obj, float ahead, float limit) {
  const DynamicRecord* dyn = obj ? objectDynamic(obj) : nullptr;
  if (!dyn) return false;
  const Vec3 offset{0.0f, 0.0f, ahead}, base{obj->x, obj->y, obj->z};
  Vec3 p;
  // Pitch and roll are passed as 0, so the probe point stays level with the body however it leans.
  offsetPointByAngles(&p, &offset, &base, dyn->heading, 0.0f, 0.0f);
  const GroundResult* r = findFloorBelow(&p);
  // The height is compared without its sign. When no floor is found the answer is false, so a body
  // over nothing does not count as off the ground.
  return r && std::fabs(r->height) >= limit;
}

bool isFacing(Vec3* r, ObjectRecord* obj, float limit) {
  const DynamicRecord* dyn = obj ? objectDynamic(obj) : nullptr;
  if (!r || !dyn) return false;
  Vec3 b;
  angleToDirection(&b, dyn->heading, dyn->pitch);
  const float fx = 4096.0f * r->x, fz = 4096.0f * r->z;
  const float g = std::sqrt(fx * fx + fz * fz);
  // One division by the length cancels the 4096, leaving the cosine between r and the body's
  // direction, shortened when the body is pitched. Looking straight against a level r gives -1,
  // which passes a limit of 0.9.
  const float q = g != 0.0f ? (fx * b.x + fz * b.z) / g : 1.0f;
  return q <= -limit;
}

// Grows with the square of a: doubling a makes the result four times as large.
float dragFormula(float a, float b, float q) { return a * (a * b) * 0.5f * q * kDragFactor; }

Addr getContactMoverRef(ContactResult* c) { return c ? c->mover.addr : 0; }
Addr getContactMoverParamsRef(ContactResult* c) {
  const ObjectRecord* mover = c ? c->mover.get() : nullptr;
  const DynamicRecord* dyn = mover ? objectDynamic(mover) : nullptr;
  return dyn ? dyn->params.addr : 0;
}

void restBodyOnModel(ObjectRecord* obj) {
  if (obj && objectDynamic(obj)) calcHeightOffset(obj);
}
void placeBody(ObjectRecord* obj, Vec3* at) {
  if (at) bodySetPosition(obj, at->x, at->y, at->z);
}

// A non-zero value becomes both the radius and the height offset, and the body turns solid and
// moving. Zero takes the mode and those two flags back but leaves radius, height offset and mass
// as they were.
void setBodyCylinder(ObjectRecord* obj, float value) {
  DynamicRecord* dyn = drivenBlock(obj);
  if (!dyn) return;
  DynamicParams* p = dyn->params.get();
  if (value != 0.0f) {
    p->mode = kCylinderMode;
    p->flags |= kMotionMoving | kMotionSolid;
    if (obj->params) obj->params->collisionRadius = value;
    dyn->heightOffset = value;
    // A mass the script has set is kept; the default replaces zero alone.
    if (p->mass == 0.0f) p->mass = kCylinderMass;
  } else {
    p->mode = kPlainMode;
    p->flags &= ~(kMotionMoving | kMotionSolid);
  }
}

// A missing point and a missing floor give the same large height, so a script comparing it with a
// limit sees deep empty space.
float groundHeightAt(Vec3* point) {
  const GroundResult* r = point ? findFloorBelow(point) : nullptr;
  return r ? r->height : kNoGroundBelow;
}

void resolveBodyCollision(ObjectRecord* obj) {
  if (obj) settleBody(obj);
}

void changeBodyFlags(ObjectRecord* obj, int32_t set, int32_t clear) {
  if (DynamicParams* p = motionParams(obj)) {
    // Clearing comes second, so a bit named in both masks ends up cleared: set 6 with clear 2 adds
    // 4 and removes 2.
    p->flags |= set;
    p->flags &= ~clear;
  }
}
bool bodyHasAnyFlag(ObjectRecord* obj, int32_t mask) {
  const DynamicParams* p = motionParams(obj);
  return p && (p->flags & mask) != 0;
}
// Not the opposite of bodyHasAnyFlag: an object without params gets false from both.
bool bodyHasNoFlag(ObjectRecord* obj, int32_t mask) {
  const DynamicParams* p = motionParams(obj);
  return p && (p->flags & mask) == 0;
}
void setBodyMode(ObjectRecord* obj, int32_t value) {
  if (DynamicParams* p = motionParams(obj)) p->mode = value;
}
float getBodyMode(ObjectRecord* obj) {
  const DynamicParams* p = motionParams(obj);
  return p ? static_cast<float>(p->mode) : 0.0f;
}
// Converts the integer's value, not its bits: a cell holding 5 gives 5.0.
float intCellToFloat(Addr ref) { return ref ? static_cast<float>(cellI32(ref)) : 0.0f; }

}  // namespace

// The assembler finds natives by name in the native table, so both number and name here are part
// of what scripts rely on. getBodyMode is entered under 294 and 479.
void registerBodyNatives() {
  registerNative(294, "getBodyMode", plainNative<getBodyMode>);
  registerNative(479, "getBodyMode", plainNative<getBodyMode>);
  registerNative(317, "setBodyMass", plainNative<setBodyMass>);
  registerNative(318, "setBodyAuxFriction", plainNative<setBodyAuxFriction>);
  registerNative(319, "setBodyFriction", plainNative<setBodyFriction>);
  registerNative(320, "setBodyFrictionBoth", plainNative<setBodyFrictionBoth>);
  registerNative(325, "moveObject", plainNative<moveObject>);
  registerNative(444, "throttleToward", plainNative<throttleToward>);
  registerNative(445, "steerBody", plainNative<steerBody>);
  registerNative(446, "driveObject", plainNative<driveObject>);
  registerNative(447, "addBodyVelocityRotated", plainNative<addBodyVelocityRotated>);
  registerNative(448, "addBodyVelocityRotated4", plainNative<addBodyVelocityRotated4>);
  registerNative(449, "turnBody", plainNative<turnBody>);
  registerNative(450, "setBodyHeightOffset", plainNative<setBodyHeightOffset>);
  registerNative(451, "getBodyContacts", plainNative<getBodyContacts>);
  registerNative(452, "castRay", plainNative<castRay>);
  registerNative(453, "castRayExcluding", plainNative<castRayExcluding>);
  registerNative(454, "castRaySegment", plainNative<castRaySegment>);
  registerNative(455, "getViewDirection", plainNative<getViewDirection>);
  registerNative(456, "getViewHeading", plainNative<getViewHeading>);
  registerNative(457, "blastAt", plainNative<blastAt>);
  registerNative(459, "getContactFaceRef", plainNative<getContactFaceRef>);
  registerNative(460, "dereferenceRef", plainNative<dereferenceRef>);
  registerNative(461, "bodySpeedSquared", plainNative<bodySpeedSquared>);
  registerNative(462, "isInFrontOf", plainNative<isInFrontOf>);
  registerNative(463, "isOffGround", plainNative<isOffGround>);
  registerNative(464, "isFacing", plainNative<isFacing>);
  registerNative(465, "bodySpeedManhattan", plainNative<bodySpeedManhattan>);
  registerNative(466, "bodySpeedManhattanScaled", plainNative<bodySpeedManhattanScaled>);
  registerNative(467, "dragFormula", plainNative<dragFormula>);
  registerNative(468, "getContactMoverRef", plainNative<getContactMoverRef>);
  registerNative(469, "getContactMoverParamsRef", plainNative<getContactMoverParamsRef>);
  registerNative(470, "restBodyOnModel", plainNative<restBodyOnModel>);
  registerNative(471, "placeBody", plainNative<placeBody>);
  registerNative(472, "setBodyCylinder", plainNative<setBodyCylinder>);
  registerNative(473, "groundHeightAt", plainNative<groundHeightAt>);
  registerNative(474, "resolveBodyCollision", plainNative<resolveBodyCollision>);
  registerNative(475, "changeBodyFlags", plainNative<changeBodyFlags>);
  registerNative(476, "bodyHasAnyFlag", plainNative<bodyHasAnyFlag>);
  registerNative(477, "bodyHasNoFlag", plainNative<bodyHasNoFlag>);
  registerNative(478, "setBodyMode", plainNative<setBodyMode>);
  registerNative(480, "intCellToFloat", plainNative<intCellToFloat>);
}
