// The world object store: object records and their motion blocks, the object pool, the packed list of
// dynamic objects, the "World" root and the operations that insert, remove, find and convert objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectParams;
struct DynamicParams;

// One world object. Its layout is also the object image of the level file, used in place.
struct ObjectRecord {
  int32_t sortType;              // 0 model, 1 hierarchy, 3 sphere-tree hex, 5 node model, 6 sprite
  Ptr32<ObjectRecord> next;      // next in the list that holds this one
  Addr child;                    // first child (sort 1) or the tree behind the record (sorts 3 and 5)
  Ptr32<ObjectParams> params;
  float x, y, z;
  uint32_t unused7;
  Addr dynamic;                  // DynamicRecord, or StaticRecord for a static level object; 0 for neither
  char name[20];
  float instance;                // bound script instance, 65535.0 for none
};
static_assert(sizeof(ObjectRecord) == 60);
static_assert(offsetof(ObjectRecord, next) == 1 * 4);
static_assert(offsetof(ObjectRecord, params) == 3 * 4);
static_assert(offsetof(ObjectRecord, x) == 4 * 4);
static_assert(offsetof(ObjectRecord, dynamic) == 8 * 4);
static_assert(offsetof(ObjectRecord, name) == 9 * 4);
static_assert(offsetof(ObjectRecord, instance) == 14 * 4);

// Image offsets of what follows a level object's record.
constexpr Addr kStaticRecordOffset = 60;
constexpr Addr kObjectTreeOffset = 68;

struct StaticRecord {
  int32_t hexRoot;   // 1 when the object carries its hex's geometry
  int32_t hexIndex;
};
static_assert(sizeof(StaticRecord) == 8);

struct DynamicRecord {
  Ptr32<DynamicParams> params;
  float prevPos[3];
  float heading, pitch, roll;
  float headingRate, pitchRate, rollRate;
  float velocity[3];
  float push[3];
  float boundingRadius;
  Addr data;                     // CharacterData, EffectRecord or another record bound by scripts
  float floorPlane[4];
  float contactPlane[4];
  Ptr32<ObjectRecord> contactObject;
  Ptr32<ObjectRecord> floorObject;
  Addr contactFace;
  Addr floorFace;
  Ptr32<ObjectRecord> link;
  int32_t linkKind;              // 1: link is the parent, 0: link is the previous sibling
  float heightOffset;
  float wheelRadius;
  float spin;
  float airCounter;
  float scriptValue;
  float probePush[3];
  float probeDepth;
  float hex;
  float loaded;
};
static_assert(sizeof(DynamicRecord) == 43 * 4);
static_assert(offsetof(DynamicRecord, prevPos) == 1 * 4);
static_assert(offsetof(DynamicRecord, heading) == 4 * 4);
static_assert(offsetof(DynamicRecord, pitch) == 5 * 4);
static_assert(offsetof(DynamicRecord, roll) == 6 * 4);
static_assert(offsetof(DynamicRecord, headingRate) == 7 * 4);
static_assert(offsetof(DynamicRecord, velocity) == 10 * 4);
static_assert(offsetof(DynamicRecord, push) == 13 * 4);
static_assert(offsetof(DynamicRecord, boundingRadius) == 16 * 4);
static_assert(offsetof(DynamicRecord, data) == 17 * 4);
static_assert(offsetof(DynamicRecord, floorPlane) == 18 * 4);
static_assert(offsetof(DynamicRecord, contactPlane) == 22 * 4);
static_assert(offsetof(DynamicRecord, contactObject) == 26 * 4);
static_assert(offsetof(DynamicRecord, floorObject) == 27 * 4);
static_assert(offsetof(DynamicRecord, contactFace) == 28 * 4);
static_assert(offsetof(DynamicRecord, floorFace) == 29 * 4);
static_assert(offsetof(DynamicRecord, link) == 30 * 4);
static_assert(offsetof(DynamicRecord, linkKind) == 31 * 4);
static_assert(offsetof(DynamicRecord, heightOffset) == 32 * 4);
static_assert(offsetof(DynamicRecord, wheelRadius) == 33 * 4);
static_assert(offsetof(DynamicRecord, spin) == 34 * 4);
static_assert(offsetof(DynamicRecord, airCounter) == 35 * 4);
static_assert(offsetof(DynamicRecord, scriptValue) == 36 * 4);
static_assert(offsetof(DynamicRecord, probePush) == 37 * 4);
static_assert(offsetof(DynamicRecord, probeDepth) == 40 * 4);
static_assert(offsetof(DynamicRecord, hex) == 41 * 4);
static_assert(offsetof(DynamicRecord, loaded) == 42 * 4);

// Motion flags of DynamicParams.
constexpr int32_t kMotionMoving = 0x1;
constexpr int32_t kMotionTallStep = 0x2;
constexpr int32_t kMotionSpinToAnim = 0x4;
constexpr int32_t kMotionRolls = 0x8;
constexpr int32_t kMotionSolid = 0x10;
constexpr int32_t kMotionAirborne = 0x20;
constexpr int32_t kMotionTumbling = 0x40;
constexpr int32_t kMotionSliding = 0x80;
constexpr int32_t kMotionImmovable = 0x100;
constexpr int32_t kMotionSpinFollowsPitch = 0x200;
constexpr int32_t kMotionCylinderOnly = 0x400;
constexpr int32_t kMotionTopples = 0x800;

struct DynamicParams {
  float mass;
  float auxFriction;
  float friction;
  int32_t mode;
  int32_t flags;
  uint8_t unused[16];
};
static_assert(sizeof(DynamicParams) == 36);
static_assert(offsetof(DynamicParams, mode) == 3 * 4);
static_assert(offsetof(DynamicParams, flags) == 4 * 4);

// One pool slot: an object with its own motion block and motion parameters.
struct ObjectPoolSlot {
  ObjectRecord object;
  DynamicRecord dynamic;
  DynamicParams params;
};
static_assert(sizeof(ObjectPoolSlot) == 60 + 172 + 36);

constexpr int kObjectPoolSlots = 4096;
constexpr int kMaxDynamicObjects = 2048;
constexpr int kCloneParamsCapacity = 50;
constexpr int kObjectParamsHeadBytes = 32;

extern ObjectPoolSlot* const objectPool;
extern ObjectRecord* const worldRoot;

// Clone copies of the first 32 bytes of shared params, for node models whose params are dynamic.
struct CloneParams {
  uint8_t bytes[kObjectParamsHeadBytes];
};
extern CloneParams* const cloneParamsArray;
int32_t cloneParamsCount();

void resetWorld();
ObjectRecord* objectPoolAlloc();
void objectPoolFree(ObjectRecord* obj);
void worldInsertObject(ObjectRecord* obj);
int32_t worldRemoveObject(ObjectRecord* obj);
ObjectRecord* worldFindObject(const char* name);
void worldMakeDynamic(ObjectRecord* obj);
float loadGenericParams(ObjectRecord* obj);
float placeHexObject(ObjectRecord* obj);
void calcHeightOffset(ObjectRecord* obj);
int32_t isBspHex(const ObjectRecord* obj);
Ptr32<ObjectRecord>* getDynamicObjects();
int32_t getDynamicObjectCount();
int32_t nextFrameStamp();
void resetCloneParams();

// Marks a pool object as made from a hex block's records (a clone), so that it goes with that hex.
void setPoolObjectHex(ObjectRecord* obj, int32_t hex);
// Takes every object of a hex block out of the world as the hex unloads: the records that lie in
// [start, end) and the pool objects made from its records leave the dynamic array, the hex lists and the
// child lists; their pool slots, and the motion blocks they took from the pool, go back on the free list.
void worldRemoveBlockObjects(Addr start, Addr end, int32_t hex);
// Whether worldRemoveBlockObjects(start, end, hex) takes obj: for what other subsystems keep of the objects,
// asked before the removal. Reads nothing through obj.
bool worldObjectOfBlock(const ObjectRecord* obj, Addr start, Addr end, int32_t hex);
// After a block's param blocks are unregistered: objects outside it whose params (or motion params) lie in
// it look them up again by name; one that finds none is left without and waits for a later block.
void worldRebindParams(Addr start, Addr end);
// Objects still waiting for their params look them up again (new param blocks were registered).
void rebindWaitingObjects();

// The object's motion block, or null when it has none.
DynamicRecord* objectDynamic(const ObjectRecord* obj);
// The pool slot index of a record, or -1 when it is not the start of a slot.
int32_t poolSlotIndex(const ObjectRecord* obj);
