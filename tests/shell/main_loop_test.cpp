#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/services.h"
#include "platform/input/mouse_device.h"
#include "platform/mgl/mgl_events.h"
#include "platform/win/win.h"
#include "shell/main_loop.h"
#include "shell/startup.h"

namespace {

uint32_t g_clock = 0;
uint32_t testClock() { return g_clock; }

std::vector<std::pair<uint32_t, int>> g_keys;
void recordKey(uint32_t scan, int down) { g_keys.emplace_back(scan, down); }

std::vector<int32_t> g_mixerMs;
void recordMixer(int32_t ms) { g_mixerMs.push_back(ms); }

std::vector<std::string> g_debugLines;
void recordDebug(const char* text) { g_debugLines.emplace_back(text); }

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMainLoopForTest();
    winSetClock(testClock);
    g_clock = 0;
  }
  void TearDown() override {
    winSetClock(nullptr);
    setKeyEventSinkForTest(nullptr);
    setMixerUpdateForTest(nullptr);
    mglClearEvents();
    resetMainLoopForTest();
  }
};

TEST_F(MainLoopTest, FrameTimeIsClampedAndPausedFramesKeepTheClock) {
  g_mixerMs.clear();
  setMixerUpdateForTest(recordMixer);
  // The very first frame sees the whole clock reading.
  EXPECT_EQ(runGameFrame(nullptr, 0, 5000), 1);
  EXPECT_EQ(rawFrameMs(), 5000);
  EXPECT_EQ(getFrameMs(), 99);
  EXPECT_EQ(getFrameClock(), 5000);

  // An unchanged clock gives 1 ms.
  runGameFrame(nullptr, 0, 5000);
  EXPECT_EQ(rawFrameMs(), 1);
  EXPECT_EQ(getFrameMs(), 1);
  EXPECT_FLOAT_EQ(getFrameSeconds(), 0.001f);

  // 250 ms: capped at 99 for the frame, uncapped for the mixer.
  runGameFrame(nullptr, 0, 5250);
  EXPECT_EQ(getFrameMs(), 99);
  EXPECT_EQ(rawFrameMs(), 250);
  EXPECT_EQ(getFrameSeconds(), 0.099f);  // exactly the float nearest 0.099

  runGameFrame(nullptr, 0, 5270);
  EXPECT_EQ(getFrameMs(), 20);

  // Paused: the frame clock and seconds stay, frame ms still measures.
  frameSetPaused(1);
  EXPECT_EQ(runGameFrame(nullptr, 0, 5300), 0);
  EXPECT_EQ(getFrameClock(), 5270);
  EXPECT_FLOAT_EQ(getFrameSeconds(), 0.020f);
  EXPECT_EQ(getFrameMs(), 30);
  frameSetPaused(0);

  // The mixer gets the uncapped time, and 100 ms in a paused frame.
  EXPECT_EQ(g_mixerMs, (std::vector<int32_t>{5000, 1, 250, 20, 100}));
}

TEST_F(MainLoopTest, AFrameTakesInALoadedBlockAndClearsTheFlag) {
  setLoadDone(1);
  runGameFrame(nullptr, 0, 100);
  EXPECT_EQ(isLoadDone(), 0);
  frameSetPaused(1);  // the take-in runs in paused frames too
  setLoadDone(1);
  runGameFrame(nullptr, 0, 200);
  EXPECT_EQ(isLoadDone(), 0);
  frameSetPaused(0);
}

TEST(StartupTest, EachFailingMouseStepWritesItsOneLineAndSkipsTheRest) {
  struct Case {
    int failStep;
    std::vector<std::string> lines;
    int mouseLeft;  // whether the game keeps a mouse device
  };
  const Case cases[] = {
      {0, {}, 1},
      {1, {"Couldn't create DirectInputObject\n"}, 0},
      {2, {"Couldn't create DirectInputDeviceMouse\n"}, 0},
      {3, {"DirectInputDeviceMouse->SetDataFormat failed\n"}, 0},
      {4, {"DirectInputDeviceMouse->SetCooperativeLevel failed\n"}, 1},  // at its default level
  };
  winSetDebugOutputHook(recordDebug);
  for (const Case& c : cases) {
    g_debugLines.clear();
    mouseFailStepForTest(c.failStep);
    createMouseDevice();
    setMouseCooperation();  // as loadGame does once the display is open
    EXPECT_EQ(g_debugLines, c.lines) << "step " << c.failStep;
    EXPECT_EQ(mouseExists(), c.mouseLeft) << "step " << c.failStep;
    mouseRelease();
  }
  mouseFailStepForTest(0);
  winSetDebugOutputHook(nullptr);
}

TEST_F(MainLoopTest, GameClockStandsStillWhilePaused) {
  g_clock = 1000;
  runMainLoopPass();
  EXPECT_EQ(getFrameClock(), 1000);  // the first pass counts the whole reading
  frameSetPaused(1);
  g_clock = 1500;
  runMainLoopPass();
  g_clock = 2000;
  runMainLoopPass();
  EXPECT_EQ(getFrameClock(), 1000);
  frameSetPaused(0);
  g_clock = 2100;
  runMainLoopPass();
  // Only the unpaused 100 ms since the last pass were added.
  EXPECT_EQ(getFrameClock(), 1100);
  EXPECT_EQ(rawFrameMs(), 100);
  g_clock = 2150;
  EXPECT_EQ(currentGameClock(), 1150u);
}

TEST_F(MainLoopTest, TakesTenEventsAPassAndIgnoresRepeats) {
  g_keys.clear();
  setKeyEventSinkForTest(recordKey);
  mglInjectEvent(kMglKeyRepeat, 0x1E);
  mglInjectEvent(kMglOther, 0);
  for (uint8_t i = 0; i < 10; ++i) mglInjectEvent(i % 2 ? kMglKeyUp : kMglKeyDown, 0x10 + i);
  EXPECT_EQ(takePlatformEvents(), 10);
  ASSERT_EQ(g_keys.size(), 8u);
  EXPECT_EQ(g_keys[0], std::make_pair(0x10u, 1));
  EXPECT_EQ(g_keys[1], std::make_pair(0x11u, 0));
  EXPECT_EQ(mglEventPending(), 1);  // the eleventh waits for the next pass
  EXPECT_EQ(takePlatformEvents(), 2);
  EXPECT_EQ(g_keys.size(), 10u);
  EXPECT_EQ(mglEventPending(), 0);
}

TEST_F(MainLoopTest, ProfileText) {
  for (int i = 0; i < 30; ++i) setProfileEntryForTest(i, 40, 8, 20, 6);
  EXPECT_STREQ(getProfileText(), "GFX: 25 50, PHY: 20, SCR: 15");
  EXPECT_EQ(getProfileText(), messageBuffer);
  // Too little time for a divisor: the figures read 0.
  resetMainLoopForTest();
  EXPECT_STREQ(getProfileText(), "GFX: 0 0, PHY: 0, SCR: 0");
  setProfileEntryForTest(0, 29, 0, 29, 0);
  EXPECT_STREQ(getProfileText(), "GFX: 0 100, PHY: 0, SCR: 0");

  // A paused frame writes its entry (all 0 ms under the still clock) but for the physics time.
  resetMainLoopForTest();
  setProfileEntryForTest(0, 0, 560, 0, 0);
  setProfileEntryForTest(1, 40, 40, 0, 0);
  for (int i = 2; i < 30; ++i) setProfileEntryForTest(i, 40, 0, 0, 0);
  frameSetPaused(1);
  runGameFrame(nullptr, 0, 100);  // entry 0
  EXPECT_STREQ(getProfileText(), "GFX: 26 0, PHY: 51, SCR: 0");
  frameSetPaused(0);
  runGameFrame(nullptr, 0, 200);  // entry 1, unpaused: its physics time is written too
  EXPECT_STREQ(getProfileText(), "GFX: 27 0, PHY: 50, SCR: 0");
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(MainLoopTest, FrameRateFile) {
  auto dir = std::filesystem::temp_directory_path() / ("vantrel-fps-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  writeFrameRateFile();  // never started: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir / "framrate.txt"));
  std::ofstream(dir / "framrate.txt") << "older run\n";
  writeFrameRateFile();  // nor an older file replaced
  EXPECT_EQ(readFile(dir / "framrate.txt"), "older run\n");

  g_clock = 1000;
  EXPECT_EQ(markFrameRateLogStart(), 1000u);
  setFrameRatePassCountForTest(600);
  g_clock = 21000;
  writeFrameRateFile();
  EXPECT_EQ(readFile(dir / "framrate.txt"), "frame update = 600\telapsed time = 20000 ms\tfps = 30.000000\n");

  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

}  // namespace
