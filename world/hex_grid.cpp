#include "world/hex_grid.h"

#include "script/script_instances.h"
#include "world/object_store.h"

HexSlot* const hexSlots = regionPlace<HexSlot>(kHexCount);
HexMark* const hexMarks = regionPlace<HexMark>(kHexMarkCount);

// Z is rounded to a float on its way, as the engine stores it; the rest is computed in double precision.
int32_t hexIndexAt(float x, float z) {
  const double X = 2.0 * x + 106680.0;
  int32_t k = truncToInt(X / 320040.0);
  const float Z = static_cast<float>(2.0 * z + ((k & 1) ? 0.0 : 184775.1875));
  int32_t j = truncToInt(Z / (2.0 * 184775.1875));
  // The step below moves by one column or row at most: a point further out is off the grid as it stands
  // (and a far or undefined position, truncated to INT32_MIN, would overflow in the step).
  if (k < -1 || k > kHexGridSize || j < -1 || j > kHexGridSize) return -1;
  const double A = (static_cast<double>(k) + 1.0) * 320040.0 - X;
  if (A < 106680.0) {
    double B = (2.0 * j + 1.0) * 184775.1875 - Z;
    int32_t e = -1;
    if (B < 0.0) {
      e = 0;
      B = -B;
    }
    if (k & 1) e += 1;
    if (A * 184775.1875 < B * 106680.0) {
      k += 1;
      j += e;
    }
  }
  if (k < 0 || k >= kHexGridSize || j < 0 || j >= kHexGridSize) return -1;
  return k * kHexGridSize + j;
}

int32_t hexCentre(int32_t index, float* x, float* z) {
  const int32_t column = index / kHexGridSize;
  const int32_t row = index % kHexGridSize;
  if (column < 0 || column >= kHexGridSize || row < 0 || row >= kHexGridSize) return 0;
  *x = static_cast<float>(column) * kHexColumnPitch;
  *z = static_cast<float>(row) * kHexRowPitch + ((column & 1) ? kHexHalfRow : 0.0f);
  return 1;
}

int32_t hexIsLoaded(int32_t index) {
  if (index < 0 || index >= kHexCount) return 0;
  const HexSlot& slot = hexSlots[index];
  return slot.buffer && isBspHex(slot.head.get()) ? 1 : 0;
}

void clearHexSlots() {
  for (int i = 0; i < kHexCount; ++i) hexSlots[i] = HexSlot{};
}

void clearHexMarks() {
  for (int i = 0; i < kHexMarkCount; ++i) hexMarks[i] = HexMark{};
  for (int i = 0; i < kHexCount; ++i) hexSlots[i].mark = 0;
}

// A null root (a failed find) would match every slot of a hex that is not loaded.
void hexSetMark(const ObjectRecord* root, Addr mark) {
  if (!root) return;
  for (int i = 0; i < kHexCount; ++i) {
    if (hexSlots[i].head.get() == root) {
      hexSlots[i].mark = mark;
      return;
    }
  }
}

Addr hexTakeMark(const ObjectRecord* root) {
  Addr mark = 0;
  if (!root) return 0;
  for (int i = 0; i < kHexCount; ++i) {
    if (hexSlots[i].head.get() != root) continue;
    mark = hexSlots[i].mark;
    hexSlots[i].mark = 0;
  }
  return mark;
}

int32_t indexOfHex(const int32_t* values, int32_t count, int32_t key) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] == key) return i;
  return -1;
}

void updateObjectHex(ObjectRecord* obj) {
  DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn) return;
  const int32_t h = hexIndexAt(obj->x, obj->z);
  const float loaded = hexIsLoaded(h) ? 1.0f : 0.0f;
  dyn->hex = static_cast<float>(h);
  if (loaded != dyn->loaded) {
    dyn->loaded = loaded;
    if (loaded == 0.0f) {
      // What the body stood on or touched lies in a hex buffer that the next hex reuses. A toppling body
      // keeps its floor object: null there means its fall has not begun.
      dyn->floorFace = 0;
      dyn->link = nullptr;
      dyn->contactObject = nullptr;
      dyn->contactFace = 0;
      if (!(dyn->params && (dyn->params->flags & kMotionTopples))) dyn->floorObject = nullptr;
    }
    // Last: the handler may remove the object.
    const int32_t instance = truncToInt(obj->instance);
    if (instance >= 0 && instance < kMaxInstances) scriptSendMessage(static_cast<uint16_t>(instance), 18);
  }
}
