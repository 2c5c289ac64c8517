// Narrow 24-bit to 5-6-5 copies, where a row's pixels go eight at a time, then two at a time, and the last
// ones one at a time: every width from one pixel on, from every column modulo eight, to even and odd targets,
// out of the last row of a buffer (so that, under the sanitizer, a read past a row's last pixel is caught),
// against the formats' own unpack and pack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/mgl/mgl_display.h"

namespace {

TEST(MglConvertNarrow, EveryWidthFromEveryColumnMatchesPixelByPixelConversion) {
  constexpr int32_t kW = 29, kH = 3, kDstW = 36;
  constexpr uint16_t kUntouched = 0xABCD;
  std::vector<uint8_t> bgr(3 * kW * kH);
  uint32_t seed = 99;
  for (uint8_t& byte : bgr) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  MglContext* src = mglCreateCustom(kW, kH, 24, &kMglFormatBgr24, 3 * kW, bgr.data());
  ASSERT_NE(src, nullptr);
  for (int32_t left = 0; left < 8; ++left)
    for (int32_t right = left + 1; right <= kW; ++right)
      for (int32_t dstX = 0; dstX < 2; ++dstX) {
        MglContext* dst = mglCreateMemory(kDstW, kH, 16, &kMglFormat565);
        ASSERT_NE(dst, nullptr);
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kDstW; ++x) mglPutPixel(dst, x, y, kUntouched);
        // The last row, whose last pixel ends the buffer.
        mglCopyRect(dst, src, left, kH - 1, right, kH, dstX, 1);
        for (int32_t y = 0; y < kH; ++y)
          for (int32_t x = 0; x < kDstW; ++x) {
            const int32_t sx = x - dstX + left;
            uint32_t expected = kUntouched;
            if (y == 1 && sx >= left && sx < right) {
              uint8_t r, g, b;
              mglUnpackColour(&kMglFormatBgr24, mglGetPixel(src, sx, kH - 1), &r, &g, &b);
              expected = mglPackColour(&kMglFormat565, r, g, b);
            }
            ASSERT_EQ(mglGetPixel(dst, x, y), expected)
                << "pixel " << x << "," << y << " of columns " << left << " to " << right << " at " << dstX;
          }
        mglDestroyContext(dst);
      }
  mglDestroyContext(src);
}

}  // namespace
