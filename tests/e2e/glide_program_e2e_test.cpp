/*
 * Assembles a small script that never asks to quit, runs it in a temporary folder with a scripted
 * input file, then judges the run by its exit status and the text it left on stderr.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_runner.h"
#include "tools/ksbasm/ksbasm.h"

// pc-glide plays a folder headless: its window's close request, fed by the input file, ends the game after
// that pass with status 0, through the shutdown in order.
TEST(GlideProgram, TheWindowsCloseRequestEndsTheGameCleanly) {
  auto folder = makeTempFolder("glide-close");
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
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the program starts.
  std::ofstream(folder / "startup.ksb", std::ios::binary)
      .write(reinterpret_cast<const char*>(ksb.bytes.data()), static_cast<std::streamsize>(ksb.bytes.size()));
  std::ofstream(folder / "input.txt") << "1 key down A\n2 key up A\n3 close\n";

  ProgramRun run = runProgramIn(builtProgram("pc-glide"), folder,
                                {"VANTREL_REGISTRY=" + (folder / "reg").string(), "VANTREL_FIXED_STEP_MS=33",
                                 "VANTREL_INPUT=input.txt"});
  // Nothing in the script ends the run, so a close line that went unheeded would show up here as a
  // timeout.
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  // Offsets into the captured text stand for print order: a smaller one was printed earlier.
  const size_t loading = run.stderrText.find("Loading game...\n");
  const size_t loaded = run.stderrText.find("Game loaded.\n");
  const size_t started = run.stderrText.find("idle program started\n");
  EXPECT_NE(loading, std::string::npos) << run.stderrText;
  EXPECT_LT(loading, loaded);
  EXPECT_LT(loaded, started);
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  // A line of input.txt that the reader rejects is reported with this word.
  EXPECT_EQ(run.stderrText.find("refused"), std::string::npos) << run.stderrText;
  std::filesystem::remove_all(folder);
}
