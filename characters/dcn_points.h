// DCN points: the designer-placed character nodes of a level, in three groups.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;

// One point, in the level data; positions in units of 1024 mm.
struct DcnPoint {
  float x, y, z;
  float posture;        // 5.0 standing, 2.0 crouched, anything else prone
  float templateIndex;  // 0..9
  float heading;        // 4096 a turn
};
static_assert(sizeof(DcnPoint) == 24);

// Fills group 0, 1 or 2 from a level's type-7 param record (its payload).
void dcnLoadGroup(Addr payload);
// The point that the object claims, or null.
DcnPoint* dcnPointOfObject(const ObjectRecord* obj);
