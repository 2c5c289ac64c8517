// The hex grid: 144 flat-topped hexes on a 12 x 12 grid, and the slot that each hex keeps.
#pragma once

#include <cstdint>

#include "shell/address_space.h"

struct ObjectRecord;

constexpr int kHexCount = 144;
constexpr int kHexGridSize = 12;
constexpr float kHexRadius = 106680.0f;
constexpr float kHexColumnPitch = 160020.0f;
constexpr float kHexRowPitch = 184775.1875f;
constexpr float kHexHalfRow = 92387.59375f;

struct HexSlot {
  Addr buffer;                 // the hex's data, set when its load starts
  Ptr32<ObjectRecord> head;    // first object of the hex's list: the hex root once placed
  Addr mark;                   // the mark that scripts hung on the hex
};
static_assert(sizeof(HexSlot) == 12);

extern HexSlot* const hexSlots;  // 144

// The hex under (x, z), 0..143, or -1 outside the grid.
int32_t hexIndexAt(float x, float z);
// 1 when index is a hex with a buffer whose head is a sphere-tree hex root.
int32_t hexIsLoaded(int32_t index);
void clearHexSlots();
