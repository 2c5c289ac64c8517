// The path network: the level's paths and the junctions that scripts declare.
//
// Path points are stored in path units of 1024 mm. Scripts hold cursors (a path and a point on it) in their
// own records and hand them to the path natives, which find, step and look ahead along the paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

constexpr int kPathCapacity = 100;
constexpr int kPathNameSize = 16;
constexpr int kJunctionEntryCapacity = 100;
constexpr int kJunctionCapacity = 64;

// Byte offsets inside a path record's payload.
constexpr Addr kPathPayloadName = 0;
constexpr Addr kPathPayloadCount = 16;
constexpr Addr kPathPayloadPoints = 40;
constexpr Addr kPathPointBytes = 12;  // x, y, z floats in path units

struct PathEntry {
  char name[kPathNameSize];
  Addr points;         // the payload's point array, used where it lies in the level data
  int32_t pointCount;
  uint8_t unused[20];
};
static_assert(sizeof(PathEntry) == 44);
static_assert(offsetof(PathEntry, points) == 16);
static_assert(offsetof(PathEntry, pointCount) == 20);

// Scripts keep cursors in their own records, at any byte offset: read and write them through the helpers.
struct PathCursor {
  int32_t path;
  int32_t point;
  bool operator==(const PathCursor&) const = default;
};
static_assert(sizeof(PathCursor) == 8);

struct JunctionEntry {
  int32_t path;
  int32_t point;
};
static_assert(sizeof(JunctionEntry) == 8);

// A position in whole path units.
struct PathTarget {
  int32_t x, y, z;
};

extern PathEntry* const pathTable;  // 100 entries, in load order
int32_t pathCount();

// Empties the path and junction tables (mission reset).
void clearPaths();
// Appends the path of a level's type-5 param record (its payload).
void addPath(Addr payload);

// Empties the junction tables.
void resetJunctions();
// Declares one junction of n members (paths by cut name, path 0 when none matches); members beyond the
// tables' room are dropped, and a junction beyond the 64th is not declared at all.
void addJunction(const char* const* names, const int32_t* points, int32_t n);
// Index of the junction entry equal to (path, point), or -1.
int32_t findJunctionEntry(int32_t path, int32_t point);
int32_t junctionEntryCount();
int32_t junctionCount();

// Whole millimetres shifted right by 10 (so -1 mm is -1).
int32_t toPathUnits(float mm);
PathTarget toPathTarget(const float* position);

// First path whose name equals text exactly / whose name cut at its last '_' equals text; -1 when none.
int32_t findPathByName(const char* text);
int32_t findPathByCutName(const char* text);

// The point of path nearest the position in x and z (the first of equal distances).
int32_t nearestPointOnPath(int32_t path, const float* position);
// World position of a point, clamped to the last (compared unsigned, so a negative point gives the last).
// A path that is not loaded, or has no points, gives the origin.
void pathPointWorld(int32_t path, int32_t point, float* out);
PathCursor nearestPathPoint(const float* position);
PathCursor nearestPathPointBeyond(const float* position, int32_t minimum);
// Squared 3-D distance in path units between the cursor's (clamped) point and the target.
float pathCursorDist2(PathCursor cursor, const PathTarget& target);

// The lookahead over depth steps along the path and through junctions.
PathCursor bestPathStep(PathCursor cursor, const PathTarget& target, int32_t depth);
float searchPathDir(int32_t path, int32_t point, const PathTarget& target, int32_t depth, int32_t dir);
PathCursor searchJunction(int32_t path, int32_t point, const PathTarget& target, int32_t depth, int32_t entry);

// Natives 420 to 443.
void registerPathNatives();
