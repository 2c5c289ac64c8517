#include "platform/win/win.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

namespace {

// The fixed-step clock is chosen when the clock is first read, so the variable must be set before any test
// runs. Every test in this program therefore sees a 16 ms step (an injected clock still takes precedence).
const bool kFixedStepSet = setenv("VANTREL_FIXED_STEP_MS", "16", 1) == 0;

uint32_t g_injected = 0;
uint32_t injectedClock() { return g_injected; }

TEST(WinClockTest, FixedStepStandsStillWithinAPassAndStepsExactly) {
  ASSERT_TRUE(kFixedStepSet);
  uint32_t t0 = winTimeMs();
  winSleep(30);
  EXPECT_EQ(winTimeMs(), t0);
  EXPECT_EQ(winTickCount(), t0);
  winBeginPass();
  EXPECT_EQ(winTimeMs(), t0 + 16);
  winBeginPass();
  winBeginPass();
  EXPECT_EQ(winTimeMs(), t0 + 48);
}

TEST(WinClockTest, AnInjectedClockReplacesTheClockUntilRemoved) {
  uint32_t before = winTimeMs();
  winSetClock(injectedClock);
  g_injected = 0xfffffff0u;
  EXPECT_EQ(winTimeMs(), 0xfffffff0u);
  EXPECT_EQ(winTickCount(), 0xfffffff0u);
  g_injected = 5;  // wraps like the host's clock
  EXPECT_EQ(winTimeMs(), 5u);
  winBeginPass();  // the injected clock is the test's alone
  EXPECT_EQ(winTimeMs(), 5u);
  winSetClock(nullptr);
  EXPECT_EQ(winTimeMs(), before + 16);
}

TEST(WinClockTest, SleepWaitsAtLeastTheTimeGiven) {
  auto start = std::chrono::steady_clock::now();
  winSleep(25);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST(WinOutputTest, DebugLinesAndTheErrorBoxGoToStandardError) {
  testing::internal::CaptureStderr();
  winDebugOutput("Loading game...\n");
  EXPECT_EQ(winMessageBox(nullptr, "read whole file failed", "Game Error"), 1);  // headless: never blocks
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Loading game...\nGame Error: read whole file failed\n");
}

TEST(WinOutputTest, CursorCountsAndHeadlessScreen) {
  int start = winShowCursor(true) - 1;
  EXPECT_EQ(winShowCursor(false), start);
  EXPECT_EQ(winShowCursor(false), start - 1);
  EXPECT_EQ(winShowCursor(true), start);
  int w = 0, h = 0;
  winScreenSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST(WinOutputTest, ACursorHiddenBeforeTheWindowOpensStaysHiddenInIt) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  int start = winShowCursor(true) - 1;
  winShowCursor(false);
  winShowCursor(false);  // hidden, as start-up does before the display opens
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  int window = 0;  // stands for the display's window; only its identity is kept
  winSetMainWindow(&window);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  winSetMainWindow(nullptr);
  winShowCursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), start >= 0 ? SDL_ENABLE : SDL_DISABLE);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
