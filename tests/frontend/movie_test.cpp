#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "platform/avifile/avi_file.h"
#include "platform/dsound/sound_device.h"
#include "platform/mgl/mgl_display.h"
#include "platform/mgl/mgl_events.h"
#include "platform/registry/registry.h"
#include "platform/win/win.h"
#include "render/render_backend.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "sound/mixer.h"
#include "sound/streaming_channel.h"
#include "support/stderr_capture.h"
#include "support/mixer_config.h"
#include "tools/fixtures/avi_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// Every reading of the clock moves it on by g_step ms; at g_keyAt a key press arrives.
uint32_t g_now = 10000;
uint32_t g_step = 1;
uint32_t g_keyAt = 0;
uint32_t movieClock() {
  g_now += g_step;
  if (g_keyAt && g_now >= g_keyAt) {
    g_keyAt = 0;
    mglInjectEvent(kMglKeyDown, 0x39);
  }
  return g_now;
}

std::vector<int16_t> g_heard;
void hear(const int16_t* frames, uint32_t count, void*) { g_heard.insert(g_heard.end(), frames, frames + 2 * count); }

int32_t g_delay = 0;
void longDelay(void*, void*, TrackerParams* p) { p->startDelay = g_delay = 100000; }

constexpr const char* kMovieKey = "SOFTWARE\\Morvik\\Vantrel\\info";

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-movie-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    g_now = 10000;
    g_step = 1;
    g_keyAt = 0;
    g_heard.clear();
    winSetClock(movieClock);
    soundSetClock(movieClock);
    ASSERT_EQ(initRenderer(), 1);
    mglClearEvents();
    setQuitFlag(0);
  }
  void TearDown() override {
    mixerShutdown();
    soundSetOutputHook(nullptr, nullptr);
    shutdownRenderer();
    winSetClock(nullptr);
    soundSetClock(nullptr);
    mglClearEvents();
    EXPECT_EQ(aviLiveHandleCount(), 0);
    EXPECT_EQ(aviLibraryOpenCount(), 0);
    EXPECT_EQ(streamChannels[0].inUse, 0);
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  void startMixer(int32_t rate = 22050) {
    MixerConfig c = testMixerConfig(rate);
    StderrCapture quiet;
    ASSERT_TRUE(mixerInit(c));
  }
  void setMovieDir(const char* dir) {
    RegistryKey key = 0;
    ASSERT_EQ(registryCreateKey(RegistryRoot::LocalMachine, kMovieKey, kRegistryRead | kRegistryWrite, &key),
              kRegistryOk);
    if (dir) registrySetValue(key, "movieDir", RegistryType::Text, dir, static_cast<uint32_t>(std::strlen(dir) + 1));
    registryCloseKey(key);
  }
  // Frames of distinct solid colours, 10 per second; with sound 15 per second (the ring of 8192 bytes holds
  // 93 ms at 22050 Hz, and it is fed once a frame), with a track of 16-bit stereo at audioRate in which
  // every sample is 1000.
  std::string save(int frames, bool sound, const char* name = "m.avi", uint32_t audioRate = 22050) {
    avi::Movie m;
    m.width = 8;
    m.height = 4;
    m.rate = sound ? 15 : 10;
    for (int f = 0; f < frames; ++f)
      m.frames.push_back(avi::solidFrame(8, 4, static_cast<uint8_t>(40 * f), 0, static_cast<uint8_t>(255 - 40 * f)));
    if (sound) {
      m.withAudio = true;
      m.sampleRate = audioRate;
      const int16_t v = 1000;
      for (uint32_t i = 0; i < audioRate / 15 * frames * 2; ++i) {
        m.audio.push_back(static_cast<uint8_t>(v & 0xFF));
        m.audio.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
    std::string path = (folder_ / name).string();
    EXPECT_TRUE(avi::saveFile(path, avi::writeMovie(m)));
    return path;
  }
  // A program whose first state plays the movie with message 500 to itself; the handler prints the frame.
  std::string play(const std::string& name) {
    std::string escaped;
    for (char c : name) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string source = "class 0 Test\n  on 3 main\n  on 500 frame\n"
                               "method main\n  playMovie(\"" + escaped + "\", getSelf(), 500) ? yes : no\n"
                               "no: debugPrintString(\"result 0\") ? end : end\n"
                               "yes: debugPrintString(\"result 1\")\n"
                               "method frame\n  debugPrintInt(\"frame \", getParam(1))\n";
    const KsbAssembly program = assemble(source);
    EXPECT_TRUE(program.ok()) << program.error;
    const std::filesystem::path ksb = folder_ / "test.ksb";
    std::ofstream(ksb, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    swapsBefore_ = mglSwapCount();
    StderrCapture capture;
    loadScriptProgram(ksb.c_str(), 0, 0);
    const uint32_t start = g_now;
    scriptRunFrame();
    elapsed_ = g_now - start;
    // The program takes the mixer down with it.
    buffersAfterPlay_ = soundLiveBufferCount();
    unloadScriptProgram();
    return capture.text();
  }
  uint16_t pixel(int32_t x, int32_t line) { return mglPagePixels(mglActivePage())[line * 640 + x]; }
  static uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }

  std::filesystem::path folder_;
  int32_t swapsBefore_ = 0;
  uint32_t elapsed_ = 0;
  int32_t buffersAfterPlay_ = 0;
};

const std::string kNoKey = "Couldn't find movie path info in registry\n";
const std::string kFourFrames = "frame 0\nframe 1\nframe 2\nframe 3\n";

TEST_F(MovieTest, ASilentMoviePlaysByTheWallClockAndDrawsDoubledFromRow40) {
  const std::string path = save(4, false);
  EXPECT_EQ(play(path), kNoKey + kFourFrames + "result 1\n");
  // Frame 3's time (300 ms) ends it: frame 4 cannot be decoded. A message per frame, none repeated.
  EXPECT_GE(elapsed_, 300u);
  EXPECT_LT(elapsed_, 320u);
  EXPECT_EQ(mglSwapCount() - swapsBefore_, 2) << "only the two black screens are shown by the player itself";
  // The last frame drawn (3) on the drawing page: its 4 rows doubled on lines 42, 44, 46, 48, 16 pixels wide.
  const uint16_t colour = rgb565(255 - 120, 0, 120);
  for (int32_t line : {42, 44, 46, 48}) {
    EXPECT_EQ(pixel(0, line), colour) << line;
    EXPECT_EQ(pixel(15, line), colour) << line;
    EXPECT_EQ(pixel(16, line), 0) << line;
  }
  EXPECT_EQ(pixel(0, 43), 0) << "the lines between keep what was there";
  EXPECT_EQ(pixel(0, 40), 0);
}

TEST_F(MovieTest, LateFramesAreDecodedButNotDrawnOrAnnounced) {
  const std::string path = save(10, false);
  g_step = 70;
  const std::string out = play(path);
  // Passes 70 ms or more apart at 100 ms a frame: frames 2, 5 and 6 come too late to be shown, and the
  // movie ends at frame 9, which is decoded but never announced (frame 10 cannot be decoded).
  EXPECT_EQ(out, kNoKey + "frame 0\nframe 1\nframe 3\nframe 4\nframe 5\nframe 7\nframe 8\nresult 1\n");
}

TEST_F(MovieTest, TheSoundTrackPacesThePictures) {
  // Without the mixer there is no channel: the same movie plays silently by the wall clock.
  EXPECT_EQ(play(save(4, true)), kNoKey + kFourFrames + "result 1\n");
  EXPECT_GE(elapsed_, 200u);
  EXPECT_LT(elapsed_, 215u);

  startMixer();
  soundSetOutputHook(hear, nullptr);
  const int32_t buffers = soundLiveBufferCount();
  EXPECT_EQ(play(save(4, true)), kNoKey + kFourFrames + "result 1\n");
  // Frame 3 begins at 200 ms; the movie ends there because frame 4 cannot be decoded.
  EXPECT_GE(elapsed_, 200u);
  EXPECT_LT(elapsed_, 215u);
  EXPECT_EQ(buffersAfterPlay_, buffers) << "the channel is released";
  EXPECT_EQ(streamChannelHighest, -1);
  // The track reached the output (its samples of 1000) for about the 200 ms the pictures took.
  size_t loud = 0;
  for (int16_t s : g_heard) loud += s == 1000;
  EXPECT_GT(loud, 2u * 22050 * 180 / 1000);
  EXPECT_LT(loud, 2u * 22050 * 215 / 1000);

  // A track that claims half the mixer's rate plays twice as fast, and the pictures follow it.
  startMixer();
  EXPECT_EQ(play(save(4, true, "fast.avi", 11025)), kNoKey + kFourFrames + "result 1\n");
  EXPECT_GE(elapsed_, 100u);
  EXPECT_LT(elapsed_, 120u) << "half the 200 ms, and the clock readings of the set-up";
}

TEST_F(MovieTest, TheFirstStepHandsTheMixer33ms) {
  startMixer();
  std::vector<uint8_t> data(4000, 0);
  const int32_t sound = mixerRegisterSound(1, 0, data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_GE(mixerStartNormal(sound, nullptr, nullptr, longDelay, nullptr, 0, 0, 0, -1), 0);
  TrackerRecord& t = normalTrackerPool.trackers[0];
  EXPECT_EQ(play(save(1, false)), kNoKey + "frame 0\nresult 1\n");
  EXPECT_EQ(g_delay - t.params.startDelay, 33);
  startMixer();
  ASSERT_GE(mixerStartNormal(mixerRegisterSound(1, 0, data.data(), static_cast<uint32_t>(data.size())), nullptr,
                             nullptr, longDelay, nullptr, 0, 0, 0, -1),
            0);
  const int32_t before = t.params.startDelay;
  EXPECT_EQ(play(save(2, false)), kNoKey + "frame 0\nframe 1\nresult 1\n");
  // 33 again (a new movie starts over), then the 100 ms to frame 1's time.
  EXPECT_GE(before - t.params.startDelay, 33 + 95);
  EXPECT_LT(before - t.params.startDelay, 33 + 105);
}

TEST_F(MovieTest, AKeyPressEndsTheMovieAndIsConsumed) {
  mglInjectEvent(kMglKeyUp, 0x1E);
  mglInjectEvent(kMglKeyDown, 0x1F);
  mglInjectEvent(kMglKeyDown, 0x20);
  EXPECT_EQ(play(save(4, false)), kNoKey + "frame 0\nresult 1\n");
  MglEvent e;
  ASSERT_EQ(mglTakeEvent(&e), 1);
  EXPECT_EQ(e.what, kMglKeyUp);
  EXPECT_EQ(e.message >> 8, 0x1Eu);
  ASSERT_EQ(mglTakeEvent(&e), 1);
  EXPECT_EQ(e.what, kMglKeyDown);
  EXPECT_EQ(e.message >> 8, 0x20u) << "only the first key press is taken";
  EXPECT_EQ(mglTakeEvent(&e), 0);

  // With sound, a key at 150 ms (frame 2 began at 134): the channel goes with the movie.
  startMixer();
  g_keyAt = g_now + 150;
  EXPECT_EQ(play(save(4, true)), kNoKey + "frame 0\nframe 1\nframe 2\nresult 1\n");
  EXPECT_EQ(mglTakeEvent(&e), 0);
}

TEST_F(MovieTest, TheMovieFolderAndTheBareName) {
  const std::string path = save(1, false);
  const std::string unable = "Unable to load video file.\n";
  const std::string played = "frame 0\nresult 1\n";

  setMovieDir(folder_.c_str());
  EXPECT_EQ(play("m.avi"), played) << "folder\\name";
  setMovieDir((folder_ / "elsewhere").c_str());
  EXPECT_EQ(play(path), unable + played) << "then the bare name";
  EXPECT_EQ(play("none.avi"), unable + unable + "result 1\n");
  EXPECT_EQ(mglSwapCount() - swapsBefore_, 2) << "only the black screen";

  // A key without the value: the name as given, relative to the current folder.
  std::filesystem::remove(folder_ / "registry");
  setMovieDir(nullptr);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  const std::string relative = play("m.avi");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(relative, " Couldn't read movie path info from registry\n" + played);

  // A damaged file is refused like a missing one; so is one whose frames are not 24-bit, and what was opened
  // of it is released (the fixture checks that no handle is left).
  std::ofstream(folder_ / "bad.avi") << "RIFF....AVI LIST";
  avi::Movie m;
  m.frames.push_back(avi::solidFrame(8, 4, 1, 2, 3));
  avi::Bytes bytes = avi::writeMovie(m);
  bytes[static_cast<size_t>(avi::findFourcc(bytes, "strf")) + 8 + 14] = 16;
  ASSERT_TRUE(avi::saveFile((folder_ / "deep.avi").string(), bytes));
  for (const char* name : {"bad.avi", "deep.avi"})
    EXPECT_EQ(play((folder_ / name).string()),
              " Couldn't read movie path info from registry\n" + unable + unable + "result 1\n")
        << name;
}

}  // namespace
