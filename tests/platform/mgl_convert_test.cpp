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
  // A padded pitch, and one without padding whose last pixel ends the buffer (nothing may be read past it).
  for (const int32_t pitch : {kSrcPitch, kSrcW * 3}) {
    // Every byte value in every channel, and mixed values beside them.
    std::vector<uint8_t> bgr(static_cast<size_t>(pitch) * kSrcH, 0x5A);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kSrcH; ++y)
      for (int32_t x = 0; x < kSrcW; ++x)
        for (int c = 0; c < 3; ++c) {
          seed = seed * 1103515245u + 12345u;
          bgr[static_cast<size_t>(y) * pitch + 3 * x + c] =
              y < 3 ? static_cast<uint8_t>(c == y ? x : 255 - x) : static_cast<uint8_t>(seed >> 24);
        }
    const Copy cases[] = {
        {0, 0, kSrcW, kSrcH, 0, 0},          // whole
        {5, 2, 200, 30, 17, 3},              // inner part, moved
        {-4, -3, kSrcW, kSrcH, -10, -2},     // off the top left of both
        {0, 0, kSrcW + 50, kSrcH, 100, 10},  // off the right of the source and of the target
        {3, 1, 3, 20, 0, 0},                 // empty
    };
    const MglPixelFormat kFormat555 = {31, 31, 31, 0, 10, 5, 0, 0, 3, 3, 3, 0};
    for (const MglPixelFormat* format : {&kMglFormat565, &kFormat555}) {
      for (const Copy& c : cases) {
        MglContext* src = mglCreateCustom(kSrcW, kSrcH, 24, &kMglFormatBgr24, pitch, bgr.data());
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
}

// Stretched copies (movie frames drawn doubled, view rows halved), against the scaling rule itself: target
// column x takes source column left + (x - dstLeft) (right - left) / (dstRight - dstLeft), rounded down, rows
// alike; a source pixel outside the source is skipped.
TEST(MglConvert, StretchedCopiesTakeTheScaledSourcePixel) {
  std::vector<uint8_t> bgr(static_cast<size_t>(kSrcPitch) * kSrcH);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  struct Stretch {
    int32_t left, top, right, bottom, dstLeft, dstTop, dstRight, dstBottom;
  };
  const Stretch cases[] = {
      {0, 5, kSrcW, 6, -20, 7, 2 * kSrcW - 20, 8},  // one row doubled, off the left
      {0, 0, 100, 30, 0, 0, 37, 11},                // shrunk by a ratio that is no whole number
      {10, 3, 17, 9, 5, 2, 298, 39},                // grown by one that is none either
      {-6, -2, 40, 20, 250, 30, 350, 60},           // partly outside the source, off the target's right
      {3, 3, 4, 4, 0, 0, kDstW, kDstH},             // one pixel over the whole target
  };
  const MglPixelFormat kFormat555 = {31, 31, 31, 0, 10, 5, 0, 0, 3, 3, 3, 0};
  for (const MglPixelFormat* format : {&kMglFormat565, &kFormat555}) {
    for (const Stretch& c : cases) {
      MglContext* src = mglCreateCustom(kSrcW, kSrcH, 24, &kMglFormatBgr24, kSrcPitch, bgr.data());
      MglContext* dst = mglCreateMemory(kDstW, kDstH, 16, format);
      ASSERT_NE(src, nullptr);
      ASSERT_NE(dst, nullptr);
      for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) mglPutPixel(dst, x, y, kUntouched);
      mglStretchRect(dst, src, c.left, c.top, c.right, c.bottom, c.dstLeft, c.dstTop, c.dstRight, c.dstBottom);
      const int64_t sw = c.right - c.left, sh = c.bottom - c.top, dw = c.dstRight - c.dstLeft,
                    dh = c.dstBottom - c.dstTop;
      for (int32_t y = 0; y < kDstH; ++y)
        for (int32_t x = 0; x < kDstW; ++x) {
          uint32_t expected = kUntouched;
          if (x >= c.dstLeft && x < c.dstRight && y >= c.dstTop && y < c.dstBottom) {
            const int64_t sx = c.left + (x - c.dstLeft) * sw / dw, sy = c.top + (y - c.dstTop) * sh / dh;
            if (sx >= 0 && sx < kSrcW && sy >= 0 && sy < kSrcH) {
              uint8_t r, g, b;
              mglUnpackColour(&kMglFormatBgr24, mglGetPixel(src, static_cast<int32_t>(sx), static_cast<int32_t>(sy)),
                              &r, &g, &b);
              expected = mglPackColour(format, r, g, b);
            }
          }
          ASSERT_EQ(mglGetPixel(dst, x, y), expected)
              << "pixel " << x << "," << y << " of the stretch to " << c.dstLeft << "," << c.dstTop;
        }
      mglDestroyContext(dst);
      mglDestroyContext(src);
    }
  }
}

// Lines on a 16-bit surface of every length modulo four, clipped at both ends.
TEST(MglConvert, LinesFillExactlyTheirColumns) {
  MglContext* dst = mglCreateMemory(kDstW, 8, 16, &kMglFormat565);
  ASSERT_NE(dst, nullptr);
  const int32_t spans[][2] = {{0, kDstW}, {5, 6}, {5, 7}, {5, 8}, {5, 12}, {-3, 2}, {290, 400}, {9, 9}};
  for (const auto& span : spans) {
    for (int32_t x = 0; x < kDstW; ++x) mglPutPixel(dst, x, 3, kUntouched);
    mglSetColour(dst, 0x1234);
    mglLine(dst, 3, span[0], span[1]);
    for (int32_t x = 0; x < kDstW; ++x)
      ASSERT_EQ(mglGetPixel(dst, x, 3), x >= span[0] && x < span[1] ? 0x1234u : kUntouched)
          << x << " in " << span[0] << ".." << span[1];
    for (int32_t y : {2, 4}) ASSERT_EQ(mglGetPixel(dst, kDstW - 1, y), 0u);
  }
  mglDestroyContext(dst);
}

}  // namespace
