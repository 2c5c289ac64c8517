/*
 * Seeds the generator and checks what nextRandom() then returns: fixed opening numbers for three
 * seeds, and the limits 0 and 32767 over a long run.
 */
#include "platform/win/random.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomTest, KnownSeedsGiveTheClassicSequence) {
  struct Case {
    uint32_t seed;
    int first[6];
  };
  const Case cases[] = {
      {1, {41, 18467, 6334, 26500, 19169, 15724}},
      {0, {38, 7719, 21238, 2437, 8855, 11797}},
      {12345, {7584, 19164, 25795, 22125, 5828, 23405}},
  };
  for (const Case& c : cases) {
    seedRandom(c.seed);
    for (int expected : c.first) EXPECT_EQ(nextRandom(), expected) << "seed " << c.seed;
  }
}

TEST(RandomTest, ValuesStayInRangeAndReachBothEnds) {
  seedRandom(0xdeadbeef);
  bool low = false, high = false;
  // About 61 draws for each of the 32768 possible values.
  for (int i = 0; i < 2000000; ++i) {
    int v = nextRandom();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
    low |= v == 0;
    high |= v == 32767;
  }
  EXPECT_TRUE(low && high);
}

}  // namespace
