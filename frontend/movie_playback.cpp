#include "frontend/movie_playback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/frame_state.h"
#include "base/services.h"
#include "platform/avifile/avi_file.h"
#include "platform/registry/registry.h"
#include "platform/win/win.h"
#include "render/render_backend.h"
#include "script/interpreter.h"
#include "script/script_instances.h"
#include "sound/mixer.h"
#include "sound/streaming_channel.h"

namespace {

constexpr uint32_t kMovieDirBytes = 260;
constexpr uint32_t kAudioChunkBytes = 8192;
constexpr int32_t kMovieTopRow = 40;
// Frames outside these bounds are refused like a file that does not open; a frame of the largest size
// still counts its bytes in 32 bits.
constexpr int32_t kMaxMovieSide = 4096;
static_assert(3ull * kMaxMovieSide * kMaxMovieSide <= UINT32_MAX);
constexpr uint32_t kMaxFramesPerSecond = 1000;

struct MovieState {
  AviFile* file = nullptr;
  AviStream* video = nullptr;
  AviStream* audio = nullptr;
  AviFrameDecoder* decoder = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowLength = 0;
  int32_t audioBlock = 0;
  AviStreamInfo videoInfo{};
  AviStreamInfo audioInfo{};
  // The track's last sample + 1 that can be read; lowered when the file holds less than its header says.
  int32_t trackEnd = 0;
  StreamChannel* channel = nullptr;
  int32_t playing = 0;
  int32_t lastFrame = -1;
  int32_t audioPosition = 0;
  uint32_t startTime = 0;
  uint16_t callbackInstance = kNoInstance;
  uint16_t callbackMessage = 0;
  int32_t lastCallbackTime = 0;
};

MovieState g;
uint8_t g_audioBuffer[kAudioChunkBytes];

// Sound is fed and used as the clock only when the track is there and the channel could be had.
bool withSound() { return g.audio && g.channel; }

// The audio sample that plays ms after the start, also past the track's end, where the stream answers none.
int32_t audioSampleAt(int32_t ms) {
  const AviStreamInfo& i = g.audioInfo;
  const __int128 sample = i.start + static_cast<__int128>(ms) * i.rate / (static_cast<__int128>(i.scale) * 1000);
  return sample > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sample);
}

// The ms at which the pictures end.
int32_t videoEndMs() {
  const AviStreamInfo& i = g.videoInfo;
  const unsigned __int128 n = static_cast<unsigned __int128>(static_cast<uint32_t>(i.length)) * i.scale * 1000u;
  const unsigned __int128 ms = (n + i.rate - 1) / i.rate;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

}  // namespace

void getMovieDir(char* buffer, uint32_t size) {
  RegistryKey key = 0;
  if (registryOpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Morvik\\Vantrel\\info", kRegistryRead, &key) !=
      kRegistryOk) {
    debugPrint("Couldn't find movie path info in registry");
    if (size) buffer[0] = 0;
    return;
  }
  uint32_t n = size;
  if (registryQueryValue(key, "movieDir", nullptr, buffer, &n) != kRegistryOk)
    debugPrint(" Couldn't read movie path info from registry");
  else if (size)
    buffer[size - 1] = 0;  // a value stored without its terminator still ends inside the buffer
  registryCloseKey(key);
}

int movieOpen(const char* path) {
  if (aviFileOpen(path, &g.file) != kAviOk) return 0;
  // Whatever was opened before a failure is released again, so a missing stream leaks no handle.
  g.video = aviFileGetStream(g.file, kAviStreamVideo, 0);
  if (!g.video) {
    movieClose();
    return 0;
  }
  g.audio = aviFileGetStream(g.file, kAviStreamAudio, 0);
  AviStreamInfo& info = g.videoInfo;
  if (aviStreamInfo(g.video, &info) != kAviOk) {
    movieClose();
    return 0;
  }
  // Headers come from the file: a frame without pixels or too large to draw, and a rate that shows no frame
  // a second or more than a thousand (a frame could last for ever), refuse the movie.
  const int64_t width = int64_t{info.frameRight} - info.frameLeft;
  const int64_t height = int64_t{info.frameBottom} - info.frameTop;
  const uint64_t rate = info.rate, scale = info.scale;
  if (width <= 0 || height <= 0 || width > kMaxMovieSide || height > kMaxMovieSide || rate < scale ||
      rate > kMaxFramesPerSecond * scale) {
    movieClose();
    return 0;
  }
  g.width = static_cast<int32_t>(width);
  g.height = static_cast<int32_t>(height);
  g.rowLength = 3 * g.width;
  if (g.audio) {
    if (aviStreamInfo(g.audio, &g.audioInfo) != kAviOk) {
      movieClose();
      return 0;
    }
    g.audioBlock = static_cast<int32_t>(g.audioInfo.sampleSize);
    g.trackEnd = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(g.audioInfo.start) + g.audioInfo.length, INT32_MAX));
  }
  AviBitmapHeader wanted{40, g.width, g.height, 1, 24, 0, 0, 0, 0, 0, 0};
  g.decoder = aviFrameOpen(g.video, &wanted);
  if (!g.decoder) {
    movieClose();
    return 0;
  }
  if (g.audio) g.channel = streamAlloc(kAudioChunkBytes);
  return 1;
}

void movieClose() {
  if (g.channel) streamFree(g.channel);
  g.channel = nullptr;
  aviFrameClose(g.decoder);
  g.decoder = nullptr;
  aviStreamRelease(g.audio);
  g.audio = nullptr;
  aviStreamRelease(g.video);
  g.video = nullptr;
  aviFileRelease(g.file);
  g.file = nullptr;
}

void movieFeedAudio() {
  if (!g.playing || !withSound()) return;
  // The sound due up to the next frame's time, or past the pictures' end the whole track. Past the track's
  // end it goes on as silence (in the same write as the track's last samples, so that the ring never runs
  // dry): the ring would otherwise play its last bytes over and over.
  const int32_t targetTime = aviStreamSampleToTime(g.video, g.lastFrame + 1);
  const int32_t target =
      targetTime < 0 ? std::max(g.trackEnd, audioSampleAt(videoEndMs())) : audioSampleAt(targetTime);
  const int32_t n = target - g.audioPosition;
  if (n <= 0) return;
  const int32_t samples = std::min(n, static_cast<int32_t>(kAudioChunkBytes) / g.audioBlock);
  int32_t fromTrack = 0;
  if (g.audioPosition < g.trackEnd) {
    const int32_t wanted = std::min(samples, g.trackEnd - g.audioPosition);
    if (aviStreamRead(g.audio, g.audioPosition, wanted, g_audioBuffer, kAudioChunkBytes, nullptr, &fromTrack) !=
        kAviOk)
      fromTrack = 0;
    // A file that holds less of the track than its header says ends the track here.
    if (fromTrack < wanted) g.trackEnd = g.audioPosition + fromTrack;
  }
  std::memset(g_audioBuffer + fromTrack * g.audioBlock, mixerConfig().bitsPerSample == 8 ? 128 : 0,
              static_cast<size_t>((samples - fromTrack) * g.audioBlock));
  const int32_t written = streamWrite(g.channel, static_cast<uint32_t>(samples * g.audioBlock), g_audioBuffer);
  // What the ring could not take is read again next time.
  if (written > 0) g.audioPosition += written / g.audioBlock;
}

int32_t movieAudioTime() {
  if (!g.playing || !withSound()) return -1;
  const int32_t played = streamPosition(g.channel);
  // With the mixer gone (a script may stop sound from the frame message) the wall clock takes over.
  if (played < 0) return -1;
  return aviStreamSampleToTime(g.audio, played / g.audioBlock);
}

void movieBlitFrame(const AviBitmapHeader* bitmap) {
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(bitmap) + bitmap->size;
  drawMovieFrame(pixels, bitmap->bitCount, bitmap->width, bitmap->height, 0, kMovieTopRow, 1);
}

int moviePlay(const char* path, MovieFrameCallback callback) {
  aviLibraryInit();
  g.playing = 0;
  g.lastFrame = -1;
  g.audioPosition = 0;
  clearBackBufferBeforeMovie();
  if (!movieOpen(path)) {
    debugPrint("Unable to load video file.");
    aviLibraryExit();
    return 0;
  }
  g.playing = 1;
  g.startTime = winTimeMs();
  if (withSound()) {
    // The sound up to frame 1 goes in before the buffer plays, so that the writes stay ahead of the play
    // cursor; fed from an empty ring the cursor would run past the write offset at once.
    g.lastFrame = 0;
    movieFeedAudio();
    g.lastFrame = -1;
    streamPlay(g.channel);
  }
  while (g.playing) {
    // Each pass of this loop is a pass of the clock, as in the main loop; a quit (a signal, the window
    // closed) ends the movie.
    winBeginPass();
    if (getQuitFlag() == 1) break;
    int32_t t = movieAudioTime();
    if (t < 0) t = static_cast<int32_t>(winTimeMs() - g.startTime);
    const int32_t frame = aviStreamTimeToSample(g.video, t);
    if (frame < 0) {
      if (withSound()) streamStop(g.channel);
      g.playing = 0;
      movieClose();
      break;
    }
    if (g.lastFrame == -1) {
      const AviBitmapHeader* first = aviFrameGet(g.decoder, 0);
      if (!first) break;
      g.lastFrame = 0;
      movieFeedAudio();
      movieBlitFrame(first);
    }
    if (frame >= g.lastFrame) {
      callback(g.lastFrame);
      // Late frames are decoded (and their sound fed) but only the newest is drawn.
      const AviBitmapHeader* shown = nullptr;
      while (g.playing && g.lastFrame <= frame) {
        ++g.lastFrame;
        shown = aviFrameGet(g.decoder, g.lastFrame);
        if (!shown) {
          g.playing = 0;
          break;
        }
        movieFeedAudio();
      }
      if (!g.playing) break;
      movieBlitFrame(shown);
    }
    if (takeKeyPressDuringMovie()) {
      if (withSound()) {
        streamStop(g.channel);
        streamFree(g.channel);
        g.channel = nullptr;
      }
      g.playing = 0;
      movieClose();
      break;
    }
  }
  g.playing = 0;
  movieClose();
  aviLibraryExit();
  // Floats are single precision per operation on this target already; nothing to restore after a movie.
  return 1;
}

void movieFrameCallback(int32_t frame) {
  const int32_t now = msSinceFrameStart();
  if (g.lastCallbackTime == 0) g.lastCallbackTime = now - 33;  // the first step counts 33 ms
  mixerUpdate(now - g.lastCallbackTime);
  g.lastCallbackTime = now;
  const float value = static_cast<float>(frame);
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  setCallArg(bits, 1);
  scriptSendMessage(g.callbackInstance, g.callbackMessage);
}

Addr playMovie(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const char* name = toPtr<const char>(operandAddr(slot, 0));
  if (!name) name = "";
  fillScreenAndShow(RenderColour{0, 0, 0, 0});
  fillScreenAndShow(RenderColour{0, 0, 0, 0});
  g.lastCallbackTime = 0;
  char folder[kMovieDirBytes] = {};
  getMovieDir(folder, sizeof folder);
  char path[2 * kMovieDirBytes];
  if (folder[0])
    std::snprintf(path, sizeof path, "%s\\%s", folder, name);
  else
    std::snprintf(path, sizeof path, "%s", name);
  g.callbackInstance = static_cast<uint16_t>(operandInt(slot, 1));
  g.callbackMessage = static_cast<uint16_t>(operandInt(slot, 2));
  depthTestOff();
  if (!moviePlay(path, movieFrameCallback)) moviePlay(name, movieFrameCallback);
  depthTestOn();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}
