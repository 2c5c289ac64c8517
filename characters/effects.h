// Sprite effects: smoke, fire, sparks and dust. Scripts register pool objects as effects once, then spawn an
// idle one at a position with a drift, give it a duration, texture frames, colours and size, and update it
// each frame: its clock runs, its texture steps through "%s%d", its colours and size blend from start to end,
// its corners turn with its heading and it drifts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"
#include "world/object_store.h"

struct Vec3;

// One colour key: red, green, blue and a byte nothing reads.
struct EffectColourKey {
  uint8_t red, green, blue, unused;
};
static_assert(sizeof(EffectColourKey) == 4);

// A sprite effect's record, hung on the data slot of the effect object's DynamicRecord. Scripts read it word
// by word.
struct EffectRecord {
  float duration;     // ms
  float invDuration;
  float elapsed;      // ms since the spawn, never beyond the duration
  EffectColourKey startColour[2];
  EffectColourKey endColour[2];
  float sizeStart, sizeEnd;    // mm
  float frameStart, frameEnd;  // texture frame numbers
  uint32_t unused11;
  int32_t inUse;      // 1 while spawned
  float velocity[3];  // mm per second
  char baseName[8];   // texture name stem, at most 7 characters
};
static_assert(sizeof(EffectRecord) == 18 * 4);
static_assert(offsetof(EffectRecord, duration) == 0 * 4);
static_assert(offsetof(EffectRecord, invDuration) == 1 * 4);
static_assert(offsetof(EffectRecord, elapsed) == 2 * 4);
static_assert(offsetof(EffectRecord, startColour) == 3 * 4);
static_assert(offsetof(EffectRecord, endColour) == 5 * 4);
static_assert(offsetof(EffectRecord, sizeStart) == 7 * 4);
static_assert(offsetof(EffectRecord, sizeEnd) == 8 * 4);
static_assert(offsetof(EffectRecord, frameStart) == 9 * 4);
static_assert(offsetof(EffectRecord, frameEnd) == 10 * 4);
static_assert(offsetof(EffectRecord, inUse) == 12 * 4);
static_assert(offsetof(EffectRecord, velocity) == 13 * 4);
static_assert(offsetof(EffectRecord, baseName) == 16 * 4);

constexpr int kEffectCount = 256;

// The registered effect objects in registration order; entry i uses effect record i. An entry whose object
// went with its level or hex is null and stays a gap until the mission reset.
struct EffectPool {
  Ptr32<ObjectRecord> objects[kEffectCount];
  int32_t count;
};
static_assert(sizeof(EffectPool) == (kEffectCount + 1) * 4);

extern EffectPool* const effectPool;
extern EffectRecord* const effectRecords;      // kEffectCount records
extern DynamicParams* const effectDynamicParams;  // shared by every effect object

// The mission reset: the shared params, the pool, every record and the count zeroed.
void resetEffects();

// The effect record the object's data slot points at, or null when it points at none of the records.
EffectRecord* effectRecordOf(const ObjectRecord* obj);

// Makes the object the next effect (sort type 6, the shared params, a zeroed record); false, with a debug
// line, for an object without a motion block or params, one already registered, or a full pool.
bool registerEffect(ObjectRecord* obj);
// The first registered effect not in use, put at position with the drift velocity and a zeroed record; null
// when every one is in use.
ObjectRecord* spawnEffect(const Vec3* position, const Vec3* velocity);
// One frame of the effect: clock, texture frame, colours, corners, bounding radius, drift. Returns 0.0.
float updateEffect(ObjectRecord* obj);
// The same, with the colour of vertex 1 on every corner.
float updateEffectFlat(ObjectRecord* obj);
// The size blended by the effect's clock; 0.0 for an object that is no effect.
float getEffectSize(ObjectRecord* obj);
// Key 0 or 1 of the start and end colours, each number's low byte; other keys write nothing.
void setEffectColours(ObjectRecord* obj, int32_t key, float r1, float g1, float b1, float r2, float g2, float b2);
void releaseEffect(ObjectRecord* obj);
void setEffectSize(ObjectRecord* obj, float start, float end);
void setEffectTexture(ObjectRecord* obj, const char* name, float first, float last);
void setEffectDuration(ObjectRecord* obj, float ms);

// The objects a hex unload takes (worldObjectOfBlock) leave the pool, each leaving a gap.
void forgetEffectObjectsOfBlock(Addr start, Addr end, int32_t hex);
// The level's objects are gone: every entry becomes a gap.
void forgetEffectObjects();

void registerEffectNatives();
