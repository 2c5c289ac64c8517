// Life and damage: weapon, table, blast and impact damage through armour, the death events a killing hit
// chooses, the blast-sphere marks, the level comparisons and the life predicates. Each native is one engine
// function of the same name; a null object, or one that has no CharacterData, is no character: damage
// changes nothing and answers 0, predicates answer FALSE, getLife 100.0, and no message goes out.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "characters/character_records.h"

// Script messages.
constexpr uint16_t kMessageBelowLevel = 128;  // the value compared is below the character's level
constexpr uint16_t kMessageAboveLevel = 129;  // the value is above it
constexpr uint16_t kMessageImpact = 621;

// Death events (also the death states the sequencer plays).
constexpr int32_t kDeathHeadLow = 228;   // hit part 1, crouched or prone
constexpr int32_t kDeathHead = 229;
constexpr int32_t kDeathBody0 = 230;
constexpr int32_t kDeathBody1 = 231;
constexpr int32_t kDeathBody2 = 232;
constexpr int32_t kDeathHeadAlt = 233;
constexpr int32_t kDeathLow = 235;       // any other part, crouched or prone

constexpr float kInvulnerableArmour = 9999.0f;
constexpr int32_t kHitPartCount = 12;

// The damage factor of a hit part: positive multiplies, negative divides by its magnitude; a part outside
// 1..12 has factor 1.
int32_t hitPartFactor(int32_t part);

float computeDamage(float life, float energy, float armour, float divisor, float area);
float getLife(ObjectRecord* obj);
bool isInsideSphere(ObjectRecord* obj);
bool isObjectAlive(ObjectRecord* obj);
// otherRef: the cell that holds the other object.
int32_t applyImpactDamage(ObjectRecord* victim, Addr otherRef, float speed, Addr ignored, float areaA, float areaB,
                          float threshold, float scale);
bool applyImpactDamage2(ObjectRecord* victim, Addr ignored, float speed, float timeDivisor, float areaA,
                        float areaB, float threshold);
int32_t applyWeaponDamage(ObjectRecord* victim, float amount, int32_t part);
bool applyTableDamage(ObjectRecord* victim, float amount, int32_t part);
bool applyScaledDamage(ObjectRecord* victim, float energy, float area, float divisor);
void markCharactersInSpheres();
bool applyScaledDamage2(ObjectRecord* victim, float energy, float area, float divisor);
void compareWithLevel(ObjectRecord* obj, float value);
void compareWithLevels(ObjectRecord* obj, float limit1, float value1, float limit2, float value2, float limit3,
                       float value3);
bool isArmedAlive(ObjectRecord* obj);
bool isActiveCharacter(ObjectRecord* obj);
bool isAlive(ObjectRecord* obj);

void registerDamageNatives();
