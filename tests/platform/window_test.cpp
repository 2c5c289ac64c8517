/*
 * Drives the window layer through its whole cycle: register a class, create the one window, feed
 * or post input, peek, dispatch, paint and destroy. Messages take two routes: some go straight to
 * recordingProc, which logs them in g_received, while others wait in a queue until winPeekMessage
 * takes them. The class and the window outlive a call, so the fixture resets them around each
 * test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/mgl/mgl_events.h"
#include "platform/win/window.h"

namespace {

std::vector<WinMessage> g_received;

intptr_t recordingProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_received.push_back(WinMessage{window, message, wParam, lParam});
  // A value unlike 0, so a dispatch result of 5 proves that the procedure ran and its answer was
  // passed back.
  return 5;
}

class WindowRoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winResetWindowsForTest();
    g_received.clear();
  }
  void TearDown() override { winResetWindowsForTest(); }

  static void* makeWindow() {
    const WinWindowClass c = {0, recordingProc, nullptr, "Icon", "Menu", "Role"};
    // EXPECT rather than ASSERT, because a fatal assertion can't return from a function with a
    // result; callers check the window for null instead.
    EXPECT_EQ(winRegisterClass(&c), 1);
    return winCreateWindow("Role", "Title", 8, 0, 0, 320, 200, nullptr);
  }

  // Takes the queued messages without dispatching them, so the order of the queue itself can be
  // compared.
  static std::vector<WinMessage> pending() {
    std::vector<WinMessage> out;
    WinMessage m;
    while (winPeekMessage(&m)) out.push_back(m);
    return out;
  }
};

TEST_F(WindowRoleTest, ClassesAndTheWindowReachTheProcedure) {
  const WinWindowClass c = {0, recordingProc, nullptr, "Icon", "Menu", "Role"};
  ASSERT_EQ(winRegisterClass(&c), 1);
  EXPECT_EQ(winRegisterClass(&c), 0) << "one class of a name";
  EXPECT_EQ(winCreateWindow("Other", "Title", 8, 0, 0, 320, 200, nullptr), nullptr);
  void* window = winCreateWindow("Role", "Title", 8, 0, 0, 320, 200, nullptr);
  ASSERT_NE(window, nullptr);
  // Nothing has been peeked yet, so creation must have called the procedure directly.
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].message, kWinCreate) << "before the window is handed back";
  EXPECT_EQ(winCreateWindow("Role", "Title", 8, 0, 0, 320, 200, nullptr), nullptr) << "one window at a time";

  winPostMessage(window, kWinUser + 3, 11, 12);
  WinMessage m{};
  ASSERT_EQ(winPeekMessage(&m), 1);
  EXPECT_EQ(winDispatchMessage(&m), 5);
  EXPECT_EQ(g_received.back().message, kWinUser + 3);
  EXPECT_EQ(g_received.back().wParam, 11u);
  EXPECT_EQ(g_received.back().lParam, 12);

  winDestroyWindow(window);
  EXPECT_EQ(g_received.back().message, kWinDestroy);
  const size_t seen = g_received.size();
  // m still names the destroyed window; 0 instead of 5 and an unchanged log show the procedure was
  // not called.
  EXPECT_EQ(winDispatchMessage(&m), 0) << "a destroyed window takes no messages";
  EXPECT_EQ(g_received.size(), seen);
}

TEST_F(WindowRoleTest, FedKeysAndCloseBecomeMessagesInOrder) {
  void* window = makeWindow();
  ASSERT_NE(window, nullptr);
  winFeedKey(mglScanCodeNamed("A"), 1);
  winFeedKey(mglScanCodeNamed("A"), 0);
  winFeedKey(mglScanCodeNamed("F10"), 1);  // the desktop's menu key comes in the system forms
  winFeedKey(mglScanCodeNamed("LSHIFT"), 1);
  winFeedClose();
  winPostQuitMessage(3);
  struct Expected {
    uint32_t message;
    uintptr_t wParam;
  };
  // Keys go in as scan codes and come out as virtual key codes: A is 65, F10 is 121, and left
  // shift arrives as the general shift code 16.
  const Expected expected[] = {{kWinKeyDown, 65}, {kWinKeyUp, 65}, {kWinSysKeyDown, 121},
                               {kWinKeyDown, 16}, {kWinClose, 0},  {kWinQuit, 3}};
  const std::vector<WinMessage> got = pending();
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, expected[i].message) << i;
    EXPECT_EQ(got[i].wParam, expected[i].wParam) << i;
    // Quit belongs to no window.
    EXPECT_EQ(got[i].window, expected[i].message == kWinQuit ? nullptr : window) << i;
  }
}

TEST_F(WindowRoleTest, TextIsDrawnInTwelveBySixteenCellsAndClippedToThePicture) {
  void* window = makeWindow();
  ASSERT_NE(window, nullptr);
  int32_t w = 0, h = 0;
  winTextExtent("Hi!", &w, &h);
  EXPECT_EQ(w, 36);
  EXPECT_EQ(h, 16);
  ASSERT_EQ(winBeginPaint(window), 1);
  // Partly off every edge: nothing is written outside the picture.
  winTextOut(window, -4, -2, "I", 0xFFFFFF, 0x0000FF);
  // Only the left 6 of 12 columns (320 - 314) and the top 8 of 16 rows (200 - 192) fit.
  winTextOut(window, 314, 192, "I", 0xFFFFFF, 0x0000FF);
  winEndPaint(window);
  EXPECT_EQ(winPictureShown(), 1);
  int32_t pw = 0, ph = 0;
  const uint16_t* picture = winWindowPicture(&pw, &ph);
  ASSERT_EQ(pw, 320);
  ASSERT_EQ(ph, 200);
  // The I's top bar spans glyph columns 1 to 3 (pixels 2 to 7 of its cell), its stem column 2 (pixels 4, 5).
  EXPECT_EQ(picture[0 * pw + 0], 0xFFFF) << "the stem";
  // The cell starts at x = -4, so picture column 2 is cell pixel 6, just right of the stem.
  EXPECT_EQ(picture[0 * pw + 2], 0x001F) << "background colour where the glyph has no pixel";
  EXPECT_EQ(picture[0 * pw + 8], 0) << "past the cell";
  EXPECT_EQ(picture[192 * pw + 316], 0xFFFF) << "the top bar";
  EXPECT_EQ(picture[192 * pw + 314], 0x001F);
  EXPECT_EQ(picture[50 * pw + 50], 0) << "the rest is black";
  winInvalidate(window);
  EXPECT_EQ(winPictureShown(), 0);
}

}  // namespace
