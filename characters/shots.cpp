/*
 * Fires shots as single rays and keeps the fixed tables of movers and streaking line effects. A
 * shot builds a direction from the shooter's aim and spread, traces it with the shooter's own
 * solidity switched off, and reports the struck object to its script by message 29. Line effects
 * are purely visual: they are added to a free slot, then advanced and drawn by updateLineEffects
 * until their time runs out. Table slots are reused, so a pointer handed to a script is good only
 * while its entry is active.
 */
#include "characters/shots.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/frame_state.h"
#include "base/services.h"
#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "characters/perception.h"
#include "render/lights.h"
#include "render/math3d.h"
#include "render/tracers.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "script/timers.h"
#include "world/contacts.h"
#include "world/ground_queries.h"

// The tables have a fixed size and script addresses. A slot whose active or alive field is 0 is
// free; when none is free, the new mover or effect is simply not made.
MoverRecord* const moverRecords = regionPlace<MoverRecord>(kMoverCount);
LineEffect* const lineEffects = regionPlace<LineEffect>(kLineEffectCount);
ObjectParams* const bulletParams = regionPlace<ObjectParams>();
// Null until makeBulletObject has run, and again after either reset function at the end of the
// file.
ObjectRecord* bulletObject = nullptr;

namespace {

constexpr float kShotReach = 38100.0f;
constexpr float kShortReach = 20000.0f;
// How long an effect may keep its light, counted from its start.
constexpr float kMuzzleLightMs = 100.0f;

Vec3 operandVec(const Addr* slot, int i) {
  const Addr a = operandAddr(slot, i);
  return {cellF32(a), cellF32(a + 4), cellF32(a + 8)};
}

// The ray from o along direction, with the shooter's solid flag off so that it never hits itself; the
// shooter is solid afterwards in any case.
ContactResult* traceShot(ObjectRecord* shooter, const Vec3* o, const Vec3* direction, float length) {
  // The parameters may be missing; the ray is then traced without touching a flag.
  DynamicParams* params = objectDynamic(shooter)->params.get();
  if (params) params->flags &= ~kMotionSolid;
  ContactResult* hit = traceRay(o, direction, length);
  if (params) params->flags |= kMotionSolid;
  return hit;
}

// Message 29 to the hit object's script: the shooter, the native's last operand, the hit point, the face.
void reportHit(ObjectRecord* shooter, uint32_t value, ContactResult* hit) {
  // The hit must have an object, which callers establish with hitObject first.
  const int32_t instance = truncToInt(hit->object->instance);
  setCallArg(addrOf(shooter), 1);
  setCallArg(value, 2);
  setCallArg(addrOf(hit->resolvedPos), 3);
  setCallArg(hit->face.addr, 4);
  // Checked before the cast to 16 bits, where -1 would become 65535.
  if (instance >= 0 && instance < kMaxInstances) scriptSendMessage(static_cast<uint16_t>(instance), 29);
}

// A ray that stops at something without an object counts as a miss.
bool hitObject(const ContactResult* hit) { return hit && hit->object; }

int32_t dynamicModeOf(const ObjectRecord* obj) {
  const DynamicRecord* d = objectDynamic(obj);
  return d && d->params ? d->params->mode : -1;
}

// Gives 1 for a reported hit, 0 for a miss or a shooter without character data, and -1 for a hit
// that is held back. s1 and s2 are the sideways and vertical spread, scaled by k.
float fireShot(ObjectRecord* shooter, float s1, float s2, uint32_t value) {
  DynamicRecord* dyn = objectDynamic(shooter);
  const CharacterData* c = characterDataOf(shooter);
  if (!dyn || !c || !c->ai) return 0.0f;
  const CharacterAiRecord* ai = c->ai.get();
  // The spread factor grows by 8 for each condition that applies and is capped at 32. A shooter
  // with inSphere set and in state 188 reaches 64 and is cut to 32; either condition alone gives
  // 8.
  float k = c->inSphere == 1.0f ? 8.0f : 1.0f;
  float yaw, pitch;
  // Without an animation stack only the yaw has an aim offset, and the pitch is the body's own.
  if (!c->animStack) {
    yaw = c->aimYaw + dyn->heading;
    pitch = dyn->pitch;
  } else {
    const AnimStack* s = c->animStack.get();
    yaw = s->aimYaw + dyn->heading;
    pitch = s->aimPitch + dyn->pitch;
    if (s->currentState == 188.0f || s->currentState == 189.0f) k *= 8.0f;
  }
  const Vec3 shooterPos{shooter->x, shooter->y, shooter->z};
  const Vec3 up{0.0f, dyn->heightOffset, 0.0f};
  Vec3 o;
  // The ray starts heightOffset above the shooter's position, tilted with the aim.
  offsetPointByAngles(&o, &up, &shooterPos, yaw, pitch, 0.0f);
  Vec3 direction;
  ObjectRecord* target = ai->target.get();
  if (!target) {
    // The cap is applied in both branches, because the branch with a target can still raise k
    // first.
    if (k > 32.0f) k = 32.0f;
    angleToDirection(&direction, yaw + s1 * k, pitch + s2 * k);
  } else {
    ObjectRecord* active = getActiveObject();
    if (shooter == active) debugPrintf("I hit something :%.20s", target->name);
    Vec3 aim;
    // A character is aimed at through its aim point, other objects at their position.
    if (const CharacterData* t = characterDataOf(target)) {
      aim = {t->aimPoint[0] - o.x, t->aimPoint[1] - o.y, t->aimPoint[2] - o.z};
      if (t->inSphere == 1.0f) k *= 8.0f;
    } else {
      aim = {target->x - o.x, target->y - o.y, target->z - o.z};
    }
    if (k > 32.0f) k = 32.0f;
    const float L = std::sqrt(aim.x * aim.x + aim.y * aim.y + aim.z * aim.z);
    const float H = std::sqrt(aim.x * aim.x + aim.z * aim.z);
    // A target at the start of the ray, or exactly above or below it, has no usable horizontal
    // direction, so the shot follows the body's heading and pitch.
    if (L == 0.0f || H == 0.0f) {
      angleToDirection(&direction, dyn->heading + s1 * k, dyn->pitch + s2 * k);
    } else {
      // The spread shifts the aimed-at point in proportion to distance, so the angular error stays
      // similar near and far. With H = 1000 and a sine of 0.1, the point moves 100 along x. Z is
      // not shifted.
      const float X = aim.x + H * sinAngle(s1 * k);
      const float Y = aim.y + L * sinAngle(s2 * k);
      const float Z = aim.z;
      const float n = std::sqrt(X * X + Y * Y + Z * Z);
      // Scaled back to length 1, since the shifts changed the length.
      direction = {X / n, Y / n, Z / n};
    }
  }
  ContactResult* hit = traceShot(shooter, &o, &direction, kShotReach);
  if (!hitObject(hit)) return 0.0f;
  ObjectRecord* struck = hit->object.get();
  // The active object is exempt from this rule. The check comes before reportHit, so the struck
  // character's script gets no message.
  if (dynamicModeOf(shooter) == 10 && shooter != getActiveObject() && struck->params &&
      struck->params->kind == 2 && dynamicModeOf(struck) == 10)
    return -1.0f;  // characters of that mode never shoot one another
  reportHit(shooter, value, hit);
  return 1.0f;
}

Addr fireShotNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  ObjectRecord* shooter = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const float s1 = operandFloat(slot, 2), s2 = operandFloat(slot, 3);
  const uint32_t value = operandBits(slot, 4);
  returnValue(slot, tempTop, shooter ? fireShot(shooter, s1, s2, value) : 0.0f);
  return cursor;
}

// Natives 323 and 324: a ray from a given origin; pitch is the shooter's own pitch plus the operand for the
// short test, the operand alone for the long one.
bool hitTest(ObjectRecord* shooter, const Vec3* origin, float heading, float pitch, bool addBodyPitch,
             float length, uint32_t value) {
  // The early return is needed before traceShot, which uses the dynamic record without testing it.
  DynamicRecord* dyn = objectDynamic(shooter);
  if (!dyn) return false;
  Vec3 direction;
  angleToDirection(&direction, heading, addBodyPitch ? dyn->pitch + pitch : pitch);
  ContactResult* hit = traceShot(shooter, origin, &direction, length);
  if (!hitObject(hit)) return false;
  reportHit(shooter, value, hit);
  return true;
}

// Short selects both the 20000 reach and the adding of the shooter's own pitch. A null shooter
// gives false.
template <bool Short>
Addr hitTestNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  ObjectRecord* shooter = toPtr<ObjectRecord>(operandAddr(slot, 0));
  const Vec3 origin = operandVec(slot, 1);
  const float heading = operandFloat(slot, 2), pitch = operandFloat(slot, 3);
  const uint32_t value = operandBits(slot, 4);
  const bool hit = shooter && hitTest(shooter, &origin, heading, pitch, Short, Short ? kShortReach : kShotReach, value);
  returnBool(slot, tempTop, hit);
  return cursor;
}

Addr startMoverNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const Vec3 start = operandVec(slot, 0), velocity = operandVec(slot, 1);
  const float a = operandFloat(slot, 2), b = operandFloat(slot, 3);
  MoverRecord* m = nullptr;
  // The first inactive slot is taken.
  for (int i = 0; i < kMoverCount && !m; ++i)
    if (moverRecords[i].active == 0) m = &moverRecords[i];
  if (m) {
    *m = MoverRecord{};
    m->active = 1;
    // Start and position begin equal; the start keeps the launch point on record.
    m->start[0] = m->position[0] = start.x;
    m->start[1] = m->position[1] = start.y;
    m->start[2] = m->position[2] = start.z;
    m->velocity[0] = velocity.x;
    m->velocity[1] = velocity.y;
    m->velocity[2] = velocity.z;
    m->paramA = a;
    m->paramB = b;
    // Worked out once here, so b = 4 stores 0.25. b must not be 0.
    m->inverseB = 1.0f / b;
    // Guards hear of the launch only when a slot was found; with the table full there is no alert
    // and the script gets a null reference.
    alertGuardsToShot(&start);
  }
  returnReference(slot, m ? addrOf(m) : 0);
  return cursor;
}

// Only the active mark is cleared, which frees the slot; the other fields stay until
// startMoverNative takes it again. Null is accepted.
bool stopMover(MoverRecord* m) {
  if (m) m->active = 0;
  return true;
}

// Keeps the low 8 bits and does not clamp: 300 becomes 44 and -1 becomes 255.
uint8_t colourByte(float v) { return static_cast<uint8_t>(truncToInt(v) & 0xFF); }

// Returns null, with nothing stored, for a line that is too short or too steep, or when the table
// is full.
LineEffect* addLineEffect(const Vec3* start, const Vec3* end, RenderColour colourA, RenderColour colourB) {
  const Vec3 d{start->x - end->x, start->y - end->y, start->z - end->z};
  const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
  // Compared as squares to spare the root for refused lines. Exactly 5000 is still too short, and
  // a length that is not a number is refused.
  if (!(lengthSquared > 5000.0f * 5000.0f)) return nullptr;
  // The height is held against the larger of x and z, not the combined horizontal length: x 6000
  // with y 5000 passes, x 5000 with y 6000 does not.
  if (std::fabs(d.y) > std::fmax(std::fabs(d.x), std::fabs(d.z))) return nullptr;  // steeper than 45 degrees
  LineEffect* e = nullptr;
  for (int i = 0; i < kLineEffectCount && !e; ++i)
    if (lineEffects[i].alive == 0.0f) e = &lineEffects[i];
  if (!e) return nullptr;
  *e = LineEffect{};
  e->alive = 1.0f;
  const float s[3] = {start->x, start->y, start->z};
  std::memcpy(e->start, s, sizeof s);
  // Head and previous head both begin at the start, so the first segment drawn runs from there.
  std::memcpy(e->head, s, sizeof s);
  std::memcpy(e->prevHead, s, sizeof s);
  e->end[0] = end->x;
  e->end[1] = end->y;
  e->end[2] = end->z;
  e->colourA = colourA;
  e->colourB = colourB;
  e->duration = std::sqrt(lengthSquared) * 0.016666668f;
  e->inverseDuration = 1.0f / e->duration;
  // -1 means that the effect holds no light.
  e->light = -1;
  e->elapsed = 0.0f;
  return e;
}

Addr addLineEffectNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Vec3 start = operandVec(slot, 0), end = operandVec(slot, 1);
  const CharacterData* c = characterDataOf(toPtr<ObjectRecord>(operandAddr(slot, 2)));
  LineEffect* e = nullptr;
  // The colours come from the character's data, so an object without it gets no effect and the
  // script a null reference.
  if (c) {
    const RenderColour a{colourByte(c->tracerColourA[0]), colourByte(c->tracerColourA[1]),
                         colourByte(c->tracerColourA[2]), 0};
    const RenderColour b{colourByte(c->tracerColourB[0]), colourByte(c->tracerColourB[1]),
                         colourByte(c->tracerColourB[2]), 0};
    e = addLineEffect(&start, &end, a, b);
  }
  returnReference(slot, e ? addrOf(e) : 0);
  return cursor;
}

Addr addRedLineEffectNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Vec3 start = operandVec(slot, 0), end = operandVec(slot, 1);
  const RenderColour red{255, 0, 0, 0};
  LineEffect* e = addLineEffect(&start, &end, red, red);
  returnReference(slot, e ? addrOf(e) : 0);
  return cursor;
}

// Resetting the index makes a repeated call harmless, and updateLineEffects can call this twice
// for one effect in the same frame.
void dropLight(LineEffect* e) {
  if (e->light < 0) return;
  lightRemove(e->light);
  e->light = -1;
}

bool updateLineEffectsNative() {
  updateLineEffects();
  return true;
}

bool makeBulletObject() {
  *bulletParams = ObjectParams{};
  // The parameters are filled in whether or not the pool had room. If it had none, the pointer
  // stays null and the result is still true.
  bulletObject = objectPoolAlloc();
  if (bulletObject) {
    bulletObject->params = bulletParams;
    std::snprintf(bulletObject->name, sizeof bulletObject->name, "bullet");
  }
  bulletParams->kind = 2;
  bulletParams->collisionRadius = 10.0f;
  // The size of the literal includes its terminating zero, so the field holds a complete string.
  std::memcpy(bulletParams->unused, "bullet_gp", sizeof "bullet_gp");
  return true;
}

ObjectRecord* getBulletObject() { return bulletObject; }

Addr launchObjectNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 10);
  CharacterAiRecord* r = toPtr<CharacterAiRecord>(operandAddr(slot, 0));
  const float delay = operandFloat(slot, 1);
  const float l1 = operandFloat(slot, 2), l2 = operandFloat(slot, 3), l3 = operandFloat(slot, 4),
              l4 = operandFloat(slot, 5);
  const float x = operandFloat(slot, 6), y = operandFloat(slot, 7), z = operandFloat(slot, 8);
  const float side = operandFloat(slot, 9);
  if (!r) {
    returnValue(slot, tempTop, 0.0f);
    return cursor;
  }
  // When a launch is already under way the mode is 66, and saving it would lose the mode to go
  // back to. A second launch therefore keeps the first saved mode.
  if (r->mode != 66.0f) r->launchReturnMode = r->mode;
  // The character sends message 834 to itself once the delay has passed.
  addTimerMessage(static_cast<uint16_t>(truncToInt(r->characterIdValue)), 834, delay, 0, 0);
  const Addr data = r->aiData;
  // Without a data block the mode change and the timer still happen; only the stored values are
  // left out.
  if (data) {
    setCellF32(data + 4 * 24, 0.0f);
    setCellF32(data + 4 * 5, l1);
    setCellF32(data + 4 * 21, l2);
    setCellF32(data + 4 * 23, l3);
    setCellF32(data + 4 * 22, l4);
  }
  r->mode = 66.0f;
  const ObjectRecord* own = r->ownObject.get();
  const DynamicRecord* dyn = objectDynamic(own);
  if (data && dyn) {
    // The offset is given for side 1, and x is mirrored for the other side. With x = 50, side 1
    // uses 50 and the rest -50, matching the 1 or -1 returned. The world position goes into cells
    // 1 to 3.
    const Vec3 offset{side == 1.0f ? x : -x, y, z};
    const Vec3 base{own->x, own->y, own->z};
    Vec3 p;
    offsetPointByAngles(&p, &offset, &base, dyn->heading, dyn->pitch, dyn->roll);
    setCellF32(data + 4 * 1, p.x);
    setCellF32(data + 4 * 2, p.y);
    setCellF32(data + 4 * 3, p.z);
  }
  returnValue(slot, tempTop, side == 1.0f ? 1.0f : -1.0f);
  return cursor;
}

}  // namespace

void updateLineEffects() {
  const float frameMs = static_cast<float>(getFrameMs());
  for (int i = 0; i < kLineEffectCount; ++i) {
    LineEffect* e = &lineEffects[i];
    if (e->alive != 1.0f) continue;
    e->elapsed += frameMs;
    // Past its duration an effect is marked dead but still drawn once more. Elapsed is held at the
    // duration so that the head lands on the end point and not beyond it.
    if (e->elapsed > e->duration) {
      e->alive = 0.0f;
      e->elapsed = e->duration;
      dropLight(e);
    }
    if (e->elapsed > kMuzzleLightMs) dropLight(e);
    // The old head is saved before the new one is computed, because the tracer spans the distance
    // covered in this frame.
    std::memcpy(e->prevHead, e->head, sizeof e->head);
    for (int k = 0; k < 3; ++k) e->head[k] = lerpValue(e->inverseDuration, e->elapsed, e->start[k], e->end[k]);
    // At elapsed 0 the head has not moved and the segment would have no length.
    if (e->elapsed != 0.0f) {
      const Vec3 head{e->head[0], e->head[1], e->head[2]};
      const Vec3 prev{e->prevHead[0], e->prevHead[1], e->prevHead[2]};
      sceneAddTracer(&head, &prev, e->colourB, e->colourA);
    }
  }
}

// Empties every slot, so pointers that scripts hold to movers or effects no longer name active
// entries.
void clearShotTables() {
  for (int i = 0; i < kMoverCount; ++i) moverRecords[i] = MoverRecord{};
  for (int i = 0; i < kLineEffectCount; ++i) lineEffects[i] = LineEffect{};
  bulletObject = nullptr;
}

// Drops only the bullet object, for use when movers and effects should carry on.
void forgetShotObjects() { bulletObject = nullptr; }

// Numbers 323 and 324 share one template, where true means the short test. updateLineEffects has a
// small wrapper because it returns nothing, while the native gives the script a true.
void registerShotNatives() {
  registerNative(61, "startMover", startMoverNative);
  registerNative(62, "stopMover", plainNative<stopMover>);
  registerNative(63, "addLineEffect", addLineEffectNative);
  registerNative(64, "addRedLineEffect", addRedLineEffectNative);
  registerNative(65, "updateLineEffects", plainNative<updateLineEffectsNative>);
  registerNative(81, "getBulletObject", plainNative<getBulletObject>);
  registerNative(105, "makeBulletObject", plainNative<makeBulletObject>);
  registerNative(226, "launchObject", launchObjectNative);
  registerNative(322, "fireShot", fireShotNative);
  registerNative(323, "hitTestShort", hitTestNative<true>);
  registerNative(324, "hitTestLong", hitTestNative<false>);
}
