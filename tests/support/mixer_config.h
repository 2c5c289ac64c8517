// A small mixer set-up for tests: one priority channel, the given normal and looped channels, 16-bit stereo.
#pragma once

#include <cstdint>

#include "sound/mixer.h"

inline MixerConfig testMixerConfig(int32_t sampleRate = 22050, int32_t normalChannels = 1, int32_t loopedChannels = 1) {
  MixerConfig c{};
  c.priorityChannels = 1;
  c.normalChannels = normalChannels;
  c.loopedChannels = loopedChannels;
  c.channelLimit = 32;
  c.channelsPerSample = 2;
  c.maxFrameMs = 100;
  c.bitsPerSample = 16;
  c.sampleRate = sampleRate;
  return c;
}
