// The mixer's channels and the per-update competition of trackers for them: allocation, the fill by channel
// state, the play measurement, pan and volume, and starting newly filled channels.
#pragma once

#include <cstdint>

#include "sound/mixer.h"

struct SoundBuffer;

enum ChannelState : int32_t {
  kChannelFree = 0,
  kChannelDraining = 1,
  kChannelPlaying = 2,
  kChannelAssigned = 3,
  kChannelStopRequested = 4,  // looped channels only
  kChannelAssignedDrained = 5,
};

enum TrackerState : int32_t {
  kTrackerActive = 0,
  kTrackerHandingOver = 1,
  kTrackerTookOver = 2,
  kTrackerWritten = 3,
  kTrackerStopRequested = 4,  // looped
  kTrackerWaiting = 5,        // looped
};

// One channel: a looping buffer of 4 x ringUnit bytes used as a ring.
struct ChannelRecord {
  int32_t state;
  SoundBuffer* buffer;
  TrackerRecord* tracker;
  uint32_t writeOffset;
  int32_t drain;
  int32_t playedThisUpdate;
  int32_t playedOfSound;  // negative while a take-over's sound has not reached the play cursor
  uint32_t lastPlayCursor;
  int32_t threshold;      // 1/100 dB; one-shot channels only
};

constexpr int32_t kMaxPriorityChannels = 8;
constexpr int32_t kMaxNormalChannels = 16;
constexpr int32_t kMaxLoopedChannels = 8;

extern ChannelRecord priorityChannelPool[kMaxPriorityChannels];
extern ChannelRecord normalChannelPool[kMaxNormalChannels];
extern ChannelRecord loopedChannelPool[kMaxLoopedChannels];

void releaseChannel(ChannelRecord* channel);
void allocateAndFillChannels(int32_t priorityHighest, int32_t normalHighest, int32_t loopedHighest,
                             int32_t loopedCount, int32_t ms);
void allocateOneShotChannels(ChannelRecord** channelList, int32_t channelCount, int32_t highest,
                             TrackerRecord* trackerPool);
void allocateLoopedChannels(ChannelRecord** channelList, int32_t channelCount, int32_t highest, int32_t loopedCount);
void fillNormalChannels(int32_t W);
int32_t measureChannelPlay(int32_t ms);
void applyChannelParams(int32_t normalHighest, int32_t loopedHighest);
void startStopChannels();
