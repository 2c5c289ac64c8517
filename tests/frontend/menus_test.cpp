// The menu: setters by 1-based item numbers, navigation and its wraps, drawing with the entry colours and the
// set-up menus' names, activation as a nested message, the history, binding the current entry, the limits of
// every table, and the record cleared with the program whose texts it names.
#include <cstring>

#include "base/services.h"
#include "hud_fixture.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "shell/input_devices.h"
#include "world/mission_world.h"

namespace {

using namespace hudtest;

// Messages run the menu natives with the call's arguments; class 1 reports the messages it gets.
const char* kMenuScript = R"(text title "menu"
text entry "one"
class 0 Menu
  on 3 start
  on 501 move
  on 502 scroll
  on 503 selected
  on 504 activate
  on 505 push
  on 506 pop
  on 507 peek
  on 508 bind
  on 509 draw
method start
  debugPrintString("started")
method move
  debugPrintFloat("r ", moveMenuSelection(getParam(1)))
method scroll
  debugPrintFloat("r ", scrollMenuEntry(getParam(1)))
method selected
  debugPrintFloat("r ", isMenuEntrySelected(getParam(1), getParam(2)))
method activate
  activateMenuEntry(getParam(1))
  debugPrintString("after")
method push
  pushMenuHistory(getParam(1))
method pop
  local out
  assignValue(out, -7)
  popMenuHistory(out, getParam(1))
  debugPrintFloat("out ", out)
method peek
  debugPrintFloat("r ", peekMenuHistory())
method bind
  debugPrintFloat("k ", bindKeyToCurrentEntry())
  debugPrintFloat("p ", bindPadButtonToCurrentEntry())
  debugPrintFloat("m ", bindMouseButtonToCurrentEntry())
method draw
  drawMenu()
class 1 Target
  on 57 heard
  on 9 heard
method heard
  debugPrintFloat("got ", getSelf())
)";

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

class MenuTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    ASSERT_NE(load(kMenuScript).find("started"), std::string::npos);
    arena_ = static_cast<char*>(Safe_alloc(8192));
    used_ = 0;
  }
  void TearDown() override {
    Safe_free(arena_);
    HudTest::TearDown();
  }
  // A text in the script address space.
  Addr text(const std::string& s) {
    char* p = arena_ + used_;
    std::memcpy(p, s.c_str(), s.size() + 1);
    used_ += s.size() + 1;
    return addrOf(p);
  }
  // Runs a menu message with float arguments; gives its debug output.
  static std::string call(uint16_t message, std::initializer_list<float> args = {}) {
    int n = 1;
    for (float a : args) setCallArg(bitsOf(a), n++);
    return send(0, message);
  }
  // Items with these entry counts, step 1, item `selected` (0-based) selected, entries current as given.
  static void shape(std::vector<int32_t> counts, int32_t selected, std::vector<int32_t> current, int32_t step = 1) {
    resetMenus();
    menuState.itemCount = static_cast<int32_t>(counts.size());
    menuState.selectedItem = selected;
    menuState.selectionStep = step;
    for (size_t i = 0; i < counts.size() && i < kMenuItemCount; ++i) {
      menuState.items[i].entryCount = counts[i];
      menuState.items[i].currentEntry = i < current.size() ? current[i] : 0;
    }
  }
  static std::vector<int32_t> currents(size_t n) {
    std::vector<int32_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(menuState.items[i].currentEntry);
    return v;
  }
  // Every item with entries "E<i><k>" below each other, items side by side 100 apart.
  void fill(int32_t items, int32_t entries) {
    menuState.title = text("TITLE");
    menuState.titleY = -200;
    menuState.titleTextSize = 10;
    menuState.itemCount = items;
    for (int32_t i = 0; i < kMenuItemCount; ++i) {
      MenuItem& it = menuState.items[i];
      it.x = -300.0f + 100.0f * static_cast<float>(i);
      it.y = -100;
      it.rowSpacing = 10;
      it.textSize = 10;
      it.entryCount = entries;
      const int32_t colours[9] = {1, 0, 0, 2, 0, 0, 3, 0, 0};
      std::memcpy(it.normalColour, colours, sizeof colours);
      for (int32_t k = 0; k < kMenuEntryCount; ++k)
        it.entries[k].text = text("E" + std::to_string(i) + std::to_string(k % 10));
    }
  }

  char* arena_ = nullptr;
  size_t used_ = 0;
};

// The navigation table: wraps, steps, the row that carries over, scrolling past either end, and nothing
// selected.
TEST_F(MenuTest, MovingAndScrolling) {
  struct Case {
    const char* what;
    std::vector<int32_t> counts;
    int32_t step, selected;
    std::vector<int32_t> current;
    uint16_t message;
    float n;
    const char* result;
    int32_t wantSelected;
    std::vector<int32_t> wantCurrent;
  };
  const Case cases[] = {
      {"move past the last wraps to the first", {2, 2, 2}, 1, 2, {0, 0, 0}, 501, 1, "r 1.0", 0, {0, 0, 0}},
      {"move before the first wraps to the last", {2, 2, 2}, 1, 0, {0, 0, 0}, 501, -1, "r -1.0", 2, {0, 0, 0}},
      {"move inside", {2, 2, 2}, 1, 0, {1, 0, 0}, 501, 1.9f, "r 0.0", 1, {1, 1, 0}},
      {"move by the step", {1, 1, 1, 1}, 2, 1, {}, 501, 1, "r 0.0", 3, {0, 0, 0, 0}},
      {"the row carries over", {5, 6, 3}, 1, 0, {4, 2, 0}, 501, 1, "r 0.0", 1, {4, 4, 0}},
      {"a shorter item starts at 0", {5, 3, 6}, 1, 0, {4, 2, 0}, 501, 1, "r 0.0", 1, {4, 0, 0}},
      {"nothing selected moves to an item", {2, 2, 2}, 1, 9, {0, 1, 1}, 501, 1, "r 1.0", 0, {0, 1, 1}},
      {"scroll inside", {3, 3, 3}, 1, 1, {0, 1, 0}, 502, 1, "r 0.0", 1, {0, 2, 0}},
      {"scroll past the end: next item's first", {3, 3, 3}, 1, 1, {0, 2, 2}, 502, 1, "r 0.0", 2, {0, 3, 0}},
      {"scroll before the start: last item's last", {3, 3, 3}, 1, 0, {0, 0, 1}, 502, -1, "r 0.0", 2, {-1, 0, 2}},
      {"scroll past the last item wraps", {3, 3, 4}, 1, 2, {1, 1, 3}, 502, 1, "r 0.0", 0, {0, 1, 4}},
      {"scroll by the step", {3, 3, 3, 3}, 2, 0, {2, 0, 1, 1}, 502, 1, "r 0.0", 2, {3, 0, 0, 1}},
      {"scroll with nothing selected", {3, 3}, 1, 8, {1, 1}, 502, 1, "r 0.0", 8, {1, 1}},
      {"a ninth item is read as no item", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 7, {}, 501, 1, "r 1.0", 0,
       {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shape(c.counts, c.selected, c.current, c.step);
    const std::string out = call(c.message, {c.n});
    EXPECT_NE(out.find(c.result), std::string::npos) << out;
    EXPECT_EQ(menuState.selectedItem, c.wantSelected);
    EXPECT_EQ(currents(c.wantCurrent.size()), c.wantCurrent);
  }
}

// 1-based numbers; an out-of-range current entry compares as it stands; with nothing selected nothing is.
TEST_F(MenuTest, EntrySelectedTakesOneBasedNumbers) {
  struct Case {
    int32_t selected, current;
    float item, entry;
    bool want;
  } cases[] = {{0, 0, 1, 1, true},  {0, 0, 1, 2, false}, {0, 0, 2, 1, false}, {1, 2, 2, 3, true},
               {0, 5, 1, 6, true},  {0, -1, 1, 0, true}, {9, 0, 10, 1, false}, {-1, 0, 0, 1, false}};
  for (const Case& c : cases) {
    shape({3, 3}, c.selected, {c.current, c.current});
    EXPECT_NE(call(503, {c.item, c.entry}).find(c.want ? "r 1.0" : "r 0.0"), std::string::npos)
        << c.selected << " " << c.current << " " << c.item << " " << c.entry;
  }
}

// The current entry's value is sent as a message to the instance at once; values and ids that do not fit are
// refused whole, never narrowed onto another instance or message.
TEST_F(MenuTest, ActivationSendsTheEntryValueNested) {
  std::vector<uint16_t> targets;
  for (int i = 0; i < 3; ++i) targets.push_back(scriptCreateInstance(1, addrOf(arena_), nullptr));
  ASSERT_EQ(targets, (std::vector<uint16_t>{1, 2, 3}));
  struct Case {
    float value, instance;
    int32_t current;
    std::string want;
  } cases[] = {
      {57.9f, 3, 0, "got 3.000000\nafter\n"},
      {57, 65539, 0, "after\n"},      // 65539 is not instance 3
      {65536 + 57, 3, 0, "after\n"},  // nor message 57
      {-1, 3, 0, "after\n"},
      {57, -1, 0, "after\n"},
      {57, 3, 2, "after\n"},  // the current entry lies outside the item
      {57, 3, -1, "after\n"},
  };
  for (const Case& c : cases) {
    shape({2}, 0, {c.current});
    menuState.items[0].entries[0].value = c.value;
    EXPECT_EQ(call(504, {c.instance}), c.want) << c.value << " " << c.instance << " " << c.current;
  }
  shape({2}, 9, {0});
  EXPECT_EQ(call(504, {3}), "after\n");  // nothing selected
}

// Pushes beyond eight are dropped; a pop hands back the top and puts that instance into the state at once; an
// empty history pops nothing and peeks 65535; an id that fits no instance is refused by setStateDirect.
TEST_F(MenuTest, History) {
  const uint16_t target = scriptCreateInstance(1, addrOf(arena_), nullptr);
  ASSERT_EQ(target, 1);
  EXPECT_NE(call(507).find("r 65535.0"), std::string::npos);
  EXPECT_EQ(call(506, {9}), "out -7.000000\n");  // empty: out untouched, no state change
  for (int i = 0; i < 9; ++i) call(505, {static_cast<float>(i == 7 ? target : 100 + i)});
  EXPECT_EQ(menuHistory.count, 8);
  EXPECT_NE(call(507).find("r 1.0"), std::string::npos);
  EXPECT_EQ(call(506, {9.7f}), "out 1.000000\n");
  EXPECT_EQ(getInstanceState(target), 9);
  EXPECT_EQ(menuHistory.count, 7);
  EXPECT_NE(call(507).find("r 106.0"), std::string::npos);

  resetMenus();
  call(505, {65536.0f + target});
  EXPECT_EQ(call(506, {3}), "Tried to setStateDirect on invalid instance\nout 65537.000000\n");
  EXPECT_EQ(getInstanceState(target), 9);
  call(505, {static_cast<float>(target)});
  EXPECT_EQ(call(506, {65536.0f + 3}), "out 1.000000\n");  // state 65539 is no state 3
  EXPECT_EQ(getInstanceState(target), 9);
}

// The binders take the current entry's options row: every entry of the items before the selected one, plus
// its own index; with no current entry nothing is bound and 0 is pushed.
TEST_F(MenuTest, BindingTheCurrentEntry) {
  resetInputDevicesForTest();
  inputResetKeyBindings();
  queueKeyEvent(0x30, 1);  // B: the last key seen
  inputQueue.count = 0;
  ASSERT_EQ(lastVirtualKey(), static_cast<uint32_t>('B'));
  ASSERT_STREQ(getKeyNameForRow(4), "A");
  shape({3, 2}, 1, {0, 1});  // row 3 + 1 = 4
  EXPECT_EQ(call(508), "k 1.000000\np 1.000000\nm 1.000000\n");
  EXPECT_STREQ(getKeyNameForRow(4), "B");
  EXPECT_EQ(padBindingRows()[0].first, BindingRowOrder[4]);
  EXPECT_EQ(mouseBindingRows()[0].first, BindingRowOrder[4]);

  for (auto [selected, current] : {std::pair{1, 2}, std::pair{1, -1}, std::pair{8, 0}}) {
    inputResetKeyBindings();
    shape({3, 2}, selected, {0, current});
    std::memset(padBindingRows(), 0, sizeof(KeyBindingRow) * kPadRowCount);
    EXPECT_EQ(call(508), "k 0.000000\np 0.000000\nm 0.000000\n") << selected << " " << current;
    EXPECT_STREQ(getKeyNameForRow(4), "A");
    EXPECT_STREQ(getKeyNameForRow(5), "Z");
    EXPECT_EQ(padBindingRows()[0].first, 0u);
  }
  resetInputDevicesForTest();
}

// Title first, then every entry of every item, in the normal, selected and current colours.
TEST_F(MenuTest, DrawsTitleAndEntriesInTheirColours) {
  fill(3, 2);
  menuState.selectedItem = 1;
  menuState.items[1].currentEntry = 1;
  clearQueue();
  call(509);
  EXPECT_EQ(lineAt(-200), "TITLE");
  EXPECT_EQ(lineAt(-100), "E00E10E20");
  EXPECT_EQ(lineAt(-90), "E01E11E21");
  auto colourAt = [](float y, float x0) {
    for (const Glyph& g : queued())
      if (g.y == y && g.x >= x0) return g.colour.red;
    return uint8_t{0};
  };
  EXPECT_EQ(colourAt(-100, -310), 1);  // an item not selected: normal
  EXPECT_EQ(colourAt(-100, -210), 2);  // the selected item: selected
  EXPECT_EQ(colourAt(-90, -210), 3);   // and its current entry
  EXPECT_EQ(colourAt(-90, -110), 1);

  // No items: only the title. A zeroed menu draws nothing at all.
  menuState.itemCount = 0;
  clearQueue();
  call(509);
  EXPECT_EQ(allQueued(), "TITLE");
  resetMenus();
  clearQueue();
  call(509);
  EXPECT_EQ(glyphQueue.glyphCount, 0);
  // Null entry texts draw nothing either.
  fill(1, 2);
  menuState.items[0].entries[0].text = 0;
  clearQueue();
  call(509);
  EXPECT_EQ(allQueued(), "TITLEE01");
}

// The key and pad menus name each entry's row beside every item but the last; the mouse menu beside all but
// the last two, the second-to-last showing the mouse speed and then the aiming.
TEST_F(MenuTest, SetUpMenusNameTheRows) {
  resetInputDevicesForTest();
  inputResetKeyBindings();
  load(R"(class 0 K
  on 600 key
  on 601 mouse
  on 602 pad
method pad
  drawPadMenu(50, 9, 0, 0, 8, 0, 0)
method key
  drawKeyMenu(50.9, 9, 0, 0, 8, 0, 0)
method mouse
  drawMouseMenu(50, 9, 0, 0, 8, 0, 0, 70, 7, 0, 0)
)");
  fill(3, 0);
  menuState.items[0].entryCount = 3;
  menuState.items[1].entryCount = 2;
  menuState.items[2].entryCount = 1;
  menuState.selectedItem = 1;
  menuState.items[1].currentEntry = 1;
  clearQueue();
  send(0, 600);
  // Rows 0 to 4: up, down, left, right, A; the last item's row 5 gets no name. Item 2's first entry names
  // row 3, the entry count of item 1.
  EXPECT_EQ(lineAt(-100), "E00UPARROWE10RIGHTARROWE20");
  EXPECT_EQ(lineAt(-90), "E01DOWNARROWE11A");
  EXPECT_EQ(lineAt(-80), "E02LEFTARROW");
  int checked = 0;
  for (const Glyph& g : queued()) {
    if (g.c == 'U') {  // at item x + the truncated offset, less its trim
      EXPECT_FLOAT_EQ(g.x, -300.0f + 50.0f - 6.0f / 32.0f * 12.5f);
      EXPECT_EQ(g.colour.red, 9);
      ++checked;
    }
    if (g.c == 'A' && g.y == -90 && g.x > -160) {  // the current entry's name
      EXPECT_EQ(g.colour.red, 8);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2);
  clearQueue();
  send(0, 602);  // no joystick: every row shows the blank name
  EXPECT_EQ(lineAt(-100), "E00-----E10-----E20");
  EXPECT_EQ(lineAt(-80), "E02-----");

  fill(4, 0);
  for (int32_t i = 0; i < 4; ++i) menuState.items[i].entryCount = i == 2 ? 3 : 1;
  mouseSpeedCell() = 25.0f;
  aimingInvertedCell() = -1.0f;
  clearQueue();
  send(0, 601);
  EXPECT_EQ(lineAt(-100), "E00-----E10-----E2025E30");
  EXPECT_EQ(lineAt(-90), "E21INVERT");
  EXPECT_EQ(lineAt(-80), "E22INVERT");
  int speed = 0;
  for (const Glyph& g : queued())
    if (g.y == -100 && g.x > -40 && g.x < -5) {
      EXPECT_EQ(g.colour.red, 7);  // "25" at item x + 70
      ++speed;
    }
  EXPECT_EQ(speed, 2);
  resetInputDevicesForTest();
}

// Setters take 1-based item numbers and ignore others; every count and selection is read within the tables;
// setMenuItemEntries evaluates every pair and keeps 32.
TEST_F(MenuTest, SettersAndLimits) {
  std::string pairs;
  for (int e = 0; e < 40; ++e) pairs += ", entry, " + std::to_string(100 + e);
  const std::string source = std::string(R"(text title "menu"
text entry "one"
class 0 S
  on 3 start
  on 500 outside
method start
  setMenuTitle(title)
  setMenuTitlePosition(1.5, 2.5)
  setMenuTitleColour(1.9, 2, 3)
  setMenuTextMode(4.2)
  setMenuTextSize(5.5)
  setMenuItemCount(12)
  setMenuStep(2)
  selectMenuItem(2)
  setMenuItemPosition(2, 10.5, 20.5)
  setMenuItemNormalColour(2, 1, 2, 3)
  setMenuItemSelectedColour(2, 4, 5, 6)
  setMenuItemCurrentColour(2, 7, 8, 9)
  setMenuItemTextSize(2, 6.5)
  setMenuItemTextMode(2, 3)
  setMenuItemRowSpacing(2, 12.5)
  setMenuItemCurrentEntry(2, 3)
  setMenuItemEntries(2, 40)") + pairs + R"() ? next : end
  debugPrintString("after")
  setMenuItemEntries(1, 2, title, 1.5, entry, -2)
method outside
  setMenuItemPosition(0, 1, 1)
  setMenuItemPosition(9, 1, 1)
  setMenuItemNormalColour(9, 1, 1, 1)
  setMenuItemSelectedColour(-1, 1, 1, 1)
  setMenuItemCurrentColour(100, 1, 1, 1)
  setMenuItemTextSize(0, 1)
  setMenuItemTextMode(9, 1)
  setMenuItemRowSpacing(-2147483648, 1)
  setMenuItemCurrentEntry(9, 1)
  setMenuItemEntries(9, 3, title, 1, title, 2, title, 3)
  setMenuItemEntries(0, 1, title, 1)
  debugPrintString("outside done")
)";
  resetMenus();
  const std::string out = load(source, "setters.ksb");
  EXPECT_NE(out.find("after"), std::string::npos) << "the cursor after 80 operands";
  const MenuState& m = menuState;
  EXPECT_NE(m.title, 0u);
  EXPECT_STREQ(toPtr<char>(m.title), "menu");
  EXPECT_EQ(m.titleX, 1.5f);
  EXPECT_EQ(m.titleY, 2.5f);
  EXPECT_EQ(m.titleColour[0], 1);
  EXPECT_EQ(m.titleColour[2], 3);
  EXPECT_EQ(m.titleTextMode, 4);
  EXPECT_EQ(m.titleTextSize, 5.5f);
  EXPECT_EQ(m.itemCount, 12);
  EXPECT_EQ(m.selectionStep, 2);
  EXPECT_EQ(m.selectedItem, 1);
  const MenuItem& it = m.items[1];
  EXPECT_EQ(it.x, 10.5f);
  EXPECT_EQ(it.y, 20.5f);
  EXPECT_EQ(it.normalColour[1], 2);
  EXPECT_EQ(it.selectedColour[2], 6);
  EXPECT_EQ(it.currentColour[0], 7);
  EXPECT_EQ(it.textSize, 6.5f);
  EXPECT_EQ(it.textMode, 3);
  EXPECT_EQ(it.rowSpacing, 12.5f);
  EXPECT_EQ(it.currentEntry, 2);
  EXPECT_EQ(it.entryCount, 40);
  EXPECT_EQ(it.entries[31].value, 131.0f);
  EXPECT_STREQ(toPtr<char>(it.entries[31].text), "one");
  EXPECT_EQ(m.items[2].entryCount, 0) << "pairs past 32 stay out of the next item";
  EXPECT_EQ(m.items[0].entryCount, 2);
  EXPECT_STREQ(toPtr<char>(m.items[0].entries[0].text), "menu");
  EXPECT_EQ(m.items[0].entries[1].value, -2.0f);

  const MenuState before = menuState;
  EXPECT_EQ(send(0, 500), "outside done\n");
  EXPECT_EQ(std::memcmp(&before, &menuState, sizeof before), 0);

  // Drawing 12 items of 40 entries reads 8 items of 32.
  fill(12, 40);
  clearQueue();
  drawMenu();
  EXPECT_EQ(glyphQueue.glyphCount, 5 + 8 * 32 * 3);
  fill(1, 40);
  clearQueue();
  drawMenu();
  EXPECT_EQ(glyphQueue.glyphCount, 5 + 32 * 3);
}

// The menu names texts of the program's image: unloading the program, also by native 14, clears the record
// and the history, so the next program draws an empty menu rather than texts of a freed image. A mission
// reset clears them too.
TEST_F(MenuTest, ClearedWhenTheProgramUnloadsAndAtAMissionReset) {
  const std::string second = R"(class 0 Second
  on 3 start
method start
  drawMenu()
  debugPrintFloat("peek ", peekMenuHistory())
)";
  const KsbAssembly program = assemble(second);
  ASSERT_TRUE(program.ok()) << program.error;
  writeFile("second.ksb", std::string(program.bytes.begin(), program.bytes.end()));
  const std::string first = "text title \"first\"\ntext next \"" + path("second.ksb") +
                            "\"\nclass 0 First\n  on 3 start\nmethod start\n  setMenuTitle(title)\n"
                            "  setMenuItemCount(1)\n  setMenuItemEntries(1, 1, title, 5)\n  pushMenuHistory(4)\n"
                            "  loadScript(next, 0, 0)\n";
  load(first, "first.ksb");
  EXPECT_EQ(menuState.title, 0u);
  EXPECT_EQ(menuHistory.count, 0);
  StderrCapture capture;
  clearQueue();
  scriptRunFrame();
  EXPECT_NE(capture.text().find("peek 65535.0"), std::string::npos);
  EXPECT_EQ(glyphQueue.glyphCount, 0);

  menuState.itemCount = 3;
  menuHistory.count = 2;
  unloadScriptProgram();
  const MenuState zero{};
  EXPECT_EQ(std::memcmp(&menuState, &zero, sizeof zero), 0);
  EXPECT_EQ(menuHistory.count, 0);

  // A mission reset clears the menu, the history and the text parameter.
  fill(2, 2);
  menuHistory.count = 1;
  textParam = 7;
  resetMissionWorld();
  EXPECT_EQ(std::memcmp(&menuState, &zero, sizeof zero), 0);
  EXPECT_EQ(menuHistory.count, 0);
  EXPECT_EQ(textParam, 0);
}

}  // namespace
