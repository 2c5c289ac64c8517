#include "frontend/menus.h"

#include <cstring>

#include "frontend/hud_text.h"
#include "frontend/menu_input.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"

MenuState menuState;
MenuHistory menuHistory;

void resetMenus() {
  std::memset(&menuState, 0, sizeof menuState);
  std::memset(&menuHistory, 0, sizeof menuHistory);
}

namespace {

// Scripts keep to the limits; the tables hold no more, so every count is read clamped.
int32_t clampCount(int32_t n, int32_t limit) { return n < 0 ? 0 : n > limit ? limit : n; }
int32_t itemCount() { return clampCount(menuState.itemCount, kMenuItemCount); }
int32_t entryCount(const MenuItem& item) { return clampCount(item.entryCount, kMenuEntryCount); }

// Item numbers from scripts are 1-based; one outside 1..8 names no item.
MenuItem* itemNumbered(int32_t n) { return n >= 1 && n <= kMenuItemCount ? &menuState.items[n - 1] : nullptr; }

MenuItem* selectedItem() {
  const int32_t s = menuState.selectedItem;
  return s >= 0 && s < kMenuItemCount ? &menuState.items[s] : nullptr;
}

// The selected item's current entry; null when nothing is selected or the entry lies outside the item.
const MenuEntry* currentEntry() {
  const MenuItem* item = selectedItem();
  if (!item || item->currentEntry < 0 || item->currentEntry >= entryCount(*item)) return nullptr;
  return &item->entries[item->currentEntry];
}

// The options row of the current entry: the entries of every item before the selected one, plus its index.
// -1 when there is no current entry.
int32_t currentBindingRow() {
  if (!currentEntry()) return -1;
  int32_t row = menuState.items[menuState.selectedItem].currentEntry;
  for (int32_t i = 0; i < menuState.selectedItem; ++i) row += entryCount(menuState.items[i]);
  return row;
}

// A 1-based number made 0-based without running past the smallest integer.
int32_t zeroBased(int32_t n) { return n == INT32_MIN ? INT32_MIN : n - 1; }

int32_t toInt32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// A menu value as an instance id, before it is narrowed to 16 bits: one outside the instance table is none.
uint16_t instanceOfValue(float v) {
  const int32_t i = truncToInt(v);
  return i >= 0 && i < kMaxInstances ? static_cast<uint16_t>(i) : kNoInstance;
}

uint32_t colourOf(const int32_t c[3]) { return packTextColour(c[0], c[1], c[2]); }
char* textAt(Addr a) { return toPtr<char>(a); }
// The input layer's texts lie in the script address space and are writable; drawing upper-cases them.
char* engineText(const char* t) { return const_cast<char*>(t); }

enum class MenuNames { none, key, pad, mouse };

struct MenuExtras {
  MenuNames names = MenuNames::none;
  int32_t xOffset = 0;
  uint32_t nameColour = 0, highlightColour = 0;
  int32_t mouseXOffset = 0;
  uint32_t mouseColour = 0;
};

const char* rowName(MenuNames names, int32_t row) {
  switch (names) {
    case MenuNames::key: return getKeyNameForRow(row);
    case MenuNames::pad: return getPadButtonNameForRow(row);
    case MenuNames::mouse: return getMouseButtonNameForRow(row);
    default: return nullptr;
  }
}

void drawMenuWith(const MenuExtras& extras) {
  const MenuState& m = menuState;
  drawText(textAt(m.title), m.titleX, m.titleY, colourOf(m.titleColour), m.titleTextMode, m.titleTextSize,
           textParam);
  const int32_t items = itemCount();
  // The options row of each entry, counted over every entry in drawing order.
  int32_t row = 0;
  for (int32_t i = 0; i < items; ++i) {
    const MenuItem& item = m.items[i];
    const bool selected = i == m.selectedItem;
    // The set-up menus name the bound key beside every item but the last (the mouse menu: but the last two,
    // the second-to-last showing the mouse speed and aiming instead).
    const bool named = extras.names != MenuNames::none && i < items - (extras.names == MenuNames::mouse ? 2 : 1);
    const bool mouseTexts = extras.names == MenuNames::mouse && i == items - 2;
    const int32_t entries = entryCount(item);
    for (int32_t k = 0; k < entries; ++k, ++row) {
      const bool current = selected && k == item.currentEntry;
      const uint32_t colour = !selected ? colourOf(item.normalColour)
                              : current ? colourOf(item.currentColour)
                                        : colourOf(item.selectedColour);
      const float y = item.y + static_cast<float>(k) * item.rowSpacing;
      drawText(textAt(item.entries[k].text), item.x, y, colour, item.textMode, item.textSize, textParam);
      if (named) {
        drawText(engineText(rowName(extras.names, row)), item.x + static_cast<float>(extras.xOffset), y,
                 current ? extras.highlightColour : extras.nameColour, item.textMode, item.textSize, textParam);
      } else if (mouseTexts) {
        drawText(engineText(k == 0 ? getMouseSpeedText() : getAimingInvertedText()),
                 item.x + static_cast<float>(extras.mouseXOffset), y, extras.mouseColour, item.textMode,
                 item.textSize, textParam);
      }
    }
  }
}

MenuExtras setUpExtras(MenuNames names, int32_t xOffset, int32_t r1, int32_t g1, int32_t b1, int32_t r2,
                       int32_t g2, int32_t b2) {
  MenuExtras e;
  e.names = names;
  e.xOffset = xOffset;
  e.nameColour = packTextColour(r1, g1, b1);
  e.highlightColour = packTextColour(r2, g2, b2);
  return e;
}

void drawKeyMenu(int32_t xOffset, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2) {
  drawMenuWith(setUpExtras(MenuNames::key, xOffset, r1, g1, b1, r2, g2, b2));
}

void drawPadMenu(int32_t xOffset, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2) {
  drawMenuWith(setUpExtras(MenuNames::pad, xOffset, r1, g1, b1, r2, g2, b2));
}

void drawMouseMenu(int32_t xOffset, int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                   int32_t xOffset2, int32_t r3, int32_t g3, int32_t b3) {
  MenuExtras e = setUpExtras(MenuNames::mouse, xOffset, r1, g1, b1, r2, g2, b2);
  e.mouseXOffset = xOffset2;
  e.mouseColour = packTextColour(r3, g3, b3);
  drawMenuWith(e);
}

// A ninth value is dropped.
void pushMenuHistory(float v) {
  if (menuHistory.count < 0 || menuHistory.count >= kMenuHistoryCount) return;
  menuHistory.values[menuHistory.count++] = v;
}

// An empty history changes nothing.
void popMenuHistory(Addr out, int32_t state) {
  if (menuHistory.count <= 0 || menuHistory.count > kMenuHistoryCount) return;
  const float v = menuHistory.values[--menuHistory.count];
  if (out) setCellF32(out, v);
  // setStateDirect reports an id that names no instance.
  setStateDirect(instanceOfValue(v), state >= 0 && state <= 0xFFFF ? static_cast<uint16_t>(state) : 0xFFFF);
}

// 65535.0, no instance, when the history is empty.
float peekMenuHistory() {
  if (menuHistory.count <= 0 || menuHistory.count > kMenuHistoryCount) return 65535.0f;
  return menuHistory.values[menuHistory.count - 1];
}

int32_t bindRow(int (*binder)(int)) {
  const int32_t row = currentBindingRow();
  return row < 0 ? 0 : binder(row);
}

int32_t bindKeyToCurrentEntry() { return bindRow(bindKeyToRow); }
int32_t bindPadButtonToCurrentEntry() { return bindRow(bindPadButtonToRow); }
int32_t bindMouseButtonToCurrentEntry() { return bindRow(bindMouseButtonToRow); }

// Wraps once: below 0 to the last item, at or past the item count to the first.
int64_t wrapSelection(int64_t s) {
  const int32_t items = itemCount();
  if (s < 0) return items - 1;
  if (s >= items) return 0;
  return s;
}

float scrollMenuEntry(int32_t n) {
  MenuState& m = menuState;
  MenuItem* item = selectedItem();
  if (!item) return 0.0f;
  const int64_t moved = static_cast<int64_t>(item->currentEntry) + n;
  // The item that is left keeps its out-of-range current entry.
  item->currentEntry = toInt32(moved);
  if (moved < 0 || moved >= entryCount(*item)) {
    m.selectedItem = static_cast<int32_t>(wrapSelection(m.selectedItem + static_cast<int64_t>(n) * m.selectionStep));
    if (MenuItem* next = selectedItem()) next->currentEntry = moved < 0 ? entryCount(*next) - 1 : 0;
  }
  return 0.0f;
}

int32_t moveMenuSelection(int32_t n) {
  MenuState& m = menuState;
  const MenuItem* old = selectedItem();
  const int32_t e = old ? old->currentEntry : 0;
  const int64_t s = m.selectedItem + static_cast<int64_t>(n) * m.selectionStep;
  const int32_t result = s < 0 ? -1 : s >= itemCount() ? 1 : 0;
  m.selectedItem = static_cast<int32_t>(wrapSelection(s));
  // The current row carries over when the new item has that many entries.
  if (MenuItem* next = selectedItem()) next->currentEntry = e < entryCount(*next) ? e : 0;
  return result;
}

// Out-of-range current entries compare as they stand.
bool isMenuEntrySelected(int32_t item, int32_t entry) {
  const MenuItem* selected = selectedItem();
  if (!selected) return false;
  return item == static_cast<int64_t>(menuState.selectedItem) + 1 &&
         entry == static_cast<int64_t>(selected->currentEntry) + 1;
}

// The entry's value is the message; it runs at once, inside this native. A value or id that does not fit a
// message number or an instance id sends nothing rather than reaching another one by its low 16 bits.
void activateMenuEntry(int32_t instance) {
  const MenuEntry* entry = currentEntry();
  if (!entry) return;
  const int32_t message = truncToInt(entry->value);
  if (message < 0 || message > 0xFFFF || instance < 0 || instance >= kMaxInstances) return;
  scriptSendMessage(static_cast<uint16_t>(instance), static_cast<uint16_t>(message));
}

void setMenuItemRowSpacing(int32_t n, float spacing) {
  if (MenuItem* item = itemNumbered(n)) item->rowSpacing = spacing;
}

void setMenuItemCurrentEntry(int32_t n, int32_t entry) {
  if (MenuItem* item = itemNumbered(n)) item->currentEntry = zeroBased(entry);
}

// item, n, then n pairs (text, value). Every pair is evaluated, since the code position after them depends on
// it; the item keeps the first 32. A native has slots for a few operands only, so each pair reuses slots 2
// and 3.
Addr setMenuItemEntries(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  MenuItem* item = itemNumbered(operandInt(slot, 0));
  const int32_t n = operandInt(slot, 1);
  for (int32_t e = 0; e < n; ++e) {
    const Addr before = cursor;
    cursor = resolveOperand(&slot[2], tempTop, cursor);
    cursor = resolveOperand(&slot[3], tempTop, cursor);
    if (item && e < kMenuEntryCount) item->entries[e] = MenuEntry{operandAddr(slot, 2), operandFloat(slot, 3)};
    // Past its statement's start an operand takes no cell: the interpreter has reported the statement.
    if (cursor == before) break;
  }
  if (item) item->entryCount = n;
  returnBool(slot, tempTop, true);
  return cursor;
}

void setMenuItemTextMode(int32_t n, int32_t mode) {
  if (MenuItem* item = itemNumbered(n)) item->textMode = mode;
}

void setMenuItemTextSize(int32_t n, float size) {
  if (MenuItem* item = itemNumbered(n)) item->textSize = size;
}

void setColour(int32_t* c, int32_t r, int32_t g, int32_t b) {
  c[0] = r;
  c[1] = g;
  c[2] = b;
}

void setMenuItemCurrentColour(int32_t n, int32_t r, int32_t g, int32_t b) {
  if (MenuItem* item = itemNumbered(n)) setColour(item->currentColour, r, g, b);
}

void setMenuStep(int32_t step) { menuState.selectionStep = step; }

void setMenuItemSelectedColour(int32_t n, int32_t r, int32_t g, int32_t b) {
  if (MenuItem* item = itemNumbered(n)) setColour(item->selectedColour, r, g, b);
}

void setMenuItemNormalColour(int32_t n, int32_t r, int32_t g, int32_t b) {
  if (MenuItem* item = itemNumbered(n)) setColour(item->normalColour, r, g, b);
}

void setMenuItemPosition(int32_t n, float x, float y) {
  if (MenuItem* item = itemNumbered(n)) {
    item->x = x;
    item->y = y;
  }
}

void selectMenuItem(int32_t n) { menuState.selectedItem = zeroBased(n); }
void setMenuItemCount(int32_t n) { menuState.itemCount = n; }
void setMenuTextSize(float size) { menuState.titleTextSize = size; }

void setMenuTitlePosition(float x, float y) {
  menuState.titleX = x;
  menuState.titleY = y;
}

void setMenuTextMode(int32_t mode) { menuState.titleTextMode = mode; }
void setMenuTitle(Addr text) { menuState.title = text; }
void setMenuTitleColour(int32_t r, int32_t g, int32_t b) { setColour(menuState.titleColour, r, g, b); }

}  // namespace

void drawMenu() { drawMenuWith(MenuExtras{}); }

void registerMenuNatives() {
  registerNative(30, "drawMenu", plainNative<drawMenu>);
  registerNative(31, "drawKeyMenu", plainNative<drawKeyMenu>);
  registerNative(32, "drawPadMenu", plainNative<drawPadMenu>);
  registerNative(33, "drawMouseMenu", plainNative<drawMouseMenu>);
  registerNative(34, "pushMenuHistory", plainNative<pushMenuHistory>);
  registerNative(35, "popMenuHistory", plainNative<popMenuHistory>);
  registerNative(36, "peekMenuHistory", plainNative<peekMenuHistory>);
  registerNative(37, "bindKeyToCurrentEntry", plainNative<bindKeyToCurrentEntry>);
  registerNative(38, "bindPadButtonToCurrentEntry", plainNative<bindPadButtonToCurrentEntry>);
  registerNative(39, "bindMouseButtonToCurrentEntry", plainNative<bindMouseButtonToCurrentEntry>);
  registerNative(40, "scrollMenuEntry", plainNative<scrollMenuEntry>);
  registerNative(41, "moveMenuSelection", plainNative<moveMenuSelection>);
  registerNative(42, "isMenuEntrySelected", plainNative<isMenuEntrySelected>);
  registerNative(43, "activateMenuEntry", plainNative<activateMenuEntry>);
  registerNative(44, "setMenuItemRowSpacing", plainNative<setMenuItemRowSpacing>);
  registerNative(45, "setMenuItemCurrentEntry", plainNative<setMenuItemCurrentEntry>);
  registerNative(46, "setMenuItemEntries", setMenuItemEntries);
  registerNative(47, "setMenuItemTextMode", plainNative<setMenuItemTextMode>);
  registerNative(48, "setMenuItemTextSize", plainNative<setMenuItemTextSize>);
  registerNative(49, "setMenuItemCurrentColour", plainNative<setMenuItemCurrentColour>);
  registerNative(50, "setMenuStep", plainNative<setMenuStep>);
  registerNative(51, "setMenuItemSelectedColour", plainNative<setMenuItemSelectedColour>);
  registerNative(52, "setMenuItemNormalColour", plainNative<setMenuItemNormalColour>);
  registerNative(53, "setMenuItemPosition", plainNative<setMenuItemPosition>);
  registerNative(54, "selectMenuItem", plainNative<selectMenuItem>);
  registerNative(55, "setMenuItemCount", plainNative<setMenuItemCount>);
  registerNative(56, "setMenuTextSize", plainNative<setMenuTextSize>);
  registerNative(57, "setMenuTitlePosition", plainNative<setMenuTitlePosition>);
  registerNative(58, "setMenuTextMode", plainNative<setMenuTextMode>);
  registerNative(59, "setMenuTitle", plainNative<setMenuTitle>);
  registerNative(60, "setMenuTitleColour", plainNative<setMenuTitleColour>);
}
