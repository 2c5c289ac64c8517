// Script pools and containers: the fixed tables in which scripts keep lists, shared records and data they
// cannot allocate themselves, and the natives that claim, fill and read them. Every table lives in the script
// address space; a record is free while its first cell is 0, and no table ever grows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

// ---- timed lists: (reference, vector) pairs; the first entry's vector y counts down ----

constexpr int kTimedListCount = 10;
constexpr int kTimedListEntries = 20;

struct TimedList {
  int32_t inUse;                          // 1 used
  Addr refs[kTimedListEntries];           // what each entry refers to
  float vectors[kTimedListEntries][3];
  int32_t count;
};
static_assert(sizeof(TimedList) == 82 * 4);
static_assert(offsetof(TimedList, refs) == 1 * 4);
static_assert(offsetof(TimedList, vectors) == 21 * 4);
static_assert(offsetof(TimedList, count) == 81 * 4);

extern TimedList* const timedLists;  // 10

// ---- the 40-byte pool records: only the first cell is the engine's ----

constexpr int kPoolRecordCount = 10;

struct PoolRecord {
  int32_t inUse;  // 1 used
  uint32_t cells[9];
};
static_assert(sizeof(PoolRecord) == 40);

extern PoolRecord* const poolRecords;  // 10

// ---- generic data records ----

constexpr int kGenericDataCount = 100;

struct GenericDataRecord {
  float inUse;  // 1.0 used, 0.0 free
  float vector[3];
  uint32_t scriptCells[3];
  Addr extra;  // a 32-bit integer or an address
};
static_assert(sizeof(GenericDataRecord) == 32);
static_assert(offsetof(GenericDataRecord, vector) == 1 * 4);
static_assert(offsetof(GenericDataRecord, extra) == 7 * 4);

extern GenericDataRecord* const genericData;  // 100

// ---- script data records (the array is an engine global) ----

constexpr int kScriptDataCount = 40;

struct ScriptDataRecord {
  float position[3];
  uint32_t block[7];  // copied whole from a script value
  uint32_t wordA;     // raw
  Addr refB;
  float byteBC;  // a signed 8-bit integer as a float
  float byteBD;
  uint32_t wordE;  // raw
  uint32_t wordF;  // raw
};
static_assert(sizeof(ScriptDataRecord) == 64);
static_assert(offsetof(ScriptDataRecord, block) == 3 * 4);
static_assert(offsetof(ScriptDataRecord, wordA) == 10 * 4);
static_assert(offsetof(ScriptDataRecord, refB) == 11 * 4);
static_assert(offsetof(ScriptDataRecord, byteBC) == 12 * 4);
static_assert(offsetof(ScriptDataRecord, byteBD) == 13 * 4);
static_assert(offsetof(ScriptDataRecord, wordE) == 14 * 4);
static_assert(offsetof(ScriptDataRecord, wordF) == 15 * 4);

extern ScriptDataRecord* const scriptDataRecords;  // 40; engine global 44 is this array

// ---- the notify table: (instance, value) pairs flushed with message 32 ----

constexpr int kNotifyEntryCount = 30;
constexpr uint16_t kMessageNotify = 32;

struct NotifyEntry {
  float id;  // 0.0 free
  float value;
};

struct NotifyTable {
  NotifyEntry entries[kNotifyEntryCount];
  float count;  // engine global 7
};
static_assert(sizeof(NotifyTable) == 61 * 4);
static_assert(offsetof(NotifyTable, count) == 60 * 4);

extern NotifyTable* const notifyTable;

// ---- instance slots, key tables and element arrays live in script storage; only their shapes are ours ----

constexpr int kInstanceSlotCount = 8;
constexpr uint16_t kMessageInstanceSignal = 385;
constexpr int kKeyTableRecords = 16;
constexpr int kKeyTableRecordBytes = 20;

// ---- native record pools, claimed by type number ----

struct NativeTypePool {
  Addr base;
  int32_t count;
  int32_t recordSize;  // bytes
};

// The pool that a type number claims from, or null when the type has none. Several type numbers share one
// pool; 78 reaches the first 4 records of the type-92 pool and 260 the first 4 entries of the obstacle list.
const NativeTypePool* nativeTypePool(int32_t type);

// Type numbers of the pools whose records the engine itself reads.
constexpr int32_t kNativeTypeCharacterGroup = 18;
constexpr int32_t kNativeTypeCharacterData = 23;
constexpr int32_t kNativeTypeAnimStack = 24;
constexpr int32_t kNativeTypeGuardList = 67;
constexpr int32_t kNativeTypeSquadExt = 217;
constexpr int32_t kNativeTypeBlastSphere = 231;
constexpr int32_t kNativeTypeObstacle = 260;
// The one pool that the mission reset keeps.
constexpr int32_t kNativeTypeKept = 270;

// The obstacle list: 32 entries of 12 bytes, whose first 4 the type-260 claims hand out.
constexpr int kObstacleListEntries = 32;
constexpr int kObstacleEntryBytes = 12;
Addr obstacleListBase();

constexpr int kAnimStackCount = 42;

// Claims the first record of the type's pool whose first cell is 0 (that cell := 1); 0 when the type has no
// pool or the pool is full. An animation stack is taken from those the engine has not handed out (or has
// been given back) first, and only when there is none from the rest whose first cell is 0.
Addr claimNativeRecord(int32_t type);
// A script freed the record that starts at rec: an animation stack becomes the engine's to hand out again.
void releaseNativeRecord(Addr rec);
// Forgets which animation stacks were handed out; the mission reset.
void clearAnimStackClaims();

// ---- mission reset ----

// Zeroes the generic data records, the script data records, the notify table and its count, the 40-byte pool
// records and all ten timed lists.
void resetScriptPools();
// Zeroes every native record pool (the whole obstacle list with them) except the type-270 pool, and forgets
// which animation stacks were handed out.
void clearNativeTypePools();

// Fills this file's natives; called from registerScriptNatives.
void registerPoolNatives();
