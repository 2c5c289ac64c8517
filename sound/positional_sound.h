// Decibel arithmetic of the sound system and the callbacks that place a tracker around the listener.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "sound/mixer.h"

struct ObjectRecord;

// Where a positional tracker sounds: a fixed point, or the bound object whose current position counts.
struct SoundPosition {
  float x, y, z;  // mm
  Ptr32<ObjectRecord> object;
  int32_t inUse;  // 1 or 0
};
static_assert(sizeof(SoundPosition) == 20);
static_assert(offsetof(SoundPosition, object) == 3 * 4);

constexpr int32_t kPanTableSize = 1024;
constexpr int32_t kDistanceTableSize = 660;
constexpr int32_t kVolumeTableSize = 100;

// All in 1/100 dB; built by buildSoundTables, read-only afterwards.
struct DecibelTables {
  int32_t panRight[kPanTableSize];
  int32_t panLeft[kPanTableSize];
  int32_t distance[kDistanceTableSize];
  int32_t volume[kVolumeTableSize];
};
extern DecibelTables decibelTables;

void buildSoundTables();
int32_t volumePercentToDb(int32_t percent);
int32_t panToDb(int32_t pan);
void listenerPanAndAttenuation(const ObjectRecord* listener, const float point[3], TrackerParams* params);

void updateObjectSound(void* context, void* slot, TrackerParams* params);
void updatePointSound(void* context, void* slot, TrackerParams* params);
void objectSoundDelay(void* context, void* slot, TrackerParams* params);
void pointSoundDelay(void* context, void* slot, TrackerParams* params);
