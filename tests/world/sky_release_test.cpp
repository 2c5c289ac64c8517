/*
 * Checks that skyObject returns to null once its pool record is freed or the level is unloaded.
 */
#include "render/scene.h"
#include "world_fixture.h"

namespace {

class SkyRelease : public WorldTest {};

TEST_F(SkyRelease, FreeingTheSkyObjectForgetsItOtherFreesKeepIt) {
  ObjectRecord* sky = objectPoolAlloc();
  ObjectRecord* other = objectPoolAlloc();
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(other, nullptr);
  setSkyObject(sky);
  // Freed while the sky is still set, so a free that clears skyObject for any record fails here.
  objectPoolFree(other);
  EXPECT_EQ(skyObject, sky);
  objectPoolFree(sky);
  EXPECT_EQ(skyObject, nullptr);
  // Handed out again, the record is not the sky.
  EXPECT_EQ(objectPoolAlloc(), sky);
  EXPECT_EQ(skyObject, nullptr);
}

TEST_F(SkyRelease, UnloadingTheLevelForgetsTheSky) {
  ObjectRecord* sky = objectPoolAlloc();
  setSkyObject(sky);
  // No objectPoolFree comes first, so the unload alone must clear the pointer.
  unloadLevel();
  EXPECT_EQ(skyObject, nullptr);
}

}  // namespace
