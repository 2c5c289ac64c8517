/*
 * Hands out fixed-size records to scripts and implements the natives that fill, read and free
 * them, along with helpers for arrays, key tables and instance slots in script storage. A
 * claimable record is free while its first cell is zero: a claim scans for one and marks it, and
 * zeroing that cell gives it back. Natives with operands call evalOperands first, which fills slot
 * and moves the cursor, then check what they got and write the answer last. A null reference or a
 * full pool generally yields a null, FALSE or 0.0 answer. registerPoolNatives ties the functions
 * to their indexes.
 */
#include "script/pools.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/services.h"
#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "world/object_store.h"

// These tables are placed in the script region because scripts hold their records by Addr and work
// on the cells directly.
TimedList* const timedLists = regionPlace<TimedList>(kTimedListCount);
PoolRecord* const poolRecords = regionPlace<PoolRecord>(kPoolRecordCount);
GenericDataRecord* const genericData = regionPlace<GenericDataRecord>(kGenericDataCount);
ScriptDataRecord* const scriptDataRecords = regionPlace<ScriptDataRecord>(kScriptDataCount);
NotifyTable* const notifyTable = regionPlace<NotifyTable>(1);

namespace {

// ---- native record pools ----

struct PoolRow {
  int32_t count;
  int32_t recordSize;
  int32_t storageBytes;  // more than count x size only for the obstacle list
  // A row with all eight types, such as the one that starts with 49, has no 0 and ends with the
  // array.
  int32_t types[8];      // 0 ends the list
};

// One row per pool; the type numbers of a row share its records.
constexpr PoolRow kPoolRows[] = {
    {101, 88, 0, {18}},
    {kCharacterDataCount, static_cast<int32_t>(sizeof(CharacterData)), 0, {23}},
    {kAnimStackCount, static_cast<int32_t>(sizeof(AnimStack)), 0, {24}},
    {4, 12, 0, {45, 48, 50}},
    {16, 92, 0, {49, 53, 54, 57, 59, 65, 66, 79}},
    {4, 28, 0, {56, 58}},
    {38, 28, 0, {67}},
    {38, 8, 0, {73, 80, 101, 191, 198, 239}},
    {8, 28, 0, {90}},
    {42, 92, 0, {92}},
    {1, 568, 0, {157, 158, 159}},
    {1, 580, 0, {161, 162, 163}},
    {1, 1056, 0, {165, 166, 167}},
    {1, 992, 0, {171, 172, 173}},
    {1, 524, 0, {174, 175, 176, 177}},
    {kSquadExtCount, static_cast<int32_t>(sizeof(SquadExtRecord)), 0, {217}},
    {4, 84, 0, {222}},
    {kBlastSphereCount, static_cast<int32_t>(sizeof(BlastSphere)), 0, {231}},
    {42, 120, 0, {254, 259, 266}},
    {4, 12, kObstacleListEntries * kObstacleEntryBytes, {260}},
    {16, 16, 0, {267}},
    {4, 12, 0, {270}},
    {42, 152, 0, {274}},
    {4, 80, 0, {278}},
    {4, 88, 0, {279}},
};
constexpr int kPoolRowCount = sizeof(kPoolRows) / sizeof(kPoolRows[0]);
constexpr int32_t kHighestType = 279;
constexpr int32_t kAliasOfType92 = 78;

// Bytes to reserve for a row: the first one takes 101 x 88 = 8888, while the obstacle list uses
// its explicit size.
int32_t storageOf(const PoolRow& row) {
  return row.storageBytes ? row.storageBytes : row.count * row.recordSize;
}

// The pools and storage arrays run parallel to kPoolRows, and byType leads from a type number to
// the row, so types of one row compete for the same records.
struct NativePools {
  NativeTypePool pools[kPoolRowCount];
  int32_t storage[kPoolRowCount];
  NativeTypePool alias78;
  int8_t byType[kHighestType + 1];  // row index, -1 none, -2 the type-78 alias
};

// Reserves the storage of each row in table order and fills the type lookup. The type-92 row is
// remembered on the way because the type-78 alias is built from it afterwards.
NativePools buildNativePools() {
  NativePools p{};
  for (int8_t& r : p.byType) r = -1;
  int type92Row = -1;
  for (int i = 0; i < kPoolRowCount; ++i) {
    const PoolRow& row = kPoolRows[i];
    p.storage[i] = storageOf(row);
    p.pools[i] = {addrOf(regionPlace(static_cast<size_t>(p.storage[i]))), row.count, row.recordSize};
    for (int32_t t : row.types) {
      if (t == 0) break;
      p.byType[t] = static_cast<int8_t>(i);
      if (t == 92) type92Row = i;
    }
  }
  // Type 78 has no storage of its own: it sees the first 4 of the 42 type-92 records. A record
  // claimed through one type is therefore in use for the other as well.
  p.alias78 = {p.pools[type92Row].base, 4, p.pools[type92Row].recordSize};
  p.byType[kAliasOfType92] = -2;
  return p;
}

// Built on the first call, so code that asks for a pool during static initialisation gets a
// finished table whatever the order of the initialisers.
NativePools& nativePools() {
  static NativePools pools = buildNativePools();
  return pools;
}

// Places the pools at start-up, with the other static tables.
const bool g_poolsPlaced = (nativePools(), true);

}  // namespace

// Answers null for a number outside 0 to 279 and for one that no row lists. Types of the same row
// get the same pointer, which claimNativeRecord relies on when it compares pools.
const NativeTypePool* nativeTypePool(int32_t type) {
  if (type < 0 || type > kHighestType) return nullptr;
  NativePools& p = nativePools();
  const int8_t row = p.byType[type];
  // -2 is a marker and not a row index, so it has to be handled before the array access.
  if (row == -2) return &p.alias78;
  return row >= 0 ? &p.pools[row] : nullptr;
}

Addr obstacleListBase() { return nativeTypePool(kNativeTypeObstacle)->base; }

namespace {

// An animation stack's first cell is its top, which is 0.0 while one animation is queued: by that cell alone
// a stack in use reads as free. The engine keeps its own mark of the stacks it has handed out.
bool g_animStackClaimed[kAnimStackCount];

// The animation stack that starts at rec, or -1.
int animStackIndex(Addr rec) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeAnimStack);
  // Addresses below the pool leave here, so the offset counts upward from zero.
  if (rec < pool->base) return -1;
  const Addr offset = rec - pool->base;
  // An address inside a record is not its start: with record size s, base + 2s gives index 2, but
  // base + 2s + 4 gives -1.
  if (offset % static_cast<Addr>(pool->recordSize) != 0) return -1;
  const Addr index = offset / static_cast<Addr>(pool->recordSize);
  return index < static_cast<Addr>(pool->count) ? static_cast<int>(index) : -1;
}

// A free stack that was never handed out, or was given back, goes first; a script that frees a stack by
// plain assignment leaves its mark, so such a stack is taken only when no other is free.
Addr claimAnimStack(const NativeTypePool* pool) {
  // The first pass wants a zero cell and no mark; the second accepts a zero cell alone. Both skip
  // a stack whose first cell is non-zero, and with none left the answer is 0.
  int found = -1;
  for (int i = 0; i < pool->count && found < 0; ++i)
    if (cellU32(pool->base + static_cast<Addr>(i * pool->recordSize)) == 0 && !g_animStackClaimed[i]) found = i;
  for (int i = 0; i < pool->count && found < 0; ++i)
    if (cellU32(pool->base + static_cast<Addr>(i * pool->recordSize)) == 0) found = i;
  if (found < 0) return 0;
  const Addr rec = pool->base + static_cast<Addr>(found * pool->recordSize);
  // The integer 1 makes the cell's bits non-zero, which is the test for a used record. The other
  // cells keep what the last user left in them.
  setCellI32(rec, 1);
  g_animStackClaimed[found] = true;
  return rec;
}

}  // namespace

// Claims the first free record of the type's pool and answers its address, or 0 for an unknown
// type or a full pool. The caller must initialise the record, since just its first cell is
// written.
Addr claimNativeRecord(int32_t type) {
  const NativeTypePool* pool = nativeTypePool(type);
  if (!pool) return 0;
  // Animation stacks need the extra mark, as their first cell can return to zero while they are in
  // use.
  if (pool == nativeTypePool(kNativeTypeAnimStack)) return claimAnimStack(pool);
  for (int32_t i = 0; i < pool->count; ++i) {
    const Addr rec = pool->base + static_cast<Addr>(i * pool->recordSize);
    if (cellU32(rec) == 0) {
      setCellI32(rec, 1);
      return rec;
    }
  }
  return 0;
}

// Drops the engine's mark if rec is the start of an animation stack and does nothing for any other
// address. It does not free the record by itself: the callers zero the first cell beforehand.
void releaseNativeRecord(Addr rec) {
  const int stack = animStackIndex(rec);
  if (stack >= 0) g_animStackClaimed[stack] = false;
}

void clearAnimStackClaims() {
  for (bool& claimed : g_animStackClaimed) claimed = false;
}

// Zero bytes mean free for the integer and the float in-use cells alike, so clearing the memory
// also releases the records. The native type pools are left to clearNativeTypePools.
void resetScriptPools() {
  std::memset(genericData, 0, sizeof(GenericDataRecord) * kGenericDataCount);
  std::memset(scriptDataRecords, 0, sizeof(ScriptDataRecord) * kScriptDataCount);
  std::memset(notifyTable, 0, sizeof(NotifyTable));
  std::memset(poolRecords, 0, sizeof(PoolRecord) * kPoolRecordCount);
  std::memset(timedLists, 0, sizeof(TimedList) * kTimedListCount);
}

void clearNativeTypePools() {
  NativePools& p = nativePools();
  // The row of this type survives the clearing, together with any other type that shares the row.
  const int kept = p.byType[kNativeTypeKept];
  // Clears by the reserved storage and not by count x size, so the obstacle list is wiped to its
  // end.
  for (int i = 0; i < kPoolRowCount; ++i)
    if (i != kept) std::memset(toPtr<uint8_t>(p.pools[i].base), 0, static_cast<size_t>(p.storage[i]));
  // The stacks' cells and their marks have to be reset together, or claimAnimStack would treat the
  // emptied stacks as second choice.
  clearAnimStackClaims();
}

namespace {

inline void pushBool(Addr* slot, Addr* tempTop, bool b) { returnValue(slot, tempTop, b ? 1.0f : 0.0f); }

// An instance id operand; anything outside the instance table is none.
inline uint16_t instanceOf(float id) {
  // The fraction is cut before the range test, so 3.9 means instance 3.
  const int32_t v = truncToInt(id);
  return v >= 0 && v < kMaxInstances ? static_cast<uint16_t>(v) : kNoInstance;
}

// The ranges may overlap, as they do when removeFirstEntry shifts a list down by one, hence
// memmove. Neither address is tested for null here; the callers do that.
inline void copyCells(Addr to, Addr from, int cells) {
  std::memmove(g_regionBase + to, g_regionBase + from, static_cast<size_t>(cells) * 4);
}

// Indexes and counts come from scripts: one outside its table touches nothing, and says so.
void reportOutside(const char* native, const char* what, int32_t value, const char* where) {
  char line[96];
  std::snprintf(line, sizeof line, "%s: %s %d is outside its %s", native, what, static_cast<int>(value), where);
  debugPrint(line);
}

bool inTable(const char* native, int32_t index, int32_t size) {
  if (index >= 0 && index < size) return true;
  reportOutside(native, "index", index, "table");
  return false;
}

// Arrays in script storage have no size the engine knows; an index below their first element is still outside.
bool inArray(const char* native, int32_t index) {
  if (index >= 0) return true;
  reportOutside(native, "index", index, "array");
  return false;
}

// ---- timed lists ----

// Lists are reached by address; entries are addressed in script address arithmetic, so an access stays inside
// script memory.
inline Addr listRef(Addr list, int32_t i) { return list + offsetof(TimedList, refs) + 4 * static_cast<Addr>(i); }
// Three floats per entry: the vector of entry 2 starts 24 bytes after that of entry 0.
inline Addr listVector(Addr list, int32_t i) {
  return list + offsetof(TimedList, vectors) + 12 * static_cast<Addr>(i);
}
inline Addr listCount(Addr list) { return list + offsetof(TimedList, count); }

// The count is a script-visible cell: one that the list cannot hold is refused (-1).
int32_t checkedCount(const char* native, Addr list) {
  // A count equal to the capacity is valid here and means a full list; addTimedListEntry tests for
  // room separately.
  const int32_t count = cellI32(listCount(list));
  if (count >= 0 && count <= kTimedListEntries) return count;
  reportOutside(native, "count", count, "list");
  return -1;
}

void removeFirstEntry(Addr list, int32_t count) {
  // Takes in both the empty list and the -1 of checkedCount, so popTimedList can call this even
  // with a null list.
  if (count <= 0) return;
  // With a count of 3, two references and six vector cells move down one entry and the count
  // becomes 2. The old last entry keeps its cells, which now lie beyond the count.
  copyCells(listRef(list, 0), listRef(list, 1), count - 1);
  copyCells(listVector(list, 0), listVector(list, 1), 3 * (count - 1));
  setCellI32(listCount(list), count - 1);
}

// Takes no operands, so the cursor goes back unchanged. A reused list starts with count 0 but
// still holds its old references and vectors; with no free list the answer is a null reference.
Addr allocTimedList(Addr* slot, Addr*, Addr cursor) {
  Addr found = 0;
  for (int i = 0; i < kTimedListCount && !found; ++i)
    if (timedLists[i].inUse == 0) {
      timedLists[i].inUse = 1;
      timedLists[i].count = 0;
      found = addrOf(&timedLists[i]);
    }
  returnReference(slot, found);
  return cursor;
}

Addr clearTimedList(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const Addr list = slot[0];
  if (list) {
    // The first cell is the in-use mark, so this returns the list to allocTimedList as well as
    // emptying it.
    setCellI32(list, 0);
    setCellI32(listCount(list), 0);
  }
  pushBool(slot, tempTop, list != 0);
  return cursor;
}

Addr addTimedListEntry(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Addr list = slot[0];
  // A missing list or vector becomes -1 just like a count that cannot be right, so one test of
  // room covers them all. The id reference may be null and is stored as it is.
  const int32_t count = list && slot[2] ? checkedCount("addTimedListEntry", list) : -1;
  const bool room = count >= 0 && count < kTimedListEntries;
  if (room) {
    // The reference itself is kept, not the value behind it, while the vector is copied cell by
    // cell.
    setCellU32(listRef(list, count), slot[1]);
    copyCells(listVector(list, count), slot[2], 3);
    setCellI32(listCount(list), count + 1);
  }
  pushBool(slot, tempTop, room);
  return cursor;
}

Addr popTimedList(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t count = slot[0] ? checkedCount("popTimedList", slot[0]) : -1;
  removeFirstEntry(slot[0], count);
  // Popping an empty list is TRUE and removes nothing; FALSE means a null list or a refused count.
  pushBool(slot, tempTop, count >= 0);
  return cursor;
}

Addr timedListCount(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, slot[0] ? static_cast<float>(cellI32(listCount(slot[0]))) : 0.0f);
  return cursor;
}

Addr timedListIdRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t i = operandInt(slot, 1);
  // A null list ends the test before inTable, so the debug line appears for bad indexes alone. The
  // index is held to the capacity and not to the current count.
  const bool ok = slot[0] && inTable("timedListIdRef", i, kTimedListEntries);
  // Answers the reference stored in the entry, whereas timedListVectorRef answers the address of
  // the entry's own vector inside the list.
  returnReference(slot, ok ? cellU32(listRef(slot[0], i)) : 0);
  return cursor;
}

Addr timedListVectorRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t i = operandInt(slot, 1);
  const bool ok = slot[0] && inTable("timedListVectorRef", i, kTimedListEntries);
  returnReference(slot, ok ? listVector(slot[0], i) : 0);
  return cursor;
}

// Counts down the first entry, whose time left is the y of its vector, by the float in word 8 of
// the record. From 0.5 with 0.2 elapsed it goes to about 0.3; with 0.6 elapsed it falls below zero
// and the entry is removed. Exactly 0.0 stays for another tick, and an overshoot is not carried
// over to the next entry.
Addr tickTimedList(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Addr record = slot[0], list = slot[1];
  const int32_t count = record && list ? checkedCount("tickTimedList", list) : -1;
  if (count > 0) {
    const float elapsed = cellF32(record + 8 * 4);
    const Addr y = listVector(list, 0) + 4;
    const float left = cellF32(y) - elapsed;
    setCellF32(y, left);
    if (left < 0.0f) removeFirstEntry(list, count);
  }
  pushBool(slot, tempTop, count >= 0);
  return cursor;
}

// ---- the 40-byte pool and plain cells ----

Addr allocPoolRecord(Addr* slot, Addr*, Addr cursor) {
  // Claims like allocTimedList but clears nothing: apart from the mark, the record holds whatever
  // it held before.
  Addr found = 0;
  for (int i = 0; i < kPoolRecordCount && !found; ++i)
    if (poolRecords[i].inUse == 0) {
      poolRecords[i].inUse = 1;
      found = addrOf(&poolRecords[i]);
    }
  returnReference(slot, found);
  return cursor;
}

// zeroValue, zeroFloat and freeGenericData: clearing a record's first cell frees it. A full pool answers a
// null reference, so freeing what a failed claim gave must not write through null.
Addr zeroCell(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  if (slot[0]) {
    // Writes zero bits, which read as free whether the record keeps its mark as an integer or as a
    // float.
    setCellU32(slot[0], 0);
    releaseNativeRecord(slot[0]);
  }
  pushBool(slot, tempTop, true);
  return cursor;
}

Addr clearRef(Addr* slot, Addr* tempTop, Addr cursor) {
  // The first operand is evaluated so that the cursor passes it, but its value is not used; the
  // cell to clear is the second.
  cursor = evalOperands(slot, tempTop, cursor, 2);
  if (slot[1]) setCellU32(slot[1], 0);
  pushBool(slot, tempTop, true);
  return cursor;
}

// ---- generic data ----

GenericDataRecord* claimGenericData() {
  // The mark of these records is the float 1.0, unlike the integer 1 in the timed lists and the
  // 40-byte pool.
  for (int i = 0; i < kGenericDataCount; ++i)
    if (genericData[i].inUse == 0.0f) {
      genericData[i].inUse = 1.0f;
      return &genericData[i];
    }
  return nullptr;
}

Addr newGenericData(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  debugPrint("generic data requested");
  GenericDataRecord* rec = claimGenericData();
  if (rec) {
    rec->vector[0] = operandFloat(slot, 0);
    rec->vector[1] = operandFloat(slot, 1);
    rec->vector[2] = operandFloat(slot, 2);
  }
  // The reference leads to the vector inside the record, while newGenericVector answers the start
  // of the record.
  returnReference(slot, rec ? addrOf(rec->vector) : 0);
  return cursor;
}

// Both forms evaluate two operands; the flag decides whether the second one's reference is kept in
// extra or replaced by 0.
template <bool kKeepOperand>
Addr newGenericVector(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The vector is tested before the claim, so a null one does not use up a record.
  GenericDataRecord* rec = slot[0] ? claimGenericData() : nullptr;
  if (rec) {
    copyCells(addrOf(rec->vector), slot[0], 3);
    rec->extra = kKeepOperand ? slot[1] : 0;
  }
  returnReference(slot, addrOf(rec));
  return cursor;
}

Addr attachGenericData(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // An object without a motion block has no data slot to fill.
  DynamicRecord* dyn = objectDynamic(toPtr<ObjectRecord>(slot[0]));
  if (dyn) {
    GenericDataRecord* rec = claimGenericData();
    // The data word is overwritten without freeing what it named, so detachGenericData has to come
    // first when a record is already attached. With no free record the word stays as it was.
    if (rec) dyn->data = addrOf(rec);
  }
  pushBool(slot, tempTop, false);
  return cursor;
}

Addr detachGenericData(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  DynamicRecord* dyn = objectDynamic(toPtr<ObjectRecord>(slot[0]));
  if (dyn) {
    if (dyn->data) {
      // Frees the attached record through its first cell, then drops the mark in case the data is
      // an animation stack. The object's word is cleared last because both steps still read it.
      setCellU32(dyn->data, 0);
      releaseNativeRecord(dyn->data);
    }
    dyn->data = 0;
  }
  pushBool(slot, tempTop, false);
  return cursor;
}

Addr setRecordPosition(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // Without a position nothing is written, and the answer is null as if the record were missing.
  const Addr rec = slot[1] ? slot[0] : 0;
  if (rec) {
    copyCells(rec + 4, slot[1], 3);
    // Copied as raw bits, so the cell receives the operand without any conversion. The position
    // fills words 1 to 3 and this goes to word 7.
    setCellU32(rec + 7 * 4, operandBits(slot, 2));
  }
  returnReference(slot, rec);
  return cursor;
}

Addr recordSeventh(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // The seventh cell is word 6, 24 bytes into the record.
  returnValue(slot, tempTop, slot[0] ? cellF32(slot[0] + 6 * 4) : 0.0f);
  return cursor;
}

// ---- script data records ----

constexpr Addr kScriptDataBytes = sizeof(ScriptDataRecord);

// Answers a reference to one field of record n, counted from the base that the script passes in
// operand 0 and not from scriptDataRecords. An unknown selector leaves the reference null.
Addr scriptDataField(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const int32_t n = operandInt(slot, 1);
  Addr field = 0;
  if (slot[0] && inTable("scriptDataField", n, kScriptDataCount)) {
    const Addr rec = slot[0] + kScriptDataBytes * static_cast<Addr>(n);
    switch (operandInt(slot, 2)) {
      case 0: field = rec + offsetof(ScriptDataRecord, position); break;
      case 1: field = rec + offsetof(ScriptDataRecord, block); break;
      case 2: field = rec + offsetof(ScriptDataRecord, byteBC); break;
      case 3: field = rec + offsetof(ScriptDataRecord, wordA); break;
      case 4: field = cellU32(rec + offsetof(ScriptDataRecord, refB)); break;
      // This field holds a reference, so its content is answered; the other selectors give the
      // address of the field itself.
      case 5: field = rec + offsetof(ScriptDataRecord, byteBD); break;
      case 6: field = rec + offsetof(ScriptDataRecord, wordE); break;
      case 7: field = rec + offsetof(ScriptDataRecord, wordF); break;
      default: break;
    }
  }
  returnReference(slot, field);
  return cursor;
}

// Keeps the low eight bits as a signed number: 127 stays 127, 200 becomes -56 and 256 becomes 0.
inline float signedLowByte(float v) { return static_cast<float>(static_cast<int8_t>(truncToInt(v) & 0xFF)); }

Addr setScriptData(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 9);
  const int32_t n = operandInt(slot, 0);
  // The index is tested first, so a bad one is reported even when a reference is null too. Nothing
  // is written unless all three are usable.
  const bool ok = inTable("setScriptData", n, kScriptDataCount) && slot[1] && slot[2];
  if (ok) {
    ScriptDataRecord* rec = &scriptDataRecords[n];
    copyCells(addrOf(rec->position), slot[1], 3);
    copyCells(addrOf(rec->block), slot[2], 7);
    rec->byteBC = signedLowByte(operandFloat(slot, 3));
    rec->wordA = operandBits(slot, 4);
    // Stored as an address; scriptDataField hands it back for selector 4.
    rec->refB = slot[5];
    rec->byteBD = signedLowByte(operandFloat(slot, 6));
    rec->wordE = operandBits(slot, 7);
    rec->wordF = operandBits(slot, 8);
  }
  pushBool(slot, tempTop, ok);
  return cursor;
}

// ---- coloured points ----

Addr makeColouredPoint(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  // All operands are read into a local array before the temporaries are written, so the point
  // cannot overwrite an operand still to be read. The last operand, z, moves up to the third cell.
  // Colours wrap to a byte: 300 becomes 44 and -1 becomes 255.
  const float cells[7] = {
      operandFloat(slot, 0),
      operandFloat(slot, 1),
      operandFloat(slot, 5),
      static_cast<float>(operandInt(slot, 2) & 255),
      static_cast<float>(operandInt(slot, 3) & 255),
      static_cast<float>(operandInt(slot, 4) & 255),
      0.0f,
  };
  *tempTop -= 6 * 4;
  // With the pointer at 100 on entry, the seven cells lie at 76 to 100 and the pointer ends at 72.
  for (int i = 0; i < 7; ++i) setCellF32(*tempTop + 4 * static_cast<Addr>(i), cells[i]);
  slot[0] = *tempTop;
  // Like a vector: the next temporary goes below the point, not over its first cell.
  *tempTop -= 4;
  resultRegister = 1;
  return cursor;
}

Addr colouredPointComponent(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // Selector order x, y, r, g, b, z, seventh; the cells are x, y, z, r, g, b, seventh.
  static constexpr int kCellOf[7] = {0, 1, 3, 4, 5, 2, 6};
  const int32_t sel = operandInt(slot, 1);
  // Selector 2, red, is cell 3 at byte 12, and selector 5, z, is cell 2 at byte 8. Other selectors
  // give a null reference without a debug line.
  returnReference(slot, slot[0] && sel >= 0 && sel < 7 ? slot[0] + 4 * static_cast<Addr>(kCellOf[sel]) : 0);
  return cursor;
}

Addr withinFlatDistance(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const ObjectRecord* a = toPtr<ObjectRecord>(slot[0]);
  const ObjectRecord* b = toPtr<ObjectRecord>(slot[1]);
  bool within = false;
  if (a && b) {
    // Height is left out: offsets of 3 in x and 4 in z are a distance of 5 whatever y is. The
    // limit itself counts as within.
    const float dx = b->x - a->x, dz = b->z - a->z;
    within = operandFloat(slot, 2) >= std::sqrt(dx * dx + dz * dz);
  }
  pushBool(slot, tempTop, within);
  return cursor;
}

// ---- the notify table ----

Addr notifyValueOf(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const float id = operandFloat(slot, 0);
  float value = 0.0f;
  // An id can be in the table more than once, since notifyAdd does not look for duplicates; the
  // first in table order gives the value.
  for (const NotifyEntry& e : notifyTable->entries)
    if (e.id == id) {
      value = e.value;
      break;
    }
  returnValue(slot, tempTop, value);
  return cursor;
}

Addr notifyAdd(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  bool added = false;
  // Takes the first place whose id is 0.0, which is what marks it free. A full table answers FALSE
  // and stays unchanged.
  for (NotifyEntry& e : notifyTable->entries)
    if (e.id == 0.0f) {
      e.id = operandFloat(slot, 0);
      e.value = operandFloat(slot, 1);
      notifyTable->count += 1.0f;
      added = true;
      break;
    }
  pushBool(slot, tempTop, added);
  return cursor;
}

// Flushes the entries that were in the table when the flush began, in table order. Entries that a handler
// adds meanwhile take free places anywhere in the table and wait for the next flush; an entry that a nested
// flush already sent is not sent again. The count is a script-writable cell, so it is held to the table.
void flushNotifyTable() {
  int32_t n = truncToInt(notifyTable->count);
  if (n > kNotifyEntryCount) n = kNotifyEntryCount;
  bool pending[kNotifyEntryCount] = {};
  // Marks the first n occupied places before any message goes out. With a count of 2 and ids 5, 0,
  // 7, 9 at the front, 5 and 7 are marked and 9 waits.
  for (int i = 0; i < kNotifyEntryCount && n > 0; ++i)
    if (notifyTable->entries[i].id != 0.0f) {
      pending[i] = true;
      --n;
    }
  for (int i = 0; i < kNotifyEntryCount; ++i) {
    NotifyEntry& e = notifyTable->entries[i];
    // The id is read again here because a handler run by an earlier message may have emptied this
    // place.
    if (!pending[i] || e.id == 0.0f) continue;
    // The count drops before the message, but the id stays until after it: while it stands,
    // notifyAdd passes over this place, so the clearing below does not wipe a new entry.
    notifyTable->count -= 1.0f;
    scriptSendMessage(instanceOf(e.id), kMessageNotify);
    e.id = 0.0f;
  }
}

Addr notifyAll(Addr* slot, Addr* tempTop, Addr cursor) {
  flushNotifyTable();
  pushBool(slot, tempTop, true);
  return cursor;
}

// ---- element arrays and key tables in script storage ----

Addr elementRef16(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // Counted from 1.
  const int32_t n = operandInt(slot, 1);
  // Element 1 is at offset 0 and element 3 at offset 32; 0 is refused because n - 1 is negative.
  const bool ok = slot[0] && inArray("elementRef16", n - 1);
  returnReference(slot, ok ? slot[0] + 16 * static_cast<Addr>(n - 1) : 0);
  return cursor;
}

// Counts elements from 0, unlike elementRef16: index 2 here is the element that elementRef16 calls
// 3.
Addr setElement16(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const int32_t n = operandInt(slot, 1);
  const bool ok = slot[0] && slot[2] && inArray("setElement16", n);
  if (ok) {
    const Addr element = slot[0] + 16 * static_cast<Addr>(n);
    copyCells(element, slot[2], 3);
    // The fourth cell is stored as a truncated integer, not as a float.
    setCellI32(element + 12, operandInt(slot, 3));
  }
  pushBool(slot, tempTop, ok);
  return cursor;
}

Addr elementRef24(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t n = operandInt(slot, 1);
  const bool ok = slot[0] && inArray("elementRef24", n);
  // Elements are 24 bytes apart and counted from 0, so index 2 lies at byte 48. The upper end is
  // the script's responsibility.
  returnReference(slot, ok ? slot[0] + 24 * static_cast<Addr>(n) : 0);
  return cursor;
}

Addr getFloatElement(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int32_t i = operandInt(slot, 1);
  const bool ok = slot[0] && inArray("getFloatElement", i);
  returnValue(slot, tempTop, ok ? cellF32(slot[0] + 4 * static_cast<Addr>(i)) : 0.0f);
  return cursor;
}

Addr setFloatElementAt(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const int32_t i = operandInt(slot, 1);
  const bool ok = slot[0] && inArray("setFloatElementAt", i);
  // The raw bits are stored, so a reference can be put in the array as well as a number.
  if (ok) setCellU32(slot[0] + 4 * static_cast<Addr>(i), operandBits(slot, 2));
  pushBool(slot, tempTop, ok);
  return cursor;
}

Addr blendToward(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  float blended = 0.0f;
  if (slot[1]) {
    const float a = operandFloat(slot, 0), t = operandFloat(slot, 2);
    const float b = operandFloat(slot, 1);
    // Moves the cell behind operand 1 toward operand 0 by the fraction t: from 2 toward 10 with
    // 0.25 gives 4. The result is written back, so repeated calls close in on the target. t is not
    // clamped, so a value above 1 overshoots.
    blended = b + (a - b) * t;
    setCellF32(slot[1], blended);
  }
  returnValue(slot, tempTop, blended);
  return cursor;
}

// A record is the key in cell 0 and four value cells after it. setTableKey writes the key and
// setElement20 the values, so filling a record takes both, in either order.
inline Addr keyRecord(Addr table, int32_t n) { return table + kKeyTableRecordBytes * static_cast<Addr>(n); }

// The first record of the 16 whose key equals key, or 0.
Addr findKey(Addr table, float key) {
  if (!table) return 0;
  // Keys are compared as floats for exact equality, so key 0.0 also finds a record whose key cell
  // is still zero.
  for (int i = 0; i < kKeyTableRecords; ++i)
    if (cellF32(keyRecord(table, i)) == key) return keyRecord(table, i);
  return 0;
}

Addr setElement20(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  const int32_t n = operandInt(slot, 1);
  const bool ok = slot[0] && inTable("setElement20", n, kKeyTableRecords);
  if (ok) {
    const Addr rec = keyRecord(slot[0], n);
    // Operands 2 to 5 go to bytes 4 to 16 as raw bits; the key at byte 0 is left alone.
    for (int i = 0; i < 4; ++i) setCellU32(rec + 4 * static_cast<Addr>(i + 1), operandBits(slot, 2 + i));
  }
  pushBool(slot, tempTop, ok);
  return cursor;
}

Addr setTableKey(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const int32_t n = operandInt(slot, 1);
  const bool ok = slot[0] && inTable("setTableKey", n, kKeyTableRecords);
  if (ok) setCellF32(keyRecord(slot[0], n), operandFloat(slot, 2));
  pushBool(slot, tempTop, ok);
  return cursor;
}

Addr keyTableHas(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // A null table has no keys, so it answers FALSE.
  pushBool(slot, tempTop, findKey(slot[0], operandFloat(slot, 1)) != 0);
  return cursor;
}

// No matching key gives a null reference.
Addr keyTableRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Addr rec = findKey(slot[0], operandFloat(slot, 1));
  // The first value cell is taken as a reference: the one that setElement20 stores from operand 2.
  returnReference(slot, rec ? cellU32(rec + 4) : 0);
  return cursor;
}

// No matching key gives 0.0.
Addr keyTableValue(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Addr rec = findKey(slot[0], operandFloat(slot, 1));
  // The last value cell, which setElement20 fills from operand 5. A stored 0.0 looks the same as a
  // missing key; keyTableHas tells them apart.
  returnValue(slot, tempTop, rec ? cellF32(rec + 16) : 0.0f);
  return cursor;
}

Addr linkRecord(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const Addr a = slot[0], b = slot[1];
  // Both records are needed before either is changed. Operand 2 may be null and then clears word 1
  // of the second record.
  if (a && b) {
    setCellU32(b + 4, slot[2]);
    setCellU32(a + 16, b);
  }
  returnReference(slot, a && b ? a : 0);
  return cursor;
}

Addr setLinkField(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Addr a = slot[0];
  // A null second operand clears the link in word 15.
  if (a) setCellU32(a + 15 * 4, slot[1]);
  returnReference(slot, a);
  return cursor;
}

// ---- instance slots: two script arrays of 8 floats, ids and used flags ----

// The byte offset of slot n (counted from 1) in both arrays, or -1 when there is no such slot or no array.
int32_t instanceSlotOffset(const char* native, const Addr* slot) {
  const int32_t n = operandInt(slot, 0);
  // The arrays are tested before the number, so a null array brings no debug line. Slot 1 gives
  // offset 0 and slot 3 gives offset 8.
  if (!slot[1] || !slot[2] || !inTable(native, n - 1, kInstanceSlotCount)) return -1;
  return 4 * (n - 1);
}

Addr claimInstanceSlot(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const int32_t offset = instanceSlotOffset("claimInstanceSlot", slot);
  bool free = false;
  if (offset >= 0) {
    const Addr id = slot[1] + static_cast<Addr>(offset), used = slot[2] + static_cast<Addr>(offset);
    // The flag alone decides: an old id left in a freed slot does not matter. A taken slot answers
    // FALSE with both arrays unchanged.
    free = cellF32(used) == 0.0f;
    if (free) {
      setCellU32(id, operandBits(slot, 3));
      setCellF32(used, 1.0f);
    }
  }
  pushBool(slot, tempTop, free);
  return cursor;
}

Addr signalInstanceSlot(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  const int32_t offset = slot[3] ? instanceSlotOffset("signalInstanceSlot", slot) : -1;
  const bool used = offset >= 0 && cellF32(slot[2] + static_cast<Addr>(offset)) == 1.0f;
  if (used) {
    const float id = cellF32(slot[1] + static_cast<Addr>(offset));
    // Arguments 1 to 3 are the three cells behind operand 3, and 4 and 5 are the last two
    // operands, all as raw bits. They have to be in place before the message is sent.
    for (int i = 0; i < 3; ++i) setCallArg(cellU32(slot[3] + 4 * static_cast<Addr>(i)), i + 1);
    setCallArg(operandBits(slot, 4), 4);
    setCallArg(operandBits(slot, 5), 5);
    scriptSendMessage(instanceOf(id), kMessageInstanceSignal);
  }
  // The handler may have reused this native's temporaries; the result is written after it.
  pushBool(slot, tempTop, used);
  return cursor;
}

// No slot with the id answers FALSE.
Addr killInstanceSlot(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // Operand 0 is an instance id here, not a slot number as in the other two slot natives, so the
  // slot is found by search.
  const float id = operandFloat(slot, 0);
  bool killed = false;
  for (int i = 0; i < kInstanceSlotCount && slot[1] && slot[2]; ++i) {
    if (cellF32(slot[1] + 4 * static_cast<Addr>(i)) != id) continue;
    const Addr used = slot[2] + 4 * static_cast<Addr>(i);
    // The first slot with the id settles the matter: if its flag is not 1.0, nothing is destroyed
    // and the search still ends.
    if (cellF32(used) == 1.0f) {
      scriptDestroyInstance(instanceOf(id));
      // Clearing the flag is enough to let claimInstanceSlot reuse the slot; the id stays in its
      // array.
      setCellF32(used, 0.0f);
      killed = true;
    }
    break;
  }
  pushBool(slot, tempTop, killed);
  return cursor;
}

// ---- native records ----

Addr newNativeRecord(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // An unknown type and a full pool both come back as a null reference, so a script has to test it
  // before use.
  returnReference(slot, claimNativeRecord(operandInt(slot, 0)));
  return cursor;
}

}  // namespace

// Some functions serve several indexes: zeroCell appears under three names, and the two
// newGenericVector forms differ in their template flag alone. An index that is already filled
// keeps its earlier function.
void registerPoolNatives() {
  registerNative(19, "allocTimedList", allocTimedList);
  registerNative(20, "clearTimedList", clearTimedList);
  registerNative(21, "addTimedListEntry", addTimedListEntry);
  registerNative(22, "popTimedList", popTimedList);
  registerNative(23, "timedListCount", timedListCount);
  registerNative(24, "timedListIdRef", timedListIdRef);
  registerNative(25, "timedListVectorRef", timedListVectorRef);
  registerNative(26, "allocPoolRecord", allocPoolRecord);
  registerNative(27, "zeroValue", zeroCell);
  registerNative(28, "tickTimedList", tickTimedList);
  registerNative(96, "newGenericData", newGenericData);
  registerNative(97, "newGenericVector", newGenericVector<false>);
  registerNative(98, "newGenericVectorInt", newGenericVector<true>);
  registerNative(101, "scriptDataField", scriptDataField);
  registerNative(102, "setScriptData", setScriptData);
  registerNative(103, "makeColouredPoint", makeColouredPoint);
  registerNative(104, "colouredPointComponent", colouredPointComponent);
  registerNative(106, "recordSeventh", recordSeventh);
  registerNative(107, "withinFlatDistance", withinFlatDistance);
  registerNative(109, "freeGenericData", zeroCell);
  registerNative(118, "notifyValueOf", notifyValueOf);
  registerNative(119, "notifyAdd", notifyAdd);
  registerNative(120, "notifyAll", notifyAll);
  registerNative(136, "attachGenericData", attachGenericData);
  registerNative(137, "detachGenericData", detachGenericData);
  registerNative(138, "elementRef16", elementRef16);
  registerNative(140, "setElement16", setElement16);
  registerNative(143, "claimInstanceSlot", claimInstanceSlot);
  registerNative(144, "signalInstanceSlot", signalInstanceSlot);
  registerNative(145, "killInstanceSlot", killInstanceSlot);
  // These five indexes share the name as well, so of them a search by name can find 156 alone.
  for (int index : {156, 205, 210, 211, 213}) registerNative(index, "getFloatElement", getFloatElement);
  registerNative(157, "setFloatElementAt", setFloatElementAt);
  registerNative(159, "newNativeRecord", newNativeRecord);
  registerNative(160, "clearRef", clearRef);
  registerNative(162, "setRecordPosition", setRecordPosition);
  registerNative(165, "zeroFloat", zeroCell);
  registerNative(173, "blendToward", blendToward);
  registerNative(175, "setElement20", setElement20);
  registerNative(176, "setTableKey", setTableKey);
  registerNative(177, "keyTableHas", keyTableHas);
  registerNative(178, "keyTableRef", keyTableRef);
  registerNative(179, "keyTableValue", keyTableValue);
  registerNative(180, "linkRecord", linkRecord);
  registerNative(185, "elementRef24", elementRef24);
  registerNative(188, "setLinkField", setLinkField);
}
