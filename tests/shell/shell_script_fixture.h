// A loaded script program for the shell's tests: assembled from source, loaded through the real loader, with
// the registry in a temporary folder and the game clock injected.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "platform/win/win.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "shell/input_devices.h"
#include "shell/main_loop.h"
#include "tools/ksbasm/ksbasm.h"

// Being inline, this is one variable for all the test files that include the header. Tests change
// it to move the time, and SetUp puts it back to 1000.
inline uint32_t g_shellTestClock = 1000;
inline uint32_t shellTestClock() { return g_shellTestClock; }

class ShellScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    // The process id keeps test programs that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-shell-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // The registry lives inside folder_, so removing the folder in TearDown also drops stored
    // preferences and the next test starts with none.
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    resetMainLoopForTest();
    g_shellTestClock = 1000;
    winSetClock(shellTestClock);
    resetInputDevicesForTest();
    setDefaultKeyMap();
    setDefaultPadMap();
    setDefaultMouseMap();
    resetGameState();
  }
  void TearDown() override {
    if (loaded_) unloadScriptProgram();
    loaded_ = false;
    winSetClock(nullptr);
    resetMainLoopForTest();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // Assembles and loads the program; instance 0 is an instance of class 0.
  void load(const std::string& source) {
    // A test may load several programs in turn; the running one has to go before the next is read.
    if (loaded_) unloadScriptProgram();
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / "test.ksb";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the loader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()),
               static_cast<std::streamsize>(program.bytes.size()));
    ASSERT_EQ(loadScriptProgram(path.c_str(), 0, 0), 1);
    loaded_ = true;
  }

  // Fields not named here are zero.
  static InputEvent event(uint32_t action, uint32_t state, uint32_t time = 1000) {
    InputEvent e{};
    e.actionCode = action;
    e.state = state;
    e.time = time;
    return e;
  }

  std::filesystem::path folder_;
  bool loaded_ = false;
};
