/*
 * Checks how a view rectangle and a field of view become the focal lengths and extents held in the
 * shared projection global. The steps form one sequence: each call works on what the previous one
 * left, and rejected calls are shown by comparing against a copy taken just before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "render/scene.h"

TEST(Projection, ViewRectAndFieldOfView) {
  setScreenSize(640, 480);
  setViewRect(0, 0, 640, 480);
  // The right and bottom edges are exclusive: 640 - 0 - 1 = 639, and the centre is half of that,
  // 319.5.
  EXPECT_FLOAT_EQ(projection.viewWidth, 639.0f);
  EXPECT_FLOAT_EQ(projection.viewHeight, 479.0f);
  EXPECT_FLOAT_EQ(projection.centreX, 319.5f);
  EXPECT_FLOAT_EQ(projection.centreY, 239.5f);
  EXPECT_FLOAT_EQ(projection.extentRight, 319.5f);
  EXPECT_NEAR(projection.focalX, 414.83f, 0.01f);
  EXPECT_NEAR(projection.focalY, -414.83f, 0.01f);

  // Empty, inverted and off-screen rectangles change nothing; negative corners are moved to 0.
  const Projection before = projection;
  setViewRect(100, 100, 100, 300);
  setViewRect(300, 100, 200, 300);
  setViewRect(700, 0, 800, 480);
  setViewRect(0, 0, INT32_MIN, 480);
  // Comparing whole structs also catches a call that writes one field before it rejects its input.
  EXPECT_EQ(std::memcmp(&before, &projection, sizeof before), 0);
  setViewRect(-20, -5, 321, 241);
  EXPECT_FLOAT_EQ(projection.viewLeft, 0.0f);
  EXPECT_FLOAT_EQ(projection.viewWidth, 320.0f);
  EXPECT_FLOAT_EQ(projection.viewBottom, 240.0f);

  setViewRect(0, 0, 640, 480);
  projectionSetFieldOfView(682.0f, 1.0f, 1.0f, 0);
  EXPECT_NEAR(projection.focalX, 415.32f, 0.01f);  // k = 0.86705 of the view height 479
  EXPECT_NEAR(projection.focalY, -415.32f, 0.01f);
  // The two factors scale the axes separately, so -1 turns focalY positive.
  projectionSetFieldOfView(682.0f, 2.0f, -1.0f, 3);  // the screen width
  EXPECT_NEAR(projection.focalX, 0.86705f * 640.0f * 2.0f, 0.05f);
  EXPECT_NEAR(projection.focalY, 0.86705f * 640.0f, 0.05f);
  const Projection kept = projection;
  projectionSetFieldOfView(341.0f, 1.0f, 1.0f, 4);  // no such basis
  EXPECT_EQ(std::memcmp(&kept, &projection, sizeof kept), 0);
  projectionSetFarDistance(1234.5f);
  EXPECT_FLOAT_EQ(projection.farDistance, 1234.5f);
}
