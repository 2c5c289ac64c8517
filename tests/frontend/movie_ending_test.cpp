// How movies end: a sound track shorter than the pictures, a sound channel that cannot be had, a quit, and
// headers that no movie can be played from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "frontend/movie_playback.h"
#include "platform/avifile/avi_file.h"
#include "platform/dsound/sound_device.h"
#include "platform/mgl/mgl_events.h"
#include "platform/win/win.h"
#include "render/render_backend.h"
#include "sound/mixer.h"
#include "sound/streaming_channel.h"
#include "support/stderr_capture.h"
#include "support/mixer_config.h"
#include "tools/fixtures/avi_writer.h"

namespace {

// Every reading of the clock moves it on by 1 ms.
uint32_t g_now = 20000;
uint32_t movieClock() { return ++g_now; }

std::vector<int16_t> g_heard;
void hear(const int16_t* frames, uint32_t count, void*) { g_heard.insert(g_heard.end(), frames, frames + 2 * count); }

std::vector<std::string> g_errors;
void recordError(const char* text) { g_errors.push_back(text ? text : "(null)"); }

std::vector<int32_t> g_frames;
int32_t g_quitAt = -1;
void onFrame(int32_t frame) {
  g_frames.push_back(frame);
  if (frame == g_quitAt) setQuitFlag(1);
}

class MovieEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-movie-end-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    g_now = 20000;
    g_heard.clear();
    g_errors.clear();
    g_frames.clear();
    g_quitAt = -1;
    winSetClock(movieClock);
    soundSetClock(movieClock);
    ASSERT_EQ(initRenderer(), 1);
    mglClearEvents();
    setQuitFlag(0);
  }
  void TearDown() override {
    soundInjectFailure(kSoundOpCreateBuffer, kSoundOk, 0);
    mixerShutdown();
    soundSetOutputHook(nullptr, nullptr);
    shutdownRenderer();
    winSetClock(nullptr);
    soundSetClock(nullptr);
    EXPECT_EQ(aviLiveHandleCount(), 0);
    EXPECT_EQ(aviLibraryOpenCount(), 0);
    EXPECT_EQ(streamChannels[0].inUse, 0);
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }
  void startMixer() {
    MixerConfig c = testMixerConfig();
    c.errorCallback = recordError;
    StderrCapture quiet;
    ASSERT_TRUE(mixerInit(c));
  }
  // 8 x 4 frames at 15 a second; a track of 16-bit stereo at 22050 Hz, every sample 1000, for the first
  // trackFrames of them.
  static avi::Movie movie(int frames, int trackFrames = 0) {
    avi::Movie m;
    m.rate = 15;
    for (int f = 0; f < frames; ++f) m.frames.push_back(avi::solidFrame(8, 4, static_cast<uint8_t>(30 * f), 9, 9));
    if (trackFrames > 0) {
      m.withAudio = true;
      for (int i = 0; i < 22050 / 15 * trackFrames * 2; ++i) {
        m.audio.push_back(1000 & 0xFF);
        m.audio.push_back(1000 >> 8);
      }
    }
    return m;
  }
  std::string save(const avi::Bytes& bytes, const std::string& name = "m.avi") {
    const std::string path = (folder_ / name).string();
    EXPECT_TRUE(avi::saveFile(path, bytes));
    return path;
  }
  std::filesystem::path folder_;
};

// The track covers the first 2 of 6 frames (133 ms): after it the channel plays silence, not its last bytes
// over again.
TEST_F(MovieEnding, AShortTrackEndsInSilence) {
  startMixer();
  soundSetOutputHook(hear, nullptr);
  const std::string path = save(avi::writeMovie(movie(6, 2)));
  EXPECT_EQ(moviePlay(path.c_str(), onFrame), 1);
  EXPECT_EQ(g_frames, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  size_t loud = 0, lastLoud = 0;
  for (size_t i = 0; i < g_heard.size(); ++i) {
    if (g_heard[i] == 1000) {
      ++loud;
      lastLoud = i;
    } else {
      EXPECT_EQ(g_heard[i], 0) << "sample " << i;
    }
  }
  const size_t track = 2 * 2940;  // samples of the track, two to a frame of sound
  EXPECT_EQ(loud, track) << "the track is heard once, whole";
  // The pictures end at frame 5's time (frame 6 cannot be decoded): 200 ms after the track.
  EXPECT_GT(g_heard.size(), lastLoud + 2 * 22050 * 150 / 1000) << "silence follows it to the end";
}

// Without a sound channel (its buffer cannot be made) the movie plays silently by the clock, and the game
// goes on.
TEST_F(MovieEnding, AMovieWhoseChannelCannotBeMadePlaysSilently) {
  startMixer();
  const std::string path = save(avi::writeMovie(movie(4, 4)));
  soundInjectFailure(kSoundOpCreateBuffer, kSoundOutOfMemory, 1);
  StderrCapture capture;
  EXPECT_EQ(moviePlay(path.c_str(), onFrame), 1);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(g_errors, std::vector<std::string>{"DSERR: Out of memory"});
  EXPECT_EQ(getQuitFlag(), 0);
  EXPECT_EQ(g_frames, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(MovieEnding, AQuitEndsTheMovie) {
  startMixer();
  for (int track : {0, 10}) {
    SCOPED_TRACE(track);
    g_frames.clear();
    setQuitFlag(0);
    g_quitAt = 1;
    const std::string path = save(avi::writeMovie(movie(10, track)));
    EXPECT_EQ(moviePlay(path.c_str(), onFrame), 1);
    EXPECT_EQ(g_frames, (std::vector<int32_t>{0, 1})) << "the pass after the quit is the last";
    EXPECT_EQ(streamChannels[0].inUse, 0);
  }
}

// Frame sizes and rates taken from the headers: what no movie can be played from is refused like a file
// that does not open (and the bare name is not tried here: moviePlay answers 0).
TEST_F(MovieEnding, HeadersOutsideTheBoundsAreRefused) {
  struct Case {
    const char* name;
    int32_t width, height;     // of the frames written
    uint32_t rate, scale;
    int32_t bitmapWidth = 0;   // when set, the stream header's rectangle is left empty and the bitmap
    int32_t bitmapHeight = 0;  // header says this
    bool plays = false;
  } cases[] = {
      {"bitmap width INT_MAX", 8, 4, 15, 1, INT32_MAX, 4},
      {"bitmap height INT_MIN", 8, 4, 15, 1, 8, INT32_MIN},
      {"bitmap width 0", 8, 4, 15, 1, 0, 4},
      {"bitmap height 4097", 8, 4, 15, 1, 8, 4097},
      {"half a frame a second", 8, 4, 1, 2},
      {"1001 frames a second", 8, 4, 1001, 1},
      {"a frame a second", 8, 4, 1, 1, 0, 0, true},
      {"1000 frames a second", 8, 4, 1000, 1, 0, 0, true},
      {"4096 x 1", 4096, 1, 15, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_frames.clear();
    avi::Movie m;
    m.width = c.width;
    m.height = c.height;
    m.rate = c.rate;
    m.scale = c.scale;
    m.frames.push_back(avi::solidFrame(c.width, c.height, 1, 2, 3));
    m.frameRectangle = c.bitmapWidth == 0 && c.bitmapHeight == 0;
    avi::Bytes bytes = avi::writeMovie(m);
    if (!m.frameRectangle) {
      const size_t bitmap = static_cast<size_t>(avi::findFourcc(bytes, "strf")) + 8;
      std::memcpy(&bytes[bitmap + 4], &c.bitmapWidth, 4);
      std::memcpy(&bytes[bitmap + 8], &c.bitmapHeight, 4);
    }
    const std::string path = save(bytes);
    StderrCapture capture;
    EXPECT_EQ(moviePlay(path.c_str(), onFrame), c.plays ? 1 : 0);
    EXPECT_EQ(capture.text(), c.plays ? "" : "Unable to load video file.\n");
    if (!c.plays) {
      EXPECT_TRUE(g_frames.empty());
    }
  }
}

}  // namespace
