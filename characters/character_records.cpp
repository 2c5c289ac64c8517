#include "characters/character_records.h"

#include "characters/effects.h"
#include "characters/dcn_points.h"
#include "characters/perception.h"
#include "characters/shots.h"
#include "characters/steering.h"
#include "script/pools.h"

SquadTable* const squadTable = regionPlace<SquadTable>();
VectorList* const vectorList = regionPlace<VectorList>();

namespace {

// The record of a native-type pool that starts at rec, or null.
template <class T>
T* poolRecordAt(int32_t type, Addr rec) {
  const NativeTypePool* pool = nativeTypePool(type);
  if (!rec || rec < pool->base) return nullptr;
  const Addr offset = rec - pool->base;
  const Addr size = static_cast<Addr>(pool->recordSize);
  if (offset % size != 0 || offset / size >= static_cast<Addr>(pool->count)) return nullptr;
  return toPtr<T>(rec);
}

template <class T>
T* poolRecord(int32_t type, int i) {
  const NativeTypePool* pool = nativeTypePool(type);
  return toPtr<T>(pool->base + static_cast<Addr>(i * pool->recordSize));
}

}  // namespace

CharacterData* characterDataOf(const ObjectRecord* obj) {
  const DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn || !dyn->params) return nullptr;
  // Any other record in the data slot (an effect's, a camera's, a generic one) is no character: read as one,
  // its neighbour would be taken for life and armour.
  return poolRecordAt<CharacterData>(kNativeTypeCharacterData, dyn->data);
}

SquadExtRecord* linkedRecordOf(const ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  if (!c || !c->dataRecord) return nullptr;
  return toPtr<SquadExtRecord>(cellU32(c->dataRecord + 4 * kDataRecordLinked));
}

void resetCharacterTables() {
  *squadTable = SquadTable{};
  *vectorList = VectorList{};
}

void forgetCharacterObjectsOfBlock(Addr start, Addr end, int32_t hex) {
  auto forget = [&](Ptr32<ObjectRecord>& link) {
    if (worldObjectOfBlock(link.get(), start, end, hex)) link = nullptr;
  };
  for (Ptr32<ObjectRecord>& m : squadTable->members) forget(m);
  forgetEffectObjectsOfBlock(start, end, hex);
  forgetObstacleObjectsOfBlock(start, end, hex);
  for (int i = 0; i < kCharacterDataCount; ++i) {
    CharacterData* c = poolRecord<CharacterData>(kNativeTypeCharacterData, i);
    forget(c->object);
    // The target that chooseTarget or setTarget left in the AI record: the aim, shot and distance natives
    // read the object through it.
    if (c->ai) forget(c->ai->target);
  }
  for (int i = 0; i < kSquadExtCount; ++i) {
    SquadExtRecord* r = poolRecord<SquadExtRecord>(kNativeTypeSquadExt, i);
    forget(r->ringNext);
    forget(r->ringPrev);
    forget(r->member);
  }
  dcnForgetObjectsOfBlock(start, end, hex);
  for (int i = 0; i < kGuardListCount; ++i) forget(poolRecord<GuardList>(kNativeTypeGuardList, i)->guard);
}

void forgetCharacterObjects() {
  *squadTable = SquadTable{};
  forgetShotObjects();
  forgetEffectObjects();
  forgetObstacleObjects();
  for (int i = 0; i < kCharacterDataCount; ++i) {
    CharacterData* c = poolRecord<CharacterData>(kNativeTypeCharacterData, i);
    c->object = nullptr;
    if (c->ai) c->ai->target = nullptr;
  }
  for (int i = 0; i < kSquadExtCount; ++i) {
    SquadExtRecord* r = poolRecord<SquadExtRecord>(kNativeTypeSquadExt, i);
    r->ringNext = nullptr;
    r->ringPrev = nullptr;
    r->member = nullptr;
  }
  for (int i = 0; i < kGuardListCount; ++i) poolRecord<GuardList>(kNativeTypeGuardList, i)->guard = nullptr;
}
