#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"

// The built sample game folder, played headless by pc-rw in a copy of its own: its startup program greets,
// loads the sample level and reports its objects, counts three frames and ends the program by itself.
TEST(SampleGame, StartupRunsAndQuitsByItself) {
  const std::filesystem::path sample = builtProgram("sample");
  ASSERT_TRUE(std::filesystem::exists(sample / "startup.ksb")) << sample;
  const std::filesystem::path folder = makeTempFolder("sample");
  ASSERT_FALSE(folder.empty());
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);

  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                       "VANTREL_FIXED_STEP_MS=20"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env);
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  const char* lines[] = {"Vantrel sample: startup.ksb is running\n", "Vantrel sample: object\n", "hex0\n",
                         "Vantrel sample: object\n", "crate\n", "Vantrel sample: frame 1\n",
                         "Vantrel sample: frame 2\n", "Vantrel sample: frame 3\n", "Vantrel sample: done, quitting\n"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = run.stderrText.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << run.stderrText;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(run.stderrText.find("Vantrel sample: frame 4"), std::string::npos) << run.stderrText;
}
