// The weapon side of combat: instant-hit shots that tell the hit object's script, movers that scripts fly
// themselves, tracer streaks from a muzzle to a hit point, the one bullet object and the launched state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"
#include "render/render_backend.h"
#include "world/level_file.h"
#include "world/object_store.h"

// A projectile in flight; the scripts move it, the engine only hands it out and takes it back.
constexpr int kMoverCount = 5;

struct MoverRecord {
  float start[3];
  float position[3];
  float velocity[3];
  uint32_t unused9[2];
  float paramA;
  uint32_t unused12;
  float paramB;
  float inverseB;
  int32_t active;
};
static_assert(sizeof(MoverRecord) == 64);
static_assert(offsetof(MoverRecord, position) == 3 * 4);
static_assert(offsetof(MoverRecord, velocity) == 6 * 4);
static_assert(offsetof(MoverRecord, paramA) == 11 * 4);
static_assert(offsetof(MoverRecord, paramB) == 13 * 4);
static_assert(offsetof(MoverRecord, inverseB) == 14 * 4);
static_assert(offsetof(MoverRecord, active) == 15 * 4);

// A tracer streak running from its start to its end at 60 mm per ms.
constexpr int kLineEffectCount = 50;

struct LineEffect {
  float alive;  // 1.0 while running
  float start[3];
  float end[3];
  float head[3];
  float prevHead[3];
  RenderColour colourB;
  RenderColour colourA;
  float duration;  // ms
  float inverseDuration;
  float elapsed;   // ms
  int32_t light;   // a dynamic light the streak owns, -1 for none
};
static_assert(sizeof(LineEffect) == 76);
static_assert(offsetof(LineEffect, start) == 1 * 4);
static_assert(offsetof(LineEffect, end) == 4 * 4);
static_assert(offsetof(LineEffect, head) == 7 * 4);
static_assert(offsetof(LineEffect, prevHead) == 10 * 4);
static_assert(offsetof(LineEffect, colourB) == 13 * 4);
static_assert(offsetof(LineEffect, colourA) == 14 * 4);
static_assert(offsetof(LineEffect, duration) == 15 * 4);
static_assert(offsetof(LineEffect, elapsed) == 17 * 4);
static_assert(offsetof(LineEffect, light) == 18 * 4);

extern MoverRecord* const moverRecords;
extern LineEffect* const lineEffects;
extern ObjectParams* const bulletParams;
extern ObjectRecord* bulletObject;

// Advances every running streak by the frame time and queues the segment each one moved.
void updateLineEffects();
// The mission reset: movers and streaks free, no bullet object.
void clearShotTables();
// The level's objects are gone (the bullet object is a pool object).
void forgetShotObjects();

void registerShotNatives();
