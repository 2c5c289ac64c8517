// Steering: the obstacles that push characters apart, and the natives with which character scripts turn
// their characters and pick the points they move to. The engine steers nothing of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"
#include "script/pools.h"
#include "world/object_store.h"

struct Vec3;

// One obstacle: an object that pushes everything within radius (mm) away from it.
struct ObstacleEntry {
  int32_t inUse;  // 1 or 0
  Ptr32<ObjectRecord> object;
  float radius;
};
static_assert(sizeof(ObstacleEntry) == kObstacleEntryBytes);
static_assert(offsetof(ObstacleEntry, object) == 1 * 4);
static_assert(offsetof(ObstacleEntry, radius) == 2 * 4);

// The obstacle list lies in the native record pools (its first four entries are what type-260 claims hand
// out), so the mission reset clears it with them.
struct ObstacleList {
  ObstacleEntry entries[kObstacleListEntries];
};
static_assert(sizeof(ObstacleList) == kObstacleListEntries * kObstacleEntryBytes);

inline ObstacleList* obstacleList() { return toPtr<ObstacleList>(obstacleListBase()); }

// out := the sum of the pushes of the obstacles whose radius reaches the object (y stays 0); returns how
// many reach it. An obstacle reaching from nearer than 1024 pushes as from 1024.
int32_t sumObstacleRepulsion(const ObjectRecord* object, Vec3* out);

// The level's objects are gone: no obstacle keeps its object. The same for the objects of one block.
void forgetObstacleObjects();
void forgetObstacleObjectsOfBlock(Addr start, Addr end, int32_t hex);

void registerSteeringNatives();
