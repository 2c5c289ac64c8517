#include "mixer_fixture.h"

#include "platform/win/win.h"
#include "shell/main_loop.h"
#include "sound/streaming_channel.h"
#include "support/stderr_capture.h"

namespace mixer_test {
namespace {

class StreamingChannelTest : public MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    winSetClock(testClock);
  }
  void TearDown() override {
    for (StreamChannel& c : streamChannels)
      if (c.inUse) streamFree(&c);
    winSetClock(nullptr);
    MixerTest::TearDown();
  }
  // Moves both clocks on; the play cursor of a playing buffer follows.
  void wait(uint32_t ms) { g_now += ms; }
  uint32_t playCursor(StreamChannel* ch) {
    uint32_t p = 0, w = 0;
    soundGetPosition(ch->buffer, &p, &w);
    return p;
  }
};

TEST_F(StreamingChannelTest, WritesOnlyTheFreePartInWholeFramesAndWraps) {
  init(makeConfig(1, 1, 1, 16, 2, 44100));
  StreamChannel* ch = streamAlloc(8192);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->size, 8192u);
  EXPECT_EQ(streamChannelHighest, 0);
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);

  // Write offset equal to the play cursor: the whole ring is free; 8192 is already whole frames.
  EXPECT_EQ(streamWrite(ch, 9999, data.data()), 8192);
  EXPECT_EQ(ch->writeOffset, 0u) << "wrapped back to the ring's start";
  streamPlay(ch);
  wait(10);  // 1764 bytes played
  ASSERT_EQ(playCursor(ch), 1764u);
  // Free = 1764; a request of 1001 bytes is cut to 1000 (whole 4-byte frames).
  EXPECT_EQ(streamWrite(ch, 1001, data.data()), 1000);
  EXPECT_EQ(ch->writeOffset, 1000u);
  EXPECT_EQ(streamWrite(ch, 5000, data.data() + 1000), 764);
  EXPECT_EQ(ch->writeOffset, 1764u);
  EXPECT_EQ(ch->totalPlayed, 1764u);

  // A write that wraps the ring end: region 1 gets the first bytes, region 2 the rest.
  wait(40);  // play cursor at 1764 + 7056 = 8820 - 8192 = 628
  ASSERT_EQ(playCursor(ch), 628u);
  EXPECT_EQ(streamWrite(ch, 7056, data.data() + 2000), 7056);
  EXPECT_EQ(ch->writeOffset, 628u);
  EXPECT_EQ(ch->totalPlayed, 1764u + 7056u);
  void *r1, *r2;
  uint32_t n1, n2;
  ASSERT_EQ(soundLock(ch->buffer, 1764, 7056, &r1, &n1, &r2, &n2, 0), kSoundOk);
  ASSERT_EQ(n1, 8192u - 1764u);
  EXPECT_EQ(std::memcmp(r1, data.data() + 2000, n1), 0);
  EXPECT_EQ(std::memcmp(r2, data.data() + 2000 + n1, n2), 0);
  soundUnlock(ch->buffer, r1, n1, r2, n2);
}

TEST_F(StreamingChannelTest, PositionGrowsWithTheClockBetweenWritesEvenWhenStopped) {
  init(makeConfig(1, 1, 1, 16, 2, 44100));
  StreamChannel* ch = streamAlloc(8192);
  ASSERT_NE(ch, nullptr);
  streamPlay(ch);
  EXPECT_EQ(streamPosition(ch), 0);
  wait(5);
  EXPECT_EQ(streamPosition(ch), 882) << "176.4 bytes per ms";
  wait(2);
  EXPECT_EQ(streamPosition(ch), 1234) << "7 ms: 1234.8, truncated";
  std::vector<uint8_t> data(4096, 9);
  streamWrite(ch, 4096, data.data());
  EXPECT_EQ(ch->totalPlayed, 1232u) << "measured: 308 whole frames";
  EXPECT_EQ(streamPosition(ch), 1232);
  streamStop(ch);
  wait(1000);
  EXPECT_EQ(streamPosition(ch), 1232 + 176400) << "the estimate does not look at whether the buffer plays";
  wait(30000);
  EXPECT_EQ(streamPosition(ch), 1232 + 31 * 176400) << "no wrap after half a minute without a write";
}

TEST_F(StreamingChannelTest, AllocationFailures) {
  {
    StderrCapture capture;
    EXPECT_EQ(streamAlloc(8192), nullptr) << "mixer down";
    EXPECT_EQ(streamWrite(&streamChannels[0], 4, "abcd"), -1);
    EXPECT_EQ(streamPosition(&streamChannels[0]), -1);
    EXPECT_EQ(capture.text(), "");
  }
  init(makeConfig(1, 1, 1));
  const int32_t liveBefore = soundLiveBufferCount();
  StreamChannel* ch = streamAlloc(8192);
  ASSERT_NE(ch, nullptr);
  {
    StderrCapture capture;
    EXPECT_EQ(streamAlloc(8192), nullptr);
    EXPECT_EQ(capture.text(), "Game Error: QOB: Couldn't allocate simple channel\n");
  }
  streamFree(ch);
  EXPECT_EQ(streamChannelHighest, -1);
  EXPECT_EQ(soundLiveBufferCount(), liveBefore);
  {
    // A buffer that cannot be made is reported to the error callback and does not end the game.
    setQuitFlag(0);
    g_errors.clear();
    soundInjectFailure(kSoundOpCreateBuffer, kSoundOutOfMemory, 1);
    StderrCapture capture;
    EXPECT_EQ(streamAlloc(8192), nullptr);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(g_errors, std::vector<std::string>{"DSERR: Out of memory"});
    EXPECT_EQ(getQuitFlag(), 0);
    EXPECT_EQ(streamChannels[0].inUse, 0);
  }
  EXPECT_NE(streamAlloc(8192), nullptr) << "a failed creation leaves the channel free";
  setQuitFlag(0);
}

TEST_F(StreamingChannelTest, AFailedLockStopsAndRewindsAndReportsZero) {
  init(makeConfig(1, 1, 1));
  StreamChannel* ch = streamAlloc(8192);
  ASSERT_NE(ch, nullptr);
  std::vector<uint8_t> data(2048, 3);
  streamWrite(ch, 2048, data.data());
  streamPlay(ch);
  wait(10);
  soundInjectFailure(kSoundOpLock, kSoundBufferLost, 2);  // the lock, and the lock after Restore
  EXPECT_EQ(streamWrite(ch, 2048, data.data()), 0);
  EXPECT_EQ(g_errors, std::vector<std::string>{"Failed to lock a DirectSound buffer during fill"});
  EXPECT_FALSE(soundIsPlaying(ch->buffer));
  EXPECT_EQ(playCursor(ch), 0u);
  EXPECT_EQ(streamWrite(ch, 2048, data.data()), 2048) << "the caller may write again later";
}

// The owner normally frees the channel before the mixer goes down; when it did not, the slot must still come
// back, or every later movie would be refused its sound (and the refusal ends the game).
TEST_F(StreamingChannelTest, ASlotLeftOverAcrossAMixerRestartIsGivenBack) {
  init(makeConfig(1, 1, 1));
  StreamChannel* ch = streamAlloc(8192);
  ASSERT_NE(ch, nullptr);
  mixerShutdown();
  streamFree(ch);  // the device released the buffer with itself
  EXPECT_EQ(ch->inUse, 0);
  init(makeConfig(1, 1, 1));
  ASSERT_NE(streamAlloc(8192), nullptr);
  mixerShutdown();
  init(makeConfig(1, 1, 1));
  StderrCapture capture;
  StreamChannel* again = streamAlloc(8192);
  EXPECT_NE(again, nullptr) << "a channel from the mixer's earlier run counts as free";
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace mixer_test
