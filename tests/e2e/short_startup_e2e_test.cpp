#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_runner.h"

// A "startup.ksb" too short for its header is a short read, with that error's own text, and ends the game.
TEST(ShortStartupProgram, IsTheShortReadError) {
  for (size_t length : {0u, 1u, 19u}) {
    SCOPED_TRACE(length);
    auto folder = makeTempFolder("short-ksb");
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder / "startup.ksb", std::ios::binary) << std::string(length, '\x66');
    ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, {"VANTREL_REGISTRY=" + (folder / "reg").string()});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string& err = run.stderrText;
    const size_t first = err.find("Game Error: KRI: Ksb read failed\n");
    EXPECT_NE(first, std::string::npos) << err;
    // A file with bytes in it is read, and the reader shows its box before the loader does; an empty one is
    // refused before it is read.
    const bool twice = err.find("Game Error: KRI: Ksb read failed\n", first + 1) != std::string::npos;
    EXPECT_EQ(twice, length > 0) << err;
    EXPECT_NE(err.find("Game Error: KRI: Not initialized\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("No error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Script body read failed"), std::string::npos) << err;
    std::filesystem::remove_all(folder);
  }
}
