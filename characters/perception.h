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
