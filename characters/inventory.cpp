#include "characters/inventory.h"

#include <cstring>

#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/script_instances.h"

Inventory* const inventories = regionPlace<Inventory>(kInventoryCount);

namespace {

constexpr float kNotFound = 65535.0f;
constexpr float kNoFreeSlot = static_cast<float>(kInventorySlotCount);

bool isSlotIndex(int32_t i) { return i >= 0 && i < kInventorySlotCount; }

// A slot's key: the class of its instance for an instance item, its value otherwise.
float slotKey(const InventorySlot& s) {
  if (s.kind == kSlotInstance) return static_cast<float>(getInstanceClass(truncToInt(s.value)));
  return s.value;
}

// The slot that `current` names, or -1 when it names none (negative, beyond 31 or NaN).
int32_t currentIndex(const Inventory* inv) {
  if (!(inv->current >= 0.0f)) return -1;
  const int32_t i = truncToInt(inv->current);
  return isSlotIndex(i) ? i : -1;
}

// Where a step's search begins: the slot after (step 1) or before (step -1) the current one, wrapping at
// the ends. A current that names no slot starts the search at the near end, so it never leaves the table.
int32_t stepStart(const Inventory* inv, int32_t step) {
  const float s = inv->current + static_cast<float>(step);
  if (s >= 0.0f && s < static_cast<float>(kInventorySlotCount)) return truncToInt(s);
  return step > 0 ? 0 : kInventorySlotCount - 1;
}

int32_t wrapSlot(int32_t i) { return (i + kInventorySlotCount) % kInventorySlotCount; }

// One step of 68 or 69: the first non-empty slot from the start onward, one full turn; 0 when all are empty.
void stepCurrent(Inventory* inv, int32_t step) {
  int32_t i = stepStart(inv, step);
  for (int32_t n = 0; n < kInventorySlotCount; ++n, i = wrapSlot(i + step)) {
    if (inv->slots[i].kind != kSlotEmpty) {
      inv->current = static_cast<float>(i);
      return;
    }
  }
  inv->current = 0.0f;
}

// Slot n of an inventory, or null for a slot number outside the table or a reference that names none.
const InventorySlot* slotAt(Addr inventory, int32_t n) {
  const Inventory* inv = inventoryAt(inventory);
  return inv && isSlotIndex(n) ? &inv->slots[n] : nullptr;
}

}  // namespace

void resetInventories() { std::memset(inventories, 0, sizeof(Inventory) * kInventoryCount); }

Inventory* inventoryAt(Addr reference) {
  const Addr base = addrOf(inventories);
  if (reference < base) return nullptr;
  const Addr offset = reference - base;
  const Addr i = offset / static_cast<Addr>(sizeof(Inventory));
  if (offset % static_cast<Addr>(sizeof(Inventory)) != 0 || i >= static_cast<Addr>(kInventoryCount)) return nullptr;
  return &inventories[i];
}

Addr newInventory(Addr owner) {
  for (int i = 0; i < kInventoryCount; ++i) {
    Inventory* inv = &inventories[i];
    if (inv->inUse != 0) continue;
    std::memset(inv, 0, sizeof(Inventory));
    inv->owner = owner;
    inv->inUse = 1;
    return addrOf(inv);
  }
  return 0;
}

float inventoryCurrent(Addr inventory, Addr cell) {
  const Inventory* inv = inventoryAt(inventory);
  if (!inv) return 0.0f;
  const int32_t i = currentIndex(inv);
  if (i < 0) return 0.0f;
  const InventorySlot& s = inv->slots[i];
  if (cell && s.kind == kSlotCounted) setCellF32(cell, s.value);
  if (cell && s.kind == kSlotInstance) setCellF32(cell, slotKey(s));
  return s.kind;
}

bool inventoryNext(Addr inventory) {
  Inventory* inv = inventoryAt(inventory);
  if (inv) stepCurrent(inv, 1);
  return true;
}

bool inventoryPrev(Addr inventory) {
  Inventory* inv = inventoryAt(inventory);
  if (inv) stepCurrent(inv, -1);
  return true;
}

float inventoryAddCount(Addr inventory, float item, float n) {
  Inventory* inv = inventoryAt(inventory);
  if (!inv) return kNoFreeSlot;
  for (int32_t i = 0; i < kInventorySlotCount; ++i) {
    InventorySlot& s = inv->slots[i];
    if (s.kind != kSlotEmpty && s.value == item) {
      s.count += n;
      return static_cast<float>(i);
    }
  }
  for (int32_t i = 0; i < kInventorySlotCount; ++i) {
    InventorySlot& s = inv->slots[i];
    if (s.kind == kSlotEmpty) {
      s = {kSlotCounted, item, n, 0};
      return static_cast<float>(i);
    }
  }
  return kNoFreeSlot;
}

float inventoryAddInstance(Addr inventory, Addr reference, float id) {
  Inventory* inv = inventoryAt(inventory);
  if (!inv) return kNoFreeSlot;
  for (int32_t i = 0; i < kInventorySlotCount; ++i) {
    const InventorySlot& s = inv->slots[i];
    if (s.kind != kSlotEmpty && s.value == id) return static_cast<float>(i);
  }
  for (int32_t i = 0; i < kInventorySlotCount; ++i) {
    InventorySlot& s = inv->slots[i];
    if (s.kind == kSlotEmpty) {
      s = {kSlotInstance, id, 1.0f, reference};
      return static_cast<float>(i);
    }
  }
  return kNoFreeSlot;
}

// Empty slots take part (their value is 0): scripts may rely on the first match as it stands.
bool inventoryRemove(Addr inventory, float value) {
  Inventory* inv = inventoryAt(inventory);
  if (!inv) return true;
  for (int32_t i = 0; i < kInventorySlotCount; ++i) {
    if (inv->slots[i].value == value) {
      inv->slots[i] = InventorySlot{};
      break;
    }
  }
  return true;
}

float inventoryFind(Addr inventory, float key) {
  const Inventory* inv = inventoryAt(inventory);
  if (!inv) return kNotFound;
  for (int32_t i = 0; i < kInventorySlotCount; ++i)
    if (slotKey(inv->slots[i]) == key) return inv->slots[i].value;
  return kNotFound;
}

float inventoryInstanceAt(Addr inventory, int32_t n) {
  const InventorySlot* s = slotAt(inventory, n);
  return s && s->kind == kSlotInstance ? s->value : -1.0f;
}

float inventoryValueAt(Addr inventory, int32_t n) {
  const InventorySlot* s = slotAt(inventory, n);
  return s ? s->value : 0.0f;
}

float inventoryKindAt(Addr inventory, int32_t n) {
  const InventorySlot* s = slotAt(inventory, n);
  return s ? s->kind : 0.0f;
}

// Steps forward as 68 does, each step's search ending at the slot that was current, until the current slot
// has the key. Stepping lands only on non-empty slots in order, so this is the first such slot with the key
// in one turn from there; without one the turn ends where it began and `current` is left as it was.
bool inventoryCycleTo(Addr inventory, float key) {
  Inventory* inv = inventoryAt(inventory);
  if (!inv) return true;
  const int32_t was = currentIndex(inv);
  if (was >= 0 && slotKey(inv->slots[was]) == key) return true;
  int32_t i = stepStart(inv, 1);
  for (int32_t n = 0; n < kInventorySlotCount; ++n, i = wrapSlot(i + 1)) {
    if (i == was) break;
    const InventorySlot& s = inv->slots[i];
    if (s.kind != kSlotEmpty && slotKey(s) == key) {
      inv->current = static_cast<float>(i);
      return true;
    }
  }
  return true;
}

// Slot 0 is not examined; empty slots are.
bool inventoryHas(Addr inventory, float value) {
  const Inventory* inv = inventoryAt(inventory);
  if (!inv) return false;
  for (int32_t i = 1; i < kInventorySlotCount; ++i)
    if (inv->slots[i].value == value) return true;
  return false;
}

void registerInventoryNatives() {
  registerNative(66, "newInventory", plainNative<newInventory>);
  registerNative(67, "inventoryCurrent", plainNative<inventoryCurrent>);
  registerNative(68, "inventoryNext", plainNative<inventoryNext>);
  registerNative(69, "inventoryPrev", plainNative<inventoryPrev>);
  registerNative(70, "inventoryAddCount", plainNative<inventoryAddCount>);
  registerNative(71, "inventoryAddInstance", plainNative<inventoryAddInstance>);
  registerNative(72, "inventoryRemove", plainNative<inventoryRemove>);
  registerNative(73, "inventoryFind", plainNative<inventoryFind>);
  registerNative(74, "inventoryInstanceAt", plainNative<inventoryInstanceAt>);
  registerNative(75, "inventoryValueAt", plainNative<inventoryValueAt>);
  registerNative(76, "inventoryKindAt", plainNative<inventoryKindAt>);
  registerNative(77, "inventoryCycleTo", plainNative<inventoryCycleTo>);
  registerNative(130, "inventoryHas", plainNative<inventoryHas>);
}
