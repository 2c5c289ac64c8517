// AVI movies: the input is "movie.avi", opened as movie playback opens it (its header and streams, the
// frame decoder, the sound channel), then read as playback reads it: its first frames decoded and drawn,
// its sound track read chunk by chunk, times and samples converted both ways.
#include <cstdio>
#include <cstdlib>

#include "frontend/movie_playback.h"
#include "fuzz_support.h"
#include "platform/avifile/avi_file.h"
#include "render/render_backend.h"
#include "sound/mixer.h"

namespace {

// Given to the mixer as its error callback, so that complaints about damaged sound data do not
// fill the fuzzer's output.
void quiet(const char*) {}

constexpr int32_t kFramesRead = 3;
constexpr int32_t kAudioChunks = 4;
uint8_t g_audio[8192];

void readMovie(const std::string& path) {
  AviFile* file = nullptr;
  if (aviFileOpen(path.c_str(), &file) != kAviOk) return;
  AviStream* video = aviFileGetStream(file, kAviStreamVideo, 0);
  AviStream* audio = aviFileGetStream(file, kAviStreamAudio, 0);
  AviStreamInfo info{};
  if (video && aviStreamInfo(video, &info) == kAviOk) {
    // A 40-byte header asking for one plane of 24 bits, uncompressed, sized by the stream's own
    // frame rectangle. The size therefore comes from the input as well.
    const AviBitmapHeader wanted{40, info.frameRight - info.frameLeft, info.frameBottom - info.frameTop, 1, 24,
                                 0, 0, 0, 0, 0, 0};
    AviFrameDecoder* decoder = aviFrameOpen(video, &wanted);
    for (int32_t n = 0; decoder && n < kFramesRead; ++n) {
      // Frames count from the stream's start, which the file can set to something other than 0.
      const int32_t frame = aviStreamStart(video) + n;
      const AviBitmapHeader* bitmap = aviFrameGet(decoder, frame);
      if (bitmap) movieBlitFrame(bitmap);
      const int32_t ms = aviStreamSampleToTime(video, frame);
      // The sound stream is asked only for times from 0 up, while the picture stream below also
      // gets a negative result back.
      if (audio && ms >= 0) aviStreamTimeToSample(audio, ms);
      aviStreamTimeToSample(video, ms);
    }
    aviFrameClose(decoder);
  }
  if (audio && aviStreamInfo(audio, &info) == kAviOk) {
    int32_t at = aviStreamStart(audio);
    for (int i = 0; i < kAudioChunks; ++i) {
      int32_t samples = 0;
      // Asks for far more samples than fit, so the 8192-byte buffer is the limit. A read of no
      // samples must stop the loop, since the position would not move.
      if (aviStreamRead(audio, at, 1 << 20, g_audio, sizeof g_audio, nullptr, &samples) != kAviOk || samples <= 0) break;
      at += samples;
      aviStreamSampleToTime(audio, at);
    }
  }
  aviStreamRelease(audio);
  aviStreamRelease(video);
  aviFileRelease(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Comes before the renderer and the mixer, because it selects SDL's dummy video and sound
  // drivers through the environment.
  fuzz::setUp("avi");
  if (!initRenderer()) {
    std::fprintf(stderr, "avi fuzz: the renderer does not start\n");
    std::abort();
  }
  MixerConfig c{};
  c.priorityChannels = 1;
  c.normalChannels = 1;
  c.loopedChannels = 1;
  c.channelLimit = 32;
  c.channelsPerSample = 2;
  c.maxFrameMs = 100;
  c.bitsPerSample = 16;
  c.sampleRate = 22050;
  c.errorCallback = quiet;
  mixerInit(c);
  aviLibraryInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built at the first input, when the scratch folder is already set, and kept for later ones.
  static const std::string path = fuzz::scratchPath("movie.avi");
  if (!fuzz::writeFile(path, data, size)) return 0;
  // The playback path is closed again before readMovie opens the same file by itself.
  if (movieOpen(path.c_str())) movieClose();
  readMovie(path);
  return 0;
}
