// Copies between formats, checked pixel by pixel against the formats' own unpack and pack: the whole-screen
// copy of a movie frame or backdrop must give the very pixels a pixel-at-a-time conversion gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/mgl/mgl_display.h"

namespace {

constexpr int32_t kSrcW = 259, kSrcH = 37, kSrcPitch = kSrcW * 3 + 5;  // a padded pitch
constexpr int32_t kDstW = 300, kDstH = 40;
constexpr uint16_t kUntouched = 0xABCD;

struct Copy {
  int32_t left, top, right, bottom, dstX, dstY;
};

TEST(MglConvert, Bgr24To565CopiesMatchPixelByPixelConversion) {
  // Every byte value in every channel, and mixed values beside them.
  std::vector<uint8_t> bgr(static_cast<size_t>(kSrcPitch) * kSrcH, 0x5A);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kSrcH; ++y)
    for (int32_t x = 0; x < kSrcW; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245u + 12345u;
        bgr[static_cast<size_t>(y) * kSrcPitch + 3 * x + c] =
            y < 3 ? static_cast<uint8_t>(c == y ? x : 255 - x) : static_cast<uint8_t>(seed >> 24);
      }
  const Copy cases[] = {
      {0, 0, kSrcW, kSrcH, 0, 0},        // whole
      {5, 2, 200, 30, 17, 3},            // inner part, moved
      {-4, -3, kSrcW, kSrcH, -10, -2},   // off the top left of both
      {0, 0, kSrcW + 50, kSrcH, 100, 10},  // off the right of the source and of the target
      {3, 1, 3, 20, 0, 0},               // empty
  };
  const MglPixelFormat kFormat555 = {31, 31, 31, 0, 10, 5, 0, 0, 3, 3, 3, 0};
  for (const MglPixelFormat* format : {&kMglFormat565, &kFormat555}) {
    for (const Copy& c : cases) {
      MglContext* src = mglCreateCustom(kSrcW, kSrcH, 24, &kMglFormatBgr24, kSrcPitch, bgr.data());
      MglContext* dst = mglCreateMemory(kDstW, kDstH, 16, format);
      ASSERT_NE(src, nullptr);
      ASSERT_NE(dst, nullptr);
      for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) mglPutPixel(dst, x, y, kUntouched);
      mglCopyRect(dst, src, c.left, c.top, c.right, c.bottom, c.dstX, c.dstY);
      int32_t copied = 0;
      for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) {
          const int32_t sx = x - c.dstX + c.left, sy = y - c.dstY + c.top;
          uint32_t expected = kUntouched;
          if (sx >= c.left && sx < c.right && sy >= c.top && sy < c.bottom && sx >= 0 && sy >= 0 && sx < kSrcW &&
              sy < kSrcH) {
            uint8_t r, g, b;
            mglUnpackColour(&kMglFormatBgr24, mglGetPixel(src, sx, sy), &r, &g, &b);
            expected = mglPackColour(format, r, g, b);
            ++copied;
          }
          ASSERT_EQ(mglGetPixel(dst, x, y), expected)
              << "pixel " << x << "," << y << " of the copy from " << c.left << "," << c.top;
        }
      if (c.right > c.left) {
        EXPECT_GT(copied, 0);
      } else {
        EXPECT_EQ(copied, 0);
      }
      mglDestroyContext(dst);
      mglDestroyContext(src);
    }
  }
}

}  // namespace
