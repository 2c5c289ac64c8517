/*
 * Drawing, page swaps, copies, frame capture and shutdown of the display kit are checked, mostly
 * by reading pixels back. The fixture starts the kit, makes a two-page display and turns double
 * buffering on, in that order; drawing then goes to the active page while the visual page is
 * shown, and a swap exchanges the two. The lifecycle test opens and closes the kit itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/mgl/mgl_display.h"

namespace {

struct DisplayFixture : ::testing::Test {
  MglContext* display = nullptr;
  void SetUp() override {
    ASSERT_EQ(mglInit(kMglDetectDriver, kMglMode640x480x16, "."), 1);
    display = mglCreateDisplay(2);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(mglSetDoubleBuffer(display), 1);
  }
  void TearDown() override {
    // The context goes before the kit it belongs to. A test that replaces the display must store
    // the new one in the member, and the capture settings are cleared so that the next mglInit
    // does not pick them up.
    mglDestroyContext(display);
    mglExit();
    unsetenv("VANTREL_CAPTURE_DIR");
    unsetenv("VANTREL_CAPTURE_FRAMES");
  }
  // The page is looked up on each call, so the result follows a swap; rows are 640 pixels, which
  // puts (5, 10) at index 6405.
  uint16_t shown(int x, int y) { return mglPagePixels(mglVisualPage())[y * 640 + x]; }
  uint16_t drawn(int x, int y) { return mglPagePixels(mglActivePage())[y * 640 + x]; }
};

TEST_F(DisplayFixture, DrawsOnPageOneShowsPageZeroAndSwapKeepsOldContents) {
  EXPECT_EQ(mglActivePage(), 1);
  EXPECT_EQ(mglVisualPage(), 0);
  mglSetColour(display, 0x1234);
  mglLine(display, 10, 0, 640);
  EXPECT_EQ(drawn(5, 10), 0x1234);
  EXPECT_EQ(shown(5, 10), 0);
  mglSwapPages(display, 1);
  EXPECT_EQ(mglActivePage(), 0);
  EXPECT_EQ(shown(5, 10), 0x1234);
  mglSetColour(display, 0x0F0F);
  mglLine(display, 20, 0, 640);
  mglSwapPages(display, 1);
  // The page handed back still holds the first frame.
  EXPECT_EQ(drawn(5, 10), 0x1234);
  EXPECT_EQ(shown(5, 20), 0x0F0F);
  EXPECT_EQ(mglSwapCount(), 2);
}

TEST_F(DisplayFixture, LinesAreHalfOpenAndClipped) {
  mglSetColour(display, 7);
  mglLine(display, 0, 630, 640);
  mglLine(display, 1, -50, 3);
  mglLine(display, 2, 600, 100000);
  mglLine(display, -1, 0, 640);
  mglLine(display, 480, 0, 640);
  EXPECT_EQ(drawn(629, 0), 0);
  EXPECT_EQ(drawn(630, 0), 7);
  EXPECT_EQ(drawn(639, 0), 7);
  EXPECT_EQ(drawn(2, 1), 7);
  EXPECT_EQ(drawn(3, 1), 0);
  EXPECT_EQ(drawn(639, 2), 7);
}

TEST_F(DisplayFixture, CopiesConvertStretchClipAndSkipTransparent) {
  MglContext* memory = mglCreateMemory(640, 480, 16, &kMglFormat565);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->pitch, 1280);
  // Values run from 1 to 640, so a pixel names its source column and none is 0, the transparent
  // value used later.
  for (int x = 0; x < 640; ++x) mglPutPixel(memory, x, 0, static_cast<uint32_t>(x + 1));
  mglPutPixel(memory, 700, 0, 5);  // outside: ignored
  mglCopyRect(display, memory, 0, 0, 640, 1, 630, 479);  // runs off the right edge
  EXPECT_EQ(drawn(630, 479), 1);
  EXPECT_EQ(drawn(639, 479), 10);
  // Four columns spread over eight: target column 107 takes source column 7 * 4 / 8 = 3, value 4,
  // and column 101 still takes column 0.
  mglStretchRect(display, memory, 0, 0, 4, 1, 100, 5, 108, 6);
  EXPECT_EQ(drawn(100, 5), 1);
  EXPECT_EQ(drawn(101, 5), 1);
  EXPECT_EQ(drawn(102, 5), 2);
  EXPECT_EQ(drawn(107, 5), 4);
  mglSetColour(display, 0xFFFF);
  mglLine(display, 7, 0, 640);
  mglPutPixel(memory, 1, 0, 0);  // transparent value
  mglCopyRectTransparent(display, memory, 0, 0, 3, 1, 0, 7, 0);
  EXPECT_EQ(drawn(0, 7), 1);
  EXPECT_EQ(drawn(1, 7), 0xFFFF);
  EXPECT_EQ(drawn(2, 7), 3);

  // Caller-owned blue, green, red bytes, converted to 5-6-5.
  std::vector<uint8_t> bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  MglContext* frame = mglCreateCustom(3, 1, 24, &kMglFormatBgr24, 9, bgr.data());
  ASSERT_NE(frame, nullptr);
  mglCopyRect(display, frame, 0, 0, 3, 1, 637, 100);
  EXPECT_EQ(drawn(637, 100), 0xF800);
  EXPECT_EQ(drawn(638, 100), 0x07E0);
  EXPECT_EQ(drawn(639, 100), 0x001F);
  mglDestroyContext(frame);
  // A pitch shorter than the row is refused, however wide the row.
  EXPECT_EQ(mglCreateCustom(1 << 30, 1, 32, &kMglFormatBgr24, 64, bgr.data()), nullptr);
  mglDestroyContext(memory);
}

TEST_F(DisplayFixture, PixelFormatRoundTrip) {
  MglPixelFormat f;
  mglGetPixelFormat(display, &f);
  EXPECT_EQ(f.redPosition, 11);
  EXPECT_EQ(f.greenMask, 63);
  EXPECT_EQ(f.blueAdjust, 3);
  uint32_t p = mglPackColour(&f, 255, 128, 8);
  // Packing drops low bits: 255 >> 3 is 31, 128 >> 2 is 32 and 8 >> 3 is 1. Unpacking shifts back,
  // so 255 returns as 248 while 128 and 8 survive.
  EXPECT_EQ(p, (31u << 11) | (32u << 5) | 1u);
  uint8_t r, g, b;
  mglUnpackColour(&f, p, &r, &g, &b);
  EXPECT_EQ(r, 248);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 8);
}

TEST_F(DisplayFixture, CaptureWritesListedFramesAsTopDownBmp) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantrel-mgl-capture";
  // A failed assertion returns before the clean-up at the end, so an earlier run may have left
  // files that would break the absence checks below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Capture settings are read when the kit starts.
  mglDestroyContext(display);
  mglExit();
  setenv("VANTREL_CAPTURE_DIR", dir.c_str(), 1);
  setenv("VANTREL_CAPTURE_FRAMES", "1,3", 1);
  ASSERT_EQ(mglInit(kMglDetectDriver, kMglMode640x480x16, "."), 1);
  display = mglCreateDisplay(2);
  ASSERT_EQ(mglSetDoubleBuffer(display), 1);
  // Frames are numbered from 0 by swap, so four swaps cover 0 to 3 and the list picks the second
  // and fourth.
  for (int frame = 0; frame < 4; ++frame) {
    mglSetColour(display, 0xF800);  // red top row
    mglLine(display, 0, 0, 640);
    mglSetColour(display, 0x001F);  // blue bottom row
    mglLine(display, 479, 0, 640);
    mglSwapPages(display, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "frame-00000.bmp"));
  EXPECT_TRUE(std::filesystem::exists(dir / "frame-00001.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "frame-00002.bmp"));
  ASSERT_TRUE(std::filesystem::exists(dir / "frame-00003.bmp"));
  // Rows of 640 * 3 = 1920 bytes are a multiple of four, so the BMP needs no row padding after its
  // 54 header bytes.
  EXPECT_EQ(std::filesystem::file_size(dir / "frame-00003.bmp"), 54u + 640u * 480u * 3u);
  FILE* f = std::fopen((dir / "frame-00003.bmp").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> data(54 + 640 * 480 * 3);
  ASSERT_EQ(std::fread(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
  int32_t height;
  std::memcpy(&height, &data[22], 4);
  EXPECT_EQ(height, -480);
  EXPECT_EQ(data[28], 24);
  // First stored row is the screen's top row: red (bytes blue, green, red).
  EXPECT_EQ(data[54], 0);
  EXPECT_EQ(data[56], 255);
  const uint8_t* last = &data[54 + 479 * 640 * 3];
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[2], 0);
  std::filesystem::remove_all(dir);
}

TEST(MglLifecycle, ClosedKitIsANoOpAndShutsDownTwice) {
  ASSERT_EQ(mglInit(kMglDetectDriver, kMglMode640x480x16, "."), 1);
  MglContext* display = mglCreateDisplay(2);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(mglCreateDisplay(2), nullptr);  // only one display
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // Whether a window exists depends on the driver, so this is checked just for the one known to
  // have none.
  if (driver && std::strcmp(driver, "dummy") == 0) {
    EXPECT_EQ(mglHasWindow(), 0);
  }
  mglExit();
  mglExit();
  EXPECT_EQ(mglPagePixels(0), nullptr);
  // The context pointer is still held after shutdown, so these calls must return without touching
  // pages that are gone.
  mglSetColour(display, 1);
  mglLine(display, 0, 0, 640);
  mglPutPixel(display, 0, 0, 1);
  mglSwapPages(display, 1);
  mglDestroyContext(display);
  EXPECT_EQ(mglIsOpen(), 0);
  EXPECT_EQ(mglCreateDisplay(2), nullptr);
  EXPECT_EQ(mglInit(kMglDetectDriver, 12, "."), 0);  // not a 640 x 480 mode
}

}  // namespace
