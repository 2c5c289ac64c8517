#include "world/hex_streaming.h"

#include "base/services.h"
#include "characters/animation.h"
#include "characters/character_records.h"
#include "platform/win/win.h"
#include "script/controller_script.h"
#include "script/script_instances.h"
#include "sound/sound_layer.h"
#include "world/ground_queries.h"
#include "world/hex_grid.h"
#include "world/hex_take_in.h"
#include "world/level_file.h"
#include "world/level_setup.h"
#include "world/model_natives.h"
#include "world/object_store.h"

HexBuffer hexBuffers[kHexBufferCount];
HexWindow hexWindow;

namespace {

bool g_buffersAllocated = false;
// Set when a hex's read starts, cleared when the hex is unloaded: a block whose hex is no longer wanted is not
// taken in when its read completes.
bool g_hexWanted[kHexCount];

constexpr float kNoInstanceId = 65535.0f;

bool controlledPosition(float out[3]) {
  const ObjectRecord* obj = getControlledObject();
  if (!obj) return false;
  out[0] = obj->x;
  out[1] = obj->y;
  out[2] = obj->z;
  return true;
}

inline int32_t hexColumn(int32_t h) { return h / kHexGridSize; }
inline int32_t hexRow(int32_t h) { return h % kHexGridSize; }

// The hex next to h in h's own column, dr rows away; -1 past the column's ends.
int32_t columnNeighbour(int32_t h, int32_t dr) {
  const int32_t row = hexRow(h) + dr;
  if (row < 0 || row >= kHexGridSize) return -1;
  return hexColumn(h) * kHexGridSize + row;
}

// Candidates and choice of the window around h, with O the centre it is judged from.
void pickNeighbourHexes(int32_t h, const float O[2], const float cur[3], int32_t window[3]) {
  const float cx = cur[0], cz = cur[2];
  int q;
  if (cx > O[0])
    q = cz < O[1] ? 1 : 4;
  else
    q = cz < O[1] ? 2 : 3;
  const bool up = q == 1 || q == 2;  // the player lies below the centre in z
  int32_t* c = hexWindow.loadQueue;
  c[0] = h;
  c[1] = columnNeighbour(h, up ? -1 : 1);
  const float px = O[0] + ((q == 1 || q == 4) ? kHexRadius : -kHexRadius);
  const float pz = O[1] + (up ? -kHexHalfRow : kHexHalfRow);
  c[2] = hexIndexAt(px, pz);
  if (c[2] != -1)
    c[3] = columnNeighbour(c[2], up ? 1 : -1);
  else
    c[3] = hexIndexAt(px, O[1] + (up ? kHexHalfRow : -kHexHalfRow));
  const float cross = ((px - O[0]) / 1024.0f) * ((cz - O[1]) / 1024.0f) -
                      ((cx - O[0]) / 1024.0f) * ((pz - O[1]) / 1024.0f);
  const bool third = (q == 1 || q == 3) ? cross > 0.0f : cross <= 0.0f;
  window[0] = c[0];
  window[1] = third ? c[3] : c[1];
  window[2] = c[2];
}

// The buffer the hex's data lies in, or -1.
int hexBufferOf(Addr data) {
  if (!data) return -1;
  for (int i = 0; i < kHexBufferCount; ++i)
    if (hexBuffers[i].data == data) return i;
  return -1;
}

void markBufferFree(int b) {
  if (b >= 0 && hexBuffers[b].size > 0) hexBuffers[b].size = -hexBuffers[b].size;
}

// Everything of hex h's block leaves the engine: its objects, its param blocks (objects elsewhere that use them
// look them up again), and its buffer is free for the next read.
void releaseHexBlock(int32_t h) {
  Addr start = 0, end = 0;
  const bool taken = hexBlockRange(h, &start, &end);
  if (taken) {
    // What other subsystems keep of the block's objects goes first, while they can still be told apart.
    clearControllerObjectsOfBlock(start, end, h);
    releaseBlockSounds(start, end, h);
    forgetCharacterObjectsOfBlock(start, end, h);
    releaseBlockSky(start, end, h);
    releaseBlockQueries(start, end, h);
    forgetLevelSetupObjectsOfBlock(start, end, h);
    worldRemoveBlockObjects(start, end, h);
  }
  // Slots playing the block's animations or models: found through the block's registration, so before it goes.
  freeAnimSlotsInHex(h);
  unregisterParamBlocks(h);
  if (!taken) return;
  worldRebindParams(start, end);
  markBufferFree(hexBufferOf(start));
}

void unloadHexSteps(int32_t h) {
  HexSlot& slot = hexSlots[h];
  ObjectRecord* root = slot.head.get();
  // The instance word comes from the level file: only an instance bound to this root is told and ended.
  if (root->instance != kNoInstanceId) {
    const int32_t instance = truncToInt(root->instance);
    if (isLiveInstance(static_cast<uint32_t>(instance)) &&
        getInstanceObject(static_cast<uint16_t>(instance)) == addrOf(root)) {
      scriptSendMessage(static_cast<uint16_t>(instance), 430);
      scriptDestroyInstance(static_cast<uint16_t>(instance));
    }
  }
  worldRemoveObject(root);
  releaseHexBlock(h);
  g_hexWanted[h] = false;
  slot.head = nullptr;
}

void clearLoadQueue() {
  for (int32_t& q : hexWindow.loadQueue) q = -1;
  hexWindow.queueCount = 0;
}

// A read still in flight writes into one of the buffers about to be released: let it finish, and drop the
// block it read along with any other block not yet taken in.
void settleLoader() {
  // The loader owns the buffer until it has cleared both flags, the second a moment after the first.
  while (isLoadPending() || isLoadArmed()) {
    if (isLoadDone()) setLoadDone(0);
    winSleep(1);
  }
  loadedHex = LoadedHex{-1, 0};
  setLoadDone(0);
}

// Takes the first buffer that has no data or is free, sized for length bytes; -1 when none can be had.
int takeHexBuffer(int32_t length) {
  for (int i = 0; i < kHexBufferCount; ++i) {
    HexBuffer& b = hexBuffers[i];
    if (b.data && b.size > 0) continue;
    if (b.data && -b.size < length) {
      Safe_free(toPtr<void>(b.data));
      b.data = 0;
      b.size = 0;
    }
    if (!b.data) {
      b.data = addrOf(Safe_alloc(length));
      if (!b.data) return -1;
      b.size = length;
    } else {
      b.size = -b.size;
    }
    return i;
  }
  return -1;
}

}  // namespace

void resetHexWindow() {
  // -1, not 0: a window of zeroes would name hex 0 as resident, so it would never be queued.
  for (int32_t& r : hexWindow.resident) r = -1;
  clearLoadQueue();
}

int32_t updateHexWindow(int32_t h) {
  HexWindow& w = hexWindow;
  float pos[3];
  const bool controlled = controlledPosition(pos);
  if (!w.windowStarted) {
    debugPrint("LOADING THREE HEXES AT A TIME (USING TRIG)");
    for (int32_t& r : w.resident) r = -1;
    if (controlled)
      for (int i = 0; i < 3; ++i) w.lastDecisionPos[i] = pos[i];
    w.windowStarted = 1;
  }
  if (controlled)
    for (int i = 0; i < 3; ++i) w.currentPos[i] = pos[i];
  // Nothing to centre a window on.
  if (h < 0 || h >= kHexCount) return 0;

  const float* cur = w.currentPos;
  float O[2];
  if (hexIsLoaded(h)) {
    const ObjectRecord* root = hexSlots[h].head.get();
    O[0] = root->x;
    O[1] = root->z;
    if (w.resident[0] != -1) {
      const float ox = (O[0] - cur[0]) / 1024.0f, oz = (O[1] - cur[2]) / 1024.0f;
      if (ox * ox + oz * oz < 400.0f) return 0;
      const float lx = (w.lastDecisionPos[0] - cur[0]) / 1024.0f, lz = (w.lastDecisionPos[2] - cur[2]) / 1024.0f;
      if (lx * lx + lz * lz < 54.0f) return 0;
    }
    w.lastDecisionPos[0] = cur[0];
    w.lastDecisionPos[2] = cur[2];
  } else {
    hexCentre(h, &O[0], &O[1]);
  }

  int32_t window[3];
  pickNeighbourHexes(h, O, cur, window);

  w.queueCount = 0;
  for (int32_t member : window)
    if (member != -1 && indexOfHex(w.resident, 3, member) < 0) w.loadQueue[w.queueCount++] = member;

  bool changed = false;
  if (w.queueCount > 0) {
    for (int32_t r : w.resident) {
      if (r == -1) {
        changed = true;
      } else if (indexOfHex(window, 3, r) < 0) {
        unloadHex(r);
        changed = true;
      }
    }
    for (int i = 0; i < 3; ++i) w.resident[i] = window[i];
  }
  if (changed) {
    Ptr32<ObjectRecord>* objects = getDynamicObjects();
    const int32_t count = getDynamicObjectCount();
    for (int32_t i = 0; i < count; ++i)
      if (ObjectRecord* obj = objects[i].get()) updateObjectHex(obj);
  }
  return w.queueCount;
}

void loadNextHex() {
  HexWindow& w = hexWindow;
  if (isLoadPending() || isLoadArmed() || w.queueCount <= 0) return;
  const int32_t h = w.loadQueue[0];
  for (int i = 1; i < 4; ++i) w.loadQueue[i - 1] = w.loadQueue[i];
  --w.queueCount;
  loadHexAsync(h);
}

void loadHexAsync(int32_t h) {
  BlockEntry* entries = levelBlockEntries();
  if (!entries || h < 0 || h >= kHexCount) return;
  const BlockEntry& entry = entries[1 + h];
  if (entry.length <= 0 || (entry.paramCount == 0 && entry.objectCount == 0)) return;
  // A block the file does not hold is never read: its buffer would be made for a length the header invents.
  if (entry.fileOffset < 0 || int64_t{entry.fileOffset} + entry.length > levelFileBytes()) {
    debugPrintf("Hex %d lies outside the level file", h);
    return;
  }
  setLoadArmed(1);
  if (!g_buffersAllocated) {
    for (HexBuffer& b : hexBuffers) {
      if (b.data) continue;  // the one that hex 0 kept
      b.data = addrOf(Safe_alloc(kHexBufferBytes));
      b.size = b.data ? -kHexBufferBytes : 0;
    }
    g_buffersAllocated = true;
    debugPrint("malloc hex");
  }
  const int b = takeHexBuffer(entry.length);
  if (b < 0) {
    // Every buffer holds a hex: the read is not started and the loader is left free.
    setLoadArmed(0);
    debugPrintf("No free hex buffer for hex %d", h);
    return;
  }
  hexSlots[h].buffer = hexBuffers[b].data;
  g_hexWanted[h] = true;
  const LoadRequest request{levelPath, entry.fileOffset, entry.length, toPtr<void>(hexBuffers[b].data), h,
                            onHexLoaded};
  startBackgroundLoad(&request);
}

void onHexLoaded(LoadRequest* request) {
  loadedHex.index = request->userWord;
  loadedHex.buffer = addrOf(request->buffer);
  setLoadDone(1);
}

void unloadHex(int32_t h) {
  if (h <= 0 || h >= kHexCount) return;
  // A read of it still in flight is dropped when it completes.
  g_hexWanted[h] = false;
  if (!hexSlots[h].head || !hexSlots[h].buffer) return;
  unloadHexSteps(h);
}

void unloadAllHexes() {
  settleLoader();
  for (int32_t h = 1; h < kHexCount; ++h)
    if (isBspHex(hexSlots[h].head.get()) && hexSlots[h].buffer) unloadHexSteps(h);
  // Hex 0 stays loaded, so the buffer its objects lie in stays with it.
  const bool keepZero = hexIsLoaded(0);
  const Addr keep = keepZero ? hexSlots[0].buffer : 0;
  // Blocks taken in whose root was never placed lie in buffers released below: they go first.
  for (int32_t h = keepZero ? 1 : 0; h < kHexCount; ++h) {
    Addr start, end;
    if (hexBlockRange(h, &start, &end)) releaseHexBlock(h);
    g_hexWanted[h] = false;
  }
  for (HexBuffer& b : hexBuffers) {
    if (!b.data || b.data == keep) continue;
    debugPrint("freeing hex");
    Safe_free(toPtr<void>(b.data));
    b.data = 0;
    b.size = 0;
  }
  g_buffersAllocated = false;
  // The gone hexes must be queued again when the window next wants them.
  for (int32_t& r : hexWindow.resident) r = r == 0 && keepZero ? 0 : -1;
  clearLoadQueue();
}

int32_t hexReadStillWanted(int32_t index, Addr buffer) {
  if (index >= 0 && index < kHexCount && g_hexWanted[index] && hexSlots[index].buffer == buffer) return 1;
  markBufferFree(hexBufferOf(buffer));
  return 0;
}

void resetHexStreaming() {
  settleLoader();
  for (HexBuffer& b : hexBuffers) {
    if (b.data) Safe_free(toPtr<void>(b.data));
    b = HexBuffer{};
  }
  g_buffersAllocated = false;
  for (bool& w : g_hexWanted) w = false;
  resetHexWindow();
}

int32_t hexLoadPending() {
  return hexWindow.queueCount != 0 || isLoadPending() || isLoadArmed() || isLoadDone() ? 1 : 0;
}
