// Reading movie files: a RIFF "AVI " file, its streams (uncompressed 24-bit video frames, PCM audio), time
// and sample conversion, audio reads and a frame decoder that hands out 24-bit bitmaps.
//
// Opening checks the whole structure against the file: every chunk must lie inside the list that holds it,
// the stream headers and formats must be whole, and every entry of the file's chunk index that belongs to a
// stream must name a chunk of the movie list with the same id and length. Frames and audio are read from the
// file on demand.
// Handles are counted: a file stays open while a stream taken from it lives. Main thread only.
#pragma once

#include <cstdint>

struct AviFile;
struct AviStream;
struct AviFrameDecoder;

constexpr uint32_t aviFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kAviStreamVideo = aviFourcc('v', 'i', 'd', 's');
constexpr uint32_t kAviStreamAudio = aviFourcc('a', 'u', 'd', 's');

enum AviResult : int32_t {
  kAviOk = 0,
  kAviFileNotFound = -1,
  kAviBadFile = -2,  // not a movie, or a chunk, header or index that does not fit the file
  kAviBadParam = -3,
  kAviReadError = -4,
};

// A stream's header, with the frame rectangle taken from the video format when the header leaves it empty.
struct AviStreamInfo {
  uint32_t kind;  // kAviStreamVideo or kAviStreamAudio
  uint32_t handler;
  uint32_t scale;  // rate / scale samples per second
  uint32_t rate;
  int32_t start;   // first sample
  int32_t length;  // samples
  uint32_t sampleSize;  // bytes per sample, 0 when samples vary (video)
  int32_t frameLeft, frameTop, frameRight, frameBottom;
};

// The header of a device-independent bitmap (40 bytes); a decoded frame is this header followed by its
// pixels: rows of exactly 3 x width bytes (blue, green, red), bottom row first.
struct AviBitmapHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;  // 0: plain RGB
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t colorsUsed;
  uint32_t colorsImportant;
};
static_assert(sizeof(AviBitmapHeader) == 40);

// The library's start and end (counted; handles may be used only between them).
void aviLibraryInit();
void aviLibraryExit();

// Opens a file for reading. The path goes through the game's path function.
AviResult aviFileOpen(const char* path, AviFile** out);
// The index-th stream of a kind (0 = the first), or null. Each stream must be released.
AviStream* aviFileGetStream(AviFile* file, uint32_t kind, int32_t index);
void aviFileRelease(AviFile* file);
void aviStreamRelease(AviStream* stream);

AviResult aviStreamInfo(AviStream* stream, AviStreamInfo* info);
int32_t aviStreamStart(AviStream* stream);
int32_t aviStreamLength(AviStream* stream);
// The sample playing at ms (counted from the stream's start), or -1 for a time before 0 or at or past the end.
int32_t aviStreamTimeToSample(AviStream* stream, int32_t ms);
// The ms at which a sample begins (rounded up), or -1 for a sample outside the stream.
int32_t aviStreamSampleToTime(AviStream* stream, int32_t sample);
// Reads whole samples from start: at most samples, and at most as many as fit in bufferBytes. A read at or
// past the end reads nothing. bytesRead and samplesRead may be null.
AviResult aviStreamRead(AviStream* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferBytes,
                        int32_t* bytesRead, int32_t* samplesRead);

// A decoder for the wanted format (the stream's own size, 24 bits, plain RGB, bottom row first), or null
// when the stream cannot give it. The stream must outlive its decoder.
AviFrameDecoder* aviFrameOpen(AviStream* video, const AviBitmapHeader* wanted);
// Frame n decoded, valid until the next call or the close; null when the frame is missing or damaged.
const AviBitmapHeader* aviFrameGet(AviFrameDecoder* decoder, int32_t frame);
void aviFrameClose(AviFrameDecoder* decoder);

// Tests: files, streams and decoders alive, and the library's open count.
int32_t aviLiveHandleCount();
int32_t aviLibraryOpenCount();
