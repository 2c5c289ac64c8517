/*
 * Feeds synthetic scan codes, stick positions and mouse button masks into the shell's input code
 * and checks the queued events, the action maps and the binding rows. A typical step sets a device
 * state, sends a key or polls once, then drains the queue so the next step starts empty. Maps and
 * rows are separate state: rebinding edits the rows, saving carries them to the maps and the
 * registry, and loading refreshes the rows from the maps. Setup leaves both sticks absent and the
 * mouse released, so a test that needs a device must create it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/preferences.h"
#include "platform/input/joystick.h"
#include "platform/input/keyboard_layout.h"
#include "platform/input/mouse_device.h"
#include "platform/registry/registry.h"
#include "shell_script_fixture.h"
#include "support/stderr_capture.h"

namespace {

using Queued = std::tuple<uint32_t, uint32_t, uint32_t>;  // action, state, time

// Copies the first count entries and no more, because slots past count may still hold events from
// earlier steps.
std::vector<Queued> queued() {
  std::vector<Queued> out;
  for (int i = 0; i < inputQueue.count; ++i)
    out.emplace_back(inputQueue.events[i].actionCode, inputQueue.events[i].state, inputQueue.events[i].time);
  return out;
}

// Emptying is just count = 0: the old entries stay in the array until new events overwrite them.
// Without it, each expectation would also have to list the events of the steps before.
std::vector<Queued> takeQueued() {
  std::vector<Queued> out = queued();
  inputQueue.count = 0;
  return out;
}

// 32767 lies inside the middle band 0x4000 to 0xBFFF on both axes, so this position presses no
// direction.
constexpr JoystickPosition kCentre{32767, 32767, 0};

class InputDevicesTest : public ShellScriptTest {
 protected:
  // The base setup must run first, since it resets the input devices and restores the default
  // maps; the device states set here would otherwise be undone.
  void SetUp() override {
    ShellScriptTest::SetUp();
    // With Caps Lock reported as on, the first key event would queue an extra press of key 20 in
    // front of the expected one.
    keyboardSetCapsLockForTest(0);
    joystickClearForTest();
    // The arguments are the stick number, whether it answers, its position and how many buttons it
    // has.
    joystickSetForTest(1, 0, kCentre, 0);
    joystickSetForTest(2, 0, kCentre, 0);
    mouseRelease();
  }
  void TearDown() override {
    keyboardSetCapsLockForTest(-1);
    joystickClearForTest();
    mouseRelease();
    ShellScriptTest::TearDown();
  }

  // Makes stick 1 answer with 32 buttons, so that each bit of the mask has a button; bit 31 is
  // button 32.
  static void stick(uint32_t x, uint32_t y, uint32_t buttons = 0) {
    joystickSetForTest(1, 1, JoystickPosition{x, y, buttons}, 32);
  }

  // The row of BindingRowOrder that holds action.
  static int rowOf(uint32_t action) {
    // An action without a row gives -1, for which getKeyNameForRow answers "-----", so a lost row
    // shows up as a wrong name.
    for (int r = 0; r < kBindingRowOrderCount; ++r)
      if (BindingRowOrder[r] == action) return r;
    return -1;
  }

  // The virtual key's event is queued (and it becomes the last key seen).
  static void key(uint8_t scan, int down = 1) { queueKeyEvent(scan, down); }

  // Reads a preference back through the registry API rather than from the maps, so it proves what
  // was really stored. The 0xDEADBEEF filler makes words the query did not write stand out, and
  // size goes in as the capacity in bytes and comes back as the stored size: 256 words must give
  // 1024.
  std::vector<uint32_t> storedBlob(const char* name, uint32_t words) {
    std::vector<uint32_t> data(words, 0xDEADBEEF);
    RegistryKey k = 0;
    EXPECT_EQ(registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryRead, &k), kRegistryOk);
    RegistryType type{};
    uint32_t size = words * 4;
    EXPECT_EQ(registryQueryValue(k, name, &type, data.data(), &size), kRegistryOk) << name;
    EXPECT_EQ(size, words * 4) << name;
    EXPECT_EQ(type, RegistryType::Untyped) << name;
    registryCloseKey(k);
    return data;
  }
};

TEST_F(InputDevicesTest, KeyEventsCarryTheBoundActionOrZero) {
  // The event time comes from the injected clock; a value other than the fixture's 1000 shows that
  // it is read when the key arrives.
  g_shellTestClock = 1234;
  struct Case {
    uint8_t scan;
    int down;
    uint32_t vk;
    std::vector<Queued> events;
  } cases[] = {
      {0x4B, 1, 37, {{1, 1, 1234}}},   // left arrow (the keypad's 4 shares the code)
      {0x4B, 0, 37, {{1, 0, 1234}}},
      {0x30, 1, 'B', {{0, 1, 1234}}},  // unbound keys still queue, with action 0
      {0x43, 1, 120, {{0, 1, 1234}}},  // F9
      {0x10, 1, 'Q', {{0, 1, 1234}}},  // Q is accepted: the options screen has its row
      {0x01, 0, 27, {{31, 0, 1234}}},  // Escape
      {0x2A, 1, 16, {{7, 1, 1234}}},   // both Shift keys are Shift
      {0x36, 1, 16, {{7, 1, 1234}}},
      {0x37, 1, 106, {{0, 1, 1234}}},  // keypad star
      {0x27, 1, 186, {{57, 1, 1234}}},
      {0x57, 1, 122, {{0, 1, 1234}}},  // F11
      {0x3A, 1, 20, {}},               // Caps Lock and Num Lock are not taken
      {0x45, 1, 144, {}},
      {0x7F, 1, 0, {}},
  };
  // The last virtual key is checked even where nothing is queued: scan 0x3A leaves the queue empty
  // but still sets it to 20, and the unknown 0x7F sets it to 0.
  for (const Case& c : cases) {
    key(c.scan, c.down);
    EXPECT_EQ(takeQueued(), c.events) << "scan " << int(c.scan);
    EXPECT_EQ(lastVirtualKey(), c.vk) << "scan " << int(c.scan);
  }
}

TEST_F(InputDevicesTest, CapsLockHeldAtTheFirstKeyEventQueuesItsPress) {
  // An action that differs from A's 26 lets the two presses be told apart and their order be
  // checked.
  KeyMap[20] = 99;
  keyboardSetCapsLockForTest(1);
  key(0x1E);  // A
  EXPECT_EQ(takeQueued(), (std::vector<Queued>{{99, 1, 1000}, {26, 1, 1000}}));
  // The second key event adds no further Caps Lock event, so the extra press belongs to the first
  // one alone.
  key(0x1E, 0);
  EXPECT_EQ(takeQueued(), (std::vector<Queued>{{26, 0, 1000}}));
}

TEST_F(InputDevicesTest, JoystickDirectionsLatchUntilTheStickPassesTheMiddle) {
  // One pass is a single poll at the given position, with the queue drained afterwards; the
  // latches live in the polled code and carry over from pass to pass.
  auto pass = [](uint32_t x, uint32_t y, uint32_t buttons = 0) {
    stick(x, y, buttons);
    pollJoystick();
    return takeQueued();
  };
  using V = std::vector<Queued>;
  // 0xC000 is the lowest value that counts as right. The next pass repeats the press because the
  // stick is still held, while Y at 0xBFFF is still in the middle.
  EXPECT_EQ(pass(0xC000, 0x8000), (V{{2, 1, 1000}}));
  EXPECT_EQ(pass(0xFFFF, 0xBFFF), (V{{2, 1, 1000}}));
  // Straight from right to left: the right latch stays until the middle, where both are released, right first.
  EXPECT_EQ(pass(0x3FFF, 0x4000), (V{{1, 1, 1000}}));
  // 0x4000 is the first middle value, one above the 0x3FFF that still pressed left.
  EXPECT_EQ(pass(0x4000, 0x8000), (V{{2, 0, 1000}, {1, 0, 1000}}));
  EXPECT_EQ(pass(0x8000, 0x8000), V{});
  // Y: down and then up, released up first.
  EXPECT_EQ(pass(0x8000, 0xC000), (V{{4, 1, 1000}}));
  EXPECT_EQ(pass(0x8000, 0), (V{{3, 1, 1000}}));
  EXPECT_EQ(pass(0x8000, 0x8000), (V{{3, 0, 1000}, {4, 0, 1000}}));
  // Buttons: a press every pass while down, one release; the last one released is remembered.
  EXPECT_EQ(pass(0x8000, 0x8000, 0x80000001), (V{{11, 1, 1000}, {7, 1, 1000}}));
  // Bit 0 is still down, so action 11 repeats its press, while the cleared bit 31 gives the single
  // release of action 7.
  EXPECT_EQ(pass(0x8000, 0x8000, 0x1), (V{{11, 1, 1000}, {7, 0, 1000}}));
  EXPECT_EQ(pass(0x8000, 0x8000, 0), (V{{11, 0, 1000}}));
  EXPECT_EQ(pass(0x8000, 0x8000, 0), V{});
  // Button 32 was released a pass earlier, so the remembered one is button 1, index 0. Binding it
  // to the row of action 3 replaces the 11 that stood in entry 0.
  EXPECT_EQ(bindPadButtonToRow(rowOf(3)), 1);
  EXPECT_EQ(padBindingRows()[0].first, 3u);

  // Stick 2 answers when stick 1 does not; with neither nothing is queued.
  joystickSetForTest(1, 0, kCentre, 0);
  joystickSetForTest(2, 1, JoystickPosition{0, 0x8000, 0}, 4);
  pollJoystick();
  EXPECT_EQ(takeQueued(), (V{{1, 1, 1000}}));
  // Left is still latched from the pass before, yet losing both sticks queues no release for it.
  joystickSetForTest(2, 0, kCentre, 0);
  pollJoystick();
  EXPECT_EQ(takeQueued(), V{});
}

// pollMouse appends to the array and count it is handed, so the test uses its own pair and the
// counts add up over the polls.
TEST_F(InputDevicesTest, MouseButtonsPressEveryFrameAndReleaseOnce) {
  InputEvent events[kInputQueueSize] = {};
  int32_t count = 0;
  // Without a device nothing is read.
  mouseInjectForTest(0, 0, 0x4);
  pollMouse(0, events, &count);
  EXPECT_EQ(count, 0);

  // The steps build on one another, and && stops at the first that fails; the polls below need all
  // three.
  ASSERT_TRUE(inputCreateObject() && inputCreateMouseDevice() && mouseSetDataFormat());
  // Not acquired: the frame only acquires it.
  pollMouse(0, events, &count);
  EXPECT_EQ(count, 0);
  mouseInjectForTest(0, 0, 0x4);
  // Mask 0x4 is button index 2, bound to action 37. Three polls while it is held give three
  // presses, the poll after letting go gives one release and the last gives nothing: four events.
  for (int i = 0; i < 3; ++i) pollMouse(0, events, &count);
  mouseInjectForTest(0, 0, 0);
  pollMouse(0, events, &count);
  pollMouse(0, events, &count);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].actionCode, 37u) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].state, 1u) << i;
  EXPECT_EQ(events[3].actionCode, 37u);
  EXPECT_EQ(events[3].state, 0u);
  EXPECT_EQ(bindMouseButtonToRow(rowOf(56)), 1);
  EXPECT_EQ(mouseBindingRows()[2].first, 56u);

  // The queue's end is respected.
  count = kInputQueueSize;
  // All four buttons are down with the array already full, so an append here would write past its
  // end.
  mouseInjectForTest(0, 0, 0xF);
  pollMouse(0, events, &count);
  EXPECT_EQ(count, kInputQueueSize);
}

TEST_F(InputDevicesTest, RebindingKeysActsOnTheMapOnlyWhenSaved) {
  inputResetKeyBindings();
  EXPECT_STREQ(getKeyNameForRow(rowOf(3)), "Up Arrow");
  EXPECT_STREQ(getKeyNameForRow(rowOf(29)), "X");
  EXPECT_STREQ(getKeyNameForRow(rowOf(37)), "Space Bar");
  EXPECT_STREQ(getKeyNameForRow(-1), "-----");
  EXPECT_STREQ(getKeyNameForRow(kBindingRowOrderCount), "-----");

  // F1 has no row: nothing changes.
  key(0x3B);
  EXPECT_EQ(bindKeyToRow(rowOf(29)), 0);
  EXPECT_STREQ(getKeyNameForRow(rowOf(29)), "X");

  key(0x2E);  // C
  // The key to bind is not passed in: it is the last one seen, which is why key() comes first.
  EXPECT_EQ(bindKeyToRow(rowOf(29)), 1);
  EXPECT_STREQ(getKeyNameForRow(rowOf(29)), "C");
  int bound = 0;
  // The new key must take the action away from the old one in the rows, so exactly one row may
  // carry 29.
  for (int r = 0; r < kKeyRowCount; ++r) bound += keyBindingRows()[r].third == 29;
  EXPECT_EQ(bound, 1);
  // The edit is still pending: the map that turns keys into actions keeps X until the bindings are
  // saved.
  EXPECT_EQ(KeyMap[uint32_t{'X'}], 29u);
  EXPECT_EQ(KeyMap[uint32_t{'C'}], 0u);

  // Escape keeps its action, which no row holds.
  inputSaveBindings();
  EXPECT_EQ(KeyMap[uint32_t{'X'}], 0u);
  EXPECT_EQ(KeyMap[uint32_t{'C'}], 29u);
  EXPECT_EQ(KeyMap[27], 31u);
  EXPECT_EQ(storedBlob(kPrefKeyboardBlob, 256)[uint32_t{'C'}], 29u);
}

TEST_F(InputDevicesTest, LoadingBindingsWritesMissingBlobsAndReadsStoredOnes) {
  // A default map has nothing at 200, so finding the 5 in the blob proves that the current map was
  // written and not a fresh set of defaults.
  KeyMap[200] = 5;
  inputLoadBindings();
  const std::vector<uint32_t> keys = storedBlob(kPrefKeyboardBlob, 256);
  EXPECT_EQ(std::memcmp(keys.data(), KeyMap, sizeof KeyMap), 0);
  EXPECT_EQ(keys[200], 5u);
  const std::vector<uint32_t> pad = storedBlob(kPrefGamepadBlob, 32);
  EXPECT_EQ(std::memcmp(pad.data(), PadMap, sizeof PadMap), 0);
  const std::vector<uint32_t> mouse = storedBlob(kPrefMouseButtonsBlob, 4);
  EXPECT_EQ(std::memcmp(mouse.data(), MouseMap, sizeof MouseMap), 0);
  // No joystick and no mouse: their rows show nothing, although they are bound.
  EXPECT_EQ(padBindingRows()[0].first, 11u);
  EXPECT_STREQ(getPadButtonNameForRow(rowOf(11)), "-----");
  EXPECT_STREQ(getMouseButtonNameForRow(rowOf(10)), "-----");

  // Stored blobs come back over changed maps; the rows follow them.
  setDefaultKeyMap();
  // The maps now differ from the blobs in known places: 200 is cleared and both first buttons hold
  // 43. Only a real read can bring back 5, 11 and 10.
  PadMap[0] = 43;
  MouseMap[0] = 43;
  joystickSetForTest(1, 1, kCentre, 12);
  ASSERT_TRUE(inputCreateObject() && inputCreateMouseDevice());
  inputLoadBindings();
  EXPECT_EQ(KeyMap[200], 5u);
  EXPECT_EQ(PadMap[0], 11u);
  EXPECT_EQ(MouseMap[0], 10u);
  // Names count from 1 while the maps count from 0, so PadMap[0] shows as "Button 1".
  EXPECT_STREQ(getPadButtonNameForRow(rowOf(11)), "Button 1");
  EXPECT_STREQ(getPadButtonNameForRow(rowOf(7)), "-----");  // button 32 is beyond the stick's 12
  EXPECT_STREQ(getMouseButtonNameForRow(rowOf(11)), "Mouse 4");
}

// The three set-up screens with the default maps, row by row, as a player sees them.
TEST_F(InputDevicesTest, DefaultBindingsOnTheSetUpScreens) {
  joystickSetForTest(1, 1, kCentre, 32);
  ASSERT_TRUE(inputCreateObject() && inputCreateMouseDevice());
  inputLoadBindings();
  // The entries follow BindingRowOrder, so a change of that order must be repeated here. If the
  // count grows without a new entry, its names are null and the comparison fails.
  struct Row {
    const char *key, *pad, *mouse;
  } rows[kBindingRowOrderCount] = {
      {"Up Arrow", "Button 28", "-----"},  {"Down Arrow", "Button 29", "-----"},
      {"Left Arrow", "Button 30", "-----"}, {"Right Arrow", "Button 31", "-----"},
      {"A", "Button 5", "-----"},          {"Z", "Button 6", "-----"},
      {"CTRL", "Button 3", "Mouse 1"},     {"Space Bar", "Button 2", "Mouse 3"},
      {"[", "Button 7", "-----"},          {"]", "Button 8", "-----"},
      {"Enter", "Button 1", "Mouse 4"},    {"R", "Button 13", "-----"},
      {"T", "Button 18", "-----"},         {"X", "Button 4", "Mouse 2"},
      {"L", "Button 19", "-----"},         {"N", "Button 10", "-----"},
      {"SEMICOLON", "-----", "-----"},     {"QUOTE", "-----", "-----"},
      {"1", "Button 20", "-----"},         {"2", "Button 21", "-----"},
      {"3", "Button 22", "-----"},         {"4", "Button 23", "-----"},
      {"5", "Button 24", "-----"},         {"6", "Button 25", "-----"},
      {"7", "Button 26", "-----"},         {"8", "Button 27", "-----"},
      {"Tab", "Button 9", "-----"},        {"DEL", "Button 14", "-----"},
      {"END", "Button 15", "-----"},       {"HOME", "Button 16", "-----"},
      {"PG_DN", "Button 17", "-----"},     {"G", "Button 11", "-----"},
      {"H", "Button 12", "-----"},         {"ALT", "-----", "-----"},
      {"SHIFT", "Button 32", "-----"},
  };
  for (int r = 0; r < kBindingRowOrderCount; ++r) {
    EXPECT_STREQ(getKeyNameForRow(r), rows[r].key) << "row " << r;
    EXPECT_STREQ(getPadButtonNameForRow(r), rows[r].pad) << "row " << r;
    EXPECT_STREQ(getMouseButtonNameForRow(r), rows[r].mouse) << "row " << r;
  }
  // The defaults that no set-up row shows.
  const std::pair<uint32_t, uint32_t> hidden[] = {{27, 31}, {112, 38}, {115, 28}, {116, 39}, {117, 40},
                                                  {118, 41}, {119, 42}, {'9', 20},  {'V', 51}};
  for (const auto& [vk, action] : hidden) EXPECT_EQ(KeyMap[vk], action) << "key " << vk;
}

TEST_F(InputDevicesTest, ResetsAndDefaults) {
  PadMap[0] = 0;
  inputResetPadBindings();
  inputResetMouseBindings();
  EXPECT_EQ(padBindingRows()[31].first, 7u);
  EXPECT_EQ(mouseBindingRows()[1].first, 29u);
  int keys = 0;
  for (uint32_t a : KeyMap) keys += a != 0;
  // The 35 set-up rows each have a key, and nine more keys are bound without a row: 35 + 9 = 44.
  EXPECT_EQ(keys, 44);

  // Index 99 lies beyond the count of 3, so this shows that the clear wipes the whole array,
  // unlike takeQueued.
  inputQueue.count = 3;
  inputQueue.events[99].actionCode = 8;
  clearInputQueue();
  EXPECT_EQ(inputQueue.count, 0);
  EXPECT_EQ(inputQueue.events[99].actionCode, 0u);

  StderrCapture capture;
  System_center_cursor();
  EXPECT_EQ(capture.text(), "System_center_cursor doesn't do anything!\n");
}

// The binding natives all answer TRUE; setDefaultBindings leaves the rows alone.
TEST_F(InputDevicesTest, BindingNatives) {
  load("class 0 Boot\n  on 3 main\nmethod main\n"
       "  debugPrintInt(\"\", resetKeyBindings())\n"
       "  debugPrintInt(\"\", resetPadBindings())\n"
       "  debugPrintInt(\"\", resetMouseBindings())\n"
       "  debugPrintInt(\"\", saveBindings())\n"
       "  debugPrintInt(\"\", loadBindings())\n"
       "  debugPrintInt(\"\", setDefaultBindings())\n");
  // Capturing starts after the load, so the text holds just what the frame prints: one line with 1
  // per native.
  StderrCapture capture;
  scriptRunFrame();
  EXPECT_EQ(capture.text(), "1\n1\n1\n1\n1\n1\n");
  EXPECT_EQ(KeyMap[uint32_t{'X'}], 29u);
  EXPECT_EQ(storedBlob(kPrefGamepadBlob, 32)[0], 11u);
  PadMap[5] = 0;
  load("class 0 Boot\n  on 3 main\nmethod main\n  setDefaultBindings()\n");
  // The map and the row are zeroed separately, so the frame shows which of them the native
  // restores: the map gets its 27 back and the row stays 0.
  padBindingRows()[5].first = 0;
  scriptRunFrame();
  EXPECT_EQ(PadMap[5], 27u);
  EXPECT_EQ(padBindingRows()[5].first, 0u);
}

}  // namespace
