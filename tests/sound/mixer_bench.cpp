// Cost of one mixer update with every channel busy (8 priority, 15 normal, 8 looped, 16-bit stereo at
// 22050 Hz, 16 ms frames), on the silent device.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/dsound/sound_device.h"
#include "sound/mixer.h"

namespace {

uint32_t g_now = 0;
uint32_t benchClock() { return g_now; }

void BM_BusyUpdate(benchmark::State& state) {
  soundSetClock(benchClock);
  MixerConfig c{};
  c.priorityChannels = 8;
  c.normalChannels = 15;
  c.loopedChannels = 8;
  c.channelLimit = 32;
  c.channelsPerSample = 2;
  c.maxFrameMs = 100;
  c.bitsPerSample = 16;
  c.sampleRate = 22050;
  if (!mixerInit(c)) {
    state.SkipWithError("mixer did not start");
    return;
  }
  std::vector<std::vector<uint8_t>> sounds(40, std::vector<uint8_t>(400000, 3));
  std::vector<int32_t> ids;
  for (auto& s : sounds) ids.push_back(mixerRegisterSound(reinterpret_cast<uintptr_t>(&s), 0, s.data(), 400000));
  for (int i = 0; i < 8; ++i) mixerStartLooped(ids[i], nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  int next = 8;
  for (auto _ : state) {
    // Keep the one-shot pools full of fresh requests competing for the channels.
    while (mixerStartNormal(ids[next++ % 40], nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1) >= 0) {
    }
    mixerStartPriority(ids[next++ % 40], nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1);
    g_now += 16;
    mixerUpdate(16);
  }
  mixerShutdown();
  soundSetClock(nullptr);
}
BENCHMARK(BM_BusyUpdate);

}  // namespace
