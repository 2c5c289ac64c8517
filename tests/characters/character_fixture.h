// What the character-record tests share: a loaded program whose controller (instance 0) runs bodies given as
// source, character instances that print the messages they get, and characters built from pool objects with
// records claimed as scripts claim them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "base/services.h"
#include "characters/animation_records.h"
#include "characters/character_records.h"
#include "platform/win/random.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace chartest {

// Object params of kind 2 (dynamic) and kind 1 (static).
inline ObjectParams* const kDynamicKind = [] {
  ObjectParams* p = regionPlace<ObjectParams>(2);
  p[0].kind = 2;
  p[1].kind = 1;
  return p;
}();
inline ObjectParams* const kStaticKind = kDynamicKind + 1;

// Script storage for records the scripts own: script data records, AI records, AI data, pair records.
inline uint8_t* const scriptStore = static_cast<uint8_t*>(regionPlace(4096));

inline uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

struct Character {
  ObjectRecord* obj;
  CharacterData* data;
  DynamicParams* params;
  Addr stack;
};

class Characters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-chars-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
    resetFrameState();
    std::memset(scriptStore, 0, 4096);
    fresh();
  }
  void TearDown() override {
    if (loaded_) {
      StderrCapture quiet;
      unloadScriptProgram();
    }
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // An empty world and empty character pools and tables.
  void fresh() {
    resetWorld();
    clearNativeTypePools();
    resetCharacterTables();
  }

  // Loads a program: method i handles message 500 + i of the controller (instance 0, class 186); class 1
  // instances print every message 128, 129 and 621 they get. Loading empties the world, so characters are
  // made afterwards.
  void load(const std::vector<std::string>& bodies, const std::string& globals = "") {
    std::string ons, methods;
    for (size_t i = 0; i < bodies.size(); ++i) {
      ons += "  on " + std::to_string(500 + i) + " m" + std::to_string(i) + "\n";
      methods += "method m" + std::to_string(i) + "\n" + bodies[i];
    }
    const std::string source = globals + "\nclass 186 Controller\n  on 3 idle\n" + ons +
                               "class 1 Soldier\n  on 128 below\n  on 129 above\n  on 621 impact\n"
                               "method idle\n  coreStubTrue()\n" + methods +
                               "method below\n  debugPrintInt(\"128 to \", getSelf())\n"
                               "method above\n  debugPrintInt(\"129 to \", getSelf())\n"
                               "method impact\n  debugPrintInt(\"621 to \", getSelf())\n";
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::string ksb = (folder_ / "test.ksb").string();
    ASSERT_TRUE(krs::writeFile(ksb, krs::Bytes(program.bytes.begin(), program.bytes.end())));
    StderrCapture quiet;
    if (loaded_) unloadScriptProgram();
    ASSERT_EQ(loadScriptProgram(ksb.c_str(), 186, 0), 1);
    loaded_ = true;
    fresh();
  }

  // Sends message 500 + i with the given arguments (1, 2, ...); what went to standard error meanwhile.
  std::string send(int i, const std::vector<uint32_t>& args = {}) {
    for (size_t n = 0; n < args.size(); ++n) setCallArg(args[n], static_cast<int>(n + 1));
    StderrCapture capture;
    scriptSendMessage(0, static_cast<uint16_t>(500 + i));
    return capture.text();
  }

  // A pool object of kind 2 with the given DynamicParams mode, a CharacterData (life 100, armour 0) and an
  // animation stack whose requested state is standing. With a program loaded, a class-1 instance is bound.
  Character makeCharacter(int32_t mode = 2) {
    ObjectRecord* o = objectPoolAlloc();
    o->params = kDynamicKind;
    o->instance = 65535.0f;
    DynamicRecord* dyn = objectDynamic(o);
    dyn->params->mode = mode;
    dyn->params->mass = 1.0f;
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    dyn->data = addrOf(c);
    c->object = o;
    c->life = 100.0f;
    const Addr stack = claimNativeRecord(kNativeTypeAnimStack);
    c->animStack = Ptr32<AnimStack>(stack);
    setCellF32(stack + offsetof(AnimStack, requestedState), 157.0f);
    if (loaded_) o->instance = static_cast<float>(scriptCreateInstance(1, addrOf(o), nullptr));
    return {o, c, dyn->params.get(), stack};
  }

  std::filesystem::path folder_;
  bool loaded_ = false;
};

}  // namespace chartest
