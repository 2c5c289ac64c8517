/*
 * Reads single slots out of the ten-slot progress file, rewrites one slot's mission, phase and
 * rank, and mirrors a slot into engine globals for the scripts. Each access loads the whole file
 * into a local array and drops it afterwards, so nothing is cached between calls and a write
 * starts from what is on disk. progressCaption() and getCurrentProgress() look at the globals
 * alone, so a slot has to be loaded before they mean anything. The slot field and phase pair
 * natives go to the file instead and leave the globals as they were.
 */
#include "frontend/progress_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/services.h"
#include "platform/win/paths.h"
#include "platform/win/replace_file.h"
#include "script/engine_globals.h"
#include "script/native_shapes.h"
#include "script/native_table.h"

namespace {

// The first phase index of each mission group, and one past the last.
constexpr int32_t kGroupFirst[] = {0, 3, 7, 10, 13, 16};

char* const g_caption = static_cast<char*>(regionPlace(kProgressCaptionBytes));

// Engine globals are floats: mission, phase and rank go in as whole numbers and are cut back with
// truncToInt() where an integer is needed.
float global(uint32_t id) { return loadF32(engineGlobalCell(id)); }
void setGlobal(uint32_t id, float v) { storeF32(engineGlobalCell(id), v); }

// The script's name into out, read no further than out holds; false when it does not fit (out then holds
// as much of it as does).
bool formatName(const char* name, char* out) {
  if (!name) name = "(null)";
  // The scan stops at 260 bytes, so an overlong name is not read further. 259 characters still fit
  // with their terminator; a result of 260 means no terminator was found, and the first 259
  // characters are kept for the debug line.
  const size_t n = strnlen(name, kProgressNameBytes);
  if (n == kProgressNameBytes) {
    std::memcpy(out, name, n - 1);
    out[n - 1] = '\0';
    return false;
  }
  std::memcpy(out, name, n + 1);
  return true;
}

// Takes a path already cut to size by formatName(). A short read can leave slots partly filled, so
// callers use the array only after a 1.
int readFormatted(const char* path, ProgressSlot* slots) {
  FILE* f = openFile(path, "rb");
  if (!f) {
    debugPrintf("Progress file %s cannot be read", path);
    return 0;
  }
  int ok = 0;
  struct stat st;
  int32_t size = 0;
  // A folder of that name opens on this system but holds no slots.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
    debugPrintf("Progress file %s cannot be read", path);
  else if ((size = fileSize(f)) != kProgressFileSize)
    debugPrintf("Progress file %s is %d bytes, not 1320", path, size);
  else if (readBlock(slots, kProgressFileSize, f) != kProgressFileSize)
    debugPrintf("Progress file %s cannot be read", path);
  else
    ok = 1;
  closeFile(f);
  return ok;
}

bool slotInRange(int32_t slot) {
  if (slot >= 0 && slot < kProgressSlots) return true;
  debugPrintf("Progress slot %d is not 0 to 9", slot);
  return false;
}

// Slot k of the named file; an empty slot when the slot number or the file is refused.
ProgressSlot readSlot(const char* name, int32_t slot) {
  ProgressSlot s = {};
  if (!slotInRange(slot)) return s;
  ProgressSlot file[kProgressSlots];
  if (readProgressFile(name, file)) s = file[slot];
  return s;
}

const char* rankWord(int32_t rank) { return rank == 0 ? "Private" : rank == 1 ? "Corporal" : "Sergeant"; }

float phasePairValue(const char* name, int32_t slot, int32_t index, bool second) {
  if (!slotInRange(slot)) return 0.0f;
  // phaseIndexToPair() writes nothing for a bad index, so a group still at -1 is the range test.
  // For a good one the parts add back up to the index: 8 gives group 2, phase 1, and 7 + 1 = 8.
  int32_t group = -1, phase = -1;
  phaseIndexToPair(index, &group, &phase);
  if (group < 0) {
    debugPrintf("Phase index %d is not 0 to 15", index);
    return 0.0f;
  }
  ProgressSlot file[kProgressSlots];
  if (!readProgressFile(name, file)) return 0.0f;
  const PhasePair& pair = file[slot].pairs[kGroupFirst[group] + phase];
  return second ? pair.second : pair.first;
}

// ---- natives; operands the scripts pass and nothing reads are taken as addresses ----

void writeProgressSlotNative(Addr, const char* name, int32_t slot, int32_t mission, int32_t phase, int32_t rank,
                             Addr) {
  writeProgressSlot(name, slot, mission, phase, rank);
}

void loadProgressSlot(const char* name, Addr) {
  loadProgressSlotGlobals(name, truncToInt(global(kGlobalProgressSlot)));
}

char* getProgressSlotCaption(Addr, const char* name, int32_t slot) {
  // Asking for a caption also overwrites the mission, phase, rank and flag globals, so captioning
  // several slots leaves the last one loaded.
  loadProgressSlotGlobals(name, slot);
  return progressCaption();
}

float getCurrentProgress(Addr, int32_t selector) {
  switch (selector) {
    case 0:
    case 1:
    case 2: {
      const float v = global(selector == 2 ? kGlobalProgressPhase : kGlobalProgressMission);
      // A zero mission or phase is reported as 1, so an empty slot reads as mission 1, phase 1;
      // getProgressSlotField() returns the raw 0.
      return v == 0.0f ? 1.0f : v;
    }
    case 3:
      return global(kGlobalProgressRank);
    case 4:
      return global(kGlobalProgressFlag);
    default:
      return 0.0f;
  }
}

float getProgressSlotField(Addr, const char* name, int32_t slot, int32_t selector) {
  const ProgressSlot s = readSlot(name, slot);
  switch (selector) {
    case 0:
    case 1:
      return s.mission;
    case 2:
      return s.phase;
    case 3:
      return s.rank;
    default:
      return 0.0f;
  }
}

float getPhasePairSecond(Addr, const char* name, int32_t slot, int32_t index) {
  return phasePairValue(name, slot, index, true);
}

float getPhasePairFirst(Addr, const char* name, int32_t slot, int32_t index) {
  return phasePairValue(name, slot, index, false);
}

void loadProgressSlotAlt(Addr, const char* name, int32_t slot) { loadProgressSlotGlobals(name, slot); }

}  // namespace

void phaseIndexToPair(int32_t index, int32_t* group, int32_t* phase) {
  if (index < 0 || index >= kPhaseIndexes) return;
  // The table's closing 16 stops the search, since index is at most 15 here. Index 12 passes 3, 7
  // and 10 but not 13, so it is group 3, phase 12 - 10 = 2.
  int32_t g = 0;
  while (index >= kGroupFirst[g + 1]) ++g;
  *group = g;
  *phase = index - kGroupFirst[g];
}

int readProgressFile(const char* name, ProgressSlot slots[kProgressSlots]) {
  char path[kProgressNameBytes];
  if (!formatName(name, path)) {
    debugPrintf("Progress file %s cannot be read", path);
    return 0;
  }
  return readFormatted(path, slots);
}

int writeProgressSlot(const char* name, int32_t slot, int32_t mission, int32_t phase, int32_t rank) {
  if (!slotInRange(slot)) return 0;
  char path[kProgressNameBytes];
  if (!formatName(name, path)) {
    debugPrintf("Progress file %s cannot be read", path);
    return 0;
  }
  ProgressSlot file[kProgressSlots];
  // The other nine slots and this slot's pairs are carried over from the old contents, so an
  // unreadable file ends the write here.
  if (!readFormatted(path, file)) return 0;
  // A value of 256 is stored as 0, which makes the slot read as empty.
  file[slot].mission = static_cast<int8_t>(mission);
  file[slot].phase = static_cast<int8_t>(phase);
  file[slot].rank = static_cast<int8_t>(rank);
  // The whole file is written anew beside the old one and swapped in, so a kill mid-write tears nothing.
  const std::string host = resolveGamePath(path);
  if (!replaceFileContents(host.c_str(), file, kProgressFileSize)) {
    debugPrintf("Progress file %s could not be written", path);
    return 0;
  }
  return 1;
}

void loadProgressSlotGlobals(const char* name, int32_t slot) {
  const ProgressSlot s = readSlot(name, slot);
  setGlobal(kGlobalProgressFlag, 0.0f);
  setGlobal(kGlobalProgressMission, s.mission);
  setGlobal(kGlobalProgressPhase, s.phase);
  setGlobal(kGlobalProgressRank, s.rank);
}

char* progressCaption() {
  const int32_t mission = truncToInt(global(kGlobalProgressMission));
  if (mission == 0)
    std::snprintf(g_caption, kProgressCaptionBytes, "New Game");
  else
    std::snprintf(g_caption, kProgressCaptionBytes, "Mission %d   Phase %d   %s", mission,
                  truncToInt(global(kGlobalProgressPhase)), rankWord(truncToInt(global(kGlobalProgressRank))));
  return g_caption;
}

void registerProgressNatives() {
  registerNative(121, "writeProgressSlot", plainNative<writeProgressSlotNative>);
  registerNative(122, "loadProgressSlot", plainNative<loadProgressSlot>);
  registerNative(123, "getProgressSlotCaption", plainNative<getProgressSlotCaption>);
  registerNative(124, "getCurrentProgress", plainNative<getCurrentProgress>);
  registerNative(125, "getProgressSlotField", plainNative<getProgressSlotField>);
  registerNative(126, "getPhasePairSecond", plainNative<getPhasePairSecond>);
  registerNative(128, "getPhasePairFirst", plainNative<getPhasePairFirst>);
  registerNative(129, "loadProgressSlotAlt", plainNative<loadProgressSlotAlt>);
}
