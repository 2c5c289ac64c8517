// The swap shows every 565 word through the gamma curve: each channel widened to 8 bits, taken to
// 255 (c / 255)^(1 / gamma), rounded and narrowed back; gamma 1 shows the words as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/platform/glide_stand_in_fixture.h"

namespace {

using Gamma = GlideBoard;

int shownChannel(int c, int bits, double gamma) {
  const int wide = bits == 5 ? (c << 3) | (c >> 2) : (c << 2) | (c >> 4);
  const int out =
      gamma == 1.0 ? wide : std::clamp(int(std::lround(255.0 * std::pow(wide / 255.0, 1.0 / gamma))), 0, 255);
  return out >> (8 - bits);
}

TEST_F(Gamma, EveryWordShowsThroughTheCurve) {
  for (float gamma : {1.0f, 2.0f, 0.6f}) {
    SCOPED_TRACE(gamma);
    if (gamma != 1.0f) glideGammaCorrectionValue(gamma);
    // Word p at (p mod 640, p div 640) of the back buffer.
    GlideLockInfo lock{};
    ASSERT_EQ(
        glideLfbLock(kGlideLockWriteOnly, kGlideBufferBack, kGlideLfbWriteMode565, kGlideOriginUpperLeft, 0, &lock), 1);
    uint16_t* rows = static_cast<uint16_t*>(lock.lfbPtr);
    for (uint32_t p = 0; p < 65536; ++p) rows[(p / 640) * (kGlideLockStrideBytes / 2) + p % 640] = uint16_t(p);
    ASSERT_EQ(glideLfbUnlock(kGlideLockWriteOnly, kGlideBufferBack), 1);
    glideBufferSwap(1);
    const uint16_t* shown = glideShownPixels();
    for (uint32_t p = 0; p < 65536; ++p) {
      const int r = shownChannel(int(p >> 11), 5, gamma), g = shownChannel(int((p >> 5) & 63), 6, gamma);
      const int b = shownChannel(int(p & 31), 5, gamma);
      ASSERT_EQ(shown[p], uint16_t(r << 11 | g << 5 | b)) << p;
    }
  }
}

}  // namespace
