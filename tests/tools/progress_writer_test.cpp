// The progress fixture as the command writes it, read back through the engine's own reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/progress_file.h"
#include "tools/fixtures/progress_writer.h"

namespace {

// Gives the command's exit code, or -1 when it did not exit normally. VANTREL_BUILD_DIR must be
// set, since a string cannot be built from a null pointer.
int runFixtures(const std::string& args) {
  const std::string command =
      std::string(std::getenv("VANTREL_BUILD_DIR")) + "/fixtures progress " + args + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ProgressWriter, CommandWritesSlotsAndSeededPairs) {
  const std::string out = "/tmp/pw_" + std::to_string(getpid()) + ".dat";
  // After the seed come groups of slot, mission, phase and rank: slot 1 gets 2 1 1, slot 9 gets -1
  // 0 300.
  ASSERT_EQ(runFixtures(out + " seed 3 1 2 1 1 9 -1 0 300"), 0);
  ProgressSlot slots[kProgressSlots];
  ASSERT_EQ(readProgressFile(out.c_str(), slots), 1);
  EXPECT_EQ(slots[1].mission, 2);
  EXPECT_EQ(slots[1].phase, 1);
  EXPECT_EQ(slots[1].rank, 1);
  EXPECT_EQ(slots[9].mission, -1);
  EXPECT_EQ(slots[9].rank, 44);  // 300's low byte
  for (int s : {0, 2, 8}) EXPECT_EQ(slots[s].mission, 0) << s;
  for (int s = 0; s < kProgressSlots; ++s)
    for (int p = 0; p < kPhaseIndexes; ++p) {
      // The seed fills the pairs of every slot, also of those the command line does not name.
      EXPECT_EQ(slots[s].pairs[p].first, progress::pairValue(3, s, p, 0)) << s << " " << p;
      EXPECT_EQ(slots[s].pairs[p].second, progress::pairValue(3, s, p, 1)) << s << " " << p;
    }
  // Each pair value is its own, and another seed gives other values.
  EXPECT_NE(slots[0].pairs[0].first, slots[0].pairs[0].second);
  EXPECT_NE(progress::pairValue(3, 0, 0, 0), progress::pairValue(4, 0, 0, 0));
  // The good file must go first, because the loop below takes a file at this path as a failure.
  std::filesystem::remove(out);

  // A group one value short, a slot past the last, and a seed and a mission that are not numbers:
  // each exits with 2 and leaves no file.
  for (const char* bad : {" 1 2 3", " 10 1 1 1", " seed x 1 1 1 1", " 1 a 1 1"}) {
    EXPECT_EQ(runFixtures(out + bad), 2) << bad;
    EXPECT_FALSE(std::filesystem::exists(out)) << bad;
  }
}
