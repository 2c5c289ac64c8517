/*
 * Drives the mixer from start-up to shutdown and checks its return values, the texts it reports
 * and the state it leaves in its pools. A test usually brings the mixer up through the fixture,
 * registers PCM held in local vectors, starts trackers on it and steps the clock, so that an
 * update can put trackers on channels and end finished ones. Error texts and end callbacks collect
 * in g_errors and g_ended, which tests clear before a check that needs a fresh list. The vectors
 * must outlive the sounds, because a sound record points straight into them.
 */
#include "mixer_fixture.h"

namespace mixer_test {
namespace {

using MixerCoreTest = MixerTest;

// The cases sit on both sides of the limits: 8 + 16 + 8 = 32 channels are refused, 8 + 15 + 8 = 31
// start. The counts 8, -8 and 0 sum to 0, so a check of the sum against its upper limit would not
// catch them; the negative count itself has to be refused.
TEST_F(MixerCoreTest, InitChecksReportTheFirstFailure) {
  struct Case {
    const char* name;
    MixerConfig config;
    const char* text;  // null: init succeeds
  } cases[] = {
      {"sum of 32", makeConfig(8, 16, 8), "QOB: Invalid channel count specified"},
      {"sum of 31", makeConfig(8, 15, 8), nullptr},
      {"nine priority", makeConfig(9, 0, 0), "QOB: Invalid channel count specified"},
      {"negative priority", makeConfig(-1, 0, 0), "QOB: Invalid channel count specified"},
      {"17 normal", makeConfig(0, 17, 0), "QOB: Invalid channel count specified"},
      {"negative normal", makeConfig(8, -8, 0), "QOB: Invalid channel count specified"},
      {"three channels per sample", makeConfig(1, 1, 1, 16, 3), "QOB: Invalid channels per sound specified"},
      {"12 bits", makeConfig(1, 1, 1, 12), "QOB: Invalid bit depth specified"},
      {"48000 Hz", makeConfig(1, 1, 1, 16, 2, 48000), "QOB: Invalid sample rate specified"},
      {"1001 ms", makeConfig(1, 1, 1, 16, 2, 44100, 1001), "QOB: Max frame delta time too long"},
      {"zero ms: no ring", makeConfig(1, 1, 1, 16, 2, 44100, 0), "QOB: Channel allocation failed"},
  };
  // Three channels are well within bounds here, so the refusal can only come from the limit of 33
  // itself.
  MixerConfig limit = makeConfig(1, 1, 1);
  limit.channelLimit = 33;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_errors.clear();
    EXPECT_EQ(mixerInit(c.config), c.text == nullptr);
    if (c.text) {
      ASSERT_FALSE(g_errors.empty());
      // Compares the last text only, so a case still passes when a lower layer reports a text of
      // its own before the mixer's.
      EXPECT_EQ(g_errors.back(), c.text);
      EXPECT_STREQ(mixerErrorText(), c.text);
      EXPECT_FALSE(mixerIsInitialised());
    }
    // Needed after the case that succeeds: with the mixer still up, the next init would fail with
    // "Already initialized" instead of its own text.
    mixerShutdown();
  }
  g_errors.clear();
  EXPECT_FALSE(mixerInit(limit));
  EXPECT_EQ(g_errors, std::vector<std::string>{"QOB: Invalid channel count specified"});
}

// One unit is 100 ms of sound: 22050 frames x 4 bytes x 0.1 s = 8820 bytes, and a ring holds four
// units, 35280 bytes. The 12345 put into ringUnit must be overwritten by the computed value.
TEST_F(MixerCoreTest, InitSizesTheRingsAndRefusesASecondInit) {
  int32_t before = soundLiveBufferCount();
  MixerConfig c = makeConfig(4, 0, 8, 16, 2, 22050, 100);
  c.ringUnit = 12345;
  init(c);
  EXPECT_EQ(mixerConfig().ringUnit, 8820);
  EXPECT_EQ(dsRingSize(), 35280u);
  EXPECT_EQ(soundLiveBufferCount(), before + 13) << "a primary buffer and 12 channel buffers";
  // A null callback keeps the stored one.
  MixerConfig again = c;
  // The refusal still has to reach recordError, although this config carries no callback.
  again.errorCallback = nullptr;
  EXPECT_FALSE(mixerInit(again));
  EXPECT_EQ(g_errors, std::vector<std::string>{"QOB: Already initialized"});
  mixerShutdown();
  EXPECT_EQ(soundLiveBufferCount(), before);
  EXPECT_FALSE(mixerIsInitialised());
}

// Each of the six calls below reports exactly one text, while an update and a stop of everything
// do nothing and stay silent when the mixer is down.
TEST_F(MixerCoreTest, OperationsWhileDownReportNotInitialised) {
  ASSERT_FALSE(mixerInit(makeConfig(9, 0, 0)));  // stores the callback, stays down
  g_errors.clear();
  std::vector<uint8_t> data = pcm16(100, 1);
  EXPECT_EQ(mixerRegisterSound(1, 0, data.data(), 200), -1);
  EXPECT_EQ(mixerStartNormal(0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), -1);
  EXPECT_EQ(mixerStartPriority(0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), -1);
  EXPECT_EQ(mixerStartLooped(0, nullptr, nullptr, nullptr, 0, 0, -1, nullptr), -1);
  EXPECT_FALSE(mixerStopLoopedSound(0));
  EXPECT_FALSE(mixerUnregisterSound(0));
  EXPECT_EQ(g_errors, std::vector<std::string>(6, "QOB: Not initialized"));
  mixerUpdate(10);
  mixerStopAll();
  EXPECT_EQ(g_errors.size(), 6u);
}

TEST_F(MixerCoreTest, SoundTableKeysCountsAndUnregistering) {
  init(makeConfig(1, 2, 1));
  std::vector<uint8_t> a = pcm16(10, 1), b = pcm16(20, 2);
  int32_t first = mixerRegisterSound(77, -100, a.data(), 20);
  // A key already in the table returns its existing record; the new data and volume are ignored,
  // as the next two checks show.
  EXPECT_EQ(mixerRegisterSound(77, -900, b.data(), 40), first);
  EXPECT_EQ(mixerSounds[first].dataStart, a.data());
  EXPECT_EQ(mixerSounds[first].baseVolume, -100);

  // Records 0, 1, 2; 1 freed, then 2: the holes are reused lowest first and the count allows 200 in all.
  EXPECT_EQ(mixerRegisterSound(78, 0, b.data(), 40), 1);
  EXPECT_EQ(mixerRegisterSound(79, 0, b.data(), 40), 2);
  EXPECT_TRUE(mixerUnregisterSound(1));
  EXPECT_TRUE(mixerUnregisterSound(2));
  EXPECT_FALSE(mixerUnregisterSound(2));
  EXPECT_FALSE(mixerUnregisterSound(500));
  EXPECT_EQ(g_errors, std::vector<std::string>(2, "QOB: Sound object undefined"));
  EXPECT_EQ(mixerRegisterSound(80, 0, b.data(), 40), 1);
  // Records 0 and 1 are taken at this point, so the 198 keys from 100 to 297 fill the table to
  // exactly 200.
  for (uintptr_t key = 100; key < 298; ++key) ASSERT_GE(mixerRegisterSound(key, 0, b.data(), 40), 0);
  g_errors.clear();
  EXPECT_EQ(mixerRegisterSound(999, 0, b.data(), 40), -1);
  EXPECT_EQ(g_errors, std::vector<std::string>{"(null)"}) << "a full table has no text";
  EXPECT_EQ(mixerErrorText(), nullptr);
}

// A tracker holds its sound until it ends. The 200 bytes are 50 stereo frames, little more than 1
// ms at 44100 Hz, so five steps of 10 ms are ample for the end callback to arrive.
TEST_F(MixerCoreTest, SoundInUseCannotBeUnregisteredUntilItsTrackersEnd) {
  init(makeConfig(1, 2, 1));
  std::vector<uint8_t> data = pcm16(100, 1000);
  int32_t s = add(data);
  ASSERT_GE(mixerStartNormal(s, recordEnd, &data, nullptr, nullptr, 0, 0, 0, -1), 0);
  EXPECT_FALSE(mixerUnregisterSound(s));
  EXPECT_EQ(g_errors, std::vector<std::string>{"QOB: Sound object in use"});
  for (int i = 0; i < 5 && g_ended.empty(); ++i) step(10);
  ASSERT_EQ(g_ended.size(), 1u);
  EXPECT_TRUE(mixerUnregisterSound(s));
}

// No update runs here, so no tracker can end and free its place: 8 priority and 48 normal trackers
// stay, which makes the use count 56.
TEST_F(MixerCoreTest, TrackerPoolsAreLimited) {
  init(makeConfig(1, 2, 1));
  std::vector<uint8_t> data = pcm16(100, 1);
  int32_t s = add(data);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(mixerStartPriority(s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), i);
  EXPECT_EQ(mixerStartPriority(s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), -1);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(mixerStartNormal(s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), i);
  EXPECT_EQ(mixerStartNormal(s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), -1);
  // The normal pool is still full, yet the text is about the sound: the sound index is checked
  // before room in the pool.
  EXPECT_EQ(mixerStartNormal(s + 1, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1), -1);
  EXPECT_EQ(g_errors, (std::vector<std::string>{"QOB: Too many priority trackers requested",
                                                "QOB: Too many normal trackers requested",
                                                "QOB: Sound object undefined"}));
  EXPECT_EQ(mixerSounds[s].useCount, 56);
}

// Counts calls of countParams across a test; a test that reads it sets it to 0 first.
int g_paramCalls = 0;
void delay40(void*, void*, TrackerParams* p) { p->startDelay = 40; }
void countParams(void*, void*, TrackerParams* p) {
  ++g_paramCalls;
  p->pan = 1234;
}
int sameObject(void* a, void* b) { return a == b; }

// Both kinds of tracker run the start callback, but a priority tracker never calls its parameter
// callback, so its pan stays at the 77 it was started with. A normal tracker calls it once at the
// start and once in each update, 1 + 2 = 3 calls.
TEST_F(MixerCoreTest, StartCallbacksAndWhoHearsTheParamCallback) {
  init(makeConfig(1, 1, 0));
  std::vector<uint8_t> data = pcm16(10000, 1);
  int32_t s = add(data, -300);
  g_paramCalls = 0;
  int32_t p = mixerStartPriority(s, nullptr, nullptr, delay40, countParams, -50, 77, 0.5f, 3);
  EXPECT_EQ(g_paramCalls, 0);
  EXPECT_EQ(priority(p).params.startDelay, 40);
  EXPECT_EQ(priority(p).params.pan, 77);
  // Right after the start the loudness is the sound's base volume alone; the -50 of the start call
  // is not in it.
  EXPECT_EQ(priority(p).params.loudness, -300);
  EXPECT_EQ(priority(p).group, 3);
  int32_t n = mixerStartNormal(s, nullptr, nullptr, delay40, countParams, -50, 77, 0.5f, 3);
  EXPECT_EQ(g_paramCalls, 1);
  EXPECT_EQ(normal(n).params.pan, 1234);
  step(10);
  step(10);
  EXPECT_EQ(g_paramCalls, 3) << "once per update for normal trackers only";
  EXPECT_EQ(priority(p).params.pan, 77);
  // Two updates of 10 ms have counted the delay of 40 down to 20.
  EXPECT_EQ(priority(p).params.startDelay, 20);
}

// The match callback compares user objects, so starting the same sound on the same object again
// returns the running tracker's index.
TEST_F(MixerCoreTest, LoopedStartMatchesARunningTrackerAndStopsByMatch) {
  init(makeConfig(1, 1, 1));
  std::vector<uint8_t> data = pcm16(1000, 1);
  int32_t s = add(data);
  int objA = 0, objB = 0;
  g_paramCalls = 0;
  int32_t a = mixerStartLooped(s, nullptr, &objA, countParams, 0, 0, -1, sameObject);
  EXPECT_EQ(g_paramCalls, 1);
  EXPECT_EQ(mixerStartLooped(s, nullptr, &objA, countParams, 0, 0, -1, sameObject), a);
  EXPECT_EQ(g_paramCalls, 1) << "a match starts nothing";
  int32_t b = mixerStartLooped(s, nullptr, &objB, nullptr, 0, 0, -1, sameObject);
  EXPECT_NE(a, b);
  EXPECT_EQ(looped(b).params.pan, 0);
  int others[8] = {};
  for (int i = 2; i < 8; ++i) ASSERT_GE(mixerStartLooped(s, nullptr, &others[i], nullptr, 0, 0, -1, sameObject), 0);
  g_errors.clear();
  // objA still has a running tracker, but with all eight places taken the full pool is reported
  // before a match is looked for.
  EXPECT_EQ(mixerStartLooped(s, nullptr, &objA, nullptr, 0, 0, -1, sameObject), -1);
  EXPECT_EQ(g_errors, std::vector<std::string>{"QOB: Too many looped trackers requested"});

  g_errors.clear();
  int other = 0;
  EXPECT_FALSE(mixerStopLooped(s, &other, sameObject));
  EXPECT_STREQ(mixerErrorText(), "QOB: Looped sound not found");
  EXPECT_TRUE(g_errors.empty()) << "a missed stop calls no callback";
  EXPECT_TRUE(mixerStopLooped(s, &objB, sameObject));
  // A stop only marks the tracker; the record keeps its sound until the next update ends it.
  EXPECT_EQ(looped(b).state, kTrackerStopRequested);
  EXPECT_EQ(looped(a).state, kTrackerActive);
  step(10);
  EXPECT_EQ(looped(b).sound, nullptr) << "ended in the next advance";
  // Needs no user object: it stops the sound's remaining seven loops together.
  EXPECT_TRUE(mixerStopLoopedSound(s));
  step(10);
  EXPECT_EQ(loopedTrackerPool.count, 0);
  EXPECT_EQ(loopedTrackerPool.highest, -1);
  EXPECT_FALSE(mixerStopLoopedSound(s));
}

// The base volume -2800 and the start volume -200 give -3000, which is 7000 above silence at
// -10000. A tenth of that, 700, is the most the loudness can sink, and near the end of the data it
// has sunk by 699.
TEST_F(MixerCoreTest, APlayingSoundsLoudnessSinksByATenthOfItsWayToSilence) {
  init(makeConfig(0, 1, 0));
  std::vector<uint8_t> data = pcm16(10000, 1);  // 20000 bytes
  int32_t t = mixerStartNormal(add(data, -2800), nullptr, nullptr, nullptr, nullptr, -200, 0, 0, -1);
  step(10);
  ASSERT_EQ(normal(t).channel, &normalChannelPool[0]);
  struct Case {
    int32_t offset;
    int32_t loudness;
  };
  // -3000 + (-7000) x (offset + 1) / 20001 x 0.1, truncated toward zero; 8628 lands at -3301.9999.
  for (Case c : {Case{0, -3000}, Case{8628, -3301}, Case{19996, -3699}}) {
    // Moves the play position by hand to reach an exact offset; record 0 is the sound, being the
    // first one registered after init.
    normal(t).playPos = mixerSounds[0].dataStart + c.offset;
    mixerUpdate(0);  // the clock stands still: the position does not move
    EXPECT_EQ(normal(t).params.loudness, c.loudness) << c.offset;
  }
}

// Unlike a tracker that runs out, one dropped by mixerStopAll does not call its end callback, so
// an owner that frees things there gets no notice. The use count still returns to 0, and the sound
// can be unregistered at once.
TEST_F(MixerCoreTest, StopAllFreesEverythingWithoutEndCallbacks) {
  init(makeConfig(1, 2, 1));
  std::vector<uint8_t> data = pcm16(20000, 500);
  int32_t s = add(data);
  mixerStartPriority(s, recordEnd, &data, nullptr, nullptr, 0, 0, 0, -1);
  mixerStartNormal(s, recordEnd, &data, nullptr, nullptr, 0, 0, 0, -1);
  mixerStartLooped(s, recordEnd, &data, nullptr, 0, 0, -1, nullptr);
  step(10);
  ASSERT_EQ(normalChannelPool[0].state, kChannelPlaying);
  ASSERT_TRUE(soundIsPlaying(loopedChannelPool[0].buffer));
  mixerStopAll();
  EXPECT_TRUE(g_ended.empty());
  EXPECT_EQ(mixerSounds[s].useCount, 0);
  for (const ChannelRecord* ch : {&priorityChannelPool[0], &normalChannelPool[0], &loopedChannelPool[0]}) {
    EXPECT_EQ(ch->state, kChannelFree);
    EXPECT_EQ(ch->tracker, nullptr);
    EXPECT_FALSE(soundIsPlaying(ch->buffer));
  }
  EXPECT_EQ(normalTrackerPool.highest, -1);
  EXPECT_TRUE(mixerUnregisterSound(s));
}

// The sound's tracker is still running, yet shutdown clears the sound's key, and the mixer counts
// as down even though the device release failed.
TEST_F(MixerCoreTest, ShutdownUnregistersSoundsAndKeepsAFailedRelease) {
  init(makeConfig(1, 1, 1));
  std::vector<uint8_t> data = pcm16(20000, 500);
  int32_t s = add(data);
  mixerStartNormal(s, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1);
  soundInjectFailure(kSoundOpReleaseDevice, kSoundGeneric, 1);
  mixerShutdown();
  EXPECT_FALSE(mixerIsInitialised());
  EXPECT_EQ(mixerSounds[s].key, 0u);
  EXPECT_EQ(g_errors, std::vector<std::string>{"_SOUND: Failed to release DirectSound object"});
  // The callback heard only the device layer's text; the mixer's own text is just stored.
  EXPECT_STREQ(mixerErrorText(), "QOB: Channel deallocation failed");
  SoundDevice* leaked = dsDevice();
  ASSERT_NE(leaked, nullptr);
  // The failed release left the device alive, so the test has to release it itself.
  soundReleaseDevice(leaked);
}

}  // namespace
}  // namespace mixer_test
