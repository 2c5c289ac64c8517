// A mixer on the silent device with an injected clock, recorded error texts and end callbacks, and small
// PCM images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/sound_device.h"
#include "sound/channels.h"
#include "sound/mixer.h"
#include "sound/voices.h"

namespace mixer_test {

// Inline variables, so test files that include this header share one clock and one set of records.
inline uint32_t g_now = 5000;
inline uint32_t testClock() { return g_now; }

inline std::vector<std::string> g_errors;
// A null text is recorded as "(null)", because a std::string must not be built from a null
// pointer.
inline void recordError(const char* text) { g_errors.push_back(text ? text : "(null)"); }

inline std::vector<void*> g_ended;
inline void recordEnd(void* user) { g_ended.push_back(user); }

// The defaults give 4 bytes a frame at 44100 Hz, so 10 ms are 1764 bytes. Fields not set here,
// such as ringUnit, are zero.
inline MixerConfig makeConfig(int32_t priority, int32_t normal, int32_t looped, int32_t bits = 16,
                              int32_t perSample = 2, int32_t rate = 44100, int32_t maxFrameMs = 100) {
  MixerConfig c{};
  c.priorityChannels = priority;
  c.normalChannels = normal;
  c.loopedChannels = looped;
  c.channelLimit = 32;
  c.channelsPerSample = perSample;
  c.maxFrameMs = maxFrameMs;
  c.bitsPerSample = bits;
  c.sampleRate = rate;
  c.errorCallback = recordError;
  return c;
}

// PCM of n 16-bit samples of one value.
inline std::vector<uint8_t> pcm16(size_t samples, int16_t value) {
  std::vector<uint8_t> v(samples * 2);
  for (size_t i = 0; i < samples; ++i) std::memcpy(&v[2 * i], &value, 2);
  return v;
}

// Copies the bytes because a position in a byte buffer need not be aligned for a 16-bit read.
inline int16_t sample16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 5000;
    g_errors.clear();
    g_ended.clear();
    soundSetClock(testClock);
  }
  void TearDown() override {
    // Injected failures must be cleared first, or the shutdown below could run into one a test
    // left behind.
    for (int op = 0; op < kSoundOpCount; ++op) soundInjectFailure(static_cast<SoundOperation>(op), kSoundOk, 0);
    mixerShutdown();
    soundSetClock(nullptr);
  }
  void init(const MixerConfig& c) {
    // A failed assertion here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(mixerInit(c));
    g_errors.clear();
  }
  int32_t add(const std::vector<uint8_t>& data, int32_t baseVolume = 0) {
    // The vector's address is the key, so adding the same vector twice gives the same record.
    return mixerRegisterSound(reinterpret_cast<uintptr_t>(&data), baseVolume, data.data(),
                              static_cast<uint32_t>(data.size()));
  }
  // Moves the clock on by ms and runs one update of ms.
  void step(int32_t ms) {
    // The clock moves first, so the update already sees the play cursor at its new place.
    g_now += static_cast<uint32_t>(ms);
    mixerUpdate(ms);
  }
  // A copy of bytes of a channel's ring from offset (wrapping).
  std::vector<uint8_t> ring(const ChannelRecord& ch, uint32_t offset, uint32_t bytes) {
    void *r1, *r2;
    uint32_t n1, n2;
    std::vector<uint8_t> out(bytes);
    // A range past the ring's end comes back in two pieces: 1000 bytes from offset 70000 of a
    // 70560-byte ring are 560 and then 440.
    EXPECT_EQ(soundLock(ch.buffer, offset, bytes, &r1, &n1, &r2, &n2, 0), kSoundOk);
    std::memcpy(out.data(), r1, n1);
    if (n2) std::memcpy(out.data() + n1, r2, n2);
    soundUnlock(ch.buffer, r1, n1, r2, n2);
    return out;
  }
  // Takes the index a start call returned; the record can still be read after its tracker has
  // ended.
  TrackerRecord& normal(int32_t i) { return normalTrackerPool.trackers[i]; }
  TrackerRecord& looped(int32_t i) { return loopedTrackerPool.trackers[i]; }
  TrackerRecord& priority(int32_t i) { return priorityTrackerPool.trackers[i]; }
};

}  // namespace mixer_test
