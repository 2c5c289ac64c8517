// The level resource file: its header and block entries, the param records of a block and their relocation,
// and the table through which every subsystem finds a param block by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;

constexpr int32_t kLevelVersion = 24;
constexpr int32_t kLevelBlockCount = 145;
constexpr int32_t kLevelHeaderBytes = 2912;
constexpr int32_t kLevelPathSize = 64;
constexpr int kParamBlockEntries = 4096;
constexpr int32_t kParamNameSize = 20;

struct BlockEntry {
  int32_t unused;
  int32_t paramCount;
  int32_t objectCount;
  int32_t fileOffset;
  int32_t length;
};
static_assert(sizeof(BlockEntry) == 20);

struct LevelHeader {
  int32_t version;
  int32_t platform;
  int32_t blockCount;
  BlockEntry entries[kLevelBlockCount];
};
static_assert(sizeof(LevelHeader) == kLevelHeaderBytes);

// Byte offsets inside a param record; the record itself may lie at any byte offset of its block.
constexpr Addr kParamRecordType = 0;
constexpr Addr kParamRecordLength = 4;
constexpr Addr kParamRecordName = 8;
constexpr Addr kParamRecordPayload = 12;

struct ModelVertex {
  float x, y, z;
  uint8_t red, green, blue, unused;
  float u, v;
};
static_assert(sizeof(ModelVertex) == 24);
static_assert(offsetof(ModelVertex, red) == 12);
static_assert(offsetof(ModelVertex, u) == 16);

constexpr uint16_t kFaceHidden = 0x4000;
constexpr uint16_t kFaceFlat = 0x2000;
constexpr uint16_t kNoTexture = 0xFFFF;

struct ModelFace {
  uint16_t texture;
  uint16_t plane;
  uint16_t vertex[3];
  uint16_t flags;
};
static_assert(sizeof(ModelFace) == 12);
static_assert(offsetof(ModelFace, flags) == 10);

struct FacePlane {
  float nx, ny, nz, d;
};
static_assert(sizeof(FacePlane) == 16);

struct FaceGroup {
  float radius;
  float centre[3];
  Ptr32<ModelFace> firstFace;
  Ptr32<ModelFace> endFace;
  int32_t value;
};
static_assert(sizeof(FaceGroup) == 28);
static_assert(offsetof(FaceGroup, firstFace) == 16);
static_assert(offsetof(FaceGroup, value) == 24);

struct ModelRecord {
  Ptr32<ModelVertex> vertices;
  Ptr32<FaceGroup> groups;
  Ptr32<FaceGroup> groupsEnd;
  Ptr32<FacePlane> planes;
  uint16_t unused;
  uint16_t planeCount;
  uint16_t vertexCount;
  uint16_t faceCount;
  uint16_t groupCount;
  uint16_t unlit;
};
static_assert(sizeof(ModelRecord) == 28);
static_assert(offsetof(ModelRecord, planes) == 12);
static_assert(offsetof(ModelRecord, planeCount) == 18);
static_assert(offsetof(ModelRecord, vertexCount) == 20);
static_assert(offsetof(ModelRecord, faceCount) == 22);
static_assert(offsetof(ModelRecord, groupCount) == 24);
static_assert(offsetof(ModelRecord, unlit) == 26);

// Type-0 payload: the parameters of an object kind, followed by its model.
struct ObjectParams {
  int32_t kind;            // 1 static, 2 dynamic
  float boundingRadius;
  float collisionRadius;
  Ptr32<ModelRecord> model;
  uint8_t unused[16];
};
static_assert(sizeof(ObjectParams) == 32);
static_assert(offsetof(ObjectParams, collisionRadius) == 8);
static_assert(offsetof(ObjectParams, model) == 12);
constexpr Addr kObjectParamsModel = 32;

struct AnimNode {
  int32_t frameCount;
  Addr frames;
  Addr rootTrack;
  Addr nextSibling;
  Addr firstChild;
};
static_assert(sizeof(AnimNode) == 20);
static_assert(offsetof(AnimNode, nextSibling) == 12);
static_assert(offsetof(AnimNode, firstChild) == 16);
constexpr Addr kAnimRootOffset = 16;

// Type-6 payload: clone placements of a template object.
constexpr Addr kCloneTemplateName = 16;
constexpr Addr kClonePlacements = 36;
constexpr Addr kCloneCount = 40;
constexpr Addr kClonePlacementData = 48;

struct ParamBlockEntry {
  Addr name;
  Addr data;
};

extern ParamBlockEntry* const paramBlockTable;   // 4096 entries
extern int32_t paramBlockOwner[kParamBlockEntries];
extern char* const levelPath;                    // 64 bytes

// Reads a level file's global block, registers its param blocks, hands its objects on; 1 when it was read.
int loadLevelResource(const char* path);
void unloadLevel();
// Releases every global block still held (program shutdown).
void freeLevelGlobalBlock();

// Walks the entry's param records at block, relocates and registers each; the bytes they take, or -1 after
// "ERROR: Corrupted KRS" (the rest of the block is then not to be used).
int32_t loadParamBlocks(Addr block, const BlockEntry* entry, int32_t owner);
// Checks and hands on count object records starting at first, inside the block [block, block + length):
// the offset from block just past the last, or -1 after "ERROR: Corrupted KRS".
int32_t postBlockObjects(Addr block, int32_t length, int32_t first, int32_t count);

void registerParamBlock(const char* name, Addr data, int32_t owner);
Addr findParamBlock(const char* name);
// For the entry registered with data by a level walk: the bytes from data to the end of its payload, and its
// record type; -1 (both) for data that no walk registered.
int32_t paramBlockBytes(Addr data, int32_t* type);
// As findParamBlock, but an object that lies in a hex block first takes the entry its own hex registered
// under that (original) name.
Addr findParamBlockFor(const ObjectRecord* obj, const char* name);
// As findParamBlock; when no entry bears the name, the first entry that was registered under it before a name
// collision renamed it.
Addr findParamBlockAnyName(const char* name);
// Clears every entry that the owner registered (a hex unloading).
void unregisterParamBlocks(int32_t owner);
// Clears the whole table (every owner -1).
void clearParamBlockTable();

Addr relocateModelRecord(Addr model);
void relocateAnimNodes(Addr node, Addr root);

// The block entries that serve hex reads (those of the level in levelPath), or null.
BlockEntry* levelBlockEntries();
// The size of the level file whose block entries those are, as it was when the level loaded.
int64_t levelFileBytes();
// The records of hex h's block whose param blocks are registered: 1 and [start, end), else 0.
int hexBlockRange(int32_t h, Addr* start, Addr* end);
// The level block that holds addr: its owner (-1 a global block, else a hex) and its end; 0 when none.
int levelBlockOf(Addr addr, int32_t* owner, Addr* end);
