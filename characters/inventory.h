// Inventories: what a character carries, in 32 slots with a current slot that the player steps through. A
// slot holds a counted item (an item number and a count) or an instance item (a script instance standing for
// a carried object, known by the instance's class). Scripts take inventories from a pool of 42; the engine
// itself reads none of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

constexpr int kInventoryCount = 42;
constexpr int kInventorySlotCount = 32;

// Slot kinds.
constexpr float kSlotEmpty = 0.0f;
constexpr float kSlotCounted = 1.0f;
constexpr float kSlotInstance = 2.0f;

struct InventorySlot {
  float kind;    // 0 empty, 1 counted item, 2 instance item
  float value;   // the item number, or the script instance id
  float count;   // how many; 1 for an instance item
  Addr extra;    // an instance item's reference, else 0
};
static_assert(sizeof(InventorySlot) == 16);

struct Inventory {
  int32_t inUse;
  float current;     // index of the current slot
  Addr owner;        // what newInventory was given, kept as it came
  uint32_t unused[5];
  InventorySlot slots[kInventorySlotCount];
};
static_assert(sizeof(Inventory) == 544);
static_assert(offsetof(Inventory, current) == 4);
static_assert(offsetof(Inventory, owner) == 8);
static_assert(offsetof(Inventory, slots) == 32);

extern Inventory* const inventories;  // 42

// Empties all 42 inventories; the mission reset calls it.
void resetInventories();
// The inventory that a script reference names, or null when it is not the start of one of the 42 records.
Inventory* inventoryAt(Addr reference);

// The natives' engine functions. A reference that is not one of the 42 records changes nothing and answers
// as an empty inventory would.
Addr newInventory(Addr owner);
float inventoryCurrent(Addr inventory, Addr cell);
bool inventoryNext(Addr inventory);
bool inventoryPrev(Addr inventory);
float inventoryAddCount(Addr inventory, float item, float n);
float inventoryAddInstance(Addr inventory, Addr reference, float id);
bool inventoryRemove(Addr inventory, float value);
float inventoryFind(Addr inventory, float key);
float inventoryInstanceAt(Addr inventory, int32_t n);
float inventoryValueAt(Addr inventory, int32_t n);
float inventoryKindAt(Addr inventory, int32_t n);
bool inventoryCycleTo(Addr inventory, float key);
bool inventoryHas(Addr inventory, float value);

// Natives 66 to 77 and 130.
void registerInventoryNatives();
