// The board's whole-buffer operations of every frame: the swap shows every stored value through the gamma
// rule, 255 (c / 255)^(1 / g) of the channel widened to 8 bits, and the clear sets every value of both
// buffers it fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/glide/glide.h"
#include "platform/glide_stand_in_fixture.h"

namespace {

struct SwapAndClear : GlideBoard {};

// The shown 5-6-5 pixel of a stored one, channel by channel.
uint16_t shownThroughGamma(uint16_t p, double gamma) {
  auto channel = [gamma](int value, int bits) {
    const int wide = bits == 5 ? (value << 3) | (value >> 2) : (value << 2) | (value >> 4);
    const int out = gamma == 1.0 ? wide : int(std::lround(255.0 * std::pow(wide / 255.0, 1.0 / gamma)));
    return std::clamp(out, 0, 255) >> (8 - bits);
  };
  return uint16_t(channel(p >> 11, 5) << 11 | channel((p >> 5) & 63, 6) << 5 | channel(p & 31, 5));
}

TEST_F(SwapAndClear, EveryStoredValueShowsThroughTheGammaOfTheMoment) {
  for (float gamma : {1.0f, 2.0f, 0.5f, 1.6f, 1.0f}) {
    glideGammaCorrectionValue(gamma);
    GlideLockInfo lock{};
    ASSERT_EQ(glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0,
                           &lock), 1);
    // Every 16-bit value lies somewhere on the screen.
    auto* rows = static_cast<uint16_t*>(lock.lfbPtr);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) rows[y * 1024 + x] = uint16_t((y * 640 + x) * 40503u);
    ASSERT_EQ(glideLfbUnlock(kGlideLockWriteOnly, kGlideBufferBack), 1);
    glideBufferSwap(1);
    const uint16_t* shown = glideShownPixels();
    ASSERT_NE(shown, nullptr);
    for (int i = 0; i < 640 * 480; ++i) {
      const uint16_t stored = uint16_t(i * 40503u);
      ASSERT_EQ(shown[i], shownThroughGamma(stored, gamma)) << "value " << stored << " at gamma " << gamma;
    }
  }
}

TEST_F(SwapAndClear, ClearSetsEveryValueOfTheBackAndDepthBuffers) {
  struct Case {
    uint32_t colour;
    uint16_t depth;
    uint16_t expected;  // the colour in 5-6-5
  };
  const Case cases[] = {{0x00000000u, 0xFFFF, 0x0000},
                        {0xF8FCF800u, 0x1234, 0xFFFF},
                        {0x20406000u, 0x8000, uint16_t(0x04 << 11 | 0x10 << 5 | 0x0C)},
                        {0x08040800u, 0x0101, 0x0821}};
  for (const Case& c : cases) {
    glideBufferClear(c.colour, 0, c.depth);
    const uint16_t* back = glideColourBufferForTest(kGlideBufferBack);
    const uint16_t* depth = glideDepthBufferForTest();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(depth, nullptr);
    for (int i = 0; i < 1024 * 480; ++i) ASSERT_EQ(back[i], c.expected) << "colour " << c.colour << " at " << i;
    for (int i = 0; i < 640 * 480; ++i) ASSERT_EQ(depth[i], c.depth) << "depth at " << i;
  }
}

}  // namespace
