// The mission reset as a restart runs it: every per-mission table empty, the mission's engine globals set,
// the guard preferences read, and what a mission keeps left as it was.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/preferences.h"
#include "characters/character_records.h"
#include "characters/combat_sequencer.h"
#include "characters/dcn_points.h"
#include "characters/effects.h"
#include "characters/inventory.h"
#include "characters/path_network.h"
#include "characters/shots.h"
#include "frontend/hud_text.h"
#include "frontend/menus.h"
#include "platform/registry/registry.h"
#include "render/camera_records.h"
#include "script/engine_globals.h"
#include "script/pools.h"
#include "world/level_setup.h"
#include "world/texture_table.h"
#include "world_fixture.h"

namespace {

constexpr uint8_t kDirtyByte = 0x5A;
constexpr float kDirty = 5.0f;

struct Table {
  const char* name;
  void* at;
  size_t bytes;
};

template <class T>
Table table(const char* name, T* at, size_t count = 1) {
  return {name, static_cast<void*>(at), sizeof(T) * count};
}

Table poolTable(const char* name, Addr base, size_t bytes) { return {name, toPtr<void>(base), bytes}; }

bool allZero(const Table& t) {
  const auto* p = static_cast<const uint8_t*>(t.at);
  for (size_t i = 0; i < t.bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

bool allDirty(const Table& t) {
  const auto* p = static_cast<const uint8_t*>(t.at);
  for (size_t i = 0; i < t.bytes; ++i)
    if (p[i] != kDirtyByte) return false;
  return true;
}

// The mission's cells: 0.0 at every start, apart from the three fixed values.
bool startsAtZero(uint32_t id) {
  const uint32_t ranges[][2] = {{2, 3},   {5, 5},   {7, 8},   {11, 11}, {14, 14}, {16, 21}, {23, 23},
                                {25, 25}, {27, 28}, {30, 31}, {33, 35}, {40, 43}, {45, 52}, {55, 55},
                                {57, 57}, {59, 72}, {88, 88}, {90, 91}, {94, 95}};
  for (const auto& r : ranges)
    if (id >= r[0] && id <= r[1]) return true;
  return false;
}

bool storedPref(const char* name, int32_t* value) {
  RegistryKey key = 0;
  if (registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryQuery, &key) != kRegistryOk) return false;
  uint32_t size = 4;
  const RegistryStatus status = registryQueryValue(key, name, nullptr, value, &size);
  registryCloseKey(key);
  return status == kRegistryOk;
}

// Every native record pool by its storage, once each (type numbers share pools, and type 78 reaches only the
// first records of type 92's); the type-270 pool apart.
std::vector<Table> nativePoolTables(Table* kept) {
  std::map<Addr, size_t> extent;
  for (int32_t type = 0; type < 1024; ++type) {
    const NativeTypePool* pool = nativeTypePool(type);
    if (!pool) continue;
    size_t bytes = static_cast<size_t>(pool->count) * static_cast<size_t>(pool->recordSize);
    if (type == kNativeTypeObstacle) bytes = kObstacleListEntries * kObstacleEntryBytes;
    extent[pool->base] = std::max(extent[pool->base], bytes);
  }
  std::vector<Table> pools;
  for (const auto& [base, bytes] : extent) {
    const Table t = poolTable("native pool", base, bytes);
    if (base == nativeTypePool(kNativeTypeKept)->base)
      *kept = t;
    else
      pools.push_back(t);
  }
  return pools;
}

class MissionReset : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    for (uint32_t id = 0; id < kEngineGlobalCount; ++id) {
      float* cell = engineGlobalCell(id);
      saved_.push_back(cell ? loadU32(cell) : 0);
    }
    savedClearance_ = guardClearance;
  }
  // A failed check leaves no dirty table behind; the globals and the clearance go back to what they were.
  void TearDown() override {
    bulletObject = nullptr;
    restart();
    for (uint32_t id = 0; id < kEngineGlobalCount; ++id)
      if (float* cell = engineGlobalCell(id)) storeU32(cell, saved_[id]);
    guardClearance = savedClearance_;
    WorldTest::TearDown();
  }

  static void restart() {
    StderrCapture quiet;
    restartLevel();
  }

  std::vector<uint32_t> saved_;
  float savedClearance_ = 0.0f;
};

}  // namespace

// Dirty every per-mission table and restart: each is empty afterwards (the camera params keep their kind),
// while the type-270 pool, the sequencer tables and the guard clearance, which a mission keeps, are untouched.
TEST_F(MissionReset, ARestartEmptiesEveryPerMissionTable) {
  Table kept{};
  std::vector<Table> cleared = {
      table("generic data", genericData, kGenericDataCount),
      table("script data", scriptDataRecords, kScriptDataCount),
      table("notify table", notifyTable),
      table("pool records", poolRecords, kPoolRecordCount),
      table("timed lists", timedLists, kTimedListCount),
      table("movers", moverRecords, kMoverCount),
      table("line effects", lineEffects, kLineEffectCount),
      table("camera records", cameraRecords, kCameraRecordCount),
      table("reserve table", reserveTable, kReserveTableSize),
      table("named objects", namedObjectTable, kNamedObjectTableSize),
      table("hex marks", hexMarks, kHexMarkCount),
      table("texture attributes", textureAttributes, kTextureNameCount),
      table("inventories", inventories, kInventoryCount),
      table("menu", &menuState),
      table("menu history", &menuHistory),
      table("text parameter", &textParam),
      table("effect records", effectRecords, kEffectCount),
      table("effect pool", effectPool),
      table("effect params", effectDynamicParams),
      table("clone params", cloneParamsArray, kCloneParamsCapacity),
      table("squad table", squadTable),
      table("vector list", vectorList),
      table("DCN groups", dcnGroups, kDcnGroupCount),
      table("DCN object list", dcnObjectList),
      table("paths", pathTable, kPathCapacity),
  };
  for (const Table& t : nativePoolTables(&kept)) cleared.push_back(t);
  ASSERT_NE(kept.at, nullptr);
  const std::vector<Table> keptTables = {kept, table("combat sequences", cmbtSequences, kCmbtTableEntries),
                                         table("combat states", cmbtStates, kCmbtTableEntries)};
  for (const Table& t : cleared) std::memset(t.at, kDirtyByte, t.bytes);
  for (const Table& t : keptTables) std::memset(t.at, kDirtyByte, t.bytes);
  std::memset(static_cast<void*>(cameraParams), kDirtyByte, sizeof(ObjectParams));
  ObjectRecord* bullet = objectPoolAlloc();
  bulletObject = bullet;
  hexSlots[5].mark = addrOf(bullet);
  guardClearance = 1234.0f;

  restart();

  for (const Table& t : cleared) EXPECT_TRUE(allZero(t)) << t.name << " at " << addrOf(t.at);
  EXPECT_EQ(bulletObject, nullptr);
  EXPECT_EQ(hexSlots[5].mark, 0u);
  EXPECT_EQ(cameraParams->kind, 2);
  ObjectParams twoOnly{};
  twoOnly.kind = 2;
  EXPECT_EQ(std::memcmp(cameraParams, &twoOnly, sizeof twoOnly), 0);
  for (const Table& t : keptTables) {
    EXPECT_TRUE(allDirty(t)) << t.name;
    std::memset(t.at, 0, t.bytes);
  }
  EXPECT_EQ(guardClearance, 1234.0f);
  objectPoolFree(bullet);
}

// The mission's globals after a restart: the listed cells 0.0 (the reference ids then give null), 86 and 92
// 1.0, 87 65535.0, the guard preferences from a registry that gets randomGuardsOn created with 0; every other
// cell, 39 and 89 among them, keeps its value. A stored randomGuardsOn of 1 reaches 84 at the next restart.
TEST_F(MissionReset, ARestartSetsTheMissionGlobalsAndReadsTheGuardPreferences) {
  for (uint32_t id = 0; id < kEngineGlobalCount; ++id)
    if (float* cell = engineGlobalCell(id); cell && !engineGlobalText(id)) storeF32(cell, kDirty);
  const uint32_t references[][2] = {{1, 2}, {22, 23}, {24, 25}, {26, 27}, {32, 31}, {56, 55}, {58, 57}};
  for (const auto& r : references) storeU32(engineGlobalCell(r[1]), 0x12340000u + r[0]);
  int32_t value = -1;
  ASSERT_FALSE(storedPref(kPrefRandomGuardsOn.name, &value));

  restart();

  for (uint32_t id = 0; id < kEngineGlobalCount; ++id) {
    const float* cell = engineGlobalCell(id);
    if (!cell || engineGlobalText(id)) continue;
    float expected = startsAtZero(id) ? 0.0f : kDirty;
    if (id == kGlobalMissionOne || id == kGlobalMissionReset) expected = 1.0f;
    if (id == kGlobalMissionNoInstance) expected = 65535.0f;
    if (id == kGlobalTemplateGuardsOn) expected = 1.0f;
    if (id == kGlobalRandomGuardsOn) expected = 0.0f;
    EXPECT_EQ(loadF32(cell), expected) << "id " << id;
  }
  EXPECT_EQ(loadF32(engineGlobalCell(kGlobalActiveSquadSlot)), kDirty);
  EXPECT_EQ(loadF32(engineGlobalCell(89)), kDirty);
  for (const auto& r : references) {
    Addr answer = 0xDEADBEEFu;
    ASSERT_EQ(resolveEngineGlobal(r[0], &answer), 1);
    EXPECT_EQ(answer, 0u) << "id " << r[0];
  }
  ASSERT_TRUE(storedPref(kPrefRandomGuardsOn.name, &value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(storedPref(kPrefTemplateGuardsOn.name, &value));
  EXPECT_EQ(value, 1);

  writePref(kPrefRandomGuardsOn.name, 1);
  restart();
  EXPECT_EQ(loadF32(engineGlobalCell(kGlobalRandomGuardsOn)), 1.0f);
  EXPECT_EQ(loadF32(engineGlobalCell(kGlobalTemplateGuardsOn)), 1.0f);
}
