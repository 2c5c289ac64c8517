#include "world/hex_grid.h"

#include "world/object_store.h"

HexSlot* const hexSlots = regionPlace<HexSlot>(kHexCount);

// Z is rounded to a float on its way, as the engine stores it; the rest is computed in double precision.
int32_t hexIndexAt(float x, float z) {
  const double X = 2.0 * x + 106680.0;
  int32_t k = truncToInt(X / 320040.0);
  const float Z = static_cast<float>(2.0 * z + ((k & 1) ? 0.0 : 184775.1875));
  int32_t j = truncToInt(Z / (2.0 * 184775.1875));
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

int32_t hexIsLoaded(int32_t index) {
  if (index < 0 || index >= kHexCount) return 0;
  const HexSlot& slot = hexSlots[index];
  return slot.buffer && isBspHex(slot.head.get()) ? 1 : 0;
}

void clearHexSlots() {
  for (int i = 0; i < kHexCount; ++i) hexSlots[i] = HexSlot{};
}
