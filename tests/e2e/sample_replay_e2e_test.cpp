#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "sample_saves.h"

namespace {

// Two missions in one run, at VANTREL_FIXED_STEP_MS=20: New Game, the walk to the doorway and three shots, as
// the recorded demo plays them; the menu comes back after the end page and New Game plays the same again. The
// first mission ends with the third shot's key still down; then down to Quit.
constexpr const char* kTwoMissions =
    "2 key down SPACE\n3 key up SPACE\n14 key down RETURN\n15 key up RETURN\n"
    "40 key down UP\n150 key up UP\n"
    "170 key down LCTRL\n171 key up LCTRL\n190 key down LCTRL\n191 key up LCTRL\n210 key down LCTRL\n"
    "211 key up LCTRL\n"
    "318 key down RETURN\n319 key up RETURN\n"
    "340 key down UP\n450 key up UP\n"
    "470 key down LCTRL\n471 key up LCTRL\n490 key down LCTRL\n491 key up LCTRL\n510 key down LCTRL\n"
    "511 key up LCTRL\n"
    "620 key down DOWN\n621 key up DOWN\n624 key down DOWN\n625 key up DOWN\n628 key down DOWN\n"
    "629 key up DOWN\n632 key down RETURN\n633 key up RETURN\n"
    "700 close\n";

}  // namespace

// The sample mission played twice in one run of pc-rw: the first mission's lamps are gone from the light table
// when the second lights its own; the controller record the first mission took drives the second mission's
// player too; the second mission's guards are placed, take their records and paths anew
// and all three fall to the player's three shots, as in the first; the program quits from the menu with
// status 0.
TEST(SampleReplay, ASecondMissionInTheSameRunPlaysAsTheFirst) {
  const std::filesystem::path sample = builtProgram("sample");
  ASSERT_TRUE(std::filesystem::exists(sample / "startup.ksb")) << sample;
  const std::filesystem::path folder = makeTempFolder("replay");
  ASSERT_FALSE(folder.empty());
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  std::ofstream(folder / "replay.txt") << kTwoMissions;
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder,
                                      {"VANTREL_REGISTRY=" + (folder / "registry").string(), "VANTREL_FIXED_STEP_MS=20",
                                       "VANTREL_INPUT=" + (folder / "replay.txt").string()},
                                      0, 0, 300000);
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  for (const char* fault : {"Game Error", "ERROR: AddressSanitizer", "runtime error:", "the mission is lost", "ANIMATE",
                            "@QV_CMBT", "Spooky", "WARNING!!!", "Dude"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << fault << "\n" << run.stderrText;
  std::vector<std::string> lines;
  for (int mission = 0; mission < 2; ++mission)
    for (const char* line :
         {"Vantrel mission: new game\n", "Vantrel mission: controller 0 drives\nplayer\n",
          "Vantrel mission: lamp 0\n", "Vantrel mission: lamp 1\n",
          "Vantrel mission: guards placed 3\n",
          "Vantrel mission: shot, ammunition left 11\n", "Vantrel mission: a guard is down, instance 1\n",
          "Vantrel mission: shot, ammunition left 10\n", "Vantrel mission: a guard is down, instance 2\n",
          "Vantrel mission: shot, ammunition left 9\n", "Vantrel mission: a guard is down, instance 3\n",
          "Vantrel mission: every guard is down\n", "Vantrel mission: level freed\n"})
      lines.push_back(line);
  lines.push_back("Vantrel mission: quit\n");
  // The view vector is taken from the generic data pool by the first mission only: a pool record is never
  // given back, so one taken by every mission would run the pool dry.
  size_t taken = 0;
  for (size_t at = run.stderrText.find("generic data requested"); at != std::string::npos;
       at = run.stderrText.find("generic data requested", at + 1))
    ++taken;
  EXPECT_EQ(taken, 1u);
  expectLinesInOrder(run.stderrText, lines);
}
