/*
 * Scripted input is checked here in three steps: one line read into an event, a whole text split
 * into events and refused lines, and a loaded file fed to the program pass by pass. The feed tests
 * write a script to a temporary file, load it, then call winBeginPass once per pass and look at
 * the key queue, mouse state, stick reading and close count. That state outlives a single test, so
 * the fixture resets it before and after.
 */
#include "platform/input/headless_input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/input/joystick.h"
#include "platform/input/mouse_device.h"
#include "platform/mgl/mgl_events.h"
#include "platform/win/win.h"
#include "support/stderr_capture.h"

namespace {

using K = HeadlessInputKind;

TEST(HeadlessInputParse, EachLineIsReadOrRefusedOnItsOwn) {
  // Script buttons count from one and codes from zero, so "button 4 down" gives code 3 and "joy 1
  // button 32 up" gives 31, while the stick keeps its written number. An axis line puts its pair
  // in x and y.
  struct Good {
    const char* line;
    HeadlessInputEvent event;  // frame, kind, stick, code, down, x, y
  } good[] = {
      {"0 key down ESCAPE", {0, K::Key, 0, SDL_SCANCODE_ESCAPE, 1, 0, 0}},
      {"12 key up LCTRL", {12, K::Key, 0, SDL_SCANCODE_LCTRL, 0, 0, 0}},
      {"  3\tkey   down A\r", {3, K::Key, 0, SDL_SCANCODE_A, 1, 0, 0}},
      {"9 key down KP_ENTER", {9, K::Key, 0, SDL_SCANCODE_KP_ENTER, 1, 0, 0}},
      {"4 mouse -5 7", {4, K::MouseMotion, 0, 0, 0, -5, 7}},
      {"4 mouse -2147483648 2147483647", {4, K::MouseMotion, 0, 0, 0, INT32_MIN, INT32_MAX}},
      {"5 button 1 up", {5, K::MouseButton, 0, 0, 0, 0, 0}},
      {"5 button 4 down", {5, K::MouseButton, 0, 3, 1, 0, 0}},
      {"6 joy 2 axis -32768 32767", {6, K::JoyAxes, 2, 0, 0, -32768, 32767}},
      {"7 joy 1 button 32 up", {7, K::JoyButton, 1, 31, 0, 0, 0}},
      {"7 joy 1 button 1 down", {7, K::JoyButton, 1, 0, 1, 0, 0}},
      {"8 close", {8, K::Close, 0, 0, 0, 0, 0}},
      {"2147483647 close", {2147483647u, K::Close, 0, 0, 0, 0, 0}},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.line);
    HeadlessInputEvent e{};
    ASSERT_EQ(headlessInputParseLine(g.line, &e), kHeadlessLineEvent);
    EXPECT_EQ(e.frame, g.event.frame);
    EXPECT_EQ(e.kind, g.event.kind);
    EXPECT_EQ(e.stick, g.event.stick);
    EXPECT_EQ(e.code, g.event.code);
    EXPECT_EQ(e.down, g.event.down);
    EXPECT_EQ(e.x, g.event.x);
    EXPECT_EQ(e.y, g.event.y);
  }

  for (const char* line : {"", "   \t", "\r", "# 3 close", "   #note"}) {
    HeadlessInputEvent e{};
    EXPECT_EQ(headlessInputParseLine(line, &e), kHeadlessLineEmpty) << line;
  }

  // Many numbers here sit one step past a limit: frame 2147483648, stick 3, mouse button 5, stick
  // button 33, axis 32768. Key names are case-sensitive, so "a" is refused where "A" was read
  // above, and a surplus word refuses the whole line.
  const char* bad[] = {
      "key down A", "-1 close", "2147483648 close", "1x close", "3", "3 close now", "3 jump",
      "3 key press A", "3 key down a", "3 key down NOSUCH", "3 key down", "3 key down A B",
      "3 mouse 1", "3 mouse 1 2 3", "3 mouse 1.5 2", "3 mouse 2147483648 0", "3 mouse x 0",
      "3 button 0 down", "3 button 5 down", "3 button 1 pressed", "3 button 1",
      "3 joy 3 axis 0 0", "3 joy 0 button 1 down", "3 joy 1 axis 32768 0", "3 joy 1 axis 0 -32769",
      "3 joy 1 axis 0", "3 joy 1 button 0 down", "3 joy 1 button 33 down", "3 joy 1 button 2",
      "3 joy 1 hat 1 down", "3 joy 1", "3 joy"};
  for (const char* line : bad) {
    HeadlessInputEvent e{};
    // A parser that stored the frame before it met the fault would leave 3 here instead of 77.
    e.frame = 77;
    EXPECT_EQ(headlessInputParseLine(line, &e), kHeadlessLineRefused) << line;
    EXPECT_EQ(e.frame, 77u) << "a refused line leaves the event alone: " << line;
  }
}

TEST(HeadlessInputParse, RefusedLinesAreNumberedAndTheRestIsRead) {
  std::vector<HeadlessInputEvent> events;
  std::vector<HeadlessRefusedLine> refused;
  // Line numbers start at one and count the comment and the blank line, which puts "6 mouse 1" at
  // 6. Both line endings are mixed, the last line has none, and a refused text comes back without
  // its carriage return.
  headlessInputParse("# a run\r\n2 key down A\r\n2 key dwn A\r\n\n5 close\n6 mouse 1\n7 button 2 down", &events,
                     &refused);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, K::Key);
  EXPECT_EQ(events[1].kind, K::Close);
  EXPECT_EQ(events[2].kind, K::MouseButton);
  EXPECT_EQ(events[2].frame, 7u);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].number, 3);
  EXPECT_EQ(refused[0].text, "2 key dwn A");
  EXPECT_EQ(refused[1].number, 6);
  EXPECT_EQ(refused[1].text, "6 mouse 1");
}

int g_closes = 0;
void countClose() { ++g_closes; }

class HeadlessInputFeedTest : public testing::Test {
 protected:
  void SetUp() override {
    g_closes = 0;
    mglClearEvents();
    mglSetCloseHandler(countClose);
    joystickClearForTest();
    // The chain stops at the first step that fails, and a fatal failure in SetUp keeps the test
    // body from running.
    ASSERT_TRUE(inputCreateObject() && inputCreateMouseDevice() && mouseSetDataFormat() &&
                mouseSetCooperativeLevel(nullptr) && mouseAcquire());
    path_ = testing::TempDir() + "headless-input-" + std::to_string(getpid()) + ".txt";
  }
  void TearDown() override {
    headlessInputStop();
    mglClearEvents();
    mglSetCloseHandler(nullptr);
    mouseRelease();
    std::remove(path_.c_str());
  }

  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // load reads it; binary mode keeps the line endings as given.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  // The kind and scan code of every event the display kit has pending, oldest first.
  static std::vector<std::pair<uint32_t, uint32_t>> takeKeys() {
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    // Taking an event removes it, so a second call sees just what arrived since. The shift drops
    // the message's low byte and leaves the scan code.
    MglEvent e;
    while (mglTakeEvent(&e)) keys.push_back({e.what, e.message >> 8});
    return keys;
  }

  std::string path_;
};

using Keys = std::vector<std::pair<uint32_t, uint32_t>>;

// Each event enters at the start of its pass through the stand-in the host's own event would take: keys as
// window key events with their set-1 codes, motion and buttons in the mouse state, stick positions in the joystick
// reading, the close request at the close handler.
TEST_F(HeadlessInputFeedTest, EventsEnterAtTheStartOfTheirPassThroughTheHostPaths) {
  write("4 close\n"  // out of frame order: still fed at pass 4
        "1 key down A\n"
        "1 key up LCTRL\n"
        "1 key down nothing\n"
        "2 mouse 10 -4\n"
        "2 mouse 5 0\n"
        "2 button 2 down\n"
        "3 button 2 up\n"
        "3 joy 1 axis 32767 -32768\n"
        "3 joy 1 button 5 down\n");
  // The capture has to start before the load, which is when the refusal is printed; the load still
  // returns 1 despite it.
  StderrCapture capture;
  ASSERT_EQ(headlessInputLoad(path_.c_str()), 1);
  EXPECT_EQ(capture.text(), "VANTREL_INPUT line 4 refused: 1 key down nothing\n");

  // The file's stick is there from the start: centred, no button down, 32 buttons.
  JoystickPosition stick{};
  uint32_t buttons = 0;
  ASSERT_EQ(joystickReadPosition(1, &stick), 1);
  EXPECT_EQ(stick.x, 32768u);
  EXPECT_EQ(stick.y, 32768u);
  EXPECT_EQ(stick.buttons, 0u);
  ASSERT_EQ(joystickReadButtonCount(1, &buttons), 1);
  EXPECT_EQ(buttons, 32u);

  MouseState mouse{};
  winBeginPass();  // pass 0: nothing yet
  EXPECT_EQ(mglEventPending(), 0);

  winBeginPass();  // pass 1
  EXPECT_EQ(takeKeys(), (Keys{{kMglKeyDown, 0x1E}, {kMglKeyUp, 0x1D}}));
  ASSERT_EQ(mouseGetState(&mouse), kMouseReadOk);
  EXPECT_EQ(mouse.dx, 0);
  EXPECT_EQ(mouse.buttons[1], 0);

  winBeginPass();  // pass 2: motion adds up until read; the button stays down
  ASSERT_EQ(mouseGetState(&mouse), kMouseReadOk);
  EXPECT_EQ(mouse.dx, 15);
  EXPECT_EQ(mouse.dy, -4);
  EXPECT_EQ(mouse.buttons[1], 0x80);
  EXPECT_EQ(mouse.buttons[0], 0);
  // Reading takes the motion but not the button, which is a held state.
  ASSERT_EQ(mouseGetState(&mouse), kMouseReadOk);
  EXPECT_EQ(mouse.dx, 0);
  EXPECT_EQ(mouse.buttons[1], 0x80);
  ASSERT_EQ(joystickReadPosition(1, &stick), 1);
  EXPECT_EQ(stick.x, 32768u);

  winBeginPass();  // pass 3
  ASSERT_EQ(mouseGetState(&mouse), kMouseReadOk);
  EXPECT_EQ(mouse.buttons[1], 0);
  ASSERT_EQ(joystickReadPosition(1, &stick), 1);
  // The script's signed axis values are read back shifted up by 32768: 32767 becomes 65535 and
  // -32768 becomes 0. Button 5 is bit 4.
  EXPECT_EQ(stick.x, 65535u);
  EXPECT_EQ(stick.y, 0u);
  EXPECT_EQ(stick.buttons, 1u << 4);
  EXPECT_EQ(g_closes, 0);

  winBeginPass();  // pass 4
  EXPECT_EQ(g_closes, 1);
  winBeginPass();
  EXPECT_EQ(g_closes, 1);
  EXPECT_TRUE(takeKeys().empty());

  // Stopped, nothing more is fed.
  write("0 key down A\n");
  ASSERT_EQ(headlessInputLoad(path_.c_str()), 1);
  headlessInputStop();
  winBeginPass();
  EXPECT_TRUE(takeKeys().empty());
}

// Loading again starts counting afresh; a file that cannot be read feeds nothing and says so.
TEST_F(HeadlessInputFeedTest, ALoadCountsPassesFromItselfAndAMissingFileIsReported) {
  write("1 key down ESCAPE\n");
  ASSERT_EQ(headlessInputLoad(path_.c_str()), 1);
  winBeginPass();
  winBeginPass();
  EXPECT_EQ(takeKeys(), (Keys{{kMglKeyDown, 0x01}}));
  // The same script again: its first pass counts as 0 once more, so the key waits for the second
  // call.
  ASSERT_EQ(headlessInputLoad(path_.c_str()), 1);
  winBeginPass();
  EXPECT_TRUE(takeKeys().empty());
  winBeginPass();
  EXPECT_EQ(takeKeys(), (Keys{{kMglKeyDown, 0x01}}));

  std::string missing = path_ + ".none";
  StderrCapture capture;
  EXPECT_EQ(headlessInputLoad(missing.c_str()), 0);
  EXPECT_EQ(capture.text(), "VANTREL_INPUT: cannot read " + missing + "\n");
  // Two passes reach frame 1, where the earlier script had its key, so an empty queue shows that
  // the failed load did not replay it.
  winBeginPass();
  winBeginPass();
  EXPECT_TRUE(takeKeys().empty());
}

}  // namespace
