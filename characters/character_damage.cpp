/*
 * Takes damage from script natives off a character's life, passing it through armour in one of two
 * ways: armour that wears down with the hit, or armour that subtracts its full amount from each
 * hit and keeps it. The damage functions write life back to the CharacterData and report a killing
 * hit as a death event or as true, testing for life at or below 0; life is not clamped there, so
 * it can go negative. Blast marks work in two steps: markCharactersInSpheres recomputes them for
 * the whole pool, and isInsideSphere reads what the last such call left. The remaining functions
 * compare or test the same records without changing them.
 */
#include "characters/character_damage.h"

#include <cmath>
#include <cstdio>

#include "base/frame_state.h"
#include "base/services.h"
#include "characters/animation_records.h"
#include "platform/win/random.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "world/level_file.h"

namespace {

// Indexed by hit part minus 1. Of 10 damage, part 1 takes 20, part 2 takes 5 and part 6 takes 10.
// No entry may be 0, because scaleByPart divides by any factor that is not positive.
constexpr int32_t kHitPartFactors[kHitPartCount] = {2, -2, -2, -2, -2, 1, 1, 1, -2, -2, -2, -2};

int32_t objectKind(const ObjectRecord* obj) { return obj && obj->params ? obj->params->kind : 0; }

// The mode of the object's DynamicParams, -1 when it has none.
int32_t dynamicMode(const ObjectRecord* obj) {
  const DynamicRecord* dyn = objectDynamic(obj);
  return dyn && dyn->params ? dyn->params->mode : -1;
}

bool isCharacterMode(int32_t mode) { return mode == 2 || mode == 8 || mode == 9 || mode == 10 || mode == 11; }

// Goes by the requested state, not the current one, so a character counts as low as soon as the
// stance is asked for.
bool crouchedOrProne(const CharacterData* c) {
  if (!c->animStack) return false;
  const float state = cellF32(c->animStack.addr + offsetof(AnimStack, requestedState));
  return state == kStateCrouched || state == kStateProne;
}

bool invulnerable(const CharacterData* c) { return c->armour >= kInvulnerableArmour; }

// Armour takes the hit first and is worn down by it; what it could not hold passes.
float throughArmourFirst(CharacterData* c, float d) {
  // Returning before the subtraction keeps such armour from being worn below the invulnerable
  // threshold by repeated hits.
  if (invulnerable(c)) return 0.0f;
  if (c->armour > 0.0f) {
    c->armour -= d;
    if (c->armour < 0.0f) {
      // The overshoot is what passes: armour 30 against a hit of 50 goes to -20, so 20 passes and
      // the armour ends at 0. A hit of exactly 30 also empties the armour but passes nothing.
      d = -c->armour;
      c->armour = 0.0f;
    } else {
      d = 0.0f;
    }
  }
  return d;
}

// Armour holds back its own amount of every hit and is not worn down.
float lessFlatArmour(CharacterData* c, float d) {
  if (invulnerable(c)) return 0.0f;
  // Negative armour is reset in the record itself; subtracting it would add to the damage.
  if (c->armour < 0.0f) c->armour = 0.0f;
  d -= c->armour;
  return d > 0.0f ? d : 0.0f;
}

float scaleByPart(float d, int32_t part) {
  const int32_t f = hitPartFactor(part);
  return f > 0 ? d * static_cast<float>(f) : d / static_cast<float>(-f);
}

// The death event of a killing hit; only a standing character draws from the generator.
int32_t deathEvent(const CharacterData* c, bool head) {
  if (head) return crouchedOrProne(c) ? kDeathHeadLow : (nextRandom() % 3 == 1 ? kDeathHeadAlt : kDeathHead);
  if (crouchedOrProne(c)) return kDeathLow;
  // Indexed by the remainder, so the order is reversed: 0 gives event 232, 1 gives 231 and 2 gives
  // 230.
  static constexpr int32_t kByDraw[3] = {kDeathBody2, kDeathBody1, kDeathBody0};
  return kByDraw[nextRandom() % 3];
}

void sendToObject(const ObjectRecord* obj, uint16_t message) {
  const int32_t instance = truncToInt(obj->instance);
  // The range is tested before the narrowing cast, which would turn -1 into 65535.
  if (instance >= 0 && instance < kMaxInstances) scriptSendMessage(static_cast<uint16_t>(instance), message);
}

float massOf(const ObjectRecord* obj) { return objectDynamic(obj)->params->mass; }

}  // namespace

int32_t hitPartFactor(int32_t part) { return part >= 1 && part <= kHitPartCount ? kHitPartFactors[part - 1] : 1; }

// Works on plain numbers, touches no record and returns the life left, not the damage. Life 100,
// energy 20480, armour 5, divisor 2 and area 2 give 20480 / 1024 / 2 - 5 = 5, then 5 * 2 / 2 = 5,
// so 95 is left.
float computeDamage(float life, float energy, float armour, float divisor, float area) {
  std::snprintf(messageBuffer, kMessageBufferSize, "Life: %f   Armor: %f   Energy: %f", life, armour, energy);
  debugPrint(messageBuffer);
  float d = energy / 1024.0f / area - armour;
  // Written as a negated test so that a NaN also becomes 0.
  if (!(d > 0.0f)) d = 0.0f;
  d = d * area / divisor;
  float left = life - d;
  if (!(left > 0.0f)) left = 0.0f;
  std::snprintf(messageBuffer, kMessageBufferSize, "Life Left: %f   Final Damage: %f", left, d);
  debugPrint(messageBuffer);
  return left;
}

// 100 is also the answer for an object that has CharacterData but another kind or mode, so it does
// not prove full health.
float getLife(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  if (!c || objectKind(obj) != 2 || !isCharacterMode(dynamicMode(obj))) return 100.0f;
  return c->life;
}

bool isInsideSphere(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  return c && c->inSphere != 0.0f;
}

bool isObjectAlive(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  return c && c->life > 0.0f;
}

// Armour does not reduce this damage; only the invulnerable level stops it. Just the force above
// the threshold hurts: speed 2, mass 10 and a 32 ms frame give 640, and with threshold 140, scale
// 1 and both areas 1 the loss is 500 / 625 = 0.8. An other object that is not of kind 2 does
// nothing.
int32_t applyImpactDamage(ObjectRecord* victim, Addr otherRef, float speed, Addr, float areaA, float areaB,
                          float threshold, float scale) {
  CharacterData* c = characterDataOf(victim);
  if (!c || invulnerable(c)) return 0;
  const ObjectRecord* other = otherRef ? toPtr<ObjectRecord>(cellU32(otherRef)) : nullptr;
  if (objectKind(other) != 2) return 0;
  const float force = std::fabs(speed) * massOf(victim) * 1024.0f / static_cast<float>(getFrameMs());
  if (!(force > threshold)) return 0;
  const float d = scale * (force - threshold) / (areaA * areaB * 625.0f);
  if (d > 0.0f) c->life -= d;
  const int32_t event = c->life <= 0.0f ? deathEvent(c, false) : 0;
  // Reached for each impact over the threshold, fatal or not, once life has been lowered and the
  // event chosen.
  sendToObject(victim, kMessageImpact);
  return event;
}

// Unlike applyImpactDamage, once the threshold is reached the whole force counts, and armour wears
// down. A force of 640 over areas 4 and 4 is 40; armour 30 absorbs its share and life loses 10.
// The answer depends on life alone, so it is true for a character already at 0 even when this hit
// did nothing.
bool applyImpactDamage2(ObjectRecord* victim, Addr, float speed, float timeDivisor, float areaA, float areaB,
                        float threshold) {
  CharacterData* c = characterDataOf(victim);
  if (!c) return false;
  if (!invulnerable(c)) {
    const float h = std::fabs(speed) * massOf(victim) * 1024.0f / timeDivisor;
    if (h >= threshold) {
      const float d = throughArmourFirst(c, h / (areaA * areaB));
      if (d > 0.0f) c->life -= d;
    }
  }
  return c->life <= 0.0f;
}

// Armour is worn by the unscaled amount and the part factor applies only to what passes: 50
// against armour 30 on part 1 costs 20 * 2 = 40 life, on part 2 only 10.
int32_t applyWeaponDamage(ObjectRecord* victim, float amount, int32_t part) {
  CharacterData* c = characterDataOf(victim);
  if (!c) return 0;
  const float d = throughArmourFirst(c, amount);
  if (d > 0.0f) c->life -= scaleByPart(d, part);
  return c->life <= 0.0f ? deathEvent(c, part == 1) : 0;
}

// The same 50 against armour 30 on part 1 also costs 40 life, but the armour stays at 30, so a
// second such hit costs 40 again.
bool applyTableDamage(ObjectRecord* victim, float amount, int32_t part) {
  CharacterData* c = characterDataOf(victim);
  if (!c) return false;
  const float d = lessFlatArmour(c, amount);
  if (d > 0.0f) c->life -= scaleByPart(d, part);
  return c->life <= 0.0f;
}

// Armour is compared with the energy per area, and the remainder is multiplied back by the area.
// Energy 40960, area 2, divisor 4 and armour 5 give 20 - 5 = 15, then 15 * 2 / 4 = 7.5 life lost
// and armour 0.
bool applyScaledDamage(ObjectRecord* victim, float energy, float area, float divisor) {
  CharacterData* c = characterDataOf(victim);
  if (!c) return false;
  if (!invulnerable(c)) {
    const float d = throughArmourFirst(c, energy / 1024.0f / area);
    c->life -= d * area / divisor;
  }
  return c->life <= 0.0f;
}

// The figures of applyScaledDamage give 7.5 here too, but the armour keeps its 5.
bool applyScaledDamage2(ObjectRecord* victim, float energy, float area, float divisor) {
  CharacterData* c = characterDataOf(victim);
  if (!c) return false;
  const float d = lessFlatArmour(c, energy / 1024.0f / area) * area / divisor;
  if (d > 0.0f) c->life -= d;
  return c->life <= 0.0f;
}

void markCharactersInSpheres() {
  const NativeTypePool* characters = nativeTypePool(kNativeTypeCharacterData);
  const NativeTypePool* spheres = nativeTypePool(kNativeTypeBlastSphere);
  auto character = [&](int i) {
    return toPtr<CharacterData>(characters->base + static_cast<Addr>(i * characters->recordSize));
  };
  // All marks are cleared in a pass of their own; clearing inside the sphere loop would erase what
  // an earlier sphere had marked.
  for (int i = 0; i < characters->count; ++i)
    if (character(i)->inUse) character(i)->inSphere = 0.0f;
  for (int s = 0; s < spheres->count; ++s) {
    const BlastSphere* sphere = toPtr<BlastSphere>(spheres->base + static_cast<Addr>(s * spheres->recordSize));
    if (!sphere->inUse) continue;
    const double r = sphere->radius;
    for (int i = 0; i < characters->count; ++i) {
      CharacterData* c = character(i);
      const ObjectRecord* obj = c->object.get();
      // A record in use may have no object, and so no position; its mark stays 0.
      if (!c->inUse || !obj) continue;
      const double dx = static_cast<double>(obj->x) - sphere->centre[0];
      const double dy = static_cast<double>(obj->y) - sphere->centre[1];
      const double dz = static_cast<double>(obj->z) - sphere->centre[2];
      // Comparing squares avoids a root, and the surface counts as inside: offsets 3, 4, 0 with
      // radius 5 give 25 <= 25.
      if (dx * dx + dy * dy + dz * dz <= r * r) c->inSphere = 1.0f;
    }
  }
}

void compareWithLevel(ObjectRecord* obj, float value) {
  const CharacterData* c = characterDataOf(obj);
  if (!c) return;
  // An equal value sends nothing.
  if (value < c->level) sendToObject(obj, kMessageBelowLevel);
  else if (value > c->level) sendToObject(obj, kMessageAboveLevel);
}

void compareWithLevels(ObjectRecord* obj, float limit1, float value1, float limit2, float value2, float limit3,
                       float value3) {
  const CharacterData* c = characterDataOf(obj);
  if (!c) return;
  const float pairs[3][2] = {{limit1, value1}, {limit2, value2}, {limit3, value3}};
  for (const auto& [limit, value] : pairs) {
    // The first pair whose limit lies below life decides, so pair order matters: life 60 with
    // limits 75, 50, 25 uses the second pair. Life at or below all three sends nothing.
    if (!(c->life > limit)) continue;
    if (c->level < value) sendToObject(obj, kMessageAboveLevel);
    else if (c->level > value) sendToObject(obj, kMessageBelowLevel);
    // Ends the search even when level and value were equal and no message went out.
    return;
  }
}

bool isArmedAlive(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  return c && c->dataRecord && cellF32(c->dataRecord + 4 * kDataRecordArmed) != 0.0f && c->life > 0.0f;
}

// Stricter than isAlive: it needs a character mode, leaves out mode 10, which getLife accepts, and
// wants the AI's aliveValue to be exactly 1.
bool isActiveCharacter(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  const int32_t mode = dynamicMode(obj);
  return c && objectKind(obj) == 2 && isCharacterMode(mode) && mode != 10 && c->ai &&
         c->ai->aliveValue == 1.0f && c->life > 0.0f;
}

// Unlike isObjectAlive it also demands kind 2, but the mode does not matter.
bool isAlive(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  return c && objectKind(obj) == 2 && c->life > 0.0f;
}

// The numbers have gaps and 224 separates the two scaled-damage natives, so a number cannot be
// derived from an entry's position.
void registerDamageNatives() {
  registerNative(134, "computeDamage", plainNative<computeDamage>);
  registerNative(155, "getLife", plainNative<getLife>);
  registerNative(161, "isInsideSphere", plainNative<isInsideSphere>);
  registerNative(201, "isObjectAlive", plainNative<isObjectAlive>);
  registerNative(219, "applyImpactDamage", plainNative<applyImpactDamage>);
  registerNative(220, "applyImpactDamage2", plainNative<applyImpactDamage2>);
  registerNative(221, "applyWeaponDamage", plainNative<applyWeaponDamage>);
  registerNative(222, "applyTableDamage", plainNative<applyTableDamage>);
  registerNative(223, "applyScaledDamage", plainNative<applyScaledDamage>);
  registerNative(224, "markCharactersInSpheres", plainNative<markCharactersInSpheres>);
  registerNative(225, "applyScaledDamage2", plainNative<applyScaledDamage2>);
  registerNative(227, "compareWithLevel", plainNative<compareWithLevel>);
  registerNative(228, "compareWithLevels", plainNative<compareWithLevels>);
  registerNative(266, "isArmedAlive", plainNative<isArmedAlive>);
  registerNative(267, "isActiveCharacter", plainNative<isActiveCharacter>);
  registerNative(268, "isAlive", plainNative<isAlive>);
}
