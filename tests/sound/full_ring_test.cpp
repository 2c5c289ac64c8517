#include "mixer_fixture.h"

#include "platform/win/win.h"
#include "sound/streaming_channel.h"

namespace mixer_test {
namespace {

using FullRingTest = MixerTest;

// PCM whose every 4-byte frame differs from its neighbours, so a misplaced copy shows.
std::vector<uint8_t> countingFrames(size_t frames) {
  std::vector<uint8_t> v(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const uint32_t word = static_cast<uint32_t>(i * 2654435761u);
    std::memcpy(&v[4 * i], &word, 4);
  }
  return v;
}

// The play cursor stands still (the clock does not move) while three updates of 100 ms each ask for 200 ms
// of sound: the ring of 70560 bytes takes all but one frame of it, and nothing unplayed is written over.
TEST_F(FullRingTest, UpdatesWithTheCursorStandingStillFillTheRingOnce) {
  struct Case {
    const char* name;
    bool looped;
    size_t frames;
  } cases[] = {
      {"one-shot sound longer than the ring", false, 50000},
      {"looped sound of 251 frames", true, 251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    init(makeConfig(0, 1, 1, 16, 2, 44100, 100));
    ASSERT_EQ(dsRingSize(), 70560u);
    const std::vector<uint8_t> data = countingFrames(c.frames);
    const int32_t sound = add(data);
    const int32_t t = c.looped ? mixerStartLooped(sound, nullptr, nullptr, nullptr, 0, 0, -1, nullptr)
                               : mixerStartNormal(sound, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1);
    ASSERT_GE(t, 0);
    for (int pass = 0; pass < 3; ++pass) mixerUpdate(100);
    const ChannelRecord& ch = c.looped ? loopedChannelPool[0] : normalChannelPool[0];
    ASSERT_NE(ch.tracker, nullptr);
    EXPECT_EQ(ch.writeOffset, 70556u) << "one frame short of the play cursor at 0";
    const std::vector<uint8_t> held = ring(ch, 0, 70556);
    for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i], data[i % data.size()]) << "ring byte " << i;
    const TrackerRecord& tracker = c.looped ? looped(t) : normal(t);
    EXPECT_EQ(tracker.readPos - tracker.sound->dataStart, static_cast<ptrdiff_t>(70556 % data.size()));

    // Once the cursor moves on, the ring takes exactly what it played.
    g_now += 10;  // 1764 bytes
    mixerUpdate(10);
    EXPECT_EQ(ch.writeOffset, (70556u + 1764u) % 70560u);
    mixerShutdown();
  }
}

// The streaming channel keeps its own rule: a write offset equal to the play cursor counts as a free ring,
// even right after a write that filled it.
TEST_F(FullRingTest, TheStreamingChannelCountsAnEqualCursorAsFree) {
  winSetClock(testClock);
  init(makeConfig(1, 1, 1, 16, 2, 44100));
  StreamChannel* ch = streamAlloc(8192);
  ASSERT_NE(ch, nullptr);
  std::vector<uint8_t> data(8192, 7);
  EXPECT_EQ(streamWrite(ch, 8192, data.data()), 8192);
  EXPECT_EQ(ch->writeOffset, 0u);
  EXPECT_EQ(streamWrite(ch, 8192, data.data()), 8192) << "the cursor did not move, yet the ring is free again";
  streamFree(ch);
  winSetClock(nullptr);
}

}  // namespace
}  // namespace mixer_test
