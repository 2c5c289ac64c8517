#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/input/keyboard_layout.h"
#include "platform/input/mouse_device.h"
#include "platform/win/window.h"
#include "render/glide/pc_glide_main.h"
#include "render/render_backend.h"
#include "script/controller_script.h"
#include "shell/shell_script_fixture.h"
#include "support/stderr_capture.h"

namespace {

using Queued = std::tuple<uint32_t, uint32_t>;  // action, state

std::vector<Queued> takeQueued() {
  std::vector<Queued> out;
  for (int i = 0; i < inputQueue.count; ++i) out.emplace_back(inputQueue.events[i].actionCode, inputQueue.events[i].state);
  inputQueue.count = 0;
  return out;
}

// Instance 0 says which of the focus messages reach it.
const char* const kProgram = R"(
class 0 Boot
  on 373 lost
  on 374 regained
  on 363 loss
method lost
  debugPrintString("got 373;")
method regained
  debugPrintString("got 374;")
method loss
  debugPrintString("got 363;")
)";

// The main window made as WinMain makes it, over a loaded program, without running the game.
class GlideWindowTest : public ShellScriptTest {
 protected:
  void SetUp() override {
    ShellScriptTest::SetUp();
    resetGlideProgramForTest();
    keyboardSetCapsLockForTest(0);
    mouseRelease();
    load(kProgram);
    const WinWindowClass windowClass = {0x1023, windowProc, nullptr, "Vantrel", "Vantrel", "Vantrel"};
    ASSERT_EQ(winRegisterClass(&windowClass), 1);
    window_ = winCreateWindow("Vantrel", "Vantrel", 8, 0, 0, 640, 480, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(inputCreateObject(), 1);
    ASSERT_EQ(inputCreateMouseDevice(), 1);
    ASSERT_EQ(mouseSetDataFormat(), 1);
    ASSERT_EQ(mouseAcquire(), 1);
  }
  void TearDown() override {
    keyboardSetCapsLockForTest(-1);
    mouseRelease();
    resetGlideProgramForTest();
    ShellScriptTest::TearDown();
  }

  // Sends the messages through the window as the main loop does and gives what instance 0 printed.
  std::string send(std::initializer_list<uint32_t> messages) {
    StderrCapture capture;
    for (uint32_t m : messages) windowProc(window_, m, 0, 0);
    std::string text = capture.text();
    std::string got;
    for (size_t at = text.find("got "); at != std::string::npos; at = text.find("got ", at + 1))
      got += text.substr(at + 4, 4);
    return got;
  }

  static bool mouseAcquired() {
    MouseState state{};
    return mouseGetState(&state) == kMouseReadOk;
  }

  void* window_ = nullptr;
};

TEST_F(GlideWindowTest, FocusMessagesReachInstanceZeroOnceTheGameIsLoaded) {
  // Before loadGame has finished only 363 goes out.
  EXPECT_EQ(send({kWinKillFocus}), "363;");
  EXPECT_EQ(windowInactive, 1);
  EXPECT_FALSE(mouseAcquired());
  EXPECT_EQ(send({kWinSetFocus}), "");
  EXPECT_EQ(windowInactive, 0);
  EXPECT_TRUE(mouseAcquired());

  gameLoadedFlag = 1;
  EXPECT_EQ(send({kWinKillFocus}), "373;363;");
  EXPECT_EQ(windowInactive, 1);
  EXPECT_FALSE(mouseAcquired());
  controllerRecords[0].holdFlags = 0x1B;
  EXPECT_EQ(send({kWinSetFocus}), "374;");
  EXPECT_EQ(controllerRecords[0].holdFlags, 0x19u) << "only the held bit of action 23 is cleared";
  EXPECT_EQ(windowInactive, 0);
  EXPECT_TRUE(mouseAcquired());

  // A button release alone only clears the note: no 374, the mouse stays as it is.
  for (uint32_t release : {kWinLButtonUp, kWinRButtonUp}) {
    EXPECT_EQ(send({kWinKillFocus}), "373;363;");
    EXPECT_EQ(send({release}), "");
    EXPECT_EQ(windowInactive, 0);
    EXPECT_FALSE(mouseAcquired());
  }
}

TEST_F(GlideWindowTest, TheNoteIsRedOnBlackCentredAndStandsUntilTheFocusReturns) {
  send({kWinKillFocus});
  EXPECT_EQ(winPictureShown(), 0) << "painted from the next message on";
  send({kWinMouseMove});
  ASSERT_EQ(winPictureShown(), 1);
  int32_t width = 0, height = 0;
  const uint16_t* picture = winWindowPicture(&width, &height);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  // 38 characters of 12 x 16: the text spans columns 92 to 547 and rows 232 to 247.
  int32_t left = width, right = -1, top = height, bottom = -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t p = picture[y * width + x];
      ASSERT_TRUE(p == 0 || p == 0xF800) << x << "," << y;
      if (p != 0xF800) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_EQ(left, 92);  // the upright of the P
  EXPECT_EQ(top, 232);
  EXPECT_LT(right, 548);
  EXPECT_LT(bottom, 248);
  EXPECT_EQ(picture[232 * width + 92], 0xF800);
  EXPECT_EQ(picture[232 * width + 100], 0) << "the P's top row stops short of its fifth column";

  send({kWinSetFocus});
  EXPECT_EQ(winPictureShown(), 0);
  send({kWinMouseMove});
  EXPECT_EQ(winPictureShown(), 0) << "no note while the window has the focus";
}

TEST_F(GlideWindowTest, KeysAndSystemKeysQueueTheirActionsAndNothingElse) {
  KeyMap[65] = 26;
  KeyMap[81] = 40;
  KeyMap[115] = 77;
  KeyMap[91] = 5;
  struct Case {
    uint32_t message;
    uint32_t vk;
    std::vector<Queued> events;
  };
  const Case cases[] = {
      {kWinKeyDown, 65, {{26, 1}}},     {kWinKeyUp, 65, {{26, 0}}},
      {kWinKeyDown, 81, {{40, 1}}},     // accepted in both programs
      {kWinSysKeyDown, 115, {{77, 1}}}, {kWinSysKeyUp, 115, {{77, 0}}},  // Alt+F4 is only a key
      {kWinKeyDown, 91, {}},            // outside the accepted set: only the last key changes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowProc(window_, c.message, c.vk, 0), 0);
    EXPECT_EQ(takeQueued(), c.events) << c.message << " " << c.vk;
    EXPECT_EQ(lastVirtualKey(), c.vk);
  }
  EXPECT_EQ(frameState.quitFlag, 0);
  // System commands other than switching windows are swallowed.
  EXPECT_EQ(windowProc(window_, kWinSysCommand, 0xF060, 0), 0);
  EXPECT_EQ(frameState.quitFlag, 0);
}

TEST_F(GlideWindowTest, TheBatchTakesTenMessagesAndAQuitEndsItAtOnce) {
  KeyMap[65] = 26;
  for (int i = 0; i < 11; ++i) winPostMessage(window_, kWinKeyDown, 65, 0);
  int32_t code = -1;
  EXPECT_EQ(runMessageBatch(&code), 0);
  EXPECT_EQ(takeQueued().size(), 10u);
  EXPECT_EQ(runMessageBatch(&code), 0);
  EXPECT_EQ(takeQueued().size(), 1u) << "the eleventh waits for the next pass";

  winPostMessage(window_, kWinKeyDown, 65, 0);
  winPostQuitMessage(7);
  winPostMessage(window_, kWinKeyUp, 65, 0);
  EXPECT_EQ(runMessageBatch(&code), 1);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(takeQueued(), (std::vector<Queued>{{26, 1}}));
  WinMessage left{};
  ASSERT_EQ(winPeekMessage(&left), 1);
  EXPECT_EQ(left.message, kWinKeyUp);

  // A close request only sets the quit flag; the window stays until the shutdown destroys it.
  winPostMessage(window_, kWinClose, 0, 0);
  EXPECT_EQ(runMessageBatch(&code), 0);
  EXPECT_EQ(frameState.quitFlag, 1);
  int32_t w = 0, h = 0;
  winClientSize(window_, &w, &h);
  EXPECT_EQ(w, 640);
  // Destroying it releases the mouse and posts the quit message.
  winDestroyWindow(window_);
  EXPECT_EQ(mouseExists(), 0);
  EXPECT_EQ(runMessageBatch(&code), 1);
  EXPECT_EQ(code, 0);
}

TEST_F(GlideWindowTest, AMovieTakesOnlyTheFirstPendingKeyPress) {
  EXPECT_EQ(takeKeyPressDuringMovie(), 0);
  winPostMessage(window_, kWinMouseMove, 0, 0);
  winPostMessage(window_, kWinKeyUp, 66, 0);
  winPostMessage(window_, kWinKeyDown, 65, 0);
  winPostMessage(window_, kWinKeyDown, 67, 0);
  EXPECT_EQ(takeKeyPressDuringMovie(), 1);
  std::vector<std::pair<uint32_t, uintptr_t>> left;
  WinMessage m;
  while (winPeekMessage(&m)) left.emplace_back(m.message, m.wParam);
  EXPECT_EQ(left, (std::vector<std::pair<uint32_t, uintptr_t>>{
                      {kWinMouseMove, 0}, {kWinKeyUp, 66}, {kWinKeyDown, 67}}));
}

// Caps Lock held at start is one press of its action, looked at when the main loop dispatches its first
// message: the window's creation comes before the key map exists, and the first key must not add a second.
TEST(GlideCapsLock, HeldAtStartQueuesOnePressOfItsBoundActionAtTheFirstDispatch) {
  resetGlideProgramForTest();
  resetInputDevicesForTest();
  keyboardSetCapsLockForTest(1);
  for (uint32_t& action : KeyMap) action = 0;
  const WinWindowClass windowClass = {0x1023, windowProc, nullptr, "Vantrel", "Vantrel", "Vantrel"};
  ASSERT_EQ(winRegisterClass(&windowClass), 1);
  void* window = winCreateWindow("Vantrel", "Vantrel", 8, 0, 0, 640, 480, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(takeQueued(), (std::vector<Queued>{})) << "nothing at the window's creation";
  setDefaultKeyMap();
  const uint32_t capsAction = 99;
  KeyMap[20] = capsAction;
  winPostMessage(window, kWinMouseMove, 0, 0);
  int32_t code = 0;
  EXPECT_EQ(runMessageBatch(&code), 0);
  EXPECT_EQ(takeQueued(), (std::vector<Queued>{{capsAction, 1}})) << "at the first message, whatever it is";
  for (uint32_t vk : {65u, 66u}) {
    winPostMessage(window, kWinKeyDown, vk, 0);
    EXPECT_EQ(runMessageBatch(&code), 0);
    EXPECT_EQ(takeQueued(), (std::vector<Queued>{{KeyMap[vk], 1}})) << vk;
  }
  keyboardSetCapsLockForTest(-1);
  resetGlideProgramForTest();
  resetInputDevicesForTest();
}

TEST(GlideWinMain, APreviousInstanceIsRefusedBeforeAnythingStarts) {
  resetGlideProgramForTest();
  int dummy = 0;
  StderrCapture capture;
  EXPECT_EQ(WinMain(nullptr, &dummy, "", 1), 0);
  EXPECT_EQ(capture.text(), "ERROR: APPLICATION IS RUNNING\n");
  EXPECT_EQ(mainWindow(), nullptr);
  // No class was registered: the program's own registers afresh.
  const WinWindowClass windowClass = {0x1023, windowProc, nullptr, "Vantrel", "Vantrel", "Vantrel"};
  EXPECT_EQ(winRegisterClass(&windowClass), 1);
  resetGlideProgramForTest();
}

TEST(GlideWinMain, AFailedClassRegistrationEndsWithZeroAndNoWindow) {
  resetGlideProgramForTest();
  winFailNextRegisterClassForTest();
  StderrCapture capture;
  EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(mainWindow(), nullptr);
  resetGlideProgramForTest();
}

TEST_F(GlideWindowTest, TheMouseIsNotReadWhileTheWindowLacksTheFocus) {
  ASSERT_EQ(mouseSetCooperativeLevel(nullptr), 1);
  mouseInjectForTest(0, 0, 0x1);
  int32_t count = 0;
  windowInactive = 1;
  pollMouse(0, &count);
  EXPECT_EQ(count, 0);
  windowInactive = 0;
  mouseInjectForTest(0, 0, 0x1);
  pollMouse(0, &count);
  EXPECT_EQ(count, 1);
  inputQueue.count = 0;
}

}  // namespace
