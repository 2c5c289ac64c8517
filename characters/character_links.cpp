#include "characters/character_links.h"

#include <cctype>

#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "world/level_file.h"

namespace {

int32_t dynamicMode(const ObjectRecord* obj) {
  const DynamicRecord* dyn = objectDynamic(obj);
  return dyn && dyn->params ? dyn->params->mode : -1;
}

// A mode-10 character's linked record, or null.
SquadExtRecord* class10Record(const ObjectRecord* obj) { return dynamicMode(obj) == 10 ? linkedRecordOf(obj) : nullptr; }

// The record that the character's AI data references for its word pairs, or 0.
Addr pairRecordOf(const ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  if (!c || !c->ai || !c->ai->aiData) return 0;
  return cellU32(c->ai->aiData + 4 * kAiDataPairRecord);
}

template <int First, int Second>
void copyPair(ObjectRecord* obj, Addr out1, Addr out2) {
  const Addr rec = pairRecordOf(obj);
  if (!rec) return;
  if (out1) setCellU32(out1, cellU32(rec + 4 * First));
  if (out2) setCellU32(out2, cellU32(rec + 4 * Second));
}

void setRingNext(ObjectRecord* of, ObjectRecord* to) {
  if (SquadExtRecord* r = of ? linkedRecordOf(of) : nullptr) r->ringNext = to;
}
void setRingPrev(ObjectRecord* of, ObjectRecord* to) {
  if (SquadExtRecord* r = of ? linkedRecordOf(of) : nullptr) r->ringPrev = to;
}

// Appends the vectors that follow the count: each is evaluated, and stored while the list has room. A count
// below 0 is none.
Addr makeVectorList(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  const int32_t n = operandInt(slot, 0);
  Addr first = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Every vector goes through the same slot and is copied at once, so a large count never runs past the
    // native's slots; an evaluation that takes no cell means the code has run out, and the rest is not read.
    const Addr next = resolveOperand(&slot[1], tempTop, cursor);
    if (next == cursor) break;
    cursor = next;
    VectorList& list = *vectorList;
    if (!slot[1] || list.count < 0 || list.count >= kVectorListCapacity) continue;
    float* v = list.vectors[list.count++];
    for (int k = 0; k < 3; ++k) v[k] = cellF32(slot[1] + 4 * static_cast<Addr>(k));
    if (!first) first = addrOf(v);
  }
  returnReference(slot, first);
  return cursor;
}

}  // namespace

bool isKind2Class10(ObjectRecord* obj) {
  return obj && obj->params && obj->params->kind == 2 && dynamicMode(obj) == 10;
}

float getNestedDataValue(ObjectRecord* obj) {
  const SquadExtRecord* r = linkedRecordOf(obj);
  return r ? r->linkedValue : 0.0f;
}

void getRecordPairA(ObjectRecord* obj, Addr out1, Addr out2) { copyPair<16, 19>(obj, out1, out2); }
void getRecordPairB(ObjectRecord* obj, Addr out1, Addr out2) { copyPair<14, 18>(obj, out1, out2); }
void getRecordPairC(ObjectRecord* obj, Addr out1, Addr out2) { copyPair<15, 20>(obj, out1, out2); }

Addr getLetterRingEntry(int32_t row, int32_t index) {
  if (row != 0 || index < 0 || index >= kSquadSlots) return 0;
  return squadTable->members[index].addr;
}

bool isClass10Flagged(ObjectRecord* obj) {
  const SquadExtRecord* r = class10Record(obj);
  return r && r->ringNext;
}

float getClass10Factor(ObjectRecord* obj) {
  const SquadExtRecord* r = class10Record(obj);
  return r ? r->linkedFactor : 1.0f;
}

void clearClass10Factor(ObjectRecord* obj) {
  if (SquadExtRecord* r = class10Record(obj)) r->linkedFactor = 0.0f;
}

void clearClass10Flag(ObjectRecord* obj) {
  if (SquadExtRecord* r = class10Record(obj)) r->linkedFlag = 0;
}

int32_t letterRingIndexOf(ObjectRecord* obj) {
  const SquadExtRecord* r = linkedRecordOf(obj);
  // No next member is in no place, not in an empty slot of the row.
  if (!r || !r->ringNext) return -1;
  for (int i = 0; i < kSquadSlots; ++i)
    if (squadTable->members[i] == r->ringNext) return i;
  return -1;
}

void addToLetterRing(const char* name, ObjectRecord* obj) {
  if (!name || !name[0] || std::toupper(static_cast<unsigned char>(name[0])) != 'A') return;
  SquadTable& row = *squadTable;
  if (row.count < 0 || row.count >= kSquadSlots) return;
  row.members[row.count++] = obj;
  if (row.count < 2) return;
  ObjectRecord* previous = row.members[row.count - 2].get();
  ObjectRecord* first = row.members[0].get();
  setRingNext(previous, obj);
  setRingPrev(obj, previous);
  setRingNext(obj, first);
  setRingPrev(first, obj);
}

void registerCharacterLinkNatives() {
  registerNative(229, "isKind2Class10", plainNative<isKind2Class10>);
  registerNative(230, "getNestedDataValue", plainNative<getNestedDataValue>);
  registerNative(231, "makeVectorList", makeVectorList);
  registerNative(232, "getRecordPairA", plainNative<getRecordPairA>);
  registerNative(233, "getRecordPairB", plainNative<getRecordPairB>);
  registerNative(234, "getRecordPairC", plainNative<getRecordPairC>);
  registerNative(257, "getLetterRingEntry", plainNative<getLetterRingEntry>);
  registerNative(258, "isClass10Flagged", plainNative<isClass10Flagged>);
  registerNative(259, "getClass10Factor", plainNative<getClass10Factor>);
  registerNative(261, "clearClass10Factor", plainNative<clearClass10Factor>);
  registerNative(262, "clearClass10Flag", plainNative<clearClass10Flag>);
  registerNative(263, "letterRingIndexOf", plainNative<letterRingIndexOf>);
  registerNative(264, "addToLetterRing", plainNative<addToLetterRing>);
}
