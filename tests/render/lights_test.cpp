#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "platform/win/win.h"
#include "render/lights.h"
#include "render/scene.h"
#include "shell/main_loop.h"
#include "tests/support/stderr_capture.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

uint32_t g_now = 0;
uint32_t testClock() { return g_now; }

LightRecord light(Vec3 p, float radius, float timer = 0.0f, RenderColour c = {10, 20, 30, 0}) {
  LightRecord r{};
  r.x = p.x;
  r.y = p.y;
  r.z = p.z;
  r.colour = c;
  r.radius = radius;
  r.timer = timer;
  return r;
}

class Lights : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    lightClearAll();
    setQuitFlag(0);
    winSetClock(testClock);
  }
  void TearDown() override {
    winSetClock(nullptr);
    lightClearAll();
    setQuitFlag(0);
  }
  // Makes the time since the frame start read ms.
  void frameTimeIs(int32_t ms) {
    g_now = 100000;
    g_now = 100000 + static_cast<uint32_t>(ms - msSinceFrameStart());
    ASSERT_EQ(msSinceFrameStart(), ms);
  }
  ObjectRecord* object(Vec3 at, float radius, int32_t sortType = 0) {
    auto* obj = static_cast<ObjectRecord*>(Safe_alloc(sizeof(ObjectRecord)));
    auto* params = static_cast<ObjectParams*>(Safe_alloc(sizeof(ObjectParams)));
    params->kind = 2;
    params->boundingRadius = radius;
    obj->params = params;
    obj->sortType = sortType;
    obj->x = at.x;
    obj->y = at.y;
    obj->z = at.z;
    return obj;
  }
};

// Slots are taken lowest first and reused; a permanent add forces the timer; a 33rd light is refused with
// a debug line and stores nothing, and the game goes on; indices outside the table touch nothing.
TEST_F(Lights, AddReuseOverflowAndIndexChecks) {
  const LightRecord timed = light({1, 2, 3}, 500.0f, 250.0f);
  EXPECT_EQ(lightAdd(&timed), 0);
  EXPECT_EQ(lightRecords[0].timer, -1.0f);
  EXPECT_EQ(lightRecords[0].inUse, 1u);
  EXPECT_EQ(lightAddTimed(&timed), 1);
  EXPECT_EQ(lightRecords[1].timer, 250.0f);
  lightRemove(0);
  EXPECT_EQ(lightRecords[0].inUse, 0u);
  EXPECT_EQ(lightAdd(&timed), 0);
  for (int i = 2; i < kLightCount; ++i) ASSERT_EQ(lightAdd(&timed), i);
  {
    StderrCapture capture;
    const LightRecord extra = light({9, 9, 9}, 1.0f);
    EXPECT_EQ(lightAddTimed(&extra), -1);
    EXPECT_NE(capture.text().find("Attempted to add too many lights to the world."), std::string::npos);
  }
  EXPECT_EQ(getQuitFlag(), 0);
  for (int i = 0; i < kLightCount; ++i) EXPECT_EQ(lightRecords[i].x, 1.0f) << i;

  const Vec3 p = {7, 8, 9};
  lightSetPosition(3, &p);
  lightSetColor(3, {200, 100, 50, 0});
  EXPECT_EQ(lightGet(3), &lightRecords[3]);
  EXPECT_EQ(lightRecords[3].z, 9.0f);
  EXPECT_EQ(lightRecords[3].colour.green, 100);
  for (int32_t bad : {-1, 32, 1000}) {
    EXPECT_EQ(lightGet(bad), nullptr);
    lightRemove(bad);
    lightSetPosition(bad, &p);
    lightSetColor(bad, {1, 1, 1, 1});
  }
  for (int i = 0; i < kLightCount; ++i) EXPECT_EQ(lightRecords[i].inUse, 1u) << i;
}

// 1.0 frees at the next update; a timer running below 0 turns into 1.0 (shown one more frame); -1.0 stays.
TEST_F(Lights, TimersRunDownAndFree) {
  const LightRecord expiring = light({0, 0, 0}, 1.0f, 1.0f);
  const LightRecord shortLived = light({0, 0, 0}, 1.0f, 30.0f);
  const LightRecord longLived = light({0, 0, 0}, 1.0f, 100.0f);
  const LightRecord permanent = light({0, 0, 0}, 1.0f);
  ASSERT_EQ(lightAddTimed(&expiring), 0);
  ASSERT_EQ(lightAddTimed(&shortLived), 1);
  ASSERT_EQ(lightAddTimed(&longLived), 2);
  ASSERT_EQ(lightAdd(&permanent), 3);
  frameTimeIs(40);
  lightUpdateTimers();
  EXPECT_EQ(lightRecords[0].inUse, 0u);
  EXPECT_EQ(lightRecords[0].timer, -1.0f);
  EXPECT_EQ(lightRecords[1].inUse, 1u);
  EXPECT_EQ(lightRecords[1].timer, 1.0f);
  EXPECT_EQ(lightRecords[2].timer, 60.0f);
  lightUpdateTimers();
  EXPECT_EQ(lightRecords[1].inUse, 0u);
  EXPECT_EQ(lightRecords[2].timer, 20.0f);
  EXPECT_EQ(lightRecords[3].inUse, 1u);
  EXPECT_EQ(lightRecords[3].timer, -1.0f);
}

// A light reaches an object when the two spheres touch (touching counts); the far collection leaves out
// lights of 15000 mm or more, and a node model beyond a fifth of the far distance is collected as far.
TEST_F(Lights, CollectionBySphereReach) {
  const LightRecord touching = light({1000, 0, 0}, 900.0f);  // 900 + 100 = 1000 exactly
  const LightRecord apart = light({0, 1001, 0}, 900.0f);
  const LightRecord wide = light({0, 0, 50000}, 60000.0f);
  lightAdd(&apart);
  lightAdd(&touching);
  lightAdd(&wide);
  ViewContext ctx{};
  ctx.lightCount = 99;
  ObjectRecord* near = object({0, 0, 0}, 100.0f);
  lightObject(&ctx, near);
  ASSERT_EQ(ctx.lightCount, 2);
  EXPECT_EQ(ctx.lightIndices[0], 1);
  EXPECT_EQ(ctx.lightIndices[1], 2);
  EXPECT_EQ(ctx.lightPositions[0].x, 1000.0f);
  EXPECT_EQ(ctx.lightPositions[1].z, 50000.0f);
  lightObjectFar(&ctx, near);
  ASSERT_EQ(ctx.lightCount, 1);
  EXPECT_EQ(ctx.lightIndices[0], 1);

  projectionSetFarDistance(10000.0f);
  cameraSetPosition(0.0f, 0.0f, 0.0f);
  const LightRecord beside = light({2150, 0, 0}, 100.0f);
  lightAdd(&beside);
  // 2000 + 100 = 2100 from the camera at most to be collected as near.
  ObjectRecord* nodeNear = object({2100, 0, 0}, 100.0f, 5);
  ObjectRecord* nodeFar = object({2101, 0, 0}, 100.0f, 5);
  lightObject(&ctx, nodeNear);
  EXPECT_EQ(ctx.lightCount, 2);  // the wide light and the one beside it
  lightObject(&ctx, nodeFar);
  ASSERT_EQ(ctx.lightCount, 1);
  EXPECT_EQ(ctx.lightIndices[0], 3);
}

}  // namespace
