// The mixer's back end over the sound device: opening it with one looping buffer per channel, writing each
// channel's ring ahead of its play cursor (sound data, silence, looped repetition, 4 ms fades), handing a
// channel from one tracker to another at a quiet sample, and closing it all again.
#pragma once

#include <cstdint>

#include "platform/dsound/sound_device.h"
#include "sound/voices.h"

struct LockRequest {
  SoundBuffer* buffer;
  uint32_t offset;
  uint32_t bytes;
  uint8_t* region1;
  uint8_t* region2;  // null when the range does not wrap
  uint32_t length1;
  uint32_t length2;
  uint32_t flags;
};

enum FillFade : int32_t { kNoFade = 0, kFadeIn = 1, kFadeOut = 2 };

bool dsOpen(const MixerConfig& config, ChannelRecord* priorityChannels, ChannelRecord* normalChannels,
            ChannelRecord* loopedChannels, TrackerRecord* priorityTrackers, TrackerRecord* normalTrackers,
            TrackerRecord* loopedTrackers);
bool dsClose();
void stopAllChannels();
void dsSetMasterVolume(int32_t volume);
void dsSetPanMultiplier(int32_t multiplier);
void dsSetContext(void* context);
int32_t dsMasterVolume();
int32_t dsPanMultiplier();
void* dsContext();
// The open device (null when none), for the streaming channel.
SoundDevice* dsDevice();
// Ring bytes of every channel buffer, and the bytes that t ms of sound take.
uint32_t dsRingSize();
uint32_t dsBytesForMs(int32_t ms);
uint32_t dsFrameBytes();
uint8_t dsSilenceByte();

bool dsClearBuffer(SoundBuffer* buffer);
bool dsLockBuffer(LockRequest* request);
int32_t measureChannel(ChannelRecord* channel);
int32_t fillOneShotChannel(ChannelRecord* channel, int32_t W, int32_t ahead);
int32_t writeSoundData(ChannelRecord* channel, int32_t ms, FillFade fade);
int32_t handOverChannel(ChannelRecord* channel, int32_t W);
int32_t fillLoopedChannel(ChannelRecord* channel, int32_t ms, FillFade fade);
void writeSilence(ChannelRecord* channel, int32_t ms);
void fadeInRegion(LockRequest* request);
void fadeOutRegion(LockRequest* request);
uint32_t findQuietSample(ChannelRecord* channel, uint32_t offset);
const char* dsErrorText(SoundResult result);
