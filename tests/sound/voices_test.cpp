/*
 * Drives the mixer through its voice allocation: sounds compete for a small pool of channels, and
 * the tests pin down who wins, who waits and who ends. A test sizes the pools, registers sounds,
 * starts trackers and advances time in steps, then reads the trackers, the channel records and the
 * list of ended sounds. Normal sounds that win no channel end, while loops carry on virtually and
 * compete again later. Expected offsets rest on 16-bit stereo at 44100 Hz, where 10 ms is 441
 * frames or 1764 bytes.
 */
#include "mixer_fixture.h"

namespace mixer_test {
namespace {

using VoicesTest = MixerTest;

// The user pointer is what recordEnd leaves in g_ended, so tests pass the address of the sample
// vector and can tell which sound ended. A group of -1 means no group: two sounds that both carry
// it do not replace each other.
int32_t startNormal(int32_t sound, void* user, int32_t group = -1, StartCallback start = nullptr) {
  return mixerStartNormal(sound, recordEnd, user, start, nullptr, 0, 0, 0, group);
}

// Loudness ranks the trackers as -100, -300, -500, -500, so with three channels the last place
// falls to the earlier of the two equal ones, index 1. Index 3 gets nothing, and its cleared sound
// pointer shows that its tracker was released in the same update.
TEST_F(VoicesTest, TheLoudestDueTrackersGetTheChannelsAndTheRestEndAtOnce) {
  init(makeConfig(0, 3, 0));
  std::vector<uint8_t> d[4] = {pcm16(20000, 1), pcm16(20000, 2), pcm16(20000, 3), pcm16(20000, 4)};
  const int32_t volumes[4] = {-100, -500, -300, -500};
  int32_t t[4];
  for (int i = 0; i < 4; ++i) t[i] = startNormal(add(d[i], volumes[i]), &d[i]);
  step(10);
  EXPECT_NE(normal(t[0]).channel, nullptr);
  EXPECT_NE(normal(t[1]).channel, nullptr) << "the first of the equal ones";
  EXPECT_NE(normal(t[2]).channel, nullptr);
  EXPECT_EQ(normal(t[3]).sound, nullptr);
  EXPECT_EQ(g_ended, std::vector<void*>{&d[3]});
  for (int c = 0; c < 3; ++c) EXPECT_EQ(normalChannelPool[c].state, kChannelPlaying);
  EXPECT_EQ(normalChannelPool[0].tracker, &normal(t[0]));
  EXPECT_EQ(normalChannelPool[1].tracker, &normal(t[2])) << "free channels go loudest first";
  EXPECT_EQ(normalChannelPool[2].tracker, &normal(t[1]));
}

// For normal sounds loudness decides only who gets a free channel. The newcomer at -100 ends
// although the holder plays at -500.
TEST_F(VoicesTest, APlayingTrackerKeepsItsChannelAgainstALouderStranger) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> quiet = pcm16(20000, 1), loud = pcm16(20000, 2);
  int32_t a = startNormal(add(quiet, -500), &quiet);
  step(10);
  startNormal(add(loud, -100), &loud);
  step(10);
  EXPECT_EQ(g_ended, std::vector<void*>{&loud}) << "no channel is taken by loudness alone";
  EXPECT_EQ(normalChannelPool[0].tracker, &normal(a));
  EXPECT_EQ(normal(a).channel, &normalChannelPool[0]);
}

// Both sounds have the same volume, so only a shared sound or group can decide the takeover. SetUp
// and TearDown are called by hand for each case on top of the framework's own calls, so the
// fixture has to tolerate being set up and torn down repeatedly.
TEST_F(VoicesTest, ANewerRequestOfTheSameSoundOrGroupTakesTheChannelOver) {
  struct Case {
    const char* name;
    bool sameSound;
    int32_t oldGroup, newGroup;
    bool takesOver;
  } cases[] = {
      {"same sound", true, -1, -1, true},
      {"same group", false, 3, 3, true},
      {"no group", false, -1, -1, false},
      {"other group", false, 3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    init(makeConfig(0, 1, 0));
    std::vector<uint8_t> first = pcm16(40000, 1000), second = pcm16(40000, 2000);
    int32_t s1 = add(first, -200);
    int32_t s2 = c.sameSound ? s1 : add(second, -200);
    int32_t a = startNormal(s1, &first, c.oldGroup);
    step(10);
    step(10);
    int32_t b = startNormal(s2, &second, c.newGroup);
    step(10);
    if (c.takesOver) {
      EXPECT_EQ(g_ended, std::vector<void*>{&first}) << "the old tracker ends in the same update";
      EXPECT_EQ(normalChannelPool[0].tracker, &normal(b));
      EXPECT_EQ(normal(b).channel, &normalChannelPool[0]);
      EXPECT_EQ(normal(b).state, kTrackerActive);
      // The new sound restarted from its beginning and wrote one span of 20 ms from the cut.
      EXPECT_EQ(normal(b).readPos, mixerSounds[s2].dataStart + 2 * 1764);
    } else {
      // Without a match the newcomer is the one that ends, and the older tracker keeps the
      // channel.
      EXPECT_EQ(g_ended, std::vector<void*>{&second});
      EXPECT_EQ(normalChannelPool[0].tracker, &normal(a));
    }
    TearDown();
  }
}

// The threshold is inclusive. The sound at -3000 skips the free channel 0 and takes channel 1; the
// one at exactly -2000 is then admitted to channel 0, the only channel left.
TEST_F(VoicesTest, AChannelThresholdAdmitsOnlyLoudEnoughSounds) {
  init(makeConfig(0, 2, 0));
  mixerSetNormalChannelThreshold(0, -2000);
  mixerSetNormalChannelThreshold(99, -2000);  // no such channel: ignored
  std::vector<uint8_t> soft = pcm16(20000, 1), fair = pcm16(20000, 2);
  int32_t a = startNormal(add(soft, -3000), &soft);
  step(10);
  EXPECT_EQ(normal(a).channel, &normalChannelPool[1]);
  int32_t b = startNormal(add(fair, -2000), &fair);
  step(10);
  EXPECT_EQ(normal(b).channel, &normalChannelPool[0]);

  // With the restricted channel as the only one, a sound that is too soft ends even though that
  // channel is free.
  mixerShutdown();
  SetUp();
  init(makeConfig(0, 1, 0));
  mixerSetNormalChannelThreshold(0, -2000);
  startNormal(add(soft, -3000), &soft);
  step(10);
  EXPECT_EQ(g_ended, std::vector<void*>{&soft});
}

// The 1000 bytes last under 6 ms, so the whole sound goes out in the first fill and the rest of
// the span is silence. The drain count holds the bytes still to be heard; the next 10 ms play
// 1764, more than that, and the channel is freed and the end reported.
TEST_F(VoicesTest, ASoundThatFitsItsFirstFillPlaysAndDrainsAtOnce) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> blip = pcm16(500, 3000);  // 1000 bytes, under one 20 ms span of 3528
  int32_t t = startNormal(add(blip), &blip);
  step(10);
  const ChannelRecord& ch = normalChannelPool[0];
  EXPECT_EQ(ch.state, kChannelDraining);
  EXPECT_EQ(ch.drain, 1000);
  EXPECT_TRUE(soundIsPlaying(ch.buffer));
  EXPECT_EQ(normal(t).state, kTrackerWritten);
  std::vector<uint8_t> written = ring(ch, 0, 3528);
  EXPECT_TRUE(std::equal(blip.begin(), blip.end(), written.begin()));
  EXPECT_TRUE(std::all_of(written.begin() + 1000, written.end(), [](uint8_t b) { return b == 0; }));
  step(10);
  EXPECT_EQ(ch.state, kChannelFree);
  EXPECT_FALSE(soundIsPlaying(ch.buffer));
  EXPECT_EQ(g_ended, std::vector<void*>{&blip});
}

TEST_F(VoicesTest, AnEmptySoundEndsInsteadOfHoldingItsChannel) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> empty;
  // An empty vector may return a null data pointer, so a real address is passed along with the
  // zero length.
  uint8_t anchor = 0;
  int32_t s = mixerRegisterSound(reinterpret_cast<uintptr_t>(&empty), 0, &anchor, 0);
  startNormal(s, &empty);
  // Three updates leave room for the sound to be started and drained; the test does not fix which
  // of them ends it, only that the end is reported once.
  for (int i = 0; i < 3; ++i) step(10);
  EXPECT_EQ(g_ended, std::vector<void*>{&empty});
  EXPECT_EQ(normalChannelPool[0].state, kChannelFree);
}

// The 40 ms delay runs down over four updates of 10 ms, and the tracker competes in the fifth, not
// in the one that brings the delay to zero. The run without normal channels shows that a delayed
// tracker is not ended for lack of a channel until it is due.
TEST_F(VoicesTest, ADelayedTrackerCompetesOnlyOnceItsDelayIsOver) {
  for (int32_t channels : {1, 0}) {
    SCOPED_TRACE(channels);
    SetUp();
    init(makeConfig(1, channels, 0));
    std::vector<uint8_t> data = pcm16(40000, 7);
    auto delay40 = [](void*, void*, TrackerParams* p) { p->startDelay = 40; };
    int32_t t = startNormal(add(data), &data, -1, delay40);
    for (int i = 0; i < 4; ++i) {
      step(10);
      ASSERT_EQ(normal(t).channel, nullptr);
      ASSERT_NE(normal(t).sound, nullptr);
    }
    EXPECT_EQ(normal(t).params.startDelay, 0);
    EXPECT_EQ(normal(t).playPos, mixerSounds[0].dataStart) << "no advance while delayed";
    step(10);
    if (channels) {
      EXPECT_EQ(normal(t).channel, &normalChannelPool[0]);
      EXPECT_TRUE(g_ended.empty());
    } else {
      EXPECT_EQ(g_ended, std::vector<void*>{&data});
    }
    TearDown();
  }
}

TEST_F(VoicesTest, VirtualPositionsFollowTheAveragePlayOrTheClockWhenNothingSounds) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> loop = pcm16(2500, 5), longSound = pcm16(100000, 6);
  // There are no looped channels in this configuration, so the loop stays virtual throughout and
  // its position can come only from the mixer's estimate.
  int32_t l = mixerStartLooped(add(loop), nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  const uint8_t* start = mixerSounds[0].dataStart;
  step(10);
  EXPECT_EQ(looped(l).playPos - start, 1764) << "10 ms at 44100 Hz, 16-bit stereo with no channel sounding";
  // While a tracker is virtual its read position moves with its play position, so a channel gained
  // later starts at the right place in the sound.
  EXPECT_EQ(looped(l).readPos, looped(l).playPos);
  startNormal(add(longSound), &longSound);
  step(10);  // the channel is assigned but not yet playing: it played nothing
  EXPECT_EQ(looped(l).playPos - start, 1764);
  step(10);
  EXPECT_EQ(looped(l).playPos - start, 2 * 1764);
  // Once a channel sounds, its measured progress counts and the elapsed time passed in does not.
  mixerUpdate(10);  // the clock stood still, so nothing played
  EXPECT_EQ(looped(l).playPos - start, 2 * 1764);
  step(5);   // 220 frames of the 220.5 that 5 ms hold
  step(10);
  // In numbers, 3528 + 880 + 1764 = 6172, less one loop length of 5000 gives 1172.
  EXPECT_EQ(looped(l).playPos - start, 2 * 1764 + 880 + 1764 - 5000) << "wrapped within the 5000-byte loop";
}

// Loops, unlike normal sounds, can lose a channel to a louder one, but only over two updates: the
// first fades out the holder and frees the channel, the second hands it to the loudest loop.
TEST_F(VoicesTest, ALouderLoopAsksAQuieterOneToStopAndTakesTheChannelLater) {
  init(makeConfig(0, 0, 1));
  std::vector<uint8_t> quiet = pcm16(20000, 100), loud = pcm16(20000, 200), same = pcm16(20000, 300);
  int32_t q = mixerStartLooped(add(quiet, -800), nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  step(10);
  ChannelRecord& ch = loopedChannelPool[0];
  ASSERT_EQ(ch.tracker, &looped(q));
  mixerStartLooped(add(same, -800), nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  step(10);
  EXPECT_EQ(ch.tracker, &looped(q)) << "equal loudness steals nothing";
  int32_t l = mixerStartLooped(add(loud, -200), nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  step(10);
  EXPECT_EQ(ch.state, kChannelFree) << "asked to stop, faded and freed";
  EXPECT_EQ(looped(q).channel, nullptr);
  EXPECT_EQ(looped(q).state, kTrackerActive) << "the quieter loop goes on virtually";
  EXPECT_EQ(looped(l).state, kTrackerActive) << "back from waiting";
  step(10);
  EXPECT_EQ(ch.tracker, &looped(l));
  EXPECT_EQ(looped(l).channel, &ch);
}

TEST_F(VoicesTest, ALoopWhoseStopSilenceCannotBeWrittenLetsGoOfItsChannel) {
  init(makeConfig(0, 0, 1));
  std::vector<uint8_t> quiet = pcm16(20000, 100), loud = pcm16(20000, 200);
  int32_t sq = add(quiet, -800);
  int32_t q = mixerStartLooped(sq, nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  step(10);
  ChannelRecord& ch = loopedChannelPool[0];
  ASSERT_EQ(ch.tracker, &looped(q));
  int32_t l = mixerStartLooped(add(loud, -200), nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  // The fade-out locks; the silence after it cannot (nor after the restore).
  soundInjectFailure(kSoundOpLock, kSoundGeneric, 2, 1);
  step(10);
  EXPECT_EQ(ch.state, kChannelFree);
  EXPECT_EQ(looped(q).channel, nullptr);
  // Data already written ahead will not be heard, so the read position has to fall back to the
  // play position.
  EXPECT_EQ(looped(q).readPos, looped(q).playPos) << "it goes on virtually";
  step(10);
  ASSERT_EQ(ch.tracker, &looped(l));
  // The old loop must no longer refer to the channel by now, or stopping it would silence the loop
  // that took the channel over.
  EXPECT_TRUE(mixerStopLoopedSound(sq));
  step(10);
  EXPECT_EQ(ch.tracker, &looped(l)) << "stopping the old loop leaves the new owner's channel alone";
  EXPECT_EQ(ch.state, kChannelPlaying);
}

TEST_F(VoicesTest, ALoopResumesMidSoundAfterWaitingForAChannel) {
  init(makeConfig(0, 0, 1));
  std::vector<uint8_t> first(40000), second(40000);
  // Every 16-bit sample holds its own byte offset, cut to 16 bits, so a resume at the wrong place
  // shows up as wrong values.
  for (size_t i = 0; i < second.size(); i += 2) {
    int16_t v = static_cast<int16_t>(i);
    std::memcpy(&second[i], &v, 2);
  }
  int objA = 0;
  int32_t sA = add(first, -100);
  int32_t sB = add(second, -900);
  mixerStartLooped(sA, nullptr, &objA, nullptr, 0, 0, -1, nullptr);
  int32_t b = mixerStartLooped(sB, nullptr, nullptr, nullptr, 0, 0, -1, nullptr);
  step(10);
  step(10);
  EXPECT_TRUE(mixerStopLoopedSound(sA));
  step(10);  // A fades out and ends
  const uint8_t* resume = looped(b).readPos;
  ASSERT_NE(resume, mixerSounds[sB].dataStart);
  step(10);  // B takes the free channel mid-way, with a 4 ms fade-in
  const ChannelRecord& ch = loopedChannelPool[0];
  ASSERT_EQ(ch.tracker, &looped(b));
  std::vector<uint8_t> written = ring(ch, 0, 3528);
  // Integer division gives 176 whole frames, or 704 bytes; byte 352 is therefore frame 88, the
  // middle of the fade.
  uint32_t fade = 4 * 441 / 10 * 4;  // 4 ms of 16-bit stereo
  EXPECT_EQ(sample16(&written[0]), 0);
  EXPECT_EQ(sample16(&written[352]), sample16(resume + 352) >> 8) << "halfway into the fade-in";
  size_t offset = (resume - mixerSounds[sB].dataStart) + fade;
  // 16 ms would be 2822.4 bytes, cut to 705 whole frames or 2820 bytes. Fade and remainder end at
  // byte 3524, inside the 3528 read back.
  EXPECT_EQ(0, std::memcmp(&written[fade], &second[offset], 2820)) << "then 16 ms straight on";
}

// The start volume, the attenuation from the callback and the master volume add up to -2000; the
// -100 given at registration is not part of it. The priority sound would reach -9000 - 1500 =
// -10500 and is held at -10000. The multiplier of -1 flips the sign of both pans.
TEST_F(VoicesTest, PanAndVolumeReachTheChannelBuffer) {
  init(makeConfig(1, 1, 0));
  std::vector<uint8_t> data = pcm16(40000, 1);
  int32_t s = add(data, -100);
  auto far = [](void*, void*, TrackerParams* p) {
    p->attenuation = -300;
    p->pan = 1500;
  };
  mixerStartNormal(s, nullptr, nullptr, nullptr, far, -200, 0, 0, -1);
  mixerStartPriority(s, nullptr, nullptr, nullptr, nullptr, -9000, -2000, 0, -1);
  mixerSetMasterVolume(-1500);
  mixerSetPanMultiplier(-1);
  step(10);
  int32_t volume = 0, pan = 0;
  soundGetVolume(normalChannelPool[0].buffer, &volume);
  soundGetPan(normalChannelPool[0].buffer, &pan);
  EXPECT_EQ(volume, -200 - 300 - 1500);
  EXPECT_EQ(pan, -1500);
  soundGetVolume(priorityChannelPool[0].buffer, &volume);
  soundGetPan(priorityChannelPool[0].buffer, &pan);
  EXPECT_EQ(volume, -10000) << "raised to silence from below";
  EXPECT_EQ(pan, 2000);
}

// A tracker whose fill fails is not treated like one that lost the competition: it keeps its place
// without a channel and wins the freed one back in the next update.
TEST_F(VoicesTest, AFillThatCannotLockFreesTheChannelAndTheSoundCompetesAgain) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> data = pcm16(40000, 9);
  int32_t t = startNormal(add(data), &data);
  step(10);
  const ChannelRecord& ch = normalChannelPool[0];
  // A lost buffer is restored and written without a word.
  soundMarkLost(ch.buffer);
  step(10);
  EXPECT_TRUE(g_errors.empty());
  EXPECT_EQ(ch.state, kChannelPlaying);
  // Two failures are needed, because a single one would be overcome by the second lock attempt
  // after the restore.
  soundInjectFailure(kSoundOpLock, kSoundGeneric, 2);
  step(10);
  EXPECT_EQ(g_errors, std::vector<std::string>{"Failed to lock a DirectSound buffer during fill"});
  EXPECT_EQ(ch.state, kChannelFree);
  EXPECT_FALSE(soundIsPlaying(ch.buffer));
  EXPECT_TRUE(g_ended.empty()) << "the sound goes on virtually";
  step(10);
  EXPECT_EQ(ch.tracker, &normal(t));
  EXPECT_EQ(ch.state, kChannelPlaying);
}

}  // namespace
}  // namespace mixer_test
