// The pool tests' fixture: a small program loaded through the real loader whose instance 0 runs a body given as
// source, with script storage of its own to hand to the natives as records and arrays.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/object_store.h"

namespace poolstest {

inline std::string ref(Addr a) { return std::to_string(static_cast<int32_t>(a)); }

inline uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

inline const char* const kDefaultNotified = "  debugPrintInt(\"notified \", getSelf())\n";
inline const char* const kDefaultSignalled =
    "  debugPrintInt(\"to \", getSelf())\n"
    "  debugPrintFloat(\"\", getParam(1))\n"
    "  debugPrintFloat(\"\", getParam(2))\n"
    "  debugPrintFloat(\"\", getParam(3))\n"
    "  debugPrintIntCell(\"\", getParamRef(4))\n"
    "  debugPrintFloat(\"\", getParam(5))\n";

class Pools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-pools-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
    resetScriptPools();
    clearNativeTypePools();
    block_ = static_cast<uint8_t*>(Safe_alloc(1024));
    ASSERT_NE(block_, nullptr);
  }
  void TearDown() override {
    unload();
    Safe_free(block_);
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  Addr at(int offset) const { return addrOf(block_) + static_cast<Addr>(offset); }

  void unload() {
    if (!loaded_) return;
    StderrCapture quiet;
    unloadScriptProgram();
    loaded_ = false;
  }

  // Instance 0 (class 0) runs body as its message-100 handler with args in call slots 1...; instances 1..peers
  // are of class 1. Both classes answer message 32 with notified and message 385 with signalled. Returns what
  // went to standard error during the message. The program stays loaded until the next run, so that the
  // addresses of its globals can still be read.
  std::string run(const std::string& globals, const std::string& body, const std::vector<uint32_t>& args = {},
                  int peers = 0, const std::string& notified = kDefaultNotified,
                  const std::string& signalled = kDefaultSignalled) {
    const std::string source = globals +
                               "\nclass 0 Test\n  on 100 main\n  on 32 notified\n"
                               "class 1 Peer\n  on 32 notified\n  on 385 signalled\n"
                               "method main\n" + body + "method notified\n" + notified + "method signalled\n" + signalled;
    const KsbAssembly program = assemble(source);
    EXPECT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / "pools.ksb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    unload();
    std::string out;
    {
      StderrCapture quiet;
      loaded_ = true;
      EXPECT_EQ(loadScriptProgram(path.c_str(), 0, 0), 1);
      for (int i = 1; i <= peers; ++i) EXPECT_EQ(scriptCreateInstance(1, 0, nullptr), i);
      StderrCapture capture;
      for (size_t i = 0; i < args.size(); ++i) setCallArg(args[i], static_cast<int>(i + 1));
      scriptSendMessage(0, 100);
      out = capture.text();
      instanceStates_.clear();
      for (int i = 0; i <= peers; ++i) instanceStates_.push_back(getInstanceState(i));
    }
    return out;
  }

  std::filesystem::path folder_;
  uint8_t* block_ = nullptr;  // script storage handed to the natives as records and arrays
  std::vector<uint16_t> instanceStates_;  // as they were when the message returned
  bool loaded_ = false;
};

}  // namespace poolstest
