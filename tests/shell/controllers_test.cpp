#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/preferences.h"
#include "base/services.h"
#include "platform/input/mouse_device.h"
#include "platform/registry/registry.h"
#include "script/timers.h"
#include "shell_script_fixture.h"
#include "support/stderr_capture.h"
#include "world/object_store.h"

namespace {

ObjectRecord* const g_body = regionPlace<ObjectRecord>();
ObjectRecord* const g_override = regionPlace<ObjectRecord>();
DynamicRecord* const g_bodyMotion = regionPlace<DynamicRecord>();
int32_t* const g_textureNumber = regionPlace<int32_t>();

void noMixer(int32_t) {}

// Instance 1 is the controller script, instance 2 the script of the body the player drives.
const char* const kProgram = R"(
class 0 Boot
  on 3 idle
class 1 Controller
  on 348 action
  on 153 mouse
  on 154 mouse
  on 347 named
class 2 Body
  on 85 aim
  on 86 unaim
  on 114 drop
method idle
  coreStubTrue()
method action
  local rec
  assignValue(rec, getParam(1))
  debugPrintInt("348 ", getActionCode(rec))
  debugPrintInt("released ", isActionReleased(rec))
method mouse
  debugPrintFloat("dx ", getParamRef(1))
  debugPrintFloat("dy ", getParamRef(2))
  debugPrintInt("message ", getParam(3))
method named
  debugPrintFloat("value ", getParamRef(2))
method aim
  debugPrintString("85")
method unaim
  debugPrintString("86")
method drop
  debugPrintString("114")
)";

class ControllersTest : public ShellScriptTest {
 protected:
  void SetUp() override {
    ShellScriptTest::SetUp();
    mouseRelease();
    setMixerUpdateForTest(noMixer);
    load(kProgram);
    ASSERT_EQ(scriptCreateInstance(1, 0, nullptr), 1);
    ASSERT_EQ(scriptCreateInstance(2, 0, nullptr), 2);
    controllerScriptBlock[1] = 1.0f;
    *g_body = ObjectRecord{};
    g_body->instance = 2.0f;
    g_body->x = 1.0f;
    g_body->y = 2.0f;
    g_body->z = 3.0f;
    controllerRecords[0].controlledObject = g_body;
    // Starts the instances, so that instance 0's state is its own from here on.
    frame({}, 1000);
  }
  void TearDown() override {
    setMixerUpdateForTest(nullptr);
    mouseRelease();
    ShellScriptTest::TearDown();
  }

  // One game frame at the clock with these events; what the scripts printed.
  std::string frame(std::vector<InputEvent> events, uint32_t clock) {
    const size_t count = events.size();
    // Room for the mouse's events, as in the main queue.
    events.resize(kInputQueueSize);
    StderrCapture capture;
    runGameFrame(events.data(), static_cast<int>(count), clock);
    return capture.text();
  }

  ActionState& action(int a) { return controllerRecords[0].actions[a]; }
};

TEST_F(ControllersTest, HoldKeysChangeOnlyTheHoldFlagsAndMessageTheBody) {
  // 29 aims and un-aims the body; none of the four reaches an action state or message 348.
  EXPECT_EQ(frame({event(29, 1), event(7, 1), event(23, 1)}, 1010), "85\n");
  EXPECT_EQ(controllerRecords[0].holdFlags, kHoldAction29 | kHoldAction7 | kHoldAction23);
  // 56 while 29 is held is ignored entirely.
  EXPECT_EQ(frame({event(56, 1), event(56, 0)}, 1020), "");
  EXPECT_EQ(frame({event(29, 0), event(7, 0), event(23, 0)}, 1030), "86\n");
  EXPECT_EQ(controllerRecords[0].holdFlags, 0u);
  // 56 latches on press and drops the body's hold on release, and then 29 is ignored while it is latched.
  EXPECT_EQ(frame({event(56, 1), event(29, 1)}, 1040), "");
  EXPECT_EQ(controllerRecords[0].holdFlags, kHoldAction56);
  EXPECT_EQ(frame({event(56, 0)}, 1050), "114\n");
  EXPECT_EQ(controllerRecords[0].holdFlags, 0u);
  for (int a : {7, 23, 29, 56}) EXPECT_EQ(action(a).held, 0u) << a;

  // Without a controlled object nothing is sent, but the flags still follow.
  controllerRecords[0].controlledObject = nullptr;
  EXPECT_EQ(frame({event(29, 1)}, 1060), "");
  EXPECT_EQ(controllerRecords[0].holdFlags, kHoldAction29);
}

TEST_F(ControllersTest, InState323HoldKeysAreOrdinaryActions) {
  setStateDirect(0, 323);
  EXPECT_EQ(frame({event(7, 1), event(29, 1)}, 1010), "348 7\nreleased 0\n348 29\nreleased 0\n");
  EXPECT_EQ(controllerRecords[0].holdFlags, 0u);
  EXPECT_EQ(action(7).held, 1u);
}

TEST_F(ControllersTest, PressesHoldsAndReleasesBecomeMessages) {
  // Pressed and released within one frame: the release wins and one message reports it.
  EXPECT_EQ(frame({event(11, 1, 1005), event(11, 0, 1006)}, 1010), "348 11\nreleased 1\n");
  EXPECT_EQ(action(11).news, 0u);

  EXPECT_EQ(frame({event(10, 1, 1100)}, 1100), "348 10\nreleased 0\n");
  EXPECT_EQ(action(10).pressedAt, 1100u);
  EXPECT_EQ(action(10).news, 0u);
  // Held: reported every frame; the held branch leaves news 3 for the next frame, which reports it again.
  EXPECT_EQ(frame({}, 1116), "348 10\nreleased 0\n");
  EXPECT_EQ(action(10).news, 3u);
  EXPECT_EQ(action(10).heldFor, 16u);
  EXPECT_EQ(frame({}, 1132), "348 10\nreleased 0\n");
  EXPECT_EQ(action(10).news, 0u);
  EXPECT_EQ(action(10).heldFor, 16u);
  // A press event while held (a joystick button) updates the held time from the event's stamp.
  EXPECT_EQ(frame({event(10, 1, 1140)}, 1148), "348 10\nreleased 0\n");
  EXPECT_EQ(action(10).heldFor, 40u);
  EXPECT_EQ(frame({event(10, 0, 1150)}, 1150), "348 10\nreleased 1\n");
  EXPECT_EQ(action(10).held, 0u);
  EXPECT_EQ(frame({}, 1166), "");
  // A release while not held changes nothing; codes beyond the 128 states are dropped.
  EXPECT_EQ(frame({event(12, 0), event(128, 1), event(0xFFFFFFFF, 1)}, 1180), "");
}

TEST_F(ControllersTest, MouseMotionIsScaledAndSentEveryFrame) {
  ASSERT_TRUE(inputCreateObject() && inputCreateMouseDevice() && mouseSetDataFormat());
  mouseSetCooperativeLevel(nullptr);
  mouseAcquire();
  controllerRecords[0].scriptInstance = 1.0f;
  // 64 counts right on a 640-wide screen at mouse speed 25: -2.5; down 48 of 480: 2.5.
  mouseInjectForTest(64, 48, 0);
  EXPECT_EQ(frame({}, 1010), "dx -2.500000\ndy 2.500000\nmessage 153\n");
  EXPECT_FLOAT_EQ(controllerRecords[0].mouseDx, -2.5f);
  mouseInjectForTest(-64, 0, 0);
  EXPECT_EQ(frame({}, 1020), "dx 2.500000\ndy 0.000000\nmessage 154\n");
  EXPECT_EQ(frame({}, 1030), "dx -0.000000\ndy 0.000000\nmessage 154\n");
  // Mouse buttons join the frame's events.
  mouseInjectForTest(0, 0, 0x1);
  EXPECT_EQ(frame({}, 1040), "dx -0.000000\ndy 0.000000\nmessage 154\n348 10\nreleased 0\n");
}

TEST_F(ControllersTest, NameAndValueTurnsTheIntegerIntoAFloatInPlace) {
  int32_t* const value = g_textureNumber;
  *value = 42;
  StderrCapture capture;
  postNameAndValue(addrOf(messageBuffer), addrOf(value));
  EXPECT_EQ(capture.text(), "value 42.000000\n");
  EXPECT_EQ(cellF32(addrOf(value)), 42.0f);
}

TEST_F(ControllersTest, ResetGameStateClearsControllersAndCells) {
  writePref("mouseSpeed", 7);
  writePref("aimingInverted", -1);
  controllerRecords[1].holdFlags = 5;
  action(3).held = 1;
  for (uint32_t id : {124u, 141u, 152u, 166u, 168u}) *controllerGlobalCell(id) = 9.0f;
  controllerScriptBlock[0] = controllerScriptBlock[1] = 4.0f;
  addTimerMessage(1, 50, 100.0f, 0, 0);
  ASSERT_NE(newController(), nullptr);

  resetGameState();
  EXPECT_EQ(controllerCount(), 0);
  EXPECT_EQ(controllerRecords[1].holdFlags, 0u);
  EXPECT_EQ(action(3).held, 0u);
  EXPECT_EQ(controllerRecords[0].controlledObject, nullptr);
  for (uint32_t id : {124u, 141u, 152u, 168u}) EXPECT_EQ(*controllerGlobalCell(id), 0.0f) << id;
  EXPECT_EQ(*controllerGlobalCell(166), 255.0f);
  EXPECT_EQ(controllerScriptBlock[0], 0.0f);
  EXPECT_EQ(controllerScriptBlock[1], 0.0f);
  EXPECT_EQ(*controllerGlobalCell(169), 7.0f);
  EXPECT_EQ(*controllerGlobalCell(170), -1.0f);
  EXPECT_EQ(*controllerGlobalCell(111), 65535.0f);
  for (int i = 0; i < kTimerMessageCount; ++i) EXPECT_EQ(timerMessages[i].instance, 0xFFFF) << i;
}

// The controller natives, run by the Boot instance of a program of their own.
class ControllerNativesTest : public ShellScriptTest {
 protected:
  // set runs after the load, which unloads the level and with it the objects the controllers point at.
  std::string run(const std::string& body, const std::function<void()>& set = nullptr) {
    load("class 0 Boot\n  on 3 main\nmethod main\n" + body);
    if (set) set();
    StderrCapture capture;
    scriptRunFrame();
    return capture.text();
  }
};

TEST_F(ControllerNativesTest, MouseSpeedStaysWithinOneToFifty) {
  writePref("mouseSpeed", 48);
  resetGameState();
  EXPECT_EQ(run("  debugPrintInt(\"\", changeMouseSpeed(5))\n"
                "  debugPrintInt(\"\", changeMouseSpeed(-3.9))\n"
                "  debugPrintInt(\"\", changeMouseSpeed(5))\n"
                "  debugPrintInt(\"\", changeMouseSpeed(-50))\n"
                "  debugPrintInt(\"\", changeMouseSpeed(-44))\n"),
            "0\n1\n1\n0\n1\n");
  EXPECT_EQ(mouseSpeed(), 6.0f);
  EXPECT_EQ(readPref("mouseSpeed", 0), 6);
  EXPECT_STREQ(getMouseSpeedText(), "6");
}

TEST_F(ControllerNativesTest, AimingInversionToggles) {
  EXPECT_STREQ(getAimingInvertedText(), "Normal");
  EXPECT_EQ(run("  toggleAimingInverted()\n"), "");
  EXPECT_EQ(readPref("aimingInverted", 0), -1);
  EXPECT_STREQ(getAimingInvertedText(), "Invert");
  run("  toggleAimingInverted()\n");
  EXPECT_EQ(readPref("aimingInverted", 0), 1);
  EXPECT_EQ(aimingInverted(), 1.0f);
}

TEST_F(ControllerNativesTest, NewControllerHandsOutTwoRecords) {
  controllerRecords[0].holdFlags = 3;
  controllerRecords[0].actions[5].held = 1;
  controllerRecords[0].overrideObject = g_body;
  EXPECT_EQ(run("  debugPrintInt(\"\", isReferenceSet(newController()))\n"
                "  debugPrintInt(\"\", isReferenceSet(newController()))\n"
                "  debugPrintInt(\"\", isReferenceSet(newController()))\n"),
            "1\n1\n0\n");
  EXPECT_EQ(controllerCount(), 2);
  EXPECT_EQ(controllerRecords[0].holdFlags, 0u);
  EXPECT_EQ(controllerRecords[0].actions[5].held, 0u);
  EXPECT_EQ(controllerRecords[0].scriptInstance, 65535.0f);
  EXPECT_EQ(controllerRecords[1].scriptInstance, 65535.0f);
  // What newController does not own stays.
  EXPECT_EQ(controllerRecords[0].overrideObject, Ptr32<ObjectRecord>(g_body));
}

TEST_F(ControllerNativesTest, HoldLatchByInstanceId) {
  controllerRecords[0].scriptInstance = 65535.0f;
  controllerRecords[1].scriptInstance = 7.0f;
  controllerRecords[1].holdFlags = kHoldAction56 | kHoldAction7;
  EXPECT_EQ(run("  debugPrintInt(\"\", isHoldLatched(7))\n"
                "  debugPrintInt(\"\", isHoldLatched(8))\n"
                "  clearHoldLatch(8)\n"
                "  debugPrintInt(\"\", isHoldLatched(7))\n"
                "  clearHoldLatch(7)\n"
                "  debugPrintInt(\"\", isHoldLatched(7))\n"),
            "1\n0\n1\n0\n");
  EXPECT_EQ(controllerRecords[1].holdFlags, kHoldAction7);
  controllerRecords[1].holdFlags = kHoldAction56 | kHoldAction29;
  EXPECT_EQ(run("  debugPrintInt(\"\", isHoldLatched(7))\n"), "0\n");
}

TEST_F(ControllerNativesTest, ControlledAndOverrideObjects) {
  const std::string body = "  debugPrintVector(getControlledPosition())\n"
                           "  debugPrintFloat(\"\", getOverrideHeading())\n";
  // Neither object: the origin and heading 0.
  EXPECT_EQ(run(body), "x: 0\ny: 0\nz: 0\n0.000000\n");
  EXPECT_EQ(getActiveObject(), nullptr);
  *g_body = ObjectRecord{};
  g_body->x = 1.0f;
  g_body->y = 2.0f;
  g_body->z = 3.0f;
  controllerRecords[0].controlledObject = g_body;
  EXPECT_EQ(getActiveObject(), g_body);
  // An override object without a motion record has no heading either.
  *g_override = ObjectRecord{};
  const auto drive = [] {
    controllerRecords[0].controlledObject = g_body;
    controllerRecords[0].overrideObject = g_override;
  };
  EXPECT_EQ(run(body, drive), "x: 1\ny: 2\nz: 3\n0.000000\n");
  *g_bodyMotion = DynamicRecord{};
  g_bodyMotion->heading = 1024.0f;
  g_override->dynamic = addrOf(g_bodyMotion);
  EXPECT_EQ(run(body, drive), "x: 1\ny: 2\nz: 3\n1024.000000\n");
  EXPECT_EQ(getActiveObject(), g_override);
}

TEST_F(ControllerNativesTest, ResetGameNativeResets) {
  newController();
  EXPECT_EQ(run("  debugPrintInt(\"\", resetGame())\n"), "1\n");
  EXPECT_EQ(controllerCount(), 0);
}

}  // namespace
