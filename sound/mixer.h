// The sound mixer: registered sound objects, requested voices (trackers) of three kinds that compete each
// update for a fixed set of channels, and the update that the game frame drives.
//
// Its records are engine-only (ordinary memory): scripts never address them. Sound data is taken to be in
// the configured format; nothing converts.
#pragma once

#include <cstddef>
#include <cstdint>

struct ChannelRecord;

using ErrorCallback = void (*)(const char* text);
using EndCallback = void (*)(void* userObject);

// The block a tracker's start and param callbacks write into.
struct TrackerParams {
  int32_t attenuation;  // 1/100 dB, 0 or negative, added to the volume
  int32_t volume;       // 1/100 dB
  int32_t pan;          // -3000 left .. 3000 right in practice
  int32_t startDelay;   // ms
  int32_t loudness;     // 1/100 dB, the ranking value
  float rollOff;
};
static_assert(sizeof(TrackerParams) == 24);

using StartCallback = void (*)(void* context, void* userObject, TrackerParams* params);
using ParamCallback = void (*)(void* context, void* userObject, TrackerParams* params);
using MatchCallback = int (*)(void* runningUserObject, void* askedUserObject);

// Words 0 to 13 are 32-bit numbers in this order (the sound layer fills them by word); 14 to 17 are pointers.
struct MixerConfig {
  int32_t word0;
  int32_t priorityChannels;
  int32_t word2;
  int32_t normalChannels;
  int32_t word4;
  int32_t loopedChannels;
  int32_t channelLimit;
  int32_t ringUnit;  // computed by mixerInit
  int32_t word8;
  int32_t word9;
  int32_t channelsPerSample;
  int32_t maxFrameMs;
  int32_t bitsPerSample;
  int32_t sampleRate;
  ErrorCallback errorCallback;
  void* context;
  const void* device;
  void* window;
};
static_assert(offsetof(MixerConfig, ringUnit) == 7 * 4 && offsetof(MixerConfig, sampleRate) == 13 * 4);

struct SoundRecord {
  uintptr_t key;  // 0 marks a free record
  const uint8_t* dataStart;
  const uint8_t* dataEnd;
  int32_t useCount;
  int32_t baseVolume;  // 1/100 dB
};

enum TrackerType : int32_t { kTrackerPriority = 1, kTrackerNormal = 2, kTrackerLooped = 3 };

struct TrackerRecord {
  int32_t state;
  int32_t type;
  ChannelRecord* channel;
  SoundRecord* sound;  // null marks a free tracker
  const uint8_t* readPos;
  const uint8_t* playPos;
  EndCallback endCallback;
  void* userObject;
  ParamCallback paramCallback;
  TrackerParams params;
  int32_t group;  // -1 for none
  TrackerRecord* replacement;
};

struct TrackerPool {
  TrackerRecord* trackers;
  int32_t capacity;
  int32_t count;
  int32_t highest;  // -1 when none is used
};

constexpr int32_t kMaxSounds = 200;
constexpr int32_t kPriorityTrackers = 8;
constexpr int32_t kNormalTrackers = 48;
constexpr int32_t kLoopedTrackers = 8;

// Error codes of the mixer.
enum MixerError : int32_t {
  kQobNoError = 0,
  kQobNotInitialized = -99,
  kQobAlreadyInitialized = -98,
  kQobInvalidChannelCount = -97,
  kQobInvalidChannelsPerSound = -96,
  kQobInvalidBitDepth = -95,
  kQobInvalidSampleRate = -94,
  kQobChannelAllocFailed = -93,
  kQobFrameTooLong = -92,
  kQobChannelDeallocFailed = -91,
  kQobSoundTableFull = -90,
  kQobSoundInUse = -89,
  kQobTooManyPriority = -88,
  kQobTooManyNormal = -87,
  kQobSoundUndefined = -86,
  kQobTooManyTyped = -85,
  kQobUnknownTrackerState = -84,
  kQobTooManyLooped = -83,
  kQobLoopedNotFound = -82,
};

bool mixerInit(MixerConfig config);
int32_t mixerRegisterSound(uintptr_t key, int32_t baseVolume, const uint8_t* data, uint32_t length);
void mixerSetMasterVolume(int32_t volume);
void mixerSetPanMultiplier(int32_t multiplier);
void mixerSetListener(void* context);
void mixerSetPriorityChannelThreshold(int32_t n, int32_t volume);
void mixerSetNormalChannelThreshold(int32_t n, int32_t volume);
int32_t mixerStartPriority(int32_t sound, EndCallback endCallback, void* userObject, StartCallback startCallback,
                           ParamCallback paramCallback, int32_t volume, int32_t pan, float rollOff, int32_t group);
int32_t mixerStartNormal(int32_t sound, EndCallback endCallback, void* userObject, StartCallback startCallback,
                         ParamCallback paramCallback, int32_t volume, int32_t pan, float rollOff, int32_t group);
int32_t mixerStartLooped(int32_t sound, EndCallback endCallback, void* userObject, ParamCallback paramCallback,
                         int32_t volume, float rollOff, int32_t group, MatchCallback match);
// One update of ms milliseconds; nothing while the mixer is down.
void mixerUpdate(int32_t ms);
bool mixerStopLooped(int32_t sound, void* userObject, MatchCallback match);
bool mixerStopLoopedSound(int32_t sound);
void mixerStopAll();
bool mixerUnregisterSound(int32_t index);
// Ends at once, with its end callback, every tracker whose user object is this one, and frees the channel
// that plays it (what the user object stands for is going away). Nothing while the mixer is down.
void mixerEndTrackersOf(void* userObject);
// The text of the last error code, or null when the code has none.
const char* mixerErrorText();
void mixerShutdown();

// Shared with the voice allocation, the channel back end and the streaming channel.
bool mixerIsInitialised();
void mixerReportError(int32_t code);
// Text for the error callback, dropped when none is stored.
void mixerReportText(const char* text);
const MixerConfig& mixerConfig();
extern SoundRecord mixerSounds[kMaxSounds];
extern TrackerPool priorityTrackerPool;
extern TrackerPool normalTrackerPool;
extern TrackerPool loopedTrackerPool;
// The streaming channel table's highest used index; mixerInit resets it to -1.
extern int32_t streamChannelHighest;
