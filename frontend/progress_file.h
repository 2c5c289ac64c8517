// The progress file: the player's progress in ten save slots, each with the reached mission, phase and rank
// and sixteen pairs of per-phase values. The scripts name the file; it is read and rewritten, never created.
// Reads fill the progress engine globals (73 the current slot, 74 mission, 75 phase, 76 rank, 77 flag) and
// build the load menu's slot captions.
//
// A file that cannot be read, or is not exactly 1320 bytes, and a slot outside 0..9 read as an empty slot:
// the debug line says why, and the game goes on (a damaged save must not end it).
#pragma once

#include <cstddef>
#include <cstdint>

struct PhasePair {
  float first, second;
};

struct ProgressSlot {
  int8_t mission;  // 0: an empty slot
  int8_t phase;
  int8_t rank;     // 0 "Private", 1 "Corporal", any other "Sergeant"
  uint8_t unused;
  PhasePair pairs[16];  // by phase index
};
static_assert(sizeof(ProgressSlot) == 132);
static_assert(offsetof(ProgressSlot, mission) == 0 && offsetof(ProgressSlot, phase) == 1 &&
              offsetof(ProgressSlot, rank) == 2);
static_assert(offsetof(ProgressSlot, pairs[0].first) == 4 && offsetof(ProgressSlot, pairs[0].second) == 8);

constexpr int kProgressSlots = 10;
constexpr int kPhaseIndexes = 16;
constexpr int32_t kProgressFileSize = kProgressSlots * static_cast<int32_t>(sizeof(ProgressSlot));
static_assert(kProgressFileSize == 1320);
// File names are formatted into this many bytes, terminator included.
constexpr size_t kProgressNameBytes = 260;
constexpr size_t kProgressCaptionBytes = 64;

// The mission group and phase of a phase index: group 0 has indexes 0-2, group 1 3-6, groups 2, 3 and 4 three
// each from 7. An index outside 0..15 leaves both as they were.
void phaseIndexToPair(int32_t index, int32_t* group, int32_t* phase);

// Reads the whole named file; 1 when it is exactly 1320 bytes and was read whole, else its debug line and 0.
int readProgressFile(const char* name, ProgressSlot slots[kProgressSlots]);
// Sets mission, phase and rank of one slot to the low bytes of the values, leaving the rest of the file as it
// was, and replaces the file in one step. 1 when written; else the debug line and 0, the file untouched.
int writeProgressSlot(const char* name, int32_t slot, int32_t mission, int32_t phase, int32_t rank);

// Slot k into the progress globals: flag 0, mission, phase and rank.
void loadProgressSlotGlobals(const char* name, int32_t slot);
// The caption of the slot last read into the globals: "New Game", or "Mission %d   Phase %d   %s" with the
// rank's word. A text of 64 bytes that the next call overwrites.
char* progressCaption();

// Natives 121 to 126, 128 and 129.
void registerProgressNatives();
