/*
 * Checks the mixer down to single bytes: how fades shift samples, where a quiet sample is found,
 * what an update writes into a channel's ring, and what a failed start gives back. The fade and
 * search tests call the functions directly on small buffers, while the playback tests start
 * sounds, advance time with step() and then read the channel record and its ring. The mixer has to
 * be initialised first in both kinds, because sample width and byte rate come from its
 * configuration.
 */
#include "mixer_fixture.h"

namespace mixer_test {
namespace {

using ChannelsTest = MixerTest;

// Wraps one or two vectors as a locked region, the second standing for the part after the ring
// wraps. The request holds bare pointers, so the vectors must outlive it and must not be resized
// meanwhile.
LockRequest over(std::vector<uint8_t>& a, std::vector<uint8_t>* b = nullptr) {
  return {nullptr, 0, 0, a.data(), b ? b->data() : nullptr, static_cast<uint32_t>(a.size()),
          b ? static_cast<uint32_t>(b->size()) : 0u, 0};
}

TEST_F(ChannelsTest, SixteenBitFadesShiftByPositionInTheRun) {
  init(makeConfig(1, 1, 1, 16, 2, 22050));
  // 22050 frames of 4 bytes make 352.8 bytes in 4 ms, cut to 352. Over 16 shift steps that is 22
  // bytes per step, the s in the messages below.
  ASSERT_EQ(dsBytesForMs(4), 352u);
  std::vector<uint8_t> run = pcm16(176, -32768);
  LockRequest r = over(run);
  fadeOutRegion(&r);
  EXPECT_EQ(sample16(&run[0]), -32768);
  EXPECT_EQ(sample16(&run[20]), -32768) << "s = 22: the first 22 bytes are unchanged";
  EXPECT_EQ(sample16(&run[22]), -16384);
  EXPECT_EQ(sample16(&run[330]), -32768 >> 15) << "the last 22 are shifted by 15";
  EXPECT_EQ(sample16(&run[350]), -1);

  // Fading in runs the shifts the other way, from 16 down to 1: byte 350 is in step 15, so its
  // shift is 16 - 15 = 1.
  std::vector<uint8_t> in = pcm16(176, 32767);
  LockRequest ri = over(in);
  fadeInRegion(&ri);
  EXPECT_EQ(sample16(&in[0]), 0) << "a shift of 16 leaves only the sign";
  EXPECT_EQ(sample16(&in[350]), 32767 >> 1);

  // A 20-byte run steps its shift once per byte, so its fade-in is complete before the run ends.
  std::vector<uint8_t> shortRun = pcm16(10, 1000);
  LockRequest rs = over(shortRun);
  fadeInRegion(&rs);
  // Byte 12 has a shift of 16 - 12 = 4; by byte 18 the shift has run out and the sample is whole.
  EXPECT_EQ(sample16(&shortRun[12]), 1000 >> 4);
  EXPECT_EQ(sample16(&shortRun[18]), 1000);
}

TEST_F(ChannelsTest, EightBitFadeInAndAWrappedRun) {
  init(makeConfig(1, 1, 1, 8, 1, 22050));
  // Eight-bit samples are unsigned around 128, so the shift applies to the distance from 128. It
  // starts at 8 and drops by one per byte: -128 >> 8 is -1, which gives 127.
  std::vector<uint8_t> run = {0, 255, 0, 255, 0, 255, 0, 255};
  std::vector<uint8_t> contiguous = run;
  LockRequest r = over(contiguous);
  fadeInRegion(&r);
  EXPECT_EQ(contiguous[0], 127);
  EXPECT_EQ(contiguous[1], 128);
  EXPECT_EQ(contiguous[6], 96) << "shift 2: -128 >> 2 is -32";
  EXPECT_EQ(contiguous[7], 191) << "the last keeps half its distance from 128";

  // The split after 3 bytes puts the seam inside the fade. Byte 3 needs a shift of 5; a count that
  // began again in region 2 would give it 8.
  std::vector<uint8_t> head(run.begin(), run.begin() + 3), tail(run.begin() + 3, run.end());
  LockRequest wrapped = over(head, &tail);
  fadeInRegion(&wrapped);
  head.insert(head.end(), tail.begin(), tail.end());
  EXPECT_EQ(head, contiguous) << "the fade goes on in region 2 from its first byte";

  // The distance 127 is halved at each byte: 127, 63, 31, 15, 7, 3, 1, 0.
  std::vector<uint8_t> out = {255, 255, 255, 255, 255, 255, 255, 255};
  LockRequest ro = over(out);
  fadeOutRegion(&ro);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 191, 159, 143, 135, 131, 129, 128}));
}

// The result is a byte offset counted from the start position, not from the start of the sound:
// from 2, the 100 at byte 4 gives 2. It is 0 when no sample is quiet. A distance of 8000 still
// counts as quiet in 16 bits, and 31 but not 32 in 8 bits.
TEST_F(ChannelsTest, QuietSamples) {
  struct Case {
    int32_t bits;
    std::vector<int32_t> samples;
    uint32_t from;
    uint32_t expected;
  } cases[] = {
      {16, {-9000, 20000, -8000}, 0, 4},
      {16, {-9000, 8000}, 0, 2},
      {16, {9000, 9000, 9000}, 0, 0},
      {16, {0, 9000, 100}, 2, 2},
      {8, {128 + 40, 128 - 32, 128 + 31}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples[0]);
    init(makeConfig(1, 1, 1, c.bits, 1));
    std::vector<uint8_t> data;
    for (int32_t v : c.samples) {
      if (c.bits == 8) {
        data.push_back(static_cast<uint8_t>(v));
      } else {
        std::vector<uint8_t> one = pcm16(1, static_cast<int16_t>(v));
        data.insert(data.end(), one.begin(), one.end());
      }
    }
    // The search needs no playing sound, just a channel that leads to a tracker and from there to
    // the sample data.
    SoundRecord sound{1, data.data(), data.data() + data.size(), 0, 0};
    TrackerRecord tracker{};
    tracker.sound = &sound;
    ChannelRecord channel{};
    channel.tracker = &tracker;
    EXPECT_EQ(findQuietSample(&channel, c.from), c.expected);
    // The next case initialises the mixer again with its own sample width.
    mixerShutdown();
  }
}

TEST_F(ChannelsTest, ASoundEndingInALaterFillDrainsWhatWasQueuedPlusItsRest) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> data = pcm16(2000, 1234);  // 4000 bytes: 3528 in the first fill, 472 in the second
  mixerStartNormal(add(data), recordEnd, &data, nullptr, nullptr, 0, 0, 0, -1);
  step(10);
  const ChannelRecord& ch = normalChannelPool[0];
  ASSERT_EQ(ch.state, kChannelPlaying);
  step(10);
  EXPECT_EQ(ch.state, kChannelDraining);
  // 1764 queued ahead + 472 written, less the 1764 played during this update.
  EXPECT_EQ(ch.drain, 1764 + 472 - 1764);
  // The second fill starts where the first ended. Past the last 472 bytes it must be silence, or
  // old ring contents would be heard while the channel drains.
  std::vector<uint8_t> written = ring(ch, 3528, 3528);
  EXPECT_TRUE(std::equal(data.begin() + 3528, data.end(), written.begin()));
  EXPECT_TRUE(std::all_of(written.begin() + 472, written.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(g_ended.empty());
  // Another 10 ms plays 1764 bytes, more than the 472 left to drain, so the channel comes free and
  // the end callback runs, not earlier.
  step(10);
  EXPECT_EQ(ch.state, kChannelFree);
  EXPECT_EQ(g_ended.size(), 1u);
}

TEST_F(ChannelsTest, AHandOverCutsAtAQuietSampleInTheWrittenPartOrAtTheWriteCursor) {
  struct Case {
    const char* name;
    int32_t quietAt;  // byte offset of a quiet frame in the old sound, -1 for none
    uint32_t cut;     // expected cut, from the write cursor
  } cases[] = {
      {"quiet sample ahead", 3528 + 400, 400},
      {"no quiet sample", -1, 0},
      {"quiet sample past the written part", 3528 + 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture, so the ring offsets below start from 0 again.
    SetUp();
    init(makeConfig(0, 1, 0));
    std::vector<uint8_t> old = pcm16(40000, 20000), next = pcm16(40000, 1111);
    // Four bytes are one frame of two 16-bit samples.
    if (c.quietAt >= 0) std::memset(&old[static_cast<size_t>(c.quietAt)], 0, 4);
    int32_t a = mixerStartNormal(add(old, -100), recordEnd, &old, nullptr, nullptr, 0, 0, 0, 5);
    step(10);
    step(10);  // the play cursor stands at 1764, 7056 bytes are written
    mixerStartNormal(add(next, -100), recordEnd, &next, nullptr, nullptr, 0, 0, 0, 5);
    step(10);  // the write cursor is at 3528
    const ChannelRecord& ch = normalChannelPool[0];
    EXPECT_EQ(g_ended, std::vector<void*>{&old});
    EXPECT_EQ(normal(a).sound, nullptr);
    // Between the write cursor at 3528 and the written end at 7056 there are 3528 bytes to search.
    // The quiet frame at 400 is among them; the one at 5000 is not, so the cut falls on the
    // cursor.
    uint32_t cut = 3528 + c.cut;
    EXPECT_EQ(ch.writeOffset, cut + 3528);
    // The count starts below zero because the old sound still has to play up to the cut: -400 in
    // the first case.
    EXPECT_EQ(ch.playedOfSound, -static_cast<int32_t>(c.cut));
    std::vector<uint8_t> written = ring(ch, 3528, c.cut + 3528);
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + c.cut, old.begin() + 3528)) << "the old sound to the cut";
    EXPECT_TRUE(std::equal(written.begin() + c.cut, written.end(), next.begin())) << "the new one from its start";
    TearDown();
  }
}

TEST_F(ChannelsTest, ALoopedSoundRepeatsEndToEndInTheRun) {
  init(makeConfig(0, 0, 1, 8, 1, 44100));
  std::vector<uint8_t> data(1000);
  // The step of 7 makes the seam visible: running on past byte 999 would give 88, while a repeat
  // gives 0.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  int32_t t = mixerStartLooped(add(data), nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  step(50);  // a span of 100 ms: 4410 bytes
  const ChannelRecord& ch = loopedChannelPool[0];
  EXPECT_EQ(ch.writeOffset, 4410u);
  // 4410 bytes are four whole passes and 410 bytes of the fifth.
  EXPECT_EQ(looped(t).readPos, mixerSounds[0].dataStart + 410);
  std::vector<uint8_t> written = ring(ch, 0, 4410);
  for (size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], data[i % 1000]) << i;
}

TEST_F(ChannelsTest, OpeningFailuresReportTheirTextAndGiveBackWhatWasMade) {
  struct Case {
    // times is how many calls fail and after is how many succeed before that, which lets a failure
    // strike once some buffers already exist.
    SoundOperation op;
    SoundResult result;
    int32_t times, after;
    const char* text;
  } cases[] = {
      {kSoundOpCreateDevice, kSoundGeneric, 1, 0, "_SOUND: Failed to create DirectSound object"},
      {kSoundOpSetCooperation, kSoundGeneric, 1, 0, "_SOUND: Failed to set DirectSound cooperative level"},
      {kSoundOpCreateBuffer, kSoundOutOfMemory, 1, 0, "DSERR: Out of memory"},
      {kSoundOpSetFormat, kSoundBadFormat, 1, 0, "DSERR: Bad format"},
      {kSoundOpCreateBuffer, kSoundAllocated, 1, 1, "_SOUND: Failed to allocate looped sound buffer"},
      {kSoundOpCreateBuffer, kSoundBufferLost, 1, 3, "DSERR: Unhandled"},
      {kSoundOpLock, kSoundGeneric, 2, 1, "_SOUND: Couldn't lock buffer for clearing"},
      {kSoundOpUnlock, kSoundGeneric, 1, 2, "_SOUND: Couldn't unlock buffer after clearing"},
  };
  int32_t before = soundLiveBufferCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_errors.clear();
    soundInjectFailure(c.op, c.result, c.times, c.after);
    EXPECT_FALSE(mixerInit(makeConfig(1, 1, 2)));
    // The specific text comes first, then the general one that follows it in each of these cases.
    EXPECT_EQ(g_errors, (std::vector<std::string>{c.text, "QOB: Channel allocation failed"}));
    EXPECT_EQ(soundLiveBufferCount(), before);
    soundInjectFailure(c.op, kSoundOk, 0);
  }
  // With the injection cleared, the same configuration must open, which shows that the failed
  // attempts left nothing in the way.
  ASSERT_TRUE(mixerInit(makeConfig(1, 1, 2)));
}

}  // namespace
}  // namespace mixer_test
