/*
 * Keeps the table of loaded sounds, the pool of position slots for sounds placed in the world, the
 * listener and the sound folder, and leaves playing itself to the mixer. loadSound reads a WAVE
 * file into a block, registers it with the mixer and only then counts the table entry, so a failed
 * load leaves nothing to find. A placed sound borrows a slot from takeSoundPosition, which the
 * mixer carries as the tracker's user object until releaseSoundPosition takes it back.
 * createSoundSystem has to run before any load, because it empties the tables and builds the
 * decibel tables.
 */
#include "sound/sound_layer.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/preferences.h"
#include "base/services.h"
#include "characters/character_records.h"
#include "platform/mmio/mm_file.h"
#include "script/script_instances.h"
#include "sound/mixer.h"
#include "world/object_store.h"

SoundEntry* const soundTable = regionPlace<SoundEntry>(kSoundTableSize);
SoundPosition* const soundPositions = regionPlace<SoundPosition>(kSoundPositionCount);
float* const soundSystemInstance = [] {
  float* p = regionPlace<float>(1);
  *p = kNoSoundSystem;
  return p;
}();

namespace {

constexpr int32_t kSoundSystemClass = 236;

// Entries 0 to g_soundCount - 1 are registered with the mixer. The entry at g_soundCount may hold
// the name of a failed load, but the searches stop before it.
int32_t g_soundCount = 0;
// No slot above this index is in use, and it is -1 when all are free. Free slots may lie below it.
int32_t g_positionHighest = -1;
char g_folder[kSoundFolderSize] = "";
ObjectRecord* g_listener = nullptr;

// Gives -1 for a pointer outside the slot array, so a release of such a pointer does nothing.
int32_t slotIndex(const void* slot) {
  const SoundPosition* p = static_cast<const SoundPosition*>(slot);
  if (p < soundPositions || p >= soundPositions + kSoundPositionCount) return -1;
  return static_cast<int32_t>(p - soundPositions);
}

}  // namespace

int32_t loadedSoundCount() { return g_soundCount; }
int32_t soundPositionHighest() { return g_positionHighest; }
const char* soundFolder() { return g_folder; }
ObjectRecord* soundListener() { return g_listener; }
void setSoundListenerObject(ObjectRecord* object) { g_listener = object; }

uint16_t createSoundSystem() {
  Addr state = 0;
  const uint16_t id = scriptCreateInstance(kSoundSystemClass, 0, &state);
  g_soundCount = 0;
  buildSoundTables();
  for (int32_t i = 0; i < kSoundPositionCount; ++i) soundPositions[i] = SoundPosition{};
  std::memset(soundTable, 0, sizeof(SoundEntry) * kSoundTableSize);
  g_positionHighest = -1;
  readPref(kPrefVolume.name, kPrefVolume.defaultValue);
  readPref(kPrefChannelSwap.name, kPrefChannelSwap.defaultValue);
  g_folder[0] = '\0';
  return id;
}

void shutdownSoundSystem() {
  for (int32_t i = 0; i < g_soundCount; ++i) {
    Safe_free(toPtr<void>(soundTable[i].block));
    // Zeroed so that a second shutdown, such as the one in resetSoundLayer after a script has
    // stopped the system, doesn't free the block again.
    soundTable[i].block = 0;
  }
  mixerShutdown();
}

void releaseLevelSounds() {
  g_listener = nullptr;
  mixerSetListener(nullptr);
  // Releasing a slot may lower g_positionHighest during the loop. That skips nothing, since the
  // slots above the new value are free.
  for (int32_t i = 0; i <= g_positionHighest; ++i) {
    SoundPosition& pos = soundPositions[i];
    // Slots with a fixed point have no object, so their sounds play on.
    if (!pos.inUse || !pos.object) continue;
    // The tracker's end callback gives the slot back; a slot that no tracker uses any more goes too.
    mixerEndTrackersOf(&pos);
    if (pos.inUse) releaseSoundPosition(&pos);
  }
}

void releaseBlockSounds(Addr start, Addr end, int32_t hex) {
  if (worldObjectOfBlock(g_listener, start, end, hex)) {
    g_listener = nullptr;
    mixerSetListener(nullptr);
  }
  for (int32_t i = 0; i <= g_positionHighest; ++i) {
    SoundPosition& pos = soundPositions[i];
    if (!pos.inUse || !worldObjectOfBlock(pos.object.get(), start, end, hex)) continue;
    mixerEndTrackersOf(&pos);
    if (pos.inUse) releaseSoundPosition(&pos);
  }
}

void resetSoundLayer() {
  // Has to come first: it finds the blocks to free through soundTable and g_soundCount, which are
  // cleared next.
  shutdownSoundSystem();
  std::memset(soundTable, 0, sizeof(SoundEntry) * kSoundTableSize);
  g_soundCount = 0;
  for (int32_t i = 0; i < kSoundPositionCount; ++i) soundPositions[i] = SoundPosition{};
  g_positionHighest = -1;
  g_listener = nullptr;
  mixerSetListener(nullptr);
  g_folder[0] = '\0';
  *soundSystemInstance = kNoSoundSystem;
}

// Reuses the lowest free slot before growing the range: with 0 and 2 in use it gives 1, with 0 to
// 2 in use it gives 3. The slot arrives zeroed, because a release clears the whole record.
int32_t takeSoundPosition() {
  int32_t index = -1;
  for (int32_t i = 0; i <= g_positionHighest; ++i) {
    if (!soundPositions[i].inUse) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    if (g_positionHighest + 1 >= kSoundPositionCount) return -1;
    index = g_positionHighest + 1;
  }
  soundPositions[index].inUse = 1;
  if (index > g_positionHighest) g_positionHighest = index;
  return index;
}

void releaseSoundPosition(void* slot) {
  const int32_t index = slotIndex(slot);
  if (index < 0) return;
  // Lowers the mark past free slots as well: with only 0 and 3 in use, releasing 3 brings it to 0.
  if (index == g_positionHighest) {
    int32_t h = index - 1;
    while (h >= 0 && !soundPositions[h].inUse) --h;
    g_positionHighest = h;
  }
  soundPositions[index] = SoundPosition{};
}

// Both arguments are slots. Two fixed points would match, since both hold address 0, so this suits
// only sounds that follow an object.
int isSameSoundObject(void* a, void* b) {
  return static_cast<SoundPosition*>(a)->object.addr == static_cast<SoundPosition*>(b)->object.addr;
}

// The second argument is the object itself, not a slot.
int isSoundOfObject(void* a, void* object) {
  return static_cast<SoundPosition*>(a)->object.get() == static_cast<ObjectRecord*>(object);
}

// b may be a script vector, whose cells need not be aligned.
int isSameSoundPoint(void* a, void* b) {
  float p[3], q[3];
  // A slot begins with x, y and z, so the same copy serves a slot and a bare vector of three
  // floats.
  std::memcpy(p, a, sizeof p);
  std::memcpy(q, b, sizeof q);
  return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// Compares the address of the text, not its letters: equal texts at two addresses count as
// different names.
int32_t findSoundByReference(Addr name) {
  for (int32_t i = 0; i < g_soundCount; ++i)
    if (soundTable[i].name == name) return i;
  return -1;
}

int32_t findSoundByText(const char* name) {
  if (!name) return -1;
  const size_t n = std::strlen(name);
  for (int32_t i = 0; i < g_soundCount; ++i) {
    const char* t = toPtr<const char>(soundTable[i].name);
    if (!t || std::strlen(t) != n) continue;
    size_t k = 0;
    // The casts keep characters above 127 from reaching toupper and tolower as negative values,
    // for which they are undefined.
    while (k < n && (std::toupper(uint8_t(t[k])) == uint8_t(name[k]) || std::tolower(uint8_t(t[k])) == uint8_t(name[k])))
      ++k;
    if (k == n) return i;
  }
  return -1;
}

void setSoundDirectory(const char* text) {
  std::snprintf(g_folder, sizeof g_folder, "%s", text ? text : "");
  for (char* c = g_folder; *c; ++c)
    if (*c == '/') *c = '\\';
  const size_t n = std::strlen(g_folder);
  // loadSound adds its own separator, so "sounds/steps/" is kept as "sounds\steps".
  if (n > 0 && g_folder[n - 1] == '\\') g_folder[n - 1] = '\0';
}

namespace {

// Reads a whole WAVE data chunk into a new block; a failed step prints its text and gives null.
uint8_t* readWaveData(MmFile* f, uint32_t* length) {
  const char* error = nullptr;
  uint8_t* block = nullptr;
  // Each condition of the chain runs only when those before it passed, so error names the first
  // step that failed. The chunk ids to search for are set inside the conditions, just before the
  // descend that uses them.
  MmChunk riff{}, fmt{}, data{};
  uint8_t format[16];
  uint8_t extra[2];
  MmBufferInfo info{};
  if (!mmDescend(f, &riff, nullptr, kMmNextChunk)) {
    error = "Sound read failed";
  } else if (riff.id != kMmRiff || riff.form != mmFourCC('W', 'A', 'V', 'E')) {
    error = "Bad sound file type";
  } else if (fmt.id = mmFourCC('f', 'm', 't', ' '), !mmDescend(f, &fmt, &riff, kMmFindChunk)) {
    error = "Sound format not found";
  } else if (fmt.size < 16) {
    error = "Sound isn't a wave file";
  } else if (mmRead(f, format, 16) < 16) {
    error = "Sound format read error";
  } else if ((format[0] | format[1] << 8) != 1 && mmRead(f, extra, 2) < 2) {
    error = "Sound space alloc failed";
  } else if (!mmAscend(f, &fmt)) {
    error = "Sound format ascend failed";
  } else if (data.id = mmFourCC('d', 'a', 't', 'a'), !mmDescend(f, &data, &riff, kMmFindChunk)) {
    error = "Sound data size not found";
  } else if (!mmAscend(f, &data)) {
    error = "Sound data ascend failed";
  } else if (mmSeek(f, static_cast<int32_t>(riff.dataOffset + 4), kMmSeekSet) < 0) {
    // The search starts over from the first chunk after the form type: with the RIFF header at
    // offset 0, its data begins at 8 and the seek goes to 12.
    error = "MMIO bad data offset";
  } else if (!mmDescend(f, &data, &riff, kMmFindChunk)) {
    error = "MMIO data not found";
  } else if (!mmGetInfo(f, &info)) {
    error = "MMIO data read failed";
  } else if (!(block = static_cast<uint8_t*>(Safe_alloc(static_cast<int32_t>(data.size))))) {
    error = "Failed to allocate sound memory";
  } else {
    for (uint32_t i = 0; i < data.size && !error; ++i) {
      // The bytes are taken straight from the I/O buffer. When a refill brings none, the file is
      // shorter than its data chunk claims.
      if (info.next == info.end) {
        if (!mmAdvance(f, &info))
          error = "MMIO read failed";
        else if (info.next == info.end)
          error = "Corrupt sound file";
        if (error) break;
      }
      block[i] = *info.next++;
    }
    if (!error && !mmSetInfo(f, &info)) {
      Safe_free(block);
      return nullptr;
    }
  }
  if (error) {
    debugPrint(error);
    Safe_free(block);
    return nullptr;
  }
  *length = data.size;
  return block;
}

}  // namespace

void loadSound(Addr name, int32_t volumePercent) {
  if (g_soundCount >= kSoundTableSize) {
    fatalMessage("Tried to load too many sounds");
    return;
  }
  SoundEntry& entry = soundTable[g_soundCount];
  entry.name = name;
  const char* text = toPtr<const char>(name);
  // Longer paths are cut to the buffer.
  char path[kSoundFolderSize];
  const int n = std::snprintf(path, sizeof path, "%s\\", g_folder);
  // snprintf returns the length it wanted. A folder of 259 characters gives n = 260, so the name
  // is left out and the remaining size can't reach zero.
  if (n > 0 && n < int(sizeof path)) std::snprintf(path + n, sizeof path - size_t(n), "%s", text ? text : "");
  MmFile* f = mmOpenRead(path);
  if (!f) {
    std::snprintf(messageBuffer, kMessageBufferSize, "Failed to open %s", path);
    return;
  }
  uint32_t length = 0;
  uint8_t* block = readWaveData(f, &length);
  mmClose(f);
  if (!block) {
    entry.block = 0;
    return;
  }
  const int32_t index = mixerRegisterSound(name, volumePercentToDb(volumePercent), block, length);
  if (index < 0) {
    // Nothing will play this block; the next load reuses the entry.
    Safe_free(block);
    entry.block = 0;
    return;
  }
  // The entry owns the block from here on, and shutdownSoundSystem frees it.
  entry.block = addrOf(block);
  entry.index = index;
  std::snprintf(messageBuffer, kMessageBufferSize, "Loaded sound %s", text ? text : "");
  debugPrint(messageBuffer);
  g_soundCount += 1;
}

// The result points into the script's own record, so a write through it changes what the script
// reads.
float* characterSoundReady(ObjectRecord* object) {
  const CharacterData* c = characterDataOf(object);
  return c && c->dataRecord ? toPtr<float>(c->dataRecord + 4 * kDataRecordSoundReady) : nullptr;
}
