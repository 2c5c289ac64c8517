// Level data as corrupted files give it, found by the level file's fuzz target: each case is a value read
// from a file that once made the engine misbehave.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "world/hex_grid.h"

// A position far outside the grid, or not a number at all, lies in no hex; the grid's own edges still
// place as they did.
TEST(LevelInput, FarAndUndefinedPositionsLieInNoHex) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, z;
    int32_t hex;
  } cases[] = {
      {0, -1e30f, -1}, {0, -4e9f, -1},  {0, -inf, -1},     {0, nan, -1},         {1e30f, 0, -1},
      {-1e30f, 0, -1}, {inf, -inf, -1}, {nan, nan, -1},    {-1e30f, -1e30f, -1}, {1e30f, 1e30f, -1},
      {0, -200000, 0}, {0, 0, 0},       {1760220, 1016263.53125f, 137},
  };
  for (const Case& c : cases) EXPECT_EQ(hexIndexAt(c.x, c.z), c.hex) << c.x << ", " << c.z;
}
