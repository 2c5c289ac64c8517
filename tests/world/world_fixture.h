// What the world tests share: a temporary folder, a fresh world, level files made by the fixture writer, and
// small script programs run through the real loader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "tests/support/stderr_capture.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/object_store.h"

struct Point {
  float x, z;
};

inline Point centre(int32_t h) {
  Point p{0, 0};
  hexCentre(h, &p.x, &p.z);
  return p;
}

inline size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vw-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    // Levels load while a program runs: a quiet controller by default.
    loadScript("class 186 Controller\n  on 3 idle\nmethod idle\n  coreStubTrue()\n");
    unloadLevel();
    resetCloneParams();
    setQuitFlag(0);
  }
  void TearDown() override {
    if (scriptLoaded_) unloadScriptProgram();
    unloadLevel();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::string writeLevel(const krs::LevelDesc& level, const std::string& name = "level.krs",
                         krs::KrsLayout* layout = nullptr) {
    EXPECT_TRUE(krs::writeFile(path(name), krs::buildKrs(level, layout)));
    return path(name);
  }
  std::string writeBytes(const krs::Bytes& bytes, const std::string& name = "level.krs") {
    EXPECT_TRUE(krs::writeFile(path(name), bytes));
    return path(name);
  }

  // Loads a level file and returns what went to standard error meanwhile.
  std::string load(const std::string& file) {
    StderrCapture capture;
    loadLevelResource(file.c_str());
    return capture.text();
  }

  // Assembles and loads a program whose class 186 is created as instance 0 (the controller script).
  void loadScript(const std::string& source) {
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    krs::Bytes bytes(program.bytes.begin(), program.bytes.end());
    ASSERT_TRUE(krs::writeFile(path("test.ksb"), bytes));
    if (scriptLoaded_) unloadScriptProgram();
    ASSERT_EQ(loadScriptProgram(path("test.ksb").c_str(), 186, 0), 1);
    scriptLoaded_ = true;
  }

  // The global block of the level that serves hexes (the first one loaded): it starts with the file's bytes.
  static uint8_t* globalBlock() {
    BlockEntry* entries = levelBlockEntries();
    return entries ? reinterpret_cast<uint8_t*>(entries) - 12 : nullptr;
  }
  static ObjectRecord* objectAt(const krs::RecordSpan& span) {
    return reinterpret_cast<ObjectRecord*>(globalBlock() + span.offset + krs::kObjectImageOffset);
  }

  std::filesystem::path folder_;
  bool scriptLoaded_ = false;
};

// Sound building blocks.
inline krs::ParamDesc gpBlock(const std::string& name, int32_t kind, float radius = 500.0f,
                              krs::Vec3f lo = {-100, -250, -100}, krs::Vec3f hi = {100, 250, 100}) {
  return {0, name, krs::objectParamsPayload(kind, radius, 300.0f, krs::boxModel(lo, hi))};
}
inline krs::ParamDesc dpBlock(const std::string& name) {
  return {1, name, krs::dynamicParamsPayload(10.0f, 0.5f, 3, 0x11)};
}
inline krs::ObjectDesc objectDesc(int32_t sort, const std::string& name, krs::Vec3f pos, int32_t hexRoot = 0,
                                  int32_t hexIndex = 0, krs::Bytes tree = {}) {
  krs::ObjectDesc o;
  o.sortType = sort;
  o.name = name;
  o.pos = pos;
  o.hexRoot = hexRoot;
  o.hexIndex = hexIndex;
  o.tree = std::move(tree);
  return o;
}
inline krs::ParamDesc plainBlock(const std::string& name, size_t bytes, int32_t type = 2) {
  return {type, name, krs::Bytes(bytes, 0xAB)};
}
