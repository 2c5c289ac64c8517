/*
 * Reads keyboard, joystick and mouse, translates their buttons through three maps into timed
 * action events, and lets an options screen rebind them. The maps decide what play sees; the
 * binding rows are a second copy for the screen. Loading or resetting copies maps to rows, binding
 * changes rows only, and saving copies the rows back to the maps and on to the registry. A new
 * binding therefore has no effect on input until inputSaveBindings runs.
 */
#include "shell/input_devices.h"

#include <cstdio>
#include <iterator>
#include <cstring>

#include "base/preferences.h"
#include "base/services.h"
#include "frontend/menu_input.h"
#include "platform/input/joystick.h"
#include "platform/input/keyboard_layout.h"
#include "platform/input/mouse_device.h"
#include "platform/registry/registry.h"
#include "platform/win/win.h"
#include "shell/controllers.h"
#include "shell/main_loop.h"

InputEventQueue inputQueue;
// Nonzero stops mouse polling altogether.
int32_t windowInactive = 0;
// Indexed by virtual key, holding action codes; 0 means unbound.
uint32_t KeyMap[256];
uint32_t PadMap[32];
uint32_t MouseMap[4];

// Turns an options row into the action it binds: row 6 is action 10. The name and bind functions
// below all go through it.
const uint32_t BindingRowOrder[kBindingRowOrderCount] = {3,  4,  1,  2,  26, 27, 10, 37, 36, 35, 11, 43,
                                                         53, 29, 56, 49, 57, 58, 12, 13, 14, 15, 16, 17,
                                                         18, 19, 25, 44, 46, 50, 45, 47, 48, 23, 7};

namespace {

struct KeyRowDef {
  uint32_t vk;
  const char* name;
};

// The keyboard rows of the options screen, in screen order; the digits and letters are filled in between.
const KeyRowDef kKeyRowsHead[] = {
    {96, "Pad 0"},       {97, "Pad 1"},        {98, "Pad 2"},     {99, "Pad 3"},       {100, "Pad 4"},
    {101, "Pad 5"},      {102, "Pad 6"},       {103, "Pad 7"},    {104, "Pad 8"},      {105, "Pad 9"},
    {106, "Pad Star"},   {107, "Pad Plus"},    {108, "Pad ?"},    {109, "Pad -"},      {110, "Pad ."},
    {111, "Pad /"},      {37, "Left Arrow"},   {39, "Right Arrow"}, {38, "Up Arrow"},  {40, "Down Arrow"},
    {32, "Space Bar"},   {9, "Tab"},           {13, "Enter"},
};
const KeyRowDef kKeyRowsTail[] = {
    {219, "["},      {221, "]"},      {17, "CTRL"},     {46, "DEL"},     {35, "END"},     {34, "PG_DN"},
    {36, "HOME"},    {190, ">"},      {188, "<"},       {33, "PG_UP"},   {45, "INSERT"},  {8, "BACKSPACE"},
    {187, "EQUAL"},  {189, "MINUS"},  {220, "\\"},      {186, "SEMICOLON"}, {222, "QUOTE"}, {191, "/"},
    {192, "TILDE"},  {16, "SHIFT"},   {18, "ALT"},
};
// placeRowTexts and initRows each walk head, digits, letters and tail with a running index, so the
// sizes must add up (23 + 10 + 26 + 21) and both must keep the same order, or names and keys would
// drift apart.
static_assert(std::size(kKeyRowsHead) + 10 + 26 + std::size(kKeyRowsTail) == kKeyRowCount);

// The row names are handed to scripts, so they live in the script address space.
struct RowTexts {
  char key[kKeyRowCount][16];
  char pad[kPadRowCount][12];
  char mouse[kMouseRowCount][8];
  char none[8];
};

RowTexts* placeRowTexts() {
  RowTexts* t = regionPlace<RowTexts>();
  int r = 0;
  for (const KeyRowDef& d : kKeyRowsHead) std::snprintf(t->key[r++], 16, "%s", d.name);
  for (char c = '0'; c <= '9'; ++c) std::snprintf(t->key[r++], 16, "%c", c);
  for (char c = 'A'; c <= 'Z'; ++c) std::snprintf(t->key[r++], 16, "%c", c);
  for (const KeyRowDef& d : kKeyRowsTail) std::snprintf(t->key[r++], 16, "%s", d.name);
  // Labels count from 1 while indexes count from 0: pad index 2 reads "Button 3".
  for (int i = 0; i < kPadRowCount; ++i) std::snprintf(t->pad[i], 12, "Button %d", i + 1);
  for (int i = 0; i < kMouseRowCount; ++i) std::snprintf(t->mouse[i], 8, "Mouse %d", i + 1);
  std::snprintf(t->none, 8, "-----");
  return t;
}

RowTexts* const g_rowTexts = placeRowTexts();

// The fields change meaning by device. In keyboard rows, first is the virtual key and third its
// action; in pad and mouse rows, first is the action and third marks a button that is down.
KeyBindingRow g_keyRows[kKeyRowCount];
KeyBindingRow g_padRows[kPadRowCount];
KeyBindingRow g_mouseRows[kMouseRowCount];

// Device state.
bool g_layoutLoaded = false;
KeyboardLayout g_layout = 0;
bool g_capsLockChecked = false;
// Any key event updates this, and bindKeyToRow binds it. The pad and mouse counterparts remember
// the last button released.
uint32_t g_lastKey = 0;
uint32_t g_lastPadReleased = 0;
uint32_t g_lastMouseReleased = 0;
// Button counts are taken when bindings load; until then the pad and mouse name lookups return
// dashes.
uint32_t g_padButtonCount = 0;
uint32_t g_mouseButtonCount = 0;
// Each latch means a press was queued for that direction and its release is still owed.
bool g_latchLeft = false, g_latchRight = false, g_latchUp = false, g_latchDown = false;

// Leaves every keyboard row unbound and every pad and mouse row without an action; the maps have
// to be copied in afterwards.
void initRows() {
  for (int r = 0; r < kKeyRowCount; ++r) g_keyRows[r] = KeyBindingRow{0, addrOf(g_rowTexts->key[r]), 0};
  int r = 0;
  for (const KeyRowDef& d : kKeyRowsHead) g_keyRows[r++].first = d.vk;
  for (uint32_t c = '0'; c <= '9'; ++c) g_keyRows[r++].first = c;
  for (uint32_t c = 'A'; c <= 'Z'; ++c) g_keyRows[r++].first = c;
  for (const KeyRowDef& d : kKeyRowsTail) g_keyRows[r++].first = d.vk;
  for (int i = 0; i < kPadRowCount; ++i) g_padRows[i] = KeyBindingRow{0, addrOf(g_rowTexts->pad[i]), 0};
  for (int i = 0; i < kMouseRowCount; ++i) g_mouseRows[i] = KeyBindingRow{0, addrOf(g_rowTexts->mouse[i]), 0};
}

// Runs initRows during static initialization. It must stay below g_rowTexts, since objects in one
// source file are initialized in order and initRows takes addresses inside it.
const bool g_rowsReady = (initRows(), true);

// The queue never fills in one pass (at most 51 events); a full queue drops the event rather than overrun.
void appendEvent(InputEvent* events, int32_t* count, uint32_t action, uint32_t state, uint32_t time) {
  if (!events || *count < 0 || *count >= kInputQueueSize) return;
  InputEvent& e = events[(*count)++];
  e.actionCode = action;
  e.state = state;
  e.time = time;
}

void queueEvent(uint32_t action, uint32_t state, uint32_t time) {
  appendEvent(inputQueue.events, &inputQueue.count, action, state, time);
}

// Also bounds the index into KeyMap, as nothing above 222 passes. Caps Lock (20) is left out; its
// event comes from queueCapsLockOnce.
bool acceptedKey(uint32_t vk) {
  // 81 ("Q") is accepted as well: the options screen offers its row.
  return vk == 8 || vk == 9 || vk == 13 || (vk >= 16 && vk <= 18) || vk == 27 || (vk >= 32 && vk <= 40) ||
         vk == 45 || vk == 46 || (vk >= 48 && vk <= 57) || (vk >= 64 && vk <= 90) || (vk >= 96 && vk <= 123) ||
         (vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222);
}

bool validRow(int row) { return row >= 0 && row < kBindingRowOrderCount; }

const char* rowName(const KeyBindingRow& r) { return toPtr<const char>(r.name); }

// Keyboard rows from KeyMap: all unbound, then each bound key gives its action to its row, when it has one.
void rebuildKeyRows() {
  for (KeyBindingRow& r : g_keyRows) r.third = 0;
  // Bound keys without a row, such as 27, are skipped here but keep their KeyMap entry.
  for (uint32_t vk = 0; vk < 256; ++vk) {
    if (!KeyMap[vk]) continue;
    for (KeyBindingRow& r : g_keyRows)
      if (r.first == vk) {
        r.third = KeyMap[vk];
        break;
      }
  }
}

void copyMapToRows(const uint32_t* map, KeyBindingRow* rows, int n) {
  for (int i = 0; i < n; ++i) rows[i].first = map[i];
}

// Reads a blob straight into its map; when that fails the current map is written as the blob.
void loadBlob(const char* name, uint32_t* map, uint32_t bytes) {
  // inputLoadBindings sets no defaults itself, so the maps should be filled before it runs;
  // otherwise a missing blob is stored as all zeros.
  RegistryKey key = 0;
  bool read = false;
  if (registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryRead, &key) == kRegistryOk) {
    uint32_t size = bytes;
    read = registryQueryValue(key, name, nullptr, map, &size) == kRegistryOk;
    registryCloseKey(key);
  }
  if (read) return;
  if (registryCreateKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryWrite, &key) == kRegistryOk) {
    registrySetValue(key, name, RegistryType::Untyped, map, bytes);
    registryCloseKey(key);
  }
}

void saveBlob(const char* name, const uint32_t* map, uint32_t bytes) {
  RegistryKey key = 0;
  // When the key can't be opened the save is dropped silently.
  if (registryCreateKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryWrite, &key) != kRegistryOk) return;
  registrySetValue(key, name, RegistryType::Untyped, map, bytes);
  registryCloseKey(key);
}

uint32_t readPadButtonCount() {
  uint32_t n = 0;
  // The second joystick is asked only when the first gives no answer.
  if (joystickReadButtonCount(1, &n) || joystickReadButtonCount(2, &n)) return n;
  return 0;
}

// One axis: a deflection queues its press every pass; the middle zone releases what is latched, in order.
void pollAxis(uint32_t v, bool& lowLatch, uint32_t lowAction, bool& highLatch, uint32_t highAction,
              bool highReleasedFirst, uint32_t t) {
  // The middle zone runs from 16384 to 49151, so 50000 is a high press. A stick that jumps from
  // one end to the other between passes sets both latches, and both are released at the next
  // centred reading.
  if (v > 0xBFFF) {
    highLatch = true;
    queueEvent(highAction, 1, t);
  } else if (v < 0x4000) {
    lowLatch = true;
    queueEvent(lowAction, 1, t);
  } else {
    bool* first = highReleasedFirst ? &highLatch : &lowLatch;
    bool* second = highReleasedFirst ? &lowLatch : &highLatch;
    uint32_t firstAction = highReleasedFirst ? highAction : lowAction;
    uint32_t secondAction = highReleasedFirst ? lowAction : highAction;
    if (*first) {
      *first = false;
      queueEvent(firstAction, 0, t);
    }
    if (*second) {
      *second = false;
      queueEvent(secondAction, 0, t);
    }
  }
}

}  // namespace

uint32_t virtualKeyOfScanCode(uint32_t scanCode) {
  // The layout is loaded on first use and then kept, so a later change of the active layout isn't
  // followed.
  if (!g_layoutLoaded) {
    g_layout = keyboardLoadActiveLayout();
    g_layoutLoaded = true;
  }
  return keyboardScanToVirtualKey(scanCode, g_layout);
}

void queueCapsLockOnce() {
  if (g_capsLockChecked) return;
  // Set before the test, so the check happens once even if Caps Lock is up. Only a press is queued
  // here, no release.
  g_capsLockChecked = true;
  if (keyboardCapsLockHeld()) queueEvent(KeyMap[20], 1, currentGameClock());
}

void queueVirtualKeyEvent(uint32_t virtualKey, int down) {
  // Goes first so that a Caps Lock event precedes the first key's own.
  queueCapsLockOnce();
  // Recorded for releases and for keys that are not accepted, too.
  g_lastKey = virtualKey;
  // An accepted but unbound key still queues an event, with action 0.
  if (acceptedKey(virtualKey)) queueEvent(KeyMap[virtualKey], down ? 1 : 0, currentGameClock());
}

void pollJoystick() {
  uint32_t t = currentGameClock();
  JoystickPosition p{};
  // With no reading, nothing is released: latches and down marks wait for the next successful
  // poll.
  if (!joystickReadPosition(1, &p) && !joystickReadPosition(2, &p)) return;
  // X: 1 left, 2 right, the right one released first; Y: 3 up, 4 down, up released first.
  pollAxis(p.x, g_latchLeft, 1, g_latchRight, 2, true, t);
  pollAxis(p.y, g_latchUp, 3, g_latchDown, 4, false, t);
  for (uint32_t b = 0; b < 32; ++b) {
    if (p.buttons & (1u << b)) {
      // Queued on every pass while the button is down; applyControlEvents turns the repeats into
      // held time.
      queueEvent(PadMap[b], 1, t);
      g_padRows[b].third = 1;
    } else if (g_padRows[b].third) {
      queueEvent(PadMap[b], 0, t);
      g_padRows[b].third = 0;
      g_lastPadReleased = b;
    }
  }
}

void pollMouse(int controller, int32_t* count) { pollMouse(controller, inputQueue.events, count); }

void pollMouse(int controller, InputEvent* events, int32_t* count) {
  if (windowInactive || !mouseExists()) return;
  MouseState state{};
  MouseReadResult result = mouseGetState(&state);
  // Lost input is reacquired and this pass skipped. Buttons marked as down stay so, and their
  // releases follow at a later good read.
  if (result == kMouseReadInputLost) {
    mouseAcquire();
    return;
  }
  if (result != kMouseReadOk) return;
  int width = 0, height = 0;
  winScreenSize(&width, &height);
  // Motion becomes a fraction of the screen with x negated: 64 counts on a 640-wide screen give
  // -0.1.
  float fx = -(static_cast<float>(state.dx) / static_cast<float>(width));
  float fy = static_cast<float>(state.dy) / static_cast<float>(height);
  uint32_t clock = currentGameClock();
  for (uint32_t b = 0; b < 4; ++b) {
    // The high bit of a button byte means it is down.
    if (state.buttons[b] & 0x80) {
      appendEvent(events, count, MouseMap[b], 1, clock);
      g_mouseRows[b].third = 1;
    } else if (g_mouseRows[b].third) {
      appendEvent(events, count, MouseMap[b], 0, clock);
      g_mouseRows[b].third = 0;
      g_lastMouseReleased = b;
    }
  }
  // Called on every successful read, even when the mouse has not moved.
  postMouseMotion(controller, fx, fy);
}

void clearInputQueue() { std::memset(&inputQueue, 0, sizeof inputQueue); }

void System_center_cursor() { debugPrint("System_center_cursor doesn't do anything!"); }

void setDefaultKeyMap() {
  struct Binding {
    uint32_t vk, action;
  };
  static const Binding kDefaults[] = {
      {37, 1},   {39, 2},   {38, 3},   {40, 4},   {16, 7},   {17, 10},  {18, 23},  {32, 37},  {9, 25},
      {13, 11},  {27, 31},  {112, 38}, {115, 28}, {116, 39}, {117, 40}, {118, 41}, {119, 42}, {65, 26},
      {71, 47},  {72, 48},  {76, 56},  {78, 49},  {82, 43},  {84, 53},  {86, 51},  {88, 29},  {90, 27},
      {186, 57}, {219, 36}, {221, 35}, {222, 58}, {36, 50},  {35, 46},  {34, 45},  {46, 44},
  };
  // Cleared first, so bindings not in the table disappear.
  std::memset(KeyMap, 0, sizeof KeyMap);
  for (const Binding& b : kDefaults) KeyMap[b.vk] = b.action;
  // Digit keys 1 to 9 get actions 12 to 20, so 3 gives 14; key 0 stays unbound.
  for (uint32_t i = 0; i < 9; ++i) KeyMap['1' + i] = 12 + i;
}

void setDefaultPadMap() {
  // The position is the button's index: index 2 gives action 10.
  static const uint32_t kDefaults[32] = {11, 37, 10, 29, 26, 27, 36, 35, 25, 49, 47, 48, 43, 44, 46, 50,
                                         45, 53, 56, 12, 13, 14, 15, 16, 17, 18, 19, 3,  4,  1,  2,  7};
  std::memcpy(PadMap, kDefaults, sizeof PadMap);
}

void setDefaultMouseMap() {
  static const uint32_t kDefaults[4] = {10, 29, 37, 11};
  std::memcpy(MouseMap, kDefaults, sizeof MouseMap);
}

// The first row carrying the action wins when several keys share it. With the defaults, row 6
// means action 10 and returns "CTRL".
const char* getKeyNameForRow(int row) {
  if (validRow(row))
    for (const KeyBindingRow& r : g_keyRows)
      if (r.third == BindingRowOrder[row]) return rowName(r);
  return g_rowTexts->none;
}

// Looks only at buttons the device was found to have, so an action bound to a higher one shows
// dashes.
const char* getPadButtonNameForRow(int row) {
  if (validRow(row))
    for (uint32_t i = 0; i < g_padButtonCount && i < kPadRowCount; ++i)
      if (g_padRows[i].first == BindingRowOrder[row]) return rowName(g_padRows[i]);
  return g_rowTexts->none;
}

const char* getMouseButtonNameForRow(int row) {
  if (validRow(row))
    for (uint32_t i = 0; i < g_mouseButtonCount && i < kMouseRowCount; ++i)
      if (g_mouseRows[i].first == BindingRowOrder[row]) return rowName(g_mouseRows[i]);
  return g_rowTexts->none;
}

int bindKeyToRow(int row) {
  if (!validRow(row)) return 0;
  KeyBindingRow* keyRow = nullptr;
  for (KeyBindingRow& r : g_keyRows)
    if (r.first == g_lastKey) {
      keyRow = &r;
      break;
    }
  // Tested before anything is cleared, so a key without a row leaves the existing bindings alone.
  if (!keyRow) return 0;
  uint32_t action = BindingRowOrder[row];
  // Takes the action from its old key first, so one row holds it. With default bindings and Q
  // pressed last, row 6 moves action 10 from CTRL to Q.
  for (KeyBindingRow& r : g_keyRows)
    if (r.third == action) r.third = 0;
  keyRow->third = action;
  return 1;
}

int bindPadButtonToRow(int row) {
  if (!validRow(row)) return 0;
  uint32_t action = BindingRowOrder[row];
  for (KeyBindingRow& r : g_padRows)
    if (r.first == action) r.first = 0;
  // The button's former action is overwritten and left unbound. Before any release the index is 0,
  // so the first button is bound.
  g_padRows[g_lastPadReleased].first = action;
  return 1;
}

int bindMouseButtonToRow(int row) {
  if (!validRow(row)) return 0;
  uint32_t action = BindingRowOrder[row];
  for (KeyBindingRow& r : g_mouseRows)
    if (r.first == action) r.first = 0;
  // Same scheme as for the pad: the last released button takes the action.
  g_mouseRows[g_lastMouseReleased].first = action;
  return 1;
}

// Takes effect in play at once, because the map itself changes; the registry keeps the old
// bindings until inputSaveBindings.
void inputResetKeyBindings() {
  setDefaultKeyMap();
  rebuildKeyRows();
}

void inputResetPadBindings() {
  setDefaultPadMap();
  copyMapToRows(PadMap, g_padRows, kPadRowCount);
}

void inputResetMouseBindings() {
  setDefaultMouseMap();
  copyMapToRows(MouseMap, g_mouseRows, kMouseRowCount);
}

void inputLoadBindings() {
  loadBlob(kPrefKeyboardBlob, KeyMap, sizeof KeyMap);
  // Must follow the load, since the rows are derived from the map.
  rebuildKeyRows();
  g_padButtonCount = readPadButtonCount();
  loadBlob(kPrefGamepadBlob, PadMap, sizeof PadMap);
  copyMapToRows(PadMap, g_padRows, kPadRowCount);
  // Without a mouse the count is 0 and the row names read as dashes.
  g_mouseButtonCount = mouseExists() ? static_cast<uint32_t>(mouseButtonCount()) : 0;
  loadBlob(kPrefMouseButtonsBlob, MouseMap, sizeof MouseMap);
  copyMapToRows(MouseMap, g_mouseRows, kMouseRowCount);
}

void inputSaveBindings() {
  // First pass: removes from KeyMap every entry whose action some row now holds. After moving
  // action 10 from CTRL to Q, this clears entry 17. Keys without a row keep their other actions,
  // such as 27 with action 31.
  for (const KeyBindingRow& r : g_keyRows) {
    if (!r.third) continue;
    for (uint32_t& a : KeyMap)
      if (a == r.third) a = 0;
  }
  // Needs its own pass: clearing after a write would wipe the entries just stored.
  for (const KeyBindingRow& r : g_keyRows)
    if (r.third) KeyMap[r.first] = r.third;
  // Pad and mouse maps are replaced whole, as each of their entries has a row.
  for (int i = 0; i < kPadRowCount; ++i) PadMap[i] = g_padRows[i].first;
  for (int i = 0; i < kMouseRowCount; ++i) MouseMap[i] = g_mouseRows[i].first;
  saveBlob(kPrefKeyboardBlob, KeyMap, sizeof KeyMap);
  saveBlob(kPrefGamepadBlob, PadMap, sizeof PadMap);
  saveBlob(kPrefMouseButtonsBlob, MouseMap, sizeof MouseMap);
}

// These return the live rows, so a caller's writes show up in the name lookups and the next save.
KeyBindingRow* keyBindingRows() { return g_keyRows; }
KeyBindingRow* padBindingRows() { return g_padRows; }
KeyBindingRow* mouseBindingRows() { return g_mouseRows; }
uint32_t lastVirtualKey() { return g_lastKey; }

// Restores rows, latches, counts and queue to their start values. KeyMap, PadMap and MouseMap keep
// their contents, so the rows no longer match them until bindings are loaded or reset.
void resetInputDevicesForTest() {
  (void)g_rowsReady;
  initRows();
  g_layoutLoaded = false;
  g_layout = 0;
  g_capsLockChecked = false;
  windowInactive = 0;
  g_lastKey = g_lastPadReleased = g_lastMouseReleased = 0;
  g_padButtonCount = g_mouseButtonCount = 0;
  g_latchLeft = g_latchRight = g_latchUp = g_latchDown = false;
  clearInputQueue();
}
