// The game sound layer: the loaded-sound table, the sound folder, the position slots of positional trackers,
// the listener and the sound system's script instance.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "sound/positional_sound.h"

struct ObjectRecord;

struct SoundEntry {
  Addr name;      // the script text loadSound was given; also the mixer key
  int32_t index;  // the mixer's sound index
  Addr block;     // the sound's PCM data, 0 when none
};
static_assert(sizeof(SoundEntry) == 12);

constexpr int32_t kSoundTableSize = 200;
constexpr int32_t kSoundPositionCount = 64;
constexpr int32_t kSoundFolderSize = 260;
constexpr float kNoSoundSystem = 65535.0f;

extern SoundEntry* const soundTable;            // kSoundTableSize
extern SoundPosition* const soundPositions;     // kSoundPositionCount
// The sound system's instance id as a float, kNoSoundSystem when there is none; the engine global that
// scripts read as member 126 lives here.
extern float* const soundSystemInstance;

int32_t loadedSoundCount();
int32_t soundPositionHighest();
const char* soundFolder();
ObjectRecord* soundListener();
void setSoundListenerObject(ObjectRecord* object);

uint16_t createSoundSystem();
void shutdownSoundSystem();
// The level's objects are going: the listener and the mixer's context are cleared, every tracker that
// follows an object ends and its position slot is given back.
void releaseLevelSounds();
// The same for the objects a hex unload takes (worldObjectOfBlock): a listener among them is cleared, and the
// trackers that follow them end.
void releaseBlockSounds(Addr start, Addr end, int32_t hex);
// The program is going, and with its image the texts that name the loaded sounds: the sound system shuts
// down and every table is emptied, so that the next program starts the mixer afresh.
void resetSoundLayer();
// The slot index taken, or -1 when all are in use.
int32_t takeSoundPosition();
void releaseSoundPosition(void* slot);

int isSameSoundObject(void* a, void* b);
int isSoundOfObject(void* a, void* object);
int isSameSoundPoint(void* a, void* b);

// The first entry whose name is this reference / whose text equals this one ignoring case; -1 when none.
int32_t findSoundByReference(Addr name);
int32_t findSoundByText(const char* name);

void setSoundDirectory(const char* text);
void loadSound(Addr name, int32_t volumePercent);

// The soundReady flag of a character's script data record, null when the object has none.
float* characterSoundReady(ObjectRecord* object);
