// The glyph corner's copy onto the page, at every edge of the page: each corner pixel lands at its place
// unless it is 0 or 1 or falls off the page, and nothing else of the page changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/mgl/mgl_display.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"

namespace {

struct GlyphCorner : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    char pattern[] = "/tmp/vrwg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("VANTREL_REGISTRY", (dir / "registry").c_str(), 1);
  }
  void TearDown() override {
    shutdownRenderer();
    std::filesystem::remove_all(dir);
  }
};

TEST_F(GlyphCorner, CopiesAllButZeroAndOneWithinThePage) {
  ASSERT_EQ(initRenderer(), 1);
  ASSERT_EQ(rwBackend.displayMode, kMglMode640x480x16);
  beginFrame({});
  struct Case {
    int32_t x, y, size;  // the corner's lower-left point on the page and its side
  };
  const Case cases[] = {{100, 200, 16}, {-7, 30, 20}, {630, 25, 20}, {300, 10, 24}, {50, 490, 24}, {-30, 479, 33}};
  for (const Case& c : cases) {
    mglSetColour(rwBackend.display, 0xABCD);
    for (int y = 0; y < 480; ++y) mglLine(rwBackend.display, y, 0, 640);
    beginGlyphCorner(c.x, c.y, static_cast<float>(c.size));
    // The corner: a pattern with 0s and 1s among other values, 2 and 0xFFFF among them.
    for (int row = 0; row < c.size; ++row)
      for (int col = 0; col < c.size; ++col) {
        const uint32_t n = static_cast<uint32_t>(row * 37 + col * 11);
        mglPutPixel(rwBackend.memory, col, row, n % 5 == 0 ? n % 2 : n % 7 == 0 ? 0xFFFF : 2 + n * 131);
      }
    std::vector<uint16_t> expected(mglPagePixels(mglActivePage()), mglPagePixels(mglActivePage()) + 640 * 480);
    for (int row = 0; row < c.size; ++row)
      for (int col = 0; col < c.size; ++col) {
        const int64_t tx = c.x + col, ty = static_cast<int64_t>(c.y) - c.size + row;
        const uint32_t p = mglGetPixel(rwBackend.memory, col, row);
        if (tx >= 0 && tx < 640 && ty >= 0 && ty < 480 && p > 1) expected[ty * 640 + tx] = static_cast<uint16_t>(p);
      }
    blitGlyphCorner();
    const uint16_t* page = mglPagePixels(mglActivePage());
    for (int i = 0; i < 640 * 480; ++i)
      ASSERT_EQ(page[i], expected[i]) << "pixel " << i % 640 << "," << i / 640 << " of the corner at " << c.x << ","
                                      << c.y;
  }
}

}  // namespace
