// DCN points: the designer-placed character nodes of a level, in three groups, and the spawners that put
// idle guards from the wait list at them (or at random spots on good ground) and enrol them in named groups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;
struct Vec3;

// Script messages of spawning.
constexpr uint16_t kMessageSpawned = 55;         // taken off the wait list, and again after joining a group
constexpr uint16_t kMessageSpawnPlaced = 56;
constexpr uint16_t kMessageJoinGroup = 57;       // 1 the joining character's id
constexpr uint16_t kMessageGroupConsidered = 67;
constexpr uint16_t kMessageRecycle = 126;
constexpr uint16_t kMessageSpawnGroupOne = 147;
constexpr uint16_t kMessageSpawnOtherGroup = 148;
constexpr uint16_t kMessageSpawnVariant = 343;   // 1 1.0 for an "x" template

// One point, in the level data; positions in units of 1024 mm.
struct DcnPoint {
  float x, y, z;
  float posture;        // 5.0 standing, 2.0 crouched, anything else prone
  float templateIndex;  // 0..9
  float heading;        // 4096 a turn
};
static_assert(sizeof(DcnPoint) == 24);

constexpr int kDcnGroupCount = 3;
constexpr int kDcnMaxPoints = 1024;
constexpr int kDcnTemplateCount = 10;
constexpr int kDcnTemplateNameBytes = 16;

struct DcnGroup {
  uint32_t unused[2];
  char templateNames[kDcnTemplateCount][kDcnTemplateNameBytes];
  Ptr32<DcnPoint> points;  // where the level's payload holds them
  int32_t pointCount;
  int32_t occupied[kDcnMaxPoints];  // 1 while a guard claims the point
};
static_assert(sizeof(DcnGroup) == 4272);
static_assert(offsetof(DcnGroup, templateNames) == 8);
static_assert(offsetof(DcnGroup, points) == 168);
static_assert(offsetof(DcnGroup, occupied) == 176);

// The points that spawned guards claim.
constexpr int kDcnObjectListCount = 20;

struct DcnObjectEntry {
  Ptr32<ObjectRecord> object;
  int32_t group;
  int32_t point;
};
static_assert(sizeof(DcnObjectEntry) == 12);

struct DcnObjectList {
  DcnObjectEntry entries[kDcnObjectListCount];
  int32_t count;
};
static_assert(offsetof(DcnObjectList, count) == kDcnObjectListCount * 12);

extern DcnGroup* const dcnGroups;  // 3
extern DcnObjectList* const dcnObjectList;
// How near (x and z distance summed, mm) a registered guard keeps a group-0 point taken. Kept for the run.
extern float guardClearance;

// The three groups and the object list emptied (the mission reset, and the level's unload: the points lie in
// its block).
void dcnReset();
// Fills group 0, 1 or 2 from a level's type-7 param record (its payload).
void dcnLoadGroup(Addr payload);
// The script class of a character template name, or -1.
int32_t dcnClassOfModel(const char* name);
// Template index of group 0's name table; an index outside 0..9 names none (the empty name).
const char* dcnTemplateName(int32_t index);
// The last point of group g (going down from its end) whose distance from position / 1024 lies strictly between
// minimum and maximum (in 1024 mm), not claimed and, in group 0, clear of guards; its index in *index. Null
// when none, or for a group of fewer than 3 points.
DcnPoint* dcnFindFreePoint(const Vec3* position, int32_t g, float minimum, float maximum, int32_t* index);
DcnPoint* dcnFindFreePointFor(const Vec3* position, int32_t g, float minimum, float maximum, int32_t* index);
// The object claims point k of group g.
void dcnAddObject(ObjectRecord* obj, int32_t g, int32_t k);
// The point that the object claims, or null.
DcnPoint* dcnPointOfObject(const ObjectRecord* obj);
// 1 unless a registered guard with an instance stands within the guard clearance of the point.
int isPointClearOfGuards(const DcnPoint* point);
// A hex unloads: the claims of its objects go, and their points are free again.
void dcnForgetObjectsOfBlock(Addr start, Addr end, int32_t hex);

// Natives 184, 216 to 218, 265, 290 and 291.
void registerDcnNatives();
