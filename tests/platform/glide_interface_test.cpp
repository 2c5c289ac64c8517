// The accelerator's records keep the layouts the program's own records embed.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/glide/glide.h"

namespace {

TEST(GlideInterface, RecordLayouts) {
  EXPECT_EQ(offsetof(GlideVertex, oow), 32u);
  EXPECT_EQ(offsetof(GlideVertex, tmuvtx), 36u);
  EXPECT_EQ(offsetof(GlideTextureFileInfo, table), 24u);
  EXPECT_EQ(offsetof(GlideTextureFileInfo, data), 1048u);
  EXPECT_EQ(offsetof(GlideTextureFileInfo, memRequired), 1052u);
  EXPECT_EQ(offsetof(GlideTexInfo, data), 16u);
  EXPECT_LE(sizeof(GlideNccTable), sizeof(GlidePalette));
}

}  // namespace
