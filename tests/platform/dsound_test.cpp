/*
 * Drives the sound device from a clock the tests move by hand, so positions and mixed output can
 * be predicted for each step in time. A buffer is created, filled under a lock and played; asking
 * for its position then makes the device catch up with the clock and pass the mixed stereo frames
 * to the output hook. The clock and the collected output are globals shared by the tests, so SetUp
 * resets them and TearDown unhooks them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dsound/sound_device.h"

namespace {

// In milliseconds: the tests expect 10 more to play 441 frames at 44100 Hz.
uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

std::vector<int16_t> g_mixed;
// count is in stereo frames, so two values are appended for each, left then right.
void collect(const int16_t* frames, uint32_t count, void*) { g_mixed.insert(g_mixed.end(), frames, frames + 2 * count); }

SoundFormat pcm(uint16_t channels, uint16_t bits, uint32_t rate) {
  // Stereo 16-bit gives 2 * 16 / 8 = 4 bytes a frame. The 12-bit stereo format that a test wants
  // refused gets a matching alignment of 3, so the bit depth is its only fault.
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  return {kSoundFormatPcm, channels, rate, rate * align, align, bits};
}

class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    g_mixed.clear();
    // The clock goes in before the device is created and comes out after its release, so the
    // device does not see time jump from one clock to the other.
    soundSetClock(testClock);
    ASSERT_EQ(soundCreateDevice(nullptr, &device_), kSoundOk);
    ASSERT_EQ(soundSetCooperation(device_, nullptr, kSoundCoopPriority), kSoundOk);
    SoundBufferDesc primaryDesc{kSoundBufferPrimary, 0, nullptr};
    ASSERT_EQ(soundCreateBuffer(device_, &primaryDesc, &primary_), kSoundOk);
    SoundFormat out = pcm(2, 16, 44100);
    ASSERT_EQ(soundSetFormat(primary_, &out), kSoundOk);
  }
  void TearDown() override {
    soundSetOutputHook(nullptr, nullptr);
    if (device_) soundReleaseDevice(device_);
    soundSetClock(nullptr);
  }
  SoundBuffer* make(const SoundFormat& f, uint32_t bytes) {
    SoundBufferDesc desc{kSoundBufferCtrlAll | kSoundBufferAccuratePosition, bytes, &f};
    SoundBuffer* b = nullptr;
    EXPECT_EQ(soundCreateBuffer(device_, &desc, &b), kSoundOk);
    return b;
  }
  void fill(SoundBuffer* b, const std::vector<uint8_t>& bytes) {
    void *r1, *r2;
    uint32_t n1, n2;
    // A lock that starts at 0 and is no longer than the buffer does not wrap, so the first part
    // holds all the bytes and r2 needs no copy.
    ASSERT_EQ(soundLock(b, 0, static_cast<uint32_t>(bytes.size()), &r1, &n1, &r2, &n2, 0), kSoundOk);
    std::memcpy(r1, bytes.data(), n1);
    ASSERT_EQ(soundUnlock(b, r1, n1, r2, n2), kSoundOk);
  }
  uint32_t play(SoundBuffer* b) {
    uint32_t p = 0, w = 0;
    EXPECT_EQ(soundGetPosition(b, &p, &w), kSoundOk);
    EXPECT_EQ(p, w);
    return p;
  }
  SoundDevice* device_ = nullptr;
  SoundBuffer* primary_ = nullptr;
};

TEST_F(SoundDeviceTest, RefusesBadRequests) {
  SoundFormat good = pcm(2, 16, 22050);
  SoundFormat badBits = pcm(2, 12, 22050);
  SoundFormat badAlign = good;
  badAlign.blockAlign = 3;
  SoundFormat badRate = pcm(1, 8, 50);
  struct Case {
    uint32_t flags, bytes;
    const SoundFormat* format;
    SoundResult expected;
  } cases[] = {
      {kSoundBufferCtrlAll, 0, &good, kSoundInvalidParam},
      {kSoundBufferCtrlAll, 1024, nullptr, kSoundInvalidParam},
      {kSoundBufferCtrlAll, 1024, &badBits, kSoundBadFormat},
      {kSoundBufferCtrlAll, 1024, &badAlign, kSoundBadFormat},
      {kSoundBufferCtrlAll, 1024, &badRate, kSoundBadFormat},
      {kSoundBufferPrimary, 0, nullptr, kSoundAllocated},
      {kSoundBufferPrimary, 64, nullptr, kSoundInvalidParam},
  };
  for (const Case& c : cases) {
    SoundBufferDesc desc{c.flags, c.bytes, c.format};
    SoundBuffer* b = reinterpret_cast<SoundBuffer*>(1);
    EXPECT_EQ(soundCreateBuffer(device_, &desc, &b), c.expected) << c.flags << " " << c.bytes;
    EXPECT_EQ(b, nullptr);
  }

  SoundDevice* other = nullptr;
  ASSERT_EQ(soundCreateDevice(nullptr, &other), kSoundOk);
  SoundBufferDesc desc{kSoundBufferCtrlAll, 1024, &good};
  SoundBuffer* b = nullptr;
  // A device needs its cooperation level before it gives buffers; the normal level then allows a
  // primary buffer but not a change of its format.
  EXPECT_EQ(soundCreateBuffer(other, &desc, &b), kSoundUninitialised);
  ASSERT_EQ(soundSetCooperation(other, nullptr, kSoundCoopNormal), kSoundOk);
  SoundBufferDesc primaryDesc{kSoundBufferPrimary, 0, nullptr};
  SoundBuffer* otherPrimary = nullptr;
  ASSERT_EQ(soundCreateBuffer(other, &primaryDesc, &otherPrimary), kSoundOk);
  EXPECT_EQ(soundSetFormat(otherPrimary, &good), kSoundPriorityNeeded);
  EXPECT_EQ(soundReleaseDevice(other), kSoundOk);

  SoundBufferDesc plain{0, 1024, &good};
  ASSERT_EQ(soundCreateBuffer(device_, &plain, &b), kSoundOk);
  EXPECT_EQ(soundSetVolume(b, -100), kSoundControlUnavailable);
  EXPECT_EQ(soundSetPan(b, 100), kSoundControlUnavailable);
  SoundBuffer* ctrl = make(good, 1024);
  // Volume runs from -10000 to 0 and pan up to 10000, so each of these is one step outside;
  // position 1024 is one past the last byte.
  EXPECT_EQ(soundSetVolume(ctrl, 1), kSoundInvalidParam);
  EXPECT_EQ(soundSetVolume(ctrl, -10001), kSoundInvalidParam);
  EXPECT_EQ(soundSetPan(ctrl, 10001), kSoundInvalidParam);
  EXPECT_EQ(soundSetPosition(ctrl, 1024), kSoundInvalidParam);
}

TEST_F(SoundDeviceTest, PlayPositionFollowsTheClockAndLoops) {
  SoundBuffer* b = make(pcm(2, 16, 44100), 17640);  // 100 ms
  EXPECT_EQ(play(b), 0u);
  g_now += 50;
  EXPECT_EQ(play(b), 0u) << "a stopped buffer stands still";
  ASSERT_EQ(soundPlay(b), kSoundOk);
  EXPECT_TRUE(soundIsPlaying(b));
  g_now += 10;
  EXPECT_EQ(play(b), 1764u);
  g_now += 100;
  EXPECT_EQ(play(b), 1764u) << "one whole lap";
  g_now += 90;
  EXPECT_EQ(play(b), 0u);
  ASSERT_EQ(soundStop(b), kSoundOk);
  g_now += 30;
  EXPECT_EQ(play(b), 0u);
  ASSERT_EQ(soundSetPosition(b, 4002), kSoundOk);
  EXPECT_EQ(play(b), 4000u) << "positions fall on whole frames";
  ASSERT_EQ(soundSetFrequency(b, 88200), kSoundOk);
  ASSERT_EQ(soundPlay(b), kSoundOk);
  g_now += 10;
  // At 88200 Hz, 10 ms are 882 frames of 4 bytes, 3528 bytes, twice the step at the buffer's own
  // rate.
  EXPECT_EQ(play(b), 4000u + 2 * 1764u);
}

TEST_F(SoundDeviceTest, LockSplitsAtTheRingEndAndLostBuffersNeedRestore) {
  SoundBuffer* b = make(pcm(1, 8, 22050), 1000);
  void *r1, *r2;
  uint32_t n1, n2;
  ASSERT_EQ(soundLock(b, 900, 300, &r1, &n1, &r2, &n2, 0), kSoundOk);
  EXPECT_EQ(n1, 100u);
  EXPECT_EQ(n2, 200u);
  // The second part begins at the ring's start, 900 bytes before the first: 100 bytes fit up to
  // the end and 200 wrap.
  EXPECT_EQ(static_cast<uint8_t*>(r2) + 900, static_cast<uint8_t*>(r1));
  EXPECT_EQ(*static_cast<uint8_t*>(r1), 128) << "8-bit buffers start silent";
  EXPECT_EQ(soundLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), kSoundInvalidParam) << "already locked";
  ASSERT_EQ(soundUnlock(b, r1, n1, r2, n2), kSoundOk);
  ASSERT_EQ(soundLock(b, 10, 20, &r1, &n1, &r2, &n2, 0), kSoundOk);
  EXPECT_EQ(r2, nullptr);
  EXPECT_EQ(n2, 0u);
  ASSERT_EQ(soundUnlock(b, r1, n1, r2, n2), kSoundOk);
  EXPECT_EQ(soundLock(b, 1000, 1, &r1, &n1, &r2, &n2, 0), kSoundInvalidParam);
  EXPECT_EQ(soundLock(b, 0, 1001, &r1, &n1, &r2, &n2, 0), kSoundInvalidParam);
  EXPECT_EQ(soundLock(b, 0, 1, &r1, &n1, &r2, &n2, 1), kSoundInvalidParam);

  soundMarkLost(b);
  EXPECT_EQ(soundLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), kSoundBufferLost);
  // Asked twice, since a failed lock must not bring the buffer back; that takes soundRestore.
  EXPECT_EQ(soundLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), kSoundBufferLost);
  ASSERT_EQ(soundRestore(b), kSoundOk);
  ASSERT_EQ(soundLock(b, 0, 10, &r1, &n1, &r2, &n2, 0), kSoundOk);
  ASSERT_EQ(soundUnlock(b, r1, n1, r2, n2), kSoundOk);
}

TEST_F(SoundDeviceTest, MixesVolumePanAndFormatsIntoStereo) {
  // The bytes 0x10, 0x27 are the 16-bit value 10000, low byte first. Volume and pan count
  // hundredths of a decibel: -600 is -6 dB, a factor of about 0.501, which gives 5011, and a pan
  // lowers only the side it moves away from. An 8-bit sample is centred on 128 and scaled by 256,
  // so 200 becomes 72 * 256.
  struct Case {
    const char* name;
    SoundFormat format;
    std::vector<uint8_t> frame;
    int32_t volume, pan;
    int16_t left, right;
  } cases[] = {
      {"16-bit mono full", pcm(1, 16, 44100), {0x10, 0x27}, 0, 0, 10000, 10000},
      {"pan full right", pcm(1, 16, 44100), {0x10, 0x27}, 0, 10000, 0, 10000},
      {"pan -600", pcm(1, 16, 44100), {0x10, 0x27}, 0, -600, 10000, 5011},
      {"volume -600", pcm(1, 16, 44100), {0x10, 0x27}, -600, 0, 5011, 5011},
      {"silent volume", pcm(1, 16, 44100), {0x10, 0x27}, -10000, 0, 0, 0},
      {"8-bit stereo", pcm(2, 8, 44100), {200, 56}, 0, 0, 72 * 256, -72 * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBuffer* b = make(c.format, static_cast<uint32_t>(c.frame.size()) * 100);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
    fill(b, bytes);
    ASSERT_EQ(soundSetVolume(b, c.volume), kSoundOk);
    ASSERT_EQ(soundSetPan(b, c.pan), kSoundOk);
    ASSERT_EQ(soundPlay(b), kSoundOk);
    g_mixed.clear();
    soundSetOutputHook(collect, nullptr);
    g_now += 10;
    play(b);
    soundSetOutputHook(nullptr, nullptr);
    ASSERT_EQ(g_mixed.size(), 2u * 441u);
    EXPECT_NEAR(g_mixed[0], c.left, 2);
    EXPECT_NEAR(g_mixed[1], c.right, 2);
    EXPECT_NEAR(g_mixed[880], c.left, 2);
    // Released each time, since a looping buffer left playing would be mixed into the next case.
    ASSERT_EQ(soundReleaseBuffer(b), kSoundOk);
  }

  // Two loud buffers clip instead of wrapping.
  SoundBuffer* a = make(pcm(1, 16, 44100), 200);
  SoundBuffer* b = make(pcm(1, 16, 44100), 200);
  std::vector<uint8_t> loud;
  for (int i = 0; i < 100; ++i) loud.insert(loud.end(), {0x30, 0x75});  // 30000
  fill(a, loud);
  fill(b, loud);
  soundPlay(a);
  soundPlay(b);
  soundSetOutputHook(collect, nullptr);
  g_mixed.clear();
  g_now += 1;
  play(a);
  ASSERT_FALSE(g_mixed.empty());
  // 30000 + 30000 = 60000 is held at the 16-bit maximum; wrapped it would be -5536.
  EXPECT_EQ(g_mixed[0], 32767);
}

TEST_F(SoundDeviceTest, ReleasingTheDeviceReleasesItsBuffers) {
  int32_t before = soundLiveBufferCount();
  SoundBuffer* a = make(pcm(1, 8, 11025), 100);
  make(pcm(1, 8, 11025), 100);
  EXPECT_EQ(soundLiveBufferCount(), before + 2);
  ASSERT_EQ(soundReleaseBuffer(a), kSoundOk);
  EXPECT_EQ(soundReleaseBuffer(a), kSoundInvalidParam) << "a released buffer is refused, not used";
  EXPECT_EQ(soundPlay(a), kSoundInvalidParam);
  EXPECT_EQ(soundLiveBufferCount(), before + 1);
  ASSERT_EQ(soundReleaseDevice(device_), kSoundOk);
  // Keeps TearDown from releasing the device a second time.
  device_ = nullptr;
  // The count in before includes the primary, so losing it and the second buffer leads from before
  // + 1 to before - 1.
  EXPECT_EQ(soundLiveBufferCount(), before - 1) << "the primary buffer went too";
}

}  // namespace
