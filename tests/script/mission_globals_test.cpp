// The engine globals that the mission reset sets, and the guard preferences it reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/preferences.h"
#include "base/services.h"
#include "platform/registry/registry.h"
#include "script/engine_globals.h"

namespace {

namespace fs = std::filesystem;

constexpr float kDirty = 5.0f;

// The ids that a mission starts with 0.0 in, as ranges.
bool startsAtZero(uint32_t id) {
  const uint32_t ranges[][2] = {{2, 3},   {5, 5},   {7, 8},   {11, 11}, {14, 14}, {16, 21}, {23, 23},
                                {25, 25}, {27, 28}, {30, 31}, {33, 35}, {40, 43}, {45, 52}, {55, 55},
                                {57, 57}, {59, 72}, {88, 88}, {90, 91}, {94, 95}};
  for (const auto& r : ranges)
    if (id >= r[0] && id <= r[1]) return true;
  return false;
}

Addr answerOf(uint32_t id) {
  Addr a = 0xDEADBEEFu;
  EXPECT_EQ(resolveEngineGlobal(id, &a), 1);
  return a;
}

// Whether the registry holds this preference, and its value.
bool storedPref(const char* name, int32_t* value) {
  RegistryKey key = 0;
  if (registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryQuery, &key) != kRegistryOk) return false;
  uint32_t size = 4;
  const RegistryStatus status = registryQueryValue(key, name, nullptr, value, &size);
  registryCloseKey(key);
  return status == kRegistryOk;
}

class MissionGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = fs::temp_directory_path() / ("vantrel-mission-globals-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    for (uint32_t id = 0; id < kEngineGlobalCount; ++id) {
      float* cell = engineGlobalCell(id);
      saved_.push_back(cell ? loadU32(cell) : 0);
      if (cell) storeF32(cell, kDirty);
    }
  }
  void TearDown() override {
    for (uint32_t id = 0; id < kEngineGlobalCount; ++id)
      if (float* cell = engineGlobalCell(id)) storeU32(cell, saved_[id]);
    unsetenv("VANTREL_REGISTRY");
    fs::remove_all(folder_);
  }

  fs::path folder_;
  std::vector<uint32_t> saved_;
};

// Every listed id is 0.0, so the reference ids give null; the three fixed values; the preferences read, and
// created with their defaults in a fresh registry; every other id keeps its value.
TEST_F(MissionGlobals, ListedIdsClearedFixedValuesSetOthersKept) {
  // The reference ids name records through their holders' cells.
  const uint32_t cleared[][2] = {{1, 2}, {22, 23}, {24, 25}, {26, 27}, {32, 31}, {56, 55}, {58, 57}};
  for (const auto& p : cleared) storeU32(engineGlobalCell(p[1]), 0x12340000u + p[0]);
  storeU32(engineGlobalCell(12), 0x12340009u);  // holder of 9, which no reset clears
  int32_t value = 0;
  ASSERT_FALSE(storedPref(kPrefRandomGuardsOn.name, &value));

  resetMissionGlobals();

  for (uint32_t id = 0; id < kEngineGlobalCount; ++id) {
    const float* cell = engineGlobalCell(id);
    if (!cell || id == 12) continue;
    float expected = startsAtZero(id) ? 0.0f : kDirty;
    if (id == kGlobalMissionOne || id == kGlobalMissionReset) expected = 1.0f;
    if (id == kGlobalMissionNoInstance) expected = 65535.0f;
    if (id == kGlobalTemplateGuardsOn) expected = 1.0f;
    if (id == kGlobalRandomGuardsOn) expected = 0.0f;
    EXPECT_EQ(loadF32(cell), expected) << "id " << id;
  }
  EXPECT_EQ(loadF32(engineGlobalCell(kGlobalActiveSquadSlot)), kDirty);
  EXPECT_EQ(loadF32(engineGlobalCell(89)), kDirty);
  for (const auto& p : cleared) EXPECT_EQ(answerOf(p[0]), 0u) << "id " << p[0];
  EXPECT_EQ(answerOf(9), 0x12340009u);

  ASSERT_TRUE(storedPref(kPrefRandomGuardsOn.name, &value));
  EXPECT_EQ(value, 0);
  ASSERT_TRUE(storedPref(kPrefTemplateGuardsOn.name, &value));
  EXPECT_EQ(value, 1);
}

// The stored values are what the next reset reads.
TEST_F(MissionGlobals, StoredGuardPreferencesReachTheirIds) {
  writePref(kPrefRandomGuardsOn.name, 1);
  writePref(kPrefTemplateGuardsOn.name, 0);
  resetMissionGlobals();
  EXPECT_EQ(loadF32(engineGlobalCell(kGlobalRandomGuardsOn)), 1.0f);
  EXPECT_EQ(loadF32(engineGlobalCell(kGlobalTemplateGuardsOn)), 0.0f);
}

}  // namespace
