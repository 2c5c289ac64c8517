/*
 * Checks how a controller script turns an input action into a message, how it reads the action's
 * record, and how the input queue is emptied. For the first two, loadWith builds a program whose
 * controller runs the test's handler, while the other instances print what reaches them. dispatch
 * then writes an action's state straight into controllerRecords[0], runs the dispatcher and
 * returns the printed text. loadWith has to come first, as it creates the instances that take
 * part.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/input/mouse_device.h"
#include "shell_script_fixture.h"
#include "support/stderr_capture.h"

namespace {

// Every message objectEvent can choose; the target prints who got it, the number it carried and the record's
// action code.
const int kTargetMessages[] = {390, 568, 13,  555, 556, 557, 558, 559, 560, 561, 562, 563, 539, 128, 129, 83,
                               84,  536, 537, 538, 78,  79,  80,  81,  570, 565, 566, 564, 571, 572, 429, 567,
                               151, 152, 91,  89,  115, 392, 9,   33,  92,  90,  116, 391, 10,  34,  97,  95,
                               118, 36,  35,  96,  94,  117, 38,  37,  540, 541, 25,  413, 87,  88};

// A news word of 3 also counts as pressed: action 2 reports 92 with it, and isActionReleased gives
// 0.
constexpr uint32_t kPressed = 2, kReleased = 1;

class ActionNativesTest : public ShellScriptTest {
 protected:
  void SetUp() override {
    ShellScriptTest::SetUp();
    // Gives up a mouse left over from an earlier test, whose input would mix with the action under
    // test.
    mouseRelease();
  }

  // Loads a program whose controller script (instance 1) runs handler on message 348; instance 2 is the
  // target, instance 3 the side instance.
  void loadWith(const std::string& handler) {
    std::string source =
        "class 0 Boot\n  on 3 idle\n  on 446 zero446\n  on 363 zero363\n  on 364 zero364\n"
        "class 1 Controller\n  on 348 action\n"
        "class 2 Target\n";
    // A message that is not in the list has no handler and prints nothing, so it would look like
    // one that was not sent.
    for (int m : kTargetMessages) source += "  on " + std::to_string(m) + " got\n";
    // The handler text comes last because it continues the body of method action, where rec
    // already holds the record. Its lines therefore need their own indent and line ends.
    source +=
        "class 3 Side\n  on 536 side536\n  on 537 side537\n"
        "method idle\n  coreStubTrue()\n"
        "method zero446\n  debugPrintString(\"zero 446\")\n"
        "method zero363\n  debugPrintString(\"zero 363\")\n"
        "method zero364\n  debugPrintString(\"zero 364\")\n"
        "method side536\n  debugPrintString(\"side 536\")\n"
        "method side537\n  debugPrintString(\"side 537\")\n"
        "method got\n  local rec\n  assignValue(rec, getParam(1))\n"
        "  debugPrintInt(\"to \", getSelf())\n  debugPrintInt(\"m \", getParam(2))\n"
        "  debugPrintInt(\"code \", getActionCode(rec))\n"
        "method action\n  local rec\n  assignValue(rec, getParam(1))\n" + handler;
    load(source);
    // Creating the classes in order makes each instance id equal to its class number, which the
    // operands 3 and 2.9 of objectEvent rely on.
    for (uint16_t c = 1; c <= 3; ++c) ASSERT_EQ(scriptCreateInstance(c, 0, nullptr), c);
    controllerScriptBlock[1] = 1.0f;
  }

  // One dispatch that reports the action with this news word and these hold flags.
  std::string dispatch(uint32_t action, uint32_t news, uint32_t flags) {
    controllerRecords[0].holdFlags = flags;
    // Set directly, so any mix of news and flags can be tested without the events that would lead
    // to it.
    controllerRecords[0].actions[action].news = news;
    InputEvent events[kInputQueueSize] = {};
    StderrCapture capture;
    dispatchInput(events, 0);
    return capture.text();
  }
};

// p is tested first and counts as set at 0.5 too. With p at 0, a set q silences the releases of 36
// and 51, and a set r sends 35 and 36 to the side instance instead of the target. Action 51 also
// needs flag 0x2: 0x3 gives 151, 0x1 nothing.
TEST_F(ActionNativesTest, ObjectEventChoosesTheMessage) {
  struct Case {
    uint32_t action, news, flags;
    float p, q, r;
    std::string out;  // empty m: nothing reaches the target
  } cases[] = {
      // Directions while pressed: 0x8 first (with 0x1 the alternative), then 0x10, then 0x2, then 0x1.
      {1, kPressed, 0x9, 0, 0, 0, "m 91"},
      {1, kPressed, 0x8, 0, 0, 0, "m 89"},
      {1, kPressed, 0x10, 0, 0, 0, "m 115"},
      {1, kPressed, 0x12, 0, 0, 0, "m 115"},
      {1, kPressed, 0x3, 0, 0, 0, "m 392"},
      {1, kPressed, 0x1, 0, 0, 0, "m 9"},
      {1, kPressed, 0, 0, 0, 0, "m 33"},
      {2, 3, 0x9, 0, 0, 0, "m 92"},
      {2, kPressed, 0x2, 0, 0, 0, "m 391"},
      {2, kPressed, 0x1, 0, 0, 0, "m 10"},
      {3, kPressed, 0x2, 0, 0, 0, "m 35"},  // up and down have no 0x2 variant
      {3, kPressed, 0x8, 0, 0, 0, "m 95"},
      {4, kPressed, 0x18, 0, 0, 0, "m 94"},
      {4, kPressed, 0x9, 0, 0, 0, "m 96"},
      {4, kPressed, 0x10, 0, 0, 0, "m 117"},
      {4, kPressed, 0x1, 0, 0, 0, "m 38"},
      {11, kPressed, 0, 0, 0, 0, "m 413"},
      {58, kPressed, 0, 0, 0, 0, "m 391"},
      {38, kPressed, 0, 0, 0, 0, "zero 364"},
      // Released.
      {3, kReleased, 0x8, 0, 0, 0, "m 390"},
      {11, kReleased, 0, 0, 0, 0, "m 13"},
      {12, kReleased, 0, 0, 0, 0, "m 555"},
      {20, kReleased, 0, 0, 0, 0, "m 563"},
      {39, kReleased, 0, 0, 0, 0, "m 78"},
      {42, kReleased, 0, 0, 0, 0, "m 81"},
      {37, kReleased, 0, 0, 0, 0, "m 538"},
      {31, kReleased, 0, 0, 0, 0, "zero 363"},
      {35, kReleased, 0, 0, 0, 0, "m 536"},
      {35, kReleased, 0, 0, 0, 1, "side 536"},
      {36, kReleased, 0, 0, 1, 0, ""},
      {36, kReleased, 0, 0, 0, 5, "side 537"},
      {51, kReleased, 0x3, 0, 0, 0, "m 151"},
      {51, kReleased, 0x1, 0, 0, 0, ""},
      {51, kReleased, 0x3, 0, 1, 0, ""},
      {5, kReleased, 0, 0, 0, 0, ""},
      {5, kPressed, 0, 0, 0, 0, ""},
      // p set: only 37 and 11 do anything, and that is message 446 to instance 0.
      {37, kPressed, 0, 1, 0, 0, "zero 446"},
      {11, kReleased, 0, 0.5f, 0, 0, "zero 446"},
      {10, kReleased, 0, 1, 0, 0, ""},
  };
  // The operands are literals in the script, so each case loads a program of its own.
  for (const Case& c : cases) {
    // Operands: record, p, q, r, s (the side instance, 3), t (the target, 2.9 truncates to 2).
    char call[160];
    std::snprintf(call, sizeof call, "  objectEvent(getParamRef(1), %g, %g, %g, 3, 2.9)\n", c.p, c.q, c.r);
    loadWith(call);
    std::string expected;
    // Expands the short form to the three lines of method got: "m 91" for action 1 becomes "to 2",
    // "m 91", "code 1". Other texts come from a handler that prints one line.
    if (c.out.rfind("m ", 0) == 0)
      expected = "to 2\n" + c.out + "\ncode " + std::to_string(c.action) + "\n";
    else if (!c.out.empty())
      expected = c.out + "\n";
    EXPECT_EQ(dispatch(c.action, c.news, c.flags), expected)
        << "action " << c.action << " news " << c.news << " flags " << c.flags << " p " << c.p;
  }
}

TEST_F(ActionNativesTest, RecordReaders) {
  loadWith(
      "  debugPrintInt(\"code \", getActionCode(rec))\n"
      "  debugPrintInt(\"released \", isActionReleased(rec))\n"
      "  debugPrintInt(\"2 \", flagBit2(rec))\n"
      "  debugPrintInt(\"4 \", flagBit4(rec))\n"
      "  debugPrintInt(\"8 \", flagBit8(rec))\n"
      "  debugPrintInt(\"not 1 \", flagNotBit1(rec))\n");
  // 0x5 has bits 1 and 4 set, so only flagBit4 gives 1, and flagNotBit1 gives 0. The readers give
  // 0 or 1, not the bit's value.
  EXPECT_EQ(dispatch(57, kReleased, 0x5), "code 57\nreleased 1\n2 0\n4 1\n8 0\nnot 1 0\n");
  // 127 is the last action state; 0xA sets bits 2 and 8 and leaves bit 1 clear.
  EXPECT_EQ(dispatch(127, 3, 0xA), "code 127\nreleased 0\n2 1\n4 0\n8 1\nnot 1 1\n");
  // The flags are those from before the frame's events.
  controllerRecords[0].holdFlags = 0;
  InputEvent events[kInputQueueSize] = {};
  // Action 7 only changes the hold flags and sends no message, so action 9 alone is reported. Its
  // readers still see flags of 0, although the record holds kHoldAction7 afterwards.
  events[0].actionCode = 7;
  events[0].state = 1;
  events[1].actionCode = 9;
  events[1].state = 1;
  StderrCapture capture;
  dispatchInput(events, 2);
  EXPECT_EQ(capture.text(), "code 9\nreleased 0\n2 0\n4 0\n8 0\nnot 1 1\n");
  EXPECT_EQ(controllerRecords[0].holdFlags, kHoldAction7);
}

TEST_F(ActionNativesTest, ClearItemListEmptiesTheQueue) {
  inputQueue.count = 2;
  inputQueue.events[1].actionCode = 4;
  load("class 0 Boot\n  on 3 main\nmethod main\n  debugPrintInt(\"\", clearItemList())\n");
  StderrCapture capture;
  scriptRunFrame();
  EXPECT_EQ(capture.text(), "1\n");
  EXPECT_EQ(inputQueue.count, 0);
  // The count alone would not show this: the entries themselves are cleared as well.
  EXPECT_EQ(inputQueue.events[1].actionCode, 0u);
}

}  // namespace
