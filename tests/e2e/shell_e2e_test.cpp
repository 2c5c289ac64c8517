#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "program_runner.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

void expectInOrder(const std::string& text, std::initializer_list<const char*> lines) {
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    if (found != std::string::npos) at = found + 1;
  }
}

}  // namespace

// With no "startup.ksb" the program still starts and shuts down in order; the failed load's boxes end it
// with status 1.
TEST(ProgramShell, EmptyFolderStartsReportsTheMissingProgramAndEnds) {
  auto folder = makeTempFolder("empty");
  ASSERT_FALSE(folder.empty());
  ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, {"VANTREL_REGISTRY=" + (folder / "reg").string()});
  EXPECT_FALSE(run.timedOut);
  expectInOrder(run.stderrText, {"Loading game...\n", "Game Error: KRI: File open failed\n",
                                 "Game Error: KRI: File open failed\n", "Game Error: KRI: Not initialized\n",
                                 "Game loaded.\n"});
  EXPECT_EQ(run.exitStatus, 1);
  std::filesystem::remove_all(folder);
}

// A program that never quits runs until SIGTERM, then shuts down cleanly with status 0.
TEST(ProgramShell, RunsUntilTerminatedAndExitsCleanly) {
  auto folder = makeTempFolder("sigterm");
  ASSERT_FALSE(folder.empty());
  KsbAssembly ksb = assemble(
      "class 186 Idle\n"
      "  on 3 start\n"
      "  on 100 idle\n"
      "method start\n"
      "  debugPrintString(\"idle program started\")\n"
      "  setState(getSelf(), 100)\n"
      "method idle\n"
      "  getSelf()\n");
  ASSERT_TRUE(ksb.ok()) << ksb.error;
  std::ofstream(folder / "startup.ksb", std::ios::binary)
      .write(reinterpret_cast<const char*>(ksb.bytes.data()), static_cast<std::streamsize>(ksb.bytes.size()));

  ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, {"VANTREL_REGISTRY=" + (folder / "reg").string()},
                                SIGTERM, 700);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  expectInOrder(run.stderrText, {"Loading game...\n", "Game loaded.\n", "idle program started\n"});
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  // The preferences key was opened (and so created) in the registry file.
  EXPECT_TRUE(std::filesystem::exists(folder / "reg"));
  std::filesystem::remove_all(folder);
}
