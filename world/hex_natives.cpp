// Script natives of the hex grid and hex streaming.
#include "script/interpreter.h"
#include "script/native_table.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/object_store.h"

namespace {

// v addresses three consecutive floats; x is read at +0 and z at +8, and the height between them
// plays no part.
inline int32_t hexOfVector(Addr v) { return hexIndexAt(cellF32(v), cellF32(v + 8)); }

Addr attachHexMark(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // The result stays 0 for a null root or when all four marks are taken.
  const ObjectRecord* root = toPtr<ObjectRecord>(slot[0]);
  float result = 0.0f;
  // No root (a failed find): no mark is taken, as it could never be detached.
  for (int i = 0; root && i < kHexMarkCount; ++i) {
    HexMark& mark = hexMarks[i];
    if (mark.inUse != 0.0f) continue;
    mark = HexMark{1.0f, {}};
    hexSetMark(root, addrOf(&mark));
    result = 1.0f;
    break;
  }
  returnValue(slot, tempTop, result);
  return cursor;
}

Addr detachHexMark(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // The slot lets go of the mark before the mark is freed. Without a mark this is 0, which matches
  // no entry, so nothing is freed and the result is 0.
  const Addr taken = hexTakeMark(toPtr<ObjectRecord>(slot[0]));
  float result = 0.0f;
  for (int i = 0; i < kHexMarkCount; ++i) {
    if (taken != addrOf(&hexMarks[i])) continue;
    hexMarks[i] = HexMark{};
    result = 1.0f;
  }
  returnValue(slot, tempTop, result);
  return cursor;
}

Addr hexOfPos(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, static_cast<float>(hexOfVector(slot[0])));
  return cursor;
}

Addr freeAllHexes(Addr* slot, Addr* tempTop, Addr cursor) {
  // Waits for a read in flight to finish, so the call can block; hex 0 stays if it is loaded.
  unloadAllHexes();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr hexRootOfPos(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t h = hexOfVector(slot[0]);
  // Off the grid h is -1, which must not index hexSlots; the script gets a null reference instead.
  returnReference(slot, h >= 0 ? hexSlots[h].head.addr : 0);
  return cursor;
}

Addr hexLoadPendingNative(Addr* slot, Addr* tempTop, Addr cursor) {
  returnValue(slot, tempTop, hexLoadPending() ? 1.0f : 0.0f);
  return cursor;
}

Addr updateHexWindowNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Hexes that left the window are unloaded within this call, while new ones are only queued, at
  // most three. With a loaded centre hex and a window already set, a position within 20 * 1024 =
  // 20480 units of its root queues nothing.
  const int32_t queued = updateHexWindow(operandInt(slot, 0));
  returnValue(slot, tempTop, static_cast<float>(queued));
  return cursor;
}

Addr loadNextHexNative(Addr* slot, Addr* tempTop, Addr cursor) {
  // Starts at most one read, and none while the loader is busy or the queue is empty; the result
  // is 1 either way.
  loadNextHex();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

void registerHexNatives() {
  registerNative(99, "attachHexMark", attachHexMark);
  registerNative(100, "detachHexMark", detachHexMark);
  registerNative(301, "hexOfPos", hexOfPos);
  registerNative(302, "freeAllHexes", freeAllHexes);
  registerNative(326, "hexRootOfPos", hexRootOfPos);
  registerNative(414, "hexLoadPending", hexLoadPendingNative);
  registerNative(417, "updateHexWindow", updateHexWindowNative);
  registerNative(419, "loadNextHex", loadNextHexNative);
}
