// The one menu of the game: a title and up to eight items, each a column of up to 32 entries (a script text and
// a value), one item selected and in it one entry current. Menu scripts fill it with the setters, draw it every
// frame, move through it from their input handlers and activate the current entry, which sends the entry's
// value as a message. A small history of script instance ids hands control back to the menu a script came from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

constexpr int kMenuItemCount = 8;
constexpr int kMenuEntryCount = 32;
constexpr int kMenuHistoryCount = 8;

struct MenuEntry {
  Addr text;  // a script text, not copied
  float value;
};
static_assert(sizeof(MenuEntry) == 8);

struct MenuItem {
  float x, y;  // the first entry's position
  int32_t normalColour[3];
  int32_t selectedColour[3];
  int32_t currentColour[3];
  float textSize;
  float rowSpacing;  // y distance between entries
  int32_t textMode;
  int32_t entryCount;    // scripts keep it to 32; read clamped
  int32_t currentEntry;  // 0-based; scrolling may leave it outside the entries
  MenuEntry entries[kMenuEntryCount];
};
static_assert(sizeof(MenuItem) == 320);
static_assert(offsetof(MenuItem, textSize) == 44 && offsetof(MenuItem, entries) == 64);

struct MenuState {
  Addr title;  // a script text, not copied
  float titleX, titleY;
  int32_t titleColour[3];
  int32_t titleTextMode;
  float titleTextSize;
  int32_t itemCount;     // scripts keep it to 8; read clamped
  int32_t selectedItem;  // 0-based; outside 0..7 nothing is selected
  int32_t selectionStep;
  MenuItem items[kMenuItemCount];
};
static_assert(sizeof(MenuState) == 2604);
static_assert(offsetof(MenuState, itemCount) == 32 && offsetof(MenuState, items) == 44);

struct MenuHistory {
  float values[kMenuHistoryCount];  // script instance ids
  int32_t count;
};
static_assert(sizeof(MenuHistory) == 36);

extern MenuState menuState;
extern MenuHistory menuHistory;

// Zeroes the menu record with its items and the history: at a mission reset, and when the program whose texts
// the menu names is unloaded.
void resetMenus();

// Draws the title and the entries of the first item-count items.
void drawMenu();

// Fills the native-table indexes of the menu natives.
void registerMenuNatives();
