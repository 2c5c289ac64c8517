/*
 * Moves the dynamic bodies through one frame. stepPhysics walks the dynamic array, sends a loaded,
 * moving body to stepTopple or moveAndCollide, and then refreshes its hex. moveAndCollide moves
 * the body with its old velocity, settles a contact, looks for the floor, picks an acceleration
 * from that and turns the angles; time left after a fresh contact goes into a second call. The
 * contact and ground queries share their result records and the global stepHeight, so the height
 * is set before a query and the result is copied out. Script messages run nested and can remove
 * bodies, so a motion block is fetched again after a send before it is used.
 */
#include "world/motion.h"

#include <cmath>
#include <cstring>

#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "render/math3d.h"
#include "script/script_instances.h"
#include "world/contacts.h"
#include "world/ground_queries.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

constexpr float kGravity = 9800.0f;
// Drag grows with speed and gravity does not, so a long fall settles where 0.35 * v equals 9800,
// at a speed of 28000.
constexpr float kAirDrag = 0.35f;
constexpr float kFrictionScale = 15000.0f;
constexpr float kSlidingFrictionFactor = 0.75f;
constexpr float kSlideSpeed = 20000.0f;
constexpr float kRestitution = 0.2f;
// Compared with speed times mass of the body that hits: a mass of 100 has to arrive faster than
// 15000 to start a topple.
constexpr float kToppleTrigger = 1500000.0f;
// 4096 / (2 * pi): angles count 4096 units to a full turn.
constexpr float kRadiansToAngle = 651.8986f;
constexpr float kTumbleThreshold = 4096.0f;
constexpr float kTumbleRateLimit = 12000.0f;
constexpr float kLevellingGain = -4.0f;
constexpr float kLevellingLimit = 4096.0f;
constexpr float kAlignmentGain = 4096.0f;
constexpr float kAlignmentLimit = 512.0f;
constexpr float kAlignedPitchTop = 256.0f;
constexpr float kAirPitchPerSpeed = 0.005f;
constexpr float kAirCounterRate = 9000.0f;
constexpr float kSpinFloor = -256.0f;
// The fall starts at 200 units per second and gains 1024 per second, so it meets the 1024 limit
// after about 0.8 seconds; at that limit a quarter turn takes one second.
constexpr float kToppleStartRate = 200.0f;
constexpr float kToppleAcceleration = 1024.0f;
constexpr float kToppleRateLimit = 1024.0f;
constexpr float kLandedMass = 100000.0f;
constexpr float kLandedFallSpeed = -40000.0f;
constexpr float kContactStepHeight = 10.0f;
constexpr float kFloorStepHeight = 10.0f;
constexpr float kTallStepHeight = 300.0f;
constexpr float kAngleTurn = 4096.0f;
constexpr float kWheelWrap = 4095.0f;
constexpr float kPitchWrapTop = 2047.0f;
constexpr float kPitchWrapBottom = -2048.0f;

constexpr uint16_t kMessageImpact = 30;
constexpr uint16_t kMessageToppleLanded = 410;
constexpr uint16_t kMessageToppleHit = 439;
constexpr uint16_t kMessageLeftGround = 662;
constexpr uint16_t kControllerInstance = 0;

// The record message 30 hands out and the floats its argument 2 points at.
ContactResult* const g_messageContact = regionPlace<ContactResult>();
float* const g_impactSpeed = regionPlace<float>(2);

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(float k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline float clampTo(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// A view onto the record's own three floats, so writing through it changes the body at once.
inline Vec3* velocityOf(DynamicRecord* d) { return reinterpret_cast<Vec3*>(d->velocity); }
inline Vec3 positionOf(const ObjectRecord* o) { return {o->x, o->y, o->z}; }
inline void setPosition(ObjectRecord* o, const Vec3& p) {
  o->x = p.x;
  o->y = p.y;
  o->z = p.z;
}
inline Vec3 planeNormal(const float* plane) { return {plane[0], plane[1], plane[2]}; }

// A motion block whose params were never found counts as flags 0 and mass 0.
inline int32_t flagsOf(const DynamicRecord* d) { return d->params ? d->params->flags : 0; }
inline float massOf(const DynamicRecord* d) { return d->params ? d->params->mass : 0.0f; }
// Flags live in params: without params a set is lost and flagsOf goes on reading 0.
inline void setFlags(DynamicRecord* d, int32_t on) {
  if (d->params) d->params->flags |= on;
}
inline void clearFlags(DynamicRecord* d, int32_t off) {
  if (d->params) d->params->flags &= ~off;
}
// Without params an object counts as kind 0, which the contact code treats as fixed, since it
// looks for a motion block on kind 2 alone.
inline int32_t kindOf(const ObjectRecord* o) { return o->params ? o->params->kind : 0; }
inline float collisionRadiusOf(const ObjectRecord* o) { return o->params ? o->params->collisionRadius : 0.0f; }

// An instance word as a whole number, low 16 bits: 65535.0 reaches nobody.
inline uint16_t instanceOf(const ObjectRecord* o) { return static_cast<uint16_t>(truncToInt(o->instance)); }

// Whether obj is still in the dynamic array after a handler ran; reads nothing through obj.
bool stillListed(const ObjectRecord* obj) {
  Ptr32<ObjectRecord>* objects = getDynamicObjects();
  const int32_t count = getDynamicObjectCount();
  for (int32_t i = 0; i < count; ++i)
    if (objects[i].get() == obj) return true;
  return false;
}
// obj's motion block once a handler has run, or null when the body went.
DynamicRecord* dynamicAfterHandler(const ObjectRecord* obj) { return stillListed(obj) ? objectDynamic(obj) : nullptr; }

// Angles move in whole units: a rate too small to reach one unit in the step leaves the angle as it is.
inline float wholeUnits(float rate, float t) { return std::trunc(rate * t); }

// Takes off or adds one turn at most: 2050 becomes -2046, but 7000 becomes 2904 and is still out
// of range. Callers must not turn by more than a turn in one step.
inline float wrapOnce(float a) {
  if (a > kPitchWrapTop) return a - kAngleTurn;
  if (a < kPitchWrapBottom) return a + kAngleTurn;
  return a;
}

// The body's axes in world space are the columns of the matrix, which is stored row by row, hence
// the stride of 3.
inline Vec3 sideAxis(const Transform& m) { return {m.m[0], m.m[3], m.m[6]}; }
inline Vec3 upAxis(const Transform& m) { return {m.m[1], m.m[4], m.m[7]}; }
inline Vec3 forwardAxis(const Transform& m) { return {m.m[2], m.m[5], m.m[8]}; }

// Message 30 to the mover and then to the hit object, each with the copied contact and its change of speed.
void sendImpacts(const ContactResult* hit, float moverSpeed, float objectSpeed) {
  // Both instances are read before the first handler runs: it may remove either object.
  const ObjectRecord* mover = hit->mover.get();
  const ObjectRecord* object = hit->object.get();
  const uint16_t moverInstance = mover ? instanceOf(mover) : 0xFFFF;
  const uint16_t objectInstance = object ? instanceOf(object) : 0xFFFF;
  *g_messageContact = *hit;
  // Two separate floats, because each recipient gets the address of its own change of speed.
  g_impactSpeed[0] = moverSpeed;
  g_impactSpeed[1] = objectSpeed;
  setCallArg(addrOf(g_messageContact), 1);
  setCallArg(addrOf(&g_impactSpeed[0]), 2);
  scriptSendMessage(moverInstance, kMessageImpact);
  // Set again because the first handler has run in between and may have left arguments of its own.
  setCallArg(addrOf(g_messageContact), 1);
  setCallArg(addrOf(&g_impactSpeed[1]), 2);
  scriptSendMessage(objectInstance, kMessageImpact);
}

// Flag 0x4: a character's animation stack takes the mean of its share and the body's spin.
bool hasAnimStackMode(int32_t mode) { return mode == 2 || mode == 8 || mode == 9 || mode == 10 || mode == 11; }

void handSpinToAnim(ObjectRecord* obj, DynamicRecord* dyn) {
  const int32_t mode = dyn->params ? dyn->params->mode : 0;
  // In these modes the spin is averaged into the stack: a share of 100 and a spin of 20 give 60.
  if (hasAnimStackMode(mode)) {
    const CharacterData* character = characterDataOf(obj);
    if (AnimStack* stack = character ? character->animStack.get() : nullptr)
      stack->spinShare = (stack->spinShare + dyn->spin) / 2.0f;
  }
  // Cleared even when no stack took it, so that spin does not build up from step to step under
  // this flag.
  dyn->spin = 0.0f;
}

// Steps 9.7 to 9.9: tumbling of a sliding body, slope alignment or self-levelling.
void turnOnFloor(ObjectRecord* obj, DynamicRecord* dyn, float len, float t, float forwardSpeed, float sinH,
                 float cosH) {
  const int32_t flags = flagsOf(dyn);
  float w = 0.0f;
  if (flags & kMotionSliding) {
    const float radius = collisionRadiusOf(obj);
    // The larger of the two sizes serves as rolling radius; if both are 0, w stays 0 and the body
    // does not tumble.
    const float r = dyn->heightOffset < radius ? radius : dyn->heightOffset;
    // The turning rate of a ball that rolls without slipping. Moving 10 units in 0.02 s on a
    // radius of 50 is 0.2 radians or 130 units, a rate of about 6519, which is over the threshold.
    if (r > 0.0f && t > 0.0f) w = (len * kRadiansToAngle / r) / t;
  }
  if (w > kTumbleThreshold) {
    setFlags(dyn, kMotionTumbling);
    w = clampTo(w, kTumbleRateLimit);
    const float sideSpeed = dyn->velocity[0] * cosH + dyn->velocity[2] * sinH;
    // The body tumbles about one axis, chosen by the faster of its forward and sideways speeds.
    // The other angle and its rate are zeroed, so the two turns do not mix.
    if (std::fabs(sideSpeed) < std::fabs(forwardSpeed)) {
      dyn->roll = 0.0f;
      dyn->rollRate = 0.0f;
      dyn->pitchRate = forwardSpeed > 0.0f ? w : -w;
    } else {
      dyn->pitch = 0.0f;
      dyn->pitchRate = 0.0f;
      dyn->rollRate = sideSpeed > 0.0f ? -w : w;
    }
    // Leaves before the alignment below, which would overwrite the tumbling rates just set.
    return;
  }
  clearFlags(dyn, kMotionTumbling);
  if (flags & (kMotionSpinFollowsPitch | kMotionRolls)) {
    Transform m;
    matrixFromAngles(&m, dyn->pitch, -dyn->heading, dyn->roll);
    const Vec3 n = planeNormal(dyn->floorPlane);
    // The dot product is 0 once the axis lies in the floor plane, so the rate fades as the body
    // settles on the slope. A dot of 0.1 gives about 410 units per second.
    dyn->pitchRate = kAlignmentGain * dot(n, forwardAxis(m));
    // This limits the angle, not the rate: 512 units are 45 degrees either way.
    dyn->pitch = clampTo(dyn->pitch, kAlignmentLimit);
    if (flags & kMotionRolls) {
      dyn->rollRate = -kAlignmentGain * dot(n, sideAxis(m));
      dyn->roll = clampTo(dyn->roll, kAlignmentLimit);
    } else {
      dyn->roll = 0.0f;
      dyn->rollRate = 0.0f;
      // Tightens just the upper side to 22.5 degrees; downwards the limit of -512 stands. The spin
      // floor of -256 mirrors this value, as spin is the negated pitch.
      if (dyn->pitch > kAlignedPitchTop) dyn->pitch = kAlignedPitchTop;
    }
  } else {
    // Turns back towards level in proportion to the tilt: pitch 100 gives -400 per second, so 8
    // units in a 0.02 s step. A pitch of 10 gives 0.8 units, which is cut to 0, so a slight tilt
    // remains.
    dyn->pitchRate = clampTo(kLevellingGain * dyn->pitch, kLevellingLimit);
    dyn->rollRate = clampTo(kLevellingGain * dyn->roll, kLevellingLimit);
  }
}

}  // namespace

ContactResult* motionMessageContact() { return g_messageContact; }

// Adds -(1 + e) times the speed into the surface along n, which must have unit length for this to
// hold. Falling at 1000 on a level floor with e = 0.2, the body gets 1200 upwards, leaves at 200,
// and both sides are told 1200.
void bounceOffSurface(Vec3* v, const Vec3* n, float e, const ContactResult* hit) {
  const float k = dot(*v, *n);
  // Motion along or away from the surface is left alone and sends no message.
  if (k >= 0.0f) return;
  const Vec3 j = (-(1.0f + e) * k) * *n;
  *v = *v + j;
  const float m = length(j);
  sendImpacts(hit, m, m);
}

// The normal points towards body A. With masses 100 and 300, A closing at 1000 and B at rest, j is
// 90000: A gains 900 along n and B 300 against it. They end at -100 and -300 and part at 200,
// which is 0.2 of the closing speed.
void collideBodies(float massA, float massB, Vec3* velocityA, Vec3* velocityB, const Vec3* n,
                   const ContactResult* hit) {
  if (massA <= 0.0f || massB <= 0.0f) return;
  const Vec3 relative = *velocityA - *velocityB;
  // Bodies that already part need no impulse: it would pull them together.
  if (dot(relative, *n) >= 0.0f) return;
  const float n2 = dot(*n, *n);
  // Written this way round so that a NaN length is turned away along with a zero one.
  if (!(n2 > 0.0f)) return;
  const Vec3 q = -(1.0f + kRestitution) * relative;
  // Dividing by n2 makes the result independent of the length of n.
  const float j = dot(q, *n) / (n2 * (1.0f / massA + 1.0f / massB));
  const Vec3 deltaA = (j / massA) * *n;
  const Vec3 deltaB = (j / massB) * *n;
  *velocityA = *velocityA + deltaA;
  *velocityB = *velocityB - deltaB;
  sendImpacts(hit, length(deltaA), length(deltaB));
}

// The body goes the whole distance first and is then pulled back by the contact, so the contact
// code works from the end point and the distance travelled.
float moveAndCollide(float t, ObjectRecord* obj) {
  DynamicRecord* dyn = objectDynamic(obj);
  // A step without time is refused because the speed below divides by t.
  if (!dyn || !(t > 0.0f)) return 0.0f;

  // 1, 2: move with the velocity from before this step's change.
  const Vec3 d = t * *velocityOf(dyn) + Vec3{dyn->push[0], dyn->push[1], dyn->push[2]};
  // Saved before the move, because step 7 puts the body back here when there is no ground.
  dyn->prevPos[0] = obj->x;
  dyn->prevPos[1] = obj->y;
  dyn->prevPos[2] = obj->z;
  const float len = length(d);
  const float speed = len / t;
  setPosition(obj, positionOf(obj) + d);
  const float sinH = sinAngle(dyn->heading), cosH = cosAngle(dyn->heading);
  // Forward is (-sin, cos) of the heading in x and z, the same sense as the negated heading passed
  // to matrixFromAngles.
  const float forwardSpeed = dyn->velocity[2] * cosH - dyn->velocity[0] * sinH;

  // 3
  Vec3 a{0.0f, 0.0f, 0.0f};
  float left = 0.0f;
  // Cleared ahead of the queries: push has been spent in d, and probePush is read after them for
  // what this step gathered.
  for (int k = 0; k < 3; ++k) dyn->push[k] = dyn->probePush[k] = 0.0f;

  // 4: contacts, worked from a copy of the one shared record.
  stepHeight = kContactStepHeight;
  ContactResult hit = *findContacts(obj, 0);
  ObjectRecord* other = hit.object.get();
  if (!other) {
    // Forgetting the contact makes the next touch of the same face count as fresh, so it bounces
    // and reports again.
    dyn->contactObject = nullptr;
  } else {
    if (kindOf(other) == 2) {
      DynamicRecord* od = objectDynamic(other);
      if (od && (flagsOf(od) & kMotionTopples) && speed * massOf(dyn) > kToppleTrigger) {
        // Without this flag stepPhysics passes the struck body by, and the topple would not begin.
        setFlags(od, kMotionMoving);
        setCallArg(addrOf(other), 1);
        scriptSendMessage(kControllerInstance, kMessageToppleHit);
        if (!(dyn = dynamicAfterHandler(obj))) return 0.0f;
        if (!stillListed(other)) {
          // The handler took it out of the world: nothing may keep it, nor tell it of the impact.
          other = nullptr;
          hit.object = nullptr;
        }
      }
    }
    // Looked up again because the handler above may have changed the other object.
    DynamicRecord* od = other && kindOf(other) == 2 ? objectDynamic(other) : nullptr;
    const bool movable = od && !(flagsOf(od) & kMotionImmovable) && massOf(od) != 0.0f;
    std::memcpy(dyn->contactPlane, hit.plane, sizeof dyn->contactPlane);
    const Vec3 resolved{hit.resolvedPos[0], hit.resolvedPos[1], hit.resolvedPos[2]};
    const float massA = massOf(dyn);
    const float massB = movable ? massOf(od) : 0.0f;
    if (!movable) {
      setPosition(obj, resolved);
    } else {
      // The overlap is split by mass, the lighter body giving way more. For an overlap of 8 with
      // masses 100 and 300, this body goes back 6 and the other is shoved 2.
      const Vec3 e = positionOf(obj) - resolved;
      const float sum = massA + massB;
      const float k = sum != 0.0f ? 1.0f / sum : 0.0f;
      setPosition(obj, positionOf(obj) - (massB * k) * e);
      const Vec3 shove = (massA * k) * e;
      // The shove is added to push and not to the position: it takes effect when the other body
      // next moves, and shoves from several bodies add up.
      od->push[0] += shove.x;
      od->push[1] += shove.y;
      od->push[2] += shove.z;
    }
    const Vec3 n = planeNormal(hit.plane);
    // Still on the face touched last step: the velocity is just slid along it. Bouncing here would
    // send message 30 every frame for a body that rests against a wall.
    if (hit.object == dyn->contactObject && hit.face.addr == dyn->contactFace) {
      slideVector(velocityOf(dyn), &n);
    } else {
      // Recorded before the impact is sent, since the motion block may be gone after the handlers.
      dyn->contactObject = hit.object;
      dyn->contactFace = hit.face.addr;
      if (!movable)
        bounceOffSurface(velocityOf(dyn), &n, kRestitution, &hit);
      else
        collideBodies(massA, massB, velocityOf(dyn), velocityOf(od), &n, &hit);
      if (!(dyn = dynamicAfterHandler(obj))) return 0.0f;
      float q = 1.0f;
      // q is the part of the path covered before the contact. For a path of 50 with contact after
      // 20 in a 0.02 s step, q is 0.4 and 0.012 s are left. The cap at 1 keeps the rest from going
      // negative.
      if (len > 0.0f) q = std::fmin(static_cast<float>(std::sqrt(hit.getTravelSquared())) / len, 1.0f);
      left = (1.0f - q) * t;
    }
  }

  // 5, 6: the floor, and how nearby walls push a probing body.
  stepHeight = (flagsOf(dyn) & kMotionTallStep) ? kTallStepHeight : kFloorStepHeight;
  const float window = stepHeight;
  const GroundResult g = *findGround(obj);
  if (dyn->probeDepth > 0.0f) {
    Transform mh;
    // A heading-only matrix turns the sideways push from world axes into the body's own, leaving
    // pitch and roll out.
    matrixFromAngles(&mh, 0.0f, -dyn->heading, 0.0f);
    const Vec3 p{dyn->probePush[0], 0.0f, dyn->probePush[2]};
    Vec3 local;
    rotateVectorTransposed(&local, &p, &mh);
    dyn->probePush[0] = local.x;
    dyn->probePush[1] = local.y;
    dyn->probePush[2] = local.z;
  } else {
    for (float& c : dyn->probePush) c = 0.0f;
  }

  // Undoes the whole move, contact correction included. The acceleration is still zero here, so
  // step 11 adds nothing to the cleared velocity.
  if (!g.object) {
    // 7: nothing under the body at all.
    obj->x = dyn->prevPos[0];
    obj->y = dyn->prevPos[1];
    obj->z = dyn->prevPos[2];
    *velocityOf(dyn) = {0.0f, 0.0f, 0.0f};
  } else if (g.height >= window) {
    // 8: in the air.
    dyn->floorObject = nullptr;
    dyn->floorFace = 0;
    const int32_t mode = dyn->params ? dyn->params->mode : 0;
    // Read before the flag is set, so that message 662 goes out once on leaving the ground and not
    // on each step in the air.
    const bool wasAirborne = flagsOf(dyn) & kMotionAirborne;
    setFlags(dyn, kMotionAirborne);
    if (mode == 10 && !wasAirborne) {
      scriptSendMessage(instanceOf(obj), kMessageLeftGround);
      if (!(dyn = dynamicAfterHandler(obj))) return 0.0f;
    }
    if (mode == 9) {
      // In this mode the pitch is set from the speed, not turned by a rate: 20000 forward gives
      // 100 units, backwards the same downwards.
      dyn->pitch = kAirPitchPerSpeed * forwardSpeed;
      dyn->roll = 0.0f;
      dyn->pitchRate = dyn->rollRate = 0.0f;
      dyn->airCounter += kAirCounterRate * t;
      dyn->spin = kAirPitchPerSpeed * forwardSpeed;
    }
    // Read after the handler, so a velocity it has set enters the drag.
    const Vec3 v = *velocityOf(dyn);
    a = {-kAirDrag * v.x, -kAirDrag * v.y - kGravity, -kAirDrag * v.z};
  } else {
    // 9: on the floor.
    dyn->floorObject = g.object;
    dyn->floorFace = g.face.addr;
    // Must be stored before turnOnFloor, which aligns the body with this plane.
    std::memcpy(dyn->floorPlane, g.plane, sizeof dyn->floorPlane);
    const Vec3 n = planeNormal(g.plane);
    slideVector(velocityOf(dyn), &n);
    // Measured after the slide, so friction is weighed against the speed along the floor, without
    // the part that fell into it.
    const float s = length(*velocityOf(dyn));
    clearFlags(dyn, kMotionAirborne);
    // The height is signed: 4 sets the body down by 4, -3 lifts it out by 3. Gaps smaller than the
    // window are closed this way, so a low step down does not count as falling.
    obj->y -= g.height;
    if (dyn->wheelRadius > 0.0f) {
      // Distance over wheel radius as an angle: 10 units on a radius of 20 are half a radian,
      // about 326 units.
      dyn->spin += len * kRadiansToAngle / dyn->wheelRadius;
      if (dyn->spin > kWheelWrap) dyn->spin -= kAngleTurn;
    }
    Vec3 downhill{0.0f, -kGravity, 0.0f};
    projectOntoPlane(&downhill, &n);
    const float friction = dyn->params ? dyn->params->friction : 0.0f;
    // Friction as a deceleration: factor 0.5 on level ground gives 7500. A body already sliding
    // gets three quarters of it, so it takes a gentler slope to stop a slide than to start one.
    const float f = friction * ((flagsOf(dyn) & kMotionSliding) ? kSlidingFrictionFactor : 1.0f) * n.y * kFrictionScale;
    // Friction that would use up the speed within this step stops the body outright, as applying
    // it would push the body backwards: 7500 over 0.02 s stops anything up to 150. The first test
    // also keeps s out of the division below.
    if (s <= 0.0f || f * t >= s) {
      *velocityOf(dyn) = {0.0f, 0.0f, 0.0f};
      clearFlags(dyn, kMotionSliding | kMotionTumbling);
    } else {
      a = (-f / s) * *velocityOf(dyn);
    }
    // The slope pulls only when it beats friction or the body is already very fast. Otherwise the
    // pull is dropped, so a body at rest on a gentle slope stays put.
    if (length(downhill) > f || s > kSlideSpeed) {
      setFlags(dyn, kMotionSliding);
      a = a + downhill;
    } else {
      clearFlags(dyn, kMotionSliding | kMotionTumbling);
    }
    // Comes after the sliding flag is settled, because that flag decides whether the body may
    // tumble.
    turnOnFloor(obj, dyn, len, t, forwardSpeed, sinH, cosH);
  }

  // 10: spin and angles.
  const int32_t flags = flagsOf(dyn);
  // Uses the pitch from before this step's turn, and replaces whatever the wheel or air code put
  // into spin.
  if (flags & kMotionSpinFollowsPitch) {
    dyn->spin = -dyn->pitch;
    if (dyn->spin < kSpinFloor) dyn->spin = kSpinFloor;
  }
  // Last of the spin steps, since it takes the finished value and clears it.
  if (flags & kMotionSpinToAnim) handSpinToAnim(obj, dyn);
  // Heading is left unwrapped here. Pitch and roll are kept within half a turn, so that levelling
  // turns them back the short way.
  dyn->heading += wholeUnits(dyn->headingRate, t);
  dyn->pitch = wrapOnce(dyn->pitch + wholeUnits(dyn->pitchRate, t));
  dyn->roll = wrapOnce(dyn->roll + wholeUnits(dyn->rollRate, t));

  // 11
  *velocityOf(dyn) = *velocityOf(dyn) + t * a;
  return left;
}

float stepTopple(float t, ObjectRecord* obj) {
  DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn) return 0.0f;
  Transform m;
  matrixFromAngles(&m, dyn->pitch, -dyn->heading, dyn->roll);

  // A missing floor marks the start of the fall: the direction, the pivot and the zero velocity
  // are set up here, and later steps skip this once ground has been found.
  if (!dyn->floorObject) {
    if (2.0f * dyn->heightOffset < collisionRadiusOf(obj)) {
      // Too squat to fall.
      clearFlags(dyn, kMotionMoving | kMotionTopples);
      return 0.0f;
    }
    const Vec3 horizontal{dyn->velocity[0], 0.0f, dyn->velocity[2]};
    Vec3 l;
    // Turned into the body's own axes, so the knock it received decides which way it falls. The
    // larger component picks the single axis.
    rotateVectorTransposed(&l, &horizontal, &m);
    if (std::fabs(l.z) < std::fabs(l.x)) {
      dyn->pitchRate = 0.0f;
      dyn->rollRate = l.x > 0.0f ? kToppleStartRate : -kToppleStartRate;
    } else {
      dyn->rollRate = 0.0f;
      dyn->pitchRate = l.z > 0.0f ? kToppleStartRate : -kToppleStartRate;
    }
    // Fixed as the upright position; the steps below place the body from it afresh, so corrections
    // to y do not pile up.
    dyn->prevPos[0] = obj->x;
    dyn->prevPos[1] = obj->y;
    dyn->prevPos[2] = obj->z;
    *velocityOf(dyn) = {0.0f, 0.0f, 0.0f};
  }

  // Speeds up whichever rate is running, away from zero: 200 becomes about 220 after 0.02 s. With
  // both rates at 0 nothing starts to turn.
  const float growth = kToppleAcceleration * t;
  if (dyn->pitchRate > 0.0f)
    dyn->pitchRate += growth;
  else if (dyn->pitchRate < 0.0f)
    dyn->pitchRate -= growth;
  else if (dyn->rollRate > 0.0f)
    dyn->rollRate += growth;
  else if (dyn->rollRate < 0.0f)
    dyn->rollRate -= growth;

  const float h = dyn->heightOffset;
  // The origin swings on a circle of radius h around the foot. Upright, the two h terms cancel and
  // it stands at prevPos; after a quarter turn it lies level with the foot.
  setPosition(obj, Vec3{dyn->prevPos[0], dyn->prevPos[1], dyn->prevPos[2]} + h * upAxis(m) - Vec3{0.0f, h, 0.0f});

  stepHeight = h;
  const GroundResult g = *findGround(obj);
  if (g.object) {
    dyn->floorObject = g.object;
    dyn->floorFace = g.face.addr;
    std::memcpy(dyn->floorPlane, g.plane, sizeof dyn->floorPlane);
    // Positive once the ground height has gone below -h. With h = 100 and a height of -103, k is
    // 3: the body is raised by 3 and the fall ends.
    const float k = -g.height - h;
    if (k > 0.0f) {
      obj->y += k;
      dyn->pitchRate = dyn->rollRate = 0.0f;
      clearFlags(dyn, kMotionMoving | kMotionSolid | kMotionTopples);
      // The great mass makes others give way in moveAndCollide: a body of mass 100 that runs into
      // this one takes 99.9 percent of the overlap itself.
      if (dyn->params) dyn->params->mass = kLandedMass;
      dyn->velocity[1] = kLandedFallSpeed;

      ObjectRecord* floor = g.object.get();
      // Both numbers are read before the first message, because a handler may remove the body or
      // the floor.
      const uint16_t bodyInstance = instanceOf(obj);
      const uint16_t floorInstance = instanceOf(floor);
      ContactResult* landing = g_messageContact;
      *landing = ContactResult{};
      landing->object = floor;
      landing->setTravelSquared(0.0);
      landing->resolvedPos[0] = obj->x;
      landing->resolvedPos[1] = obj->y;
      landing->resolvedPos[2] = obj->z;
      std::memcpy(landing->plane, g.plane, sizeof landing->plane);
      landing->face = g.face;
      landing->mover = obj;
      setCallArg(addrOf(obj), 1);
      scriptSendMessage(kControllerInstance, kMessageToppleLanded);
      // The controller hears first, then the body, then the floor, and the chain stops as soon as
      // the body is gone.
      if (!(dyn = dynamicAfterHandler(obj))) return 0.0f;
      setCallArg(addrOf(obj), 1);
      scriptSendMessage(bodyInstance, kMessageToppleLanded);
      if (!(dyn = dynamicAfterHandler(obj))) return 0.0f;
      setCallArg(addrOf(landing), 1);
      scriptSendMessage(floorInstance, kMessageImpact);
      if (!(dyn = dynamicAfterHandler(obj))) return 0.0f;
    }
  }

  dyn->pitch += wholeUnits(dyn->pitchRate, t);
  // The limit comes after the turn, so it governs the rate that the next step starts from.
  dyn->pitchRate = clampTo(dyn->pitchRate, kToppleRateLimit);
  dyn->roll += wholeUnits(dyn->rollRate, t);
  dyn->rollRate = clampTo(dyn->rollRate, kToppleRateLimit);
  return 0.0f;
}

void stepPhysics(float seconds) {
  // Handlers may add and remove bodies: the count is read afresh every time, and a body that went is not
  // touched again. Removal packs the array, so the entry after a removed one moves into its index.
  int32_t i = 0;
  while (i < getDynamicObjectCount()) {
    ObjectRecord* obj = getDynamicObjects()[i].get();
    if (!obj) {
      ++i;
      continue;
    }
    const DynamicRecord* dyn = objectDynamic(obj);
    // Other bodies skip the step but still reach updateObjectHex below.
    if (dyn && dyn->loaded != 0.0f && (flagsOf(dyn) & kMotionMoving)) {
      if (flagsOf(dyn) & kMotionTopples) {
        stepTopple(seconds, obj);
      } else {
        const float left = moveAndCollide(seconds, obj);
        // One repeat at most: what the second call leaves over is dropped, so a body between two
        // walls cannot loop here.
        if (left > 0.0f && stillListed(obj)) moveAndCollide(left, obj);
      }
      if (i >= getDynamicObjectCount() || getDynamicObjects()[i].get() != obj) {
        // The body or one before it went; what now stands at i has not been stepped.
        if (i > 0 && getDynamicObjects()[i - 1].get() == obj) updateObjectHex(obj);
        // The index stays put. When an earlier body was removed, obj now stands one place lower
        // and is done, so i already names the next one.
        continue;
      }
    }
    updateObjectHex(obj);
    // Checked once more because the hex update can also change the array.
    if (i < getDynamicObjectCount() && getDynamicObjects()[i].get() == obj) ++i;
  }
}
