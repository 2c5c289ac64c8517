#include <gtest/gtest.h>

#include <cstdint>

#include "render/rw/rw_render.h"
#include "render/scene.h"
#include "render/vertex_setup.h"
#include "world/level_file.h"

namespace {

// The sorted draw skips a face whose vertex has no cache slot by its stamp of -1; any other answer reads as a
// stale stamp and sets the face's vertices up from there.
TEST(VertexCacheStamp, AnIndexWithNoCacheSlotAnswersMinusOne) {
  ModelRecord model{};
  model.vertexCount = 3;
  ViewContext ctx{};
  ctx.model = &model;
  // Vertices 0 and 1 are the cache's last two; vertex 2 would lie beyond it, vertex 3 beyond the model.
  ctx.vertexCache = renderVertexCache + kVertexCacheSize - 2;
  ctx.vertexCache[1].stamp = 77;
  struct Case {
    uint16_t index;
    int64_t stamp;
  };
  for (const Case& c : {Case{1, 77}, Case{2, -1}, Case{3, -1}})
    EXPECT_EQ(cachedVertexStamp(&ctx, c.index), c.stamp) << "index " << c.index;
  ctx.vertexCache[1].stamp = 0;
}

}  // namespace
