/*
 * Folds input events and mouse motion into the controller records and reports each change to
 * scripts. A dispatch appends mouse buttons to the batch, applies the batch to the first
 * controller's action states and hold flags, then walks all the states and sends message 348 for
 * those with something to report. All those sends share one message record, which is overwritten
 * each time. The rest hands out and resets the controller records, and keeps mouse speed and aim
 * inversion in step with the stored preferences.
 */
#include "shell/controllers.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/preferences.h"
#include "base/services.h"
#include "frontend/menu_input.h"
#include "script/script_instances.h"
#include "script/timers.h"
#include "shell/input_devices.h"
#include "shell/main_loop.h"
#include "world/hex_streaming.h"
#include "world/mission_world.h"
#include "world/object_store.h"

namespace {

// State of instance 0 in which actions 7, 23, 29 and 56 lose their special handling and pass
// through as ordinary actions.
constexpr uint32_t kStateControlsUnlatched = 323;

// One record serves every send, so its contents hold only until the next action is reported.
ActionMessageRecord* const g_actionMessage = regionPlace<ActionMessageRecord>();

struct ShellTexts {
  char mouseSpeed[16];
  char invert[8];
  char normal[8];
};

ShellTexts* placeTexts() {
  ShellTexts* t = regionPlace<ShellTexts>();
  std::memcpy(t->invert, "Invert", 7);
  std::memcpy(t->normal, "Normal", 7);
  return t;
}

ShellTexts* const g_texts = placeTexts();

int32_t g_controllerCount = 0;

ControllerRecord& controller0() { return controllerRecords[0]; }

uint16_t instanceOf(float id) {
  int32_t v = truncToInt(id);
  return v >= 0 && v < kMaxInstances ? static_cast<uint16_t>(v) : kNoInstance;
}

// Messages 85, 86 and 114 go to the script of the body the player drives, when there is one.
void sendToControlledObject(uint16_t message) {
  ObjectRecord* object = controller0().controlledObject.get();
  if (object) scriptSendMessage(instanceOf(object->instance), message);
}

// Exact float comparison; the first match wins, and null comes back when no record has the id.
ControllerRecord* controllerOfInstance(float instance) {
  for (int i = 0; i < kControllerCount; ++i)
    if (controllerRecords[i].scriptInstance == instance) return &controllerRecords[i];
  return nullptr;
}

// The message carries a pointer to the live state, not a copy, so receivers see news and heldFor
// as they stand at that moment.
void sendActionMessage(uint32_t flagsBefore, uint32_t action, ActionState* state) {
  g_actionMessage->holdFlags = static_cast<int32_t>(flagsBefore);
  g_actionMessage->actionCode = static_cast<int32_t>(action);
  g_actionMessage->actionState = state;
  setCallArg(addrOf(g_actionMessage), 1);
  scriptSendMessage(controllerScriptInstance(), 348);
}

}  // namespace

void applyControlEvents(InputEvent* events, int32_t count, uint32_t* holdFlags) {
  // Read once, so a script that changes the state while handling 85, 86 or 114 doesn't alter how
  // the rest of this batch is treated.
  const bool unlatched = getInstanceState(0) == kStateControlsUnlatched;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t action = events[i].actionCode;
    const uint32_t state = events[i].state;
    if (!unlatched) {
      // The four latched actions end in continue: they change hold flags only, never an
      // ActionState, and so cause no message 348.
      if (action == 7) {
        *holdFlags = state ? *holdFlags | kHoldAction7 : *holdFlags & ~kHoldAction7;
        continue;
      }
      if (action == 23) {
        *holdFlags = state ? *holdFlags | kHoldAction23 : *holdFlags & ~kHoldAction23;
        continue;
      }
      if (action == 29) {
        // Actions 29 and 56 exclude each other: while one is latched, presses and releases of the
        // other are ignored.
        if (*holdFlags & kHoldAction56) continue;
        if (state) {
          *holdFlags |= kHoldAction29;
          // There is no edge test, so a mouse button bound to 29 sends 85 again on each pass while
          // it is down.
          sendToControlledObject(85);
        } else {
          *holdFlags &= ~kHoldAction29;
          sendToControlledObject(86);
        }
        continue;
      }
      if (action == 56) {
        if (*holdFlags & kHoldAction29) continue;
        if (state) {
          *holdFlags |= kHoldAction56;
        } else {
          // Sent while the bit is still set, unlike 86 above, which follows the clearing of its
          // bit.
          sendToControlledObject(114);
          *holdFlags &= ~kHoldAction56;
        }
        continue;
      }
    }
    // Codes come from binding maps that the registry can fill with anything: only 128 states exist.
    if (action >= static_cast<uint32_t>(kActionCount)) continue;
    ActionState& e = controller0().actions[action];
    // Pads and mouse queue a press on every pass, so only a difference from held counts as a press
    // or release. Pressed at 1000 and repeated at 1250, an action gets news 3 and heldFor 250. A
    // repeated release changes nothing.
    if (state != e.held) {
      if (state) {
        e.held = 1;
        e.news = 2;
        e.heldFor = 0;
        e.pressedAt = events[i].time;
      } else {
        // A press and release in the same batch leave only news 1, so just the release is
        // reported.
        e.held = 0;
        e.news = 1;
      }
    } else if (state) {
      e.news = 3;
      e.heldFor = events[i].time - e.pressedAt;
    }
  }
}

// count is a local copy that grows with the mouse events; the caller's number stays as it was. The
// array needs room for kInputQueueSize entries, the limit appendEvent applies.
void dispatchInput(InputEvent* events, int32_t count) {
  pollMouse(0, events, &count);
  // Taken before the batch is applied, so messages carry the hold flags from before this input.
  const uint32_t flagsBefore = controller0().holdFlags;
  applyControlEvents(events, count, &controller0().holdFlags);
  const uint32_t clock = static_cast<uint32_t>(getFrameClock());
  for (uint32_t a = 0; a < static_cast<uint32_t>(kActionCount); ++a) {
    ActionState& e = controller0().actions[a];
    if (e.news != 0) {
      sendActionMessage(flagsBefore, a, &e);
      // Cleared only after the send, because handlers read news through the record.
      e.news = 0;
    } else if (e.held == 1 && e.pressedAt < clock) {
      // News stays 3: the next frame reports the action once more through the branch above and clears it.
      e.news = 3;
      // pressedAt is below clock here, which keeps the unsigned subtraction from wrapping.
      e.heldFor = clock - e.pressedAt;
      sendActionMessage(flagsBefore, a, &e);
    }
  }
}

void postMouseMotion(int n, float fx, float fy) {
  if (n < 0 || n >= kControllerCount) return;
  ControllerRecord& c = controllerRecords[n];
  c.mouseDx = mouseSpeedCell() * fx;
  c.mouseDy = mouseSpeedCell() * fy;
  // With speed 10 and fx -0.1, mouseDx is -1 and the message is 153. No motion at all counts as
  // 154.
  const float direction = c.mouseDx >= 0.0f ? 154.0f : 153.0f;
  uint32_t bits;
  std::memcpy(&bits, &direction, 4);
  // The two deltas are passed by address, the direction as float bits.
  setCallArg(addrOf(&c.mouseDx), 1);
  setCallArg(addrOf(&c.mouseDy), 2);
  setCallArg(bits, 3);
  scriptSendMessage(instanceOf(c.scriptInstance), direction >= 154.0f ? 154 : 153);
}

// Restarts the hand-out of controllers at the first record, so pointers from earlier newController
// calls then refer to blank records.
void resetGameState() {
  g_controllerCount = 0;
  for (uint32_t id : {124u, 141u, 142u, 143u, 144u, 152u, 156u, 164u, 167u, 168u}) *controllerGlobalCell(id) = 0.0f;
  controllerScriptBlock[0] = 0.0f;
  controllerScriptBlock[1] = 0.0f;
  *controllerGlobalCell(166) = 255.0f;
  // Speed and inversion are reloaded from the preferences, not zeroed, so a player's choices
  // survive the reset.
  mouseSpeedCell() = static_cast<float>(readPref(kPrefMouseSpeed.name, kPrefMouseSpeed.defaultValue));
  aimingInvertedCell() = static_cast<float>(readPref(kPrefAimingInverted.name, kPrefAimingInverted.defaultValue));
  for (int i = 0; i < kControllerCount; ++i) controllerRecords[i] = ControllerRecord{};
  clearTimers();
  resetHexWindow();
  resetMissionWorld();
}

// The buffer is shared: the next call overwrites the text returned before.
const char* getMouseSpeedText() {
  std::snprintf(g_texts->mouseSpeed, sizeof g_texts->mouseSpeed, "%d", truncToInt(mouseSpeedCell()));
  return g_texts->mouseSpeed;
}

// Only exactly -1 reads as inverted.
const char* getAimingInvertedText() { return aimingInvertedCell() == -1.0f ? g_texts->invert : g_texts->normal; }

ControllerRecord* newController() {
  // Only two records exist; a third request gets none rather than a record beyond the table.
  if (g_controllerCount < 0 || g_controllerCount >= kControllerCount) return nullptr;
  // Just the four fields below are set; the others keep what they held, which resetGameState
  // clears.
  ControllerRecord& c = controllerRecords[g_controllerCount++];
  c.holdFlags = 0;
  c.unused5 = 0;
  std::memset(c.actions, 0, sizeof c.actions);
  c.scriptInstance = 65535.0f;
  return &c;
}

int32_t controllerCount() { return g_controllerCount; }

int changeMouseSpeed(int32_t n) {
  const float x = mouseSpeedCell() + static_cast<float>(n);
  // Written as a negated range so that NaN is refused too. From 48, a change of 5 gives 53: the
  // result is 0 and neither the cell nor the preference changes.
  if (!(x >= 1.0f && x <= 50.0f)) return 0;
  mouseSpeedCell() = x;
  writePref(kPrefMouseSpeed.name, truncToInt(x));
  return 1;
}

void toggleAimingInverted() {
  // Inversion is a sign: 1 becomes -1 and back.
  aimingInvertedCell() = -aimingInvertedCell();
  writePref(kPrefAimingInverted.name, truncToInt(aimingInvertedCell()));
}

// Drops the latch without sending 114; an unknown instance is ignored.
void clearHoldLatch(float instance) {
  if (ControllerRecord* c = controllerOfInstance(instance)) c->holdFlags &= ~kHoldAction56;
}

int isHoldLatched(float instance) {
  ControllerRecord* c = controllerOfInstance(instance);
  return c && (c->holdFlags & kHoldAction56) && !(c->holdFlags & kHoldAction29) ? 1 : 0;
}
