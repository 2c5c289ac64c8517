// The per-character records that scripts reach word by word, and the few character tables beside them. Word
// order is part of the scripts' contract: scripts address these words by index and through members, so every
// word that the engine or a member names is pinned here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"
#include "world/object_store.h"

struct AnimStack;

// A character's AI record: a script pool record that the character's script binds to its CharacterData. The
// engine never takes one; it touches the words named here, and members read up to word 21.
struct CharacterAiRecord {
  uint32_t script0[2];
  float aliveValue;      // exactly 1.0 while active; 0.0 dead
  uint32_t script3;
  Addr aiData;           // a further script record (words below)
  float recycleMark;     // -1.0: never recycled
  uint32_t script6[2];
  float mode;            // 64.0 deaf to noise; 66.0 while launched
  float launchReturnMode;
  uint32_t script10[3];
  Ptr32<ObjectRecord> target;
  uint32_t script14;
  Ptr32<ObjectRecord> ownObject;
  float characterIdValue;  // the character's script instance
  uint32_t script17[5];
};
static_assert(sizeof(CharacterAiRecord) == 22 * 4);
static_assert(offsetof(CharacterAiRecord, aliveValue) == 2 * 4);
static_assert(offsetof(CharacterAiRecord, aiData) == 4 * 4);
static_assert(offsetof(CharacterAiRecord, recycleMark) == 5 * 4);
static_assert(offsetof(CharacterAiRecord, mode) == 8 * 4);
static_assert(offsetof(CharacterAiRecord, launchReturnMode) == 9 * 4);
static_assert(offsetof(CharacterAiRecord, target) == 13 * 4);
static_assert(offsetof(CharacterAiRecord, ownObject) == 15 * 4);
static_assert(offsetof(CharacterAiRecord, characterIdValue) == 16 * 4);

// Words of the AI data record (the AI record's aiData), a script record of no fixed size.
constexpr int kAiDataHeardNoise = 3;    // float, 1.0 once a noise reached the character
constexpr int kAiDataStatusValue = 4;   // float
constexpr int kAiDataPairRecord = 34;   // reference to the record whose word pairs natives hand out

// Words of a character's script data record (CharacterData's dataRecord), a script record of no fixed size.
constexpr int kDataRecordLinked = 1;        // reference to the linked record of a mode-10 character
constexpr int kDataRecordPostureState = 4;  // the posture state a spawned guard starts in
constexpr int kDataRecordArmed = 8;         // non-zero: armed
constexpr int kDataRecordSoundReady = 20;   // float, non-zero while the cooldown sound may play

// Posture states.
constexpr float kStateCrouched = 158.0f;
constexpr float kStateProne = 162.0f;

// A character's record, bound to its object through the DynamicRecord's data slot. Floats unless marked.
constexpr int kCharacterDataCount = 42;

struct CharacterData {
  int32_t inUse;
  Ptr32<CharacterAiRecord> ai;
  Ptr32<AnimStack> animStack;
  Addr dataRecord;  // the character's script data record (words above)
  Ptr32<ObjectRecord> object;
  float characterId;
  float instance;
  float life;        // alive while above 0
  float turnSet;
  float level;
  float turnSide;
  float turnHeading;
  float script12;
  float armour;      // 9999 or more: invulnerable
  float spawnActive;
  float script15[6];  // words 15-20
  float script21;     // compared with a list of values by the group natives
  float script22;
  uint32_t unused23[7];
  float script30[2];
  float turnDone;
  float script33[9];  // words 33-41
  float aimYaw;
  float script43[4];  // words 43-46
  float inGroup;
  float script48;
  float inSphere;     // 1 while the object lies inside an in-use blast sphere
  float script50[2];
  float aimPoint[3];
  float script55;
  uint32_t unused56[2];
  float script58[3];
  float tracerColourA[3];
  float tracerColourB[3];
};
static_assert(sizeof(CharacterData) == 67 * 4);
static_assert(offsetof(CharacterData, ai) == 1 * 4);
static_assert(offsetof(CharacterData, animStack) == 2 * 4);
static_assert(offsetof(CharacterData, dataRecord) == 3 * 4);
static_assert(offsetof(CharacterData, object) == 4 * 4);
static_assert(offsetof(CharacterData, characterId) == 5 * 4);
static_assert(offsetof(CharacterData, instance) == 6 * 4);
static_assert(offsetof(CharacterData, life) == 7 * 4);
static_assert(offsetof(CharacterData, turnSet) == 8 * 4);
static_assert(offsetof(CharacterData, level) == 9 * 4);
static_assert(offsetof(CharacterData, turnSide) == 10 * 4);
static_assert(offsetof(CharacterData, turnHeading) == 11 * 4);
static_assert(offsetof(CharacterData, script12) == 12 * 4);
static_assert(offsetof(CharacterData, armour) == 13 * 4);
static_assert(offsetof(CharacterData, spawnActive) == 14 * 4);
static_assert(offsetof(CharacterData, script15) == 15 * 4);
static_assert(offsetof(CharacterData, script21) == 21 * 4);
static_assert(offsetof(CharacterData, script22) == 22 * 4);
static_assert(offsetof(CharacterData, script30) == 30 * 4);
static_assert(offsetof(CharacterData, turnDone) == 32 * 4);
static_assert(offsetof(CharacterData, script33) == 33 * 4);
static_assert(offsetof(CharacterData, aimYaw) == 42 * 4);
static_assert(offsetof(CharacterData, script43) == 43 * 4);
static_assert(offsetof(CharacterData, inGroup) == 47 * 4);
static_assert(offsetof(CharacterData, script48) == 48 * 4);
static_assert(offsetof(CharacterData, inSphere) == 49 * 4);
static_assert(offsetof(CharacterData, script50) == 50 * 4);
static_assert(offsetof(CharacterData, aimPoint) == 52 * 4);
static_assert(offsetof(CharacterData, script55) == 55 * 4);
static_assert(offsetof(CharacterData, script58) == 58 * 4);
static_assert(offsetof(CharacterData, tracerColourA) == 61 * 4);
static_assert(offsetof(CharacterData, tracerColourB) == 64 * 4);

// A squad member's record; also the linked record that a mode-10 character's script data record points at.
constexpr int kSquadExtCount = 4;

struct SquadExtRecord {
  uint32_t script0[6];
  Ptr32<ObjectRecord> ringNext;  // the squad ring
  Ptr32<ObjectRecord> ringPrev;
  Ptr32<ObjectRecord> member;    // the member's object; null: a free record
  uint32_t script9[106];         // words 9-114
  float linkedValue;
  uint32_t script116[6];         // words 116-121
  float linkedFactor;
  uint32_t linkedFlag;
  uint32_t script124[2];
};
static_assert(sizeof(SquadExtRecord) == 126 * 4);
static_assert(offsetof(SquadExtRecord, ringNext) == 6 * 4);
static_assert(offsetof(SquadExtRecord, ringPrev) == 7 * 4);
static_assert(offsetof(SquadExtRecord, member) == 8 * 4);
static_assert(offsetof(SquadExtRecord, linkedValue) == 115 * 4);
static_assert(offsetof(SquadExtRecord, linkedFactor) == 122 * 4);
static_assert(offsetof(SquadExtRecord, linkedFlag) == 123 * 4);

// A blast sphere, filled by scripts; characters inside an in-use one are marked.
constexpr int kBlastSphereCount = 16;

struct BlastSphere {
  int32_t inUse;
  uint32_t script1[3];
  float centre[3];
  float radius;
};
static_assert(sizeof(BlastSphere) == 8 * 4);
static_assert(offsetof(BlastSphere, centre) == 4 * 4);
static_assert(offsetof(BlastSphere, radius) == 7 * 4);

// The squad: the letter ring's row of 'A', the only row that has storage.
constexpr int kSquadSlots = 3;

struct SquadTable {
  int32_t count;
  Ptr32<ObjectRecord> members[kSquadSlots];
};
static_assert(sizeof(SquadTable) == 4 * 4);
static_assert(offsetof(SquadTable, members) == 1 * 4);

extern SquadTable* const squadTable;

// Vectors that scripts append between mission resets.
constexpr int kVectorListCapacity = 48;

struct VectorList {
  float vectors[kVectorListCapacity][3];
  int32_t count;
};
static_assert(sizeof(VectorList) == (kVectorListCapacity * 3 + 1) * 4);
static_assert(offsetof(VectorList, count) == kVectorListCapacity * 3 * 4);

extern VectorList* const vectorList;

// The object's CharacterData: the record in its DynamicRecord's data slot when that is one of the character
// records. Null for a null object, one without a motion block or DynamicParams, or any other record there.
CharacterData* characterDataOf(const ObjectRecord* obj);

// The character's linked record (its script data record's word 1), or null anywhere along the way.
SquadExtRecord* linkedRecordOf(const ObjectRecord* obj);

// The mission reset: the squad table and the vector list emptied.
void resetCharacterTables();
// The level's objects are gone: the squad table is emptied, and the object links of the character, squad,
// guard and obstacle records and the characters' targets are cleared, so nothing follows them into freed level
// memory.
void forgetCharacterObjects();
// The same for the objects a hex unload takes (worldObjectOfBlock): only their links are cleared.
void forgetCharacterObjectsOfBlock(Addr start, Addr end, int32_t hex);
