#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/mgl/mgl_display.h"

namespace {

// Without a window nothing waits for a screen refresh: headless runs (the tests, frame capture) swap as fast
// as they are asked to. 240 swaps paced by a 60 Hz screen would take four seconds.
TEST(DisplayPacing, HeadlessSwapsNeverWaitForARefresh) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vpacing-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const bool capture : {false, true}) {
    if (capture) {
      setenv("VANTREL_CAPTURE_DIR", dir.c_str(), 1);
      setenv("VANTREL_CAPTURE_FRAMES", "0,239", 1);
    }
    ASSERT_EQ(mglInit(kMglDetectDriver, kMglMode640x480x16, "."), 1);
    MglContext* display = mglCreateDisplay(2);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(mglSetDoubleBuffer(display), 1);
    EXPECT_EQ(mglHasWindow(), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 240; ++i) mglSwapPages(display, 1);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 1000) << (capture ? "capturing" : "plain");
    EXPECT_EQ(mglSwapCount(), 240);
    mglDestroyContext(display);
    mglExit();
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "frame-00239.bmp"));
  unsetenv("VANTREL_CAPTURE_DIR");
  unsetenv("VANTREL_CAPTURE_FRAMES");
  std::filesystem::remove_all(dir);
}

}  // namespace
