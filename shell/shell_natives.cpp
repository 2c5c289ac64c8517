/*
 * Makes shell functions callable from scripts by registering each under a number and a name. A
 * native gets its result slot, the top of the temporaries and the script cursor, stores its result
 * through the slot and returns the cursor at which the script goes on. Natives with operands
 * evaluate them first, which moves the cursor; the others return it as it came.
 */
#include "script/interpreter.h"
#include "script/native_table.h"
#include "shell/action_natives.h"
#include "shell/controllers.h"
#include "shell/input_devices.h"
#include "world/level_setup.h"

namespace {

// The wrapped function is a template argument, so each instance is a plain function with the
// native signature and needs no stored state. The script gets 1 whatever the function did.
template <void (*Action)()>
Addr trueAfter(Addr* slot, Addr* tempTop, Addr cursor) {
  Action();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Gathers the three maps into one function because trueAfter takes exactly one.
void setDefaultBindings() {
  setDefaultKeyMap();
  setDefaultPadMap();
  setDefaultMouseMap();
}

Addr getControlledPosition(Addr* slot, Addr* tempTop, Addr cursor) {
  // Without a controlled object the position reads as the origin.
  float v[3] = {0.0f, 0.0f, 0.0f};
  getControlledObjectPosition(v);
  returnVector(slot, tempTop, v[0], v[1], v[2]);
  return cursor;
}

Addr getOverrideHeading(Addr* slot, Addr* tempTop, Addr cursor) {
  // Without an override object the heading reads as 0.
  float heading = 0.0f, pitch = 0.0f, roll = 0.0f;
  // The three angles come together; pitch and roll are dropped.
  getOverrideObjectAngles(&heading, &pitch, &roll);
  returnValue(slot, tempTop, heading);
  return cursor;
}

Addr changeMouseSpeedNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // Must run before operandInt, which reads the operand evaluated here; the returned cursor has to
  // be kept, or the script would go on at the operand.
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, changeMouseSpeed(operandInt(slot, 0)) ? 1.0f : 0.0f);
  return cursor;
}

Addr newControllerNative(Addr* slot, Addr*, Addr cursor) {
  // The result is an object reference, not a number, so the pointer is turned into a script
  // address first.
  returnReference(slot, addrOf(newController()));
  return cursor;
}

Addr clearHoldLatchNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  clearHoldLatch(operandFloat(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr isHoldLatchedNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Scripts get truth values as the floats 1 and 0.
  returnValue(slot, tempTop, isHoldLatched(operandFloat(slot, 0)) ? 1.0f : 0.0f);
  return cursor;
}

}  // namespace

void registerShellNatives() {
  registerNative(110, "resetKeyBindings", trueAfter<inputResetKeyBindings>);
  registerNative(111, "resetPadBindings", trueAfter<inputResetPadBindings>);
  registerNative(112, "resetMouseBindings", trueAfter<inputResetMouseBindings>);
  registerNative(113, "loadBindings", trueAfter<inputLoadBindings>);
  registerNative(114, "saveBindings", trueAfter<inputSaveBindings>);
  registerNative(115, "setDefaultBindings", trueAfter<setDefaultBindings>);

  // A characters' native, registered here because the cursor belongs to the shell.
  registerNative(247, "centreCursor", trueAfter<System_center_cursor>);
  registerNative(297, "getControlledPosition", getControlledPosition);
  registerNative(304, "getOverrideHeading", getOverrideHeading);
  registerNative(389, "resetGame", trueAfter<resetGameState>);
  // The world's restartLevel ends with this reset, which lies above the world.
  restartGameReset = resetGameState;
  registerNative(406, "changeMouseSpeed", changeMouseSpeedNative);
  registerNative(407, "toggleAimingInverted", trueAfter<toggleAimingInverted>);
  registerNative(408, "newController", newControllerNative);
  registerNative(415, "clearHoldLatch", clearHoldLatchNative);
  registerNative(416, "isHoldLatched", isHoldLatchedNative);

  // These already have the native signature and are registered without a wrapper.
  registerNative(392, "isActionReleased", isActionReleased);
  registerNative(393, "getActionCode", getActionCode);
  registerNative(394, "flagBit2", flagBit2);
  registerNative(395, "flagBit8", flagBit8);
  registerNative(396, "flagNotBit1", flagNotBit1);
  registerNative(397, "clearItemList", clearItemList);
  registerNative(398, "flagBit4", flagBit4);
  registerNative(418, "objectEvent", objectEvent);
}
