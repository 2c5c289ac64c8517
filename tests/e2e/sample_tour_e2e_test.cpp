#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "sample_tour.h"

namespace {

// The floor of hex 0 and the crate's half-height, as sample_tour_level.txt gives them.
constexpr float kFloorHeight = 0.0f;
constexpr float kCrateHalfHeight = 250.0f;

// The number printed after text, which stands at the start of a line of out; NaN when there is none.
float numberAfter(const std::string& out, const std::string& text) {
  const size_t at = out.find(text);
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return std::nanf("");
  char* end = nullptr;
  const char* start = out.c_str() + at + text.size();
  const float value = std::strtof(start, &end);
  return end == start ? std::nanf("") : value;
}

}  // namespace

// A tour of the engine in the built sample game folder (its HUD font, texture table and progress file), with a
// program and a level of its own in place of the mission's (sample_tour.ksa, sample_tour_level.txt beside this
// file), played headless by pc-rw in a copy of its own: its startup program greets,
// loads the sample level and reports its objects, which the classifier binds (the crate and the hex root place
// themselves), streams in hex 0 and counts frames; the crate hears that its hex came in, falls onto hex 0's
// floor and reports its height once it rests. A guard taken from the wait list to a DCN point hears its spawn
// messages, joins the group "tango", sways through its animation and stands; the program then ends by itself.
TEST(SampleTour, StartupRunsTheCrateLandsAndTheProgramQuitsByItself) {
  ASSERT_TRUE(std::filesystem::exists(builtProgram("sample") / "startup.ksb"));
  const std::filesystem::path folder = makeTourFolder("sample");
  ASSERT_FALSE(folder.empty());

  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                       "VANTREL_FIXED_STEP_MS=20"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env);
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  // The crate lies in the global block, hex 0's root and floor in the block read in the background, taken in
  // on whichever frame the read completes: the frames are checked in order of their own.
  const char* lines[] = {"Vantrel sample: startup.ksb is running\n", "Vantrel sample: object\ncrate\n",
                         "Vantrel sample: object\nhex0\n", "Vantrel sample: the crate's hex streamed in\n",
                         "Vantrel sample: the crate rests at height ", "Vantrel sample: the crate's height offset ",
                         "Vantrel sample: done, quitting\n"};
  const char* frameLines[] = {"Vantrel sample: startup.ksb is running\n", "Vantrel sample: frame 1\n",
                              "Vantrel sample: frame 2\n", "Vantrel sample: frame 3\n",
                              "Vantrel sample: saved slot 7\n", "Vantrel sample: frame 4\n",
                              "Vantrel sample: done, quitting\n"};
  // The guard's point lies at (22, 1, 20) x 1024 mm; its instance is the one created after the crate's.
  const char* guardLines[] = {"Vantrel sample: object\nguard\n",
                              "Vantrel sample: the guard waits, instance 2\n",
                              "Vantrel sample: frame 1\n",
                              "Vantrel sample: the guard hears 55\n",
                              "Vantrel sample: the guard hears 157 157.000000\n",
                              "Vantrel sample: the guard hears 56\n",
                              "Vantrel sample: the guard hears 343 0.000000\n",
                              "Vantrel sample: the guard hears 148\n",
                              "Vantrel sample: tango hears 57, character 2.000000\n",
                              "Vantrel sample: the guard hears 55\n",
                              "Vantrel sample: guards placed 1.000000\n",
                              "Vantrel sample: the guard sways\n",
                              "Vantrel sample: the guard's sway has ended",
                              "Vantrel sample: the guard stands\n",
                              "Vantrel sample: the guard's x 22528.000000\n",
                              "Vantrel sample: the guard's z 20480.000000\n",
                              "Vantrel sample: done, quitting\n"};
  size_t restAt = std::string::npos, doneAt = std::string::npos;
  for (const auto& order : {std::vector<const char*>(std::begin(lines), std::end(lines)),
                            std::vector<const char*>(std::begin(frameLines), std::end(frameLines)),
                            std::vector<const char*>(std::begin(guardLines), std::end(guardLines))}) {
    size_t at = 0;
    for (const char* line : order) {
      const size_t found = run.stderrText.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << run.stderrText;
      if (found == std::string::npos) continue;
      at = found;
      if (std::string(line).find("rests at") != std::string::npos) restAt = found;
      if (std::string(line).find("quitting") != std::string::npos) doneAt = found;
    }
  }
  EXPECT_EQ(run.stderrText.find("never came to rest"), std::string::npos) << run.stderrText;
  for (const char* fault : {"COULDN'T FIND DCN CLASS", "KRI", "Couldn't find the animation:", "already in the world"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << fault << "\n" << run.stderrText;
  // The crate's base stands on the floor: its centre at the floor's height plus its height offset.
  const float height = numberAfter(run.stderrText, "Vantrel sample: the crate rests at height ");
  const float offset = numberAfter(run.stderrText, "Vantrel sample: the crate's height offset ");
  EXPECT_NEAR(offset, kCrateHalfHeight, 0.01f) << run.stderrText;
  EXPECT_NEAR(height, kFloorHeight + offset, 1.0f) << run.stderrText;
  // The program ends on the frame after the crate came to rest, and no frame follows.
  if (restAt != std::string::npos && doneAt != std::string::npos) {
    const std::string between = run.stderrText.substr(restAt, doneAt - restAt);
    size_t frames = 0;
    for (size_t f = between.find("Vantrel sample: frame "); f != std::string::npos;
         f = between.find("Vantrel sample: frame ", f + 1))
      ++frames;
    EXPECT_EQ(frames, 1u) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("Vantrel sample: frame ", doneAt), std::string::npos) << run.stderrText;
  }
}
