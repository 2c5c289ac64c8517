// The hex grid: 144 flat-topped hexes on a 12 x 12 grid, the slot that each hex keeps, and the marks that
// scripts hang on a hex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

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

// What scripts hang on a hex: the engine reads only inUse; the five values are the scripts' own.
struct HexMark {
  float inUse;                 // 1.0 taken, 0.0 free
  float values[5];
};
static_assert(sizeof(HexMark) == 24);
static_assert(offsetof(HexMark, values) == 4);

constexpr int kHexMarkCount = 4;
extern HexMark* const hexMarks;  // 4

// The hex under (x, z), 0..143, or -1 outside the grid.
int32_t hexIndexAt(float x, float z);
// 1 and the centre of the hex when its column and row lie on the grid; else 0 and nothing is written.
int32_t hexCentre(int32_t index, float* x, float* z);
// 1 when index is a hex with a buffer whose head is a sphere-tree hex root.
int32_t hexIsLoaded(int32_t index);
void clearHexSlots();
// Frees the four marks, and every slot lets go of its mark: a slot that kept one would share it with the
// next hex it is hung on.
void clearHexMarks();

// The first slot whose head is root gets mark; nothing for a null root.
void hexSetMark(const ObjectRecord* root, Addr mark);
// The mark of the last slot whose head is root (0 when none, or for a null root); every such slot loses its
// mark.
Addr hexTakeMark(const ObjectRecord* root);
// The first index of key among count values, or -1.
int32_t indexOfHex(const int32_t* values, int32_t count, int32_t key);

// Refreshes an object's hex and loaded fields from its position; message 18 to its instance when its loaded
// state changes. The motion step and the hex window both call it.
void updateObjectHex(ObjectRecord* obj);
