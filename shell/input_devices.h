// Keyboard, joystick and mouse input: input events, the event queue and the binding maps, and the rows of the
// options screen through which a player rebinds actions.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct InputEvent {
  uint32_t unused[2];
  uint32_t actionCode;
  uint32_t state;  // 1 pressed, 0 released
  uint32_t time;   // game clock when queued
};
static_assert(sizeof(InputEvent) == 20);

constexpr int kInputQueueSize = 100;

struct InputEventQueue {
  InputEvent events[kInputQueueSize];
  int32_t count;
};

// The one queue of the main loop.
extern InputEventQueue inputQueue;

extern uint32_t KeyMap[256];
extern uint32_t PadMap[32];
extern uint32_t MouseMap[4];

// One row of the options screen. Keyboard rows: virtual key, name, bound action. Joystick and mouse rows:
// bound action, name, held flag (the button was down at the last poll).
struct KeyBindingRow {
  uint32_t first;
  Addr name;
  uint32_t third;
};
static_assert(sizeof(KeyBindingRow) == 12);

constexpr int kKeyRowCount = 80;
constexpr int kPadRowCount = 32;
constexpr int kMouseRowCount = 4;
constexpr int kBindingRowOrderCount = 35;
// The action codes of the options screen's rows, in row order.
extern const uint32_t BindingRowOrder[kBindingRowOrderCount];

// Each program's key entry: pc-rw hands it the scan code of a key event, pc-glide the virtual key of a window
// message.
void queueKeyEvent(uint32_t key, int down);
// The key entry both programs share: the Caps Lock check, the last key seen, and for an accepted key the event
// of its bound action.
void queueVirtualKeyEvent(uint32_t virtualKey, int down);
// On its first call only: a press of the action bound to Caps Lock when Caps Lock is held down.
void queueCapsLockOnce();
// pc-rw's scan code to virtual key, through the keyboard layout loaded at the first key.
uint32_t virtualKeyOfScanCode(uint32_t scanCode);
// Set by pc-glide while its window lacks the focus: the mouse is then not read.
extern int32_t windowInactive;
void pollJoystick();
// Reads the mouse: button events are appended to the main queue at *count, then the motion goes to the
// controller's script.
void pollMouse(int controller, int32_t* count);
// The same, appending to the given event array (at most kInputQueueSize events).
void pollMouse(int controller, InputEvent* events, int32_t* count);
void clearInputQueue();
void System_center_cursor();

void setDefaultKeyMap();
void setDefaultPadMap();
void setDefaultMouseMap();

// The name of the first row bound to BindingRowOrder[row]; "-----" when there is none. The texts lie in the
// script address space.
const char* getKeyNameForRow(int row);
const char* getPadButtonNameForRow(int row);
const char* getMouseButtonNameForRow(int row);
// 1 when the last key seen has a row and now carries the row's action, else 0 (nothing changes).
int bindKeyToRow(int row);
// The last joystick (mouse) button released takes the row's action; 1.
int bindPadButtonToRow(int row);
int bindMouseButtonToRow(int row);

void inputResetKeyBindings();
void inputResetPadBindings();
void inputResetMouseBindings();
void inputLoadBindings();
void inputSaveBindings();

// Tests.
KeyBindingRow* keyBindingRows();
KeyBindingRow* padBindingRows();
KeyBindingRow* mouseBindingRows();
uint32_t lastVirtualKey();
// The rows unbound, the latches, held flags, last buttons and button counts cleared, the keyboard layout
// unloaded (so that the next key event is a first one again) and the queue emptied.
void resetInputDevicesForTest();
