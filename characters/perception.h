// What characters see and hear: the guard register and the alerts sent to guards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"
#include "world/object_store.h"

struct Vec3;

// A registered guard: the scripts fill the record; the engine reads the guard's object (null: a free record).
constexpr int kGuardListCount = 38;

struct GuardList {
  uint32_t script0[2];
  Ptr32<ObjectRecord> guard;
  uint32_t script3[4];
};
static_assert(sizeof(GuardList) == 28);
static_assert(offsetof(GuardList, guard) == 2 * 4);

// The point the last launch alert named; every message 800 carries its address. Never reset.
extern float* const launchPoint;

// Message 800 to every mode-11 guard within 100000 (x and z distance summed) of point.
void alertGuardsToShot(const Vec3* point);

// 1.0 when v (in the observer's frame, length n) lies within halfAngle degrees of heading h, else 0.0; ratio,
// when given, receives the cosine of the angle between v and the forward axis.
float isInViewCone(float halfAngle, float h, const Vec3* v, float n, float* ratio);
// 1 when the first thing a ray from the observer's eye toward the target hits within range is the target.
int hasLineOfSight(ObjectRecord* observer, ObjectRecord* target, float range);
// The best visible guard becomes the chooser's current target.
void chooseTarget(ObjectRecord* chooser, float E, float L);

void registerPerceptionNatives();
