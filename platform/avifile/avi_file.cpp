/*
 * Opens RIFF AVI files and serves plain PCM sound and uncompressed 24-bit pictures from them.
 * aviFileOpen() walks the whole chunk structure once, filling a chunk table for each stream; later
 * reads look up positions there and seek straight to the data. A stream handle keeps its file
 * alive, so the file handle may be released first. A frame decoder takes no such reference, so its
 * stream must stay open as long as frames are fetched. Handles of one file share a single FILE
 * position, which is why each read seeks first.
 */
#include "platform/avifile/avi_file.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/paths.h"

namespace {

constexpr uint32_t kRiff = aviFourcc('R', 'I', 'F', 'F');
constexpr uint32_t kAvi = aviFourcc('A', 'V', 'I', ' ');
constexpr uint32_t kList = aviFourcc('L', 'I', 'S', 'T');
constexpr uint32_t kHdrl = aviFourcc('h', 'd', 'r', 'l');
constexpr uint32_t kStrl = aviFourcc('s', 't', 'r', 'l');
constexpr uint32_t kStrh = aviFourcc('s', 't', 'r', 'h');
constexpr uint32_t kStrf = aviFourcc('s', 't', 'r', 'f');
constexpr uint32_t kMovi = aviFourcc('m', 'o', 'v', 'i');
constexpr uint32_t kRec = aviFourcc('r', 'e', 'c', ' ');
constexpr uint32_t kIdx1 = aviFourcc('i', 'd', 'x', '1');

// Bounds the buffer that parseHeaderList() allocates from a size found in the file.
constexpr uint32_t kMaxHeaderBytes = 1u << 20;
// Keeps the picture size computed in aviFrameOpen() well inside 32 bits: at most 4096 x 3 x 4096 =
// 50331648 bytes.
constexpr int32_t kMaxFrameSide = 4096;
constexpr int32_t kMaxStreams = 100;  // two decimal digits in a chunk id

int32_t g_openCount = 0;
// Counts files, streams and decoders together. A file counts once, from opening until its last
// reference goes, however many streams share it.
int32_t g_liveHandles = 0;

// Copied bytewise because chunk fields can sit at unaligned addresses. The bytes are taken in host
// order, which matches the file's on a little-endian machine.
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

struct Chunk {
  uint64_t data;  // file offset of the chunk's data
  uint32_t size;
};

struct StreamData {
  AviStreamInfo info{};
  AviBitmapHeader video{};  // video streams
  uint16_t formatTag = 0;   // audio streams
  uint16_t blockAlign = 0;
  // A stream that is not offered still keeps its place in the list, because chunk ids number the
  // streams by position; aviFileGetStream() just passes over it.
  bool offered = false;
  std::vector<Chunk> chunks;       // in file order
  std::vector<uint64_t> startByte;  // audio: byte of the stream at which each chunk starts
  uint64_t totalBytes = 0;
};

}  // namespace

// references is one for the file handle plus one for each open stream handle. The streams vector
// must not grow after parsing, since AviStream keeps pointers to its elements.
struct AviFile {
  FILE* file = nullptr;
  int32_t references = 1;
  std::vector<StreamData> streams;
};

struct AviStream {
  AviFile* file;
  StreamData* data;
};

struct AviFrameDecoder {
  AviStream* stream;
  int32_t width, height;
  uint32_t sourceStride;
  std::vector<uint8_t> source;
  std::vector<uint8_t> bitmap;  // header, then rows of 3 x width bytes
};

namespace {

struct Reader {
  FILE* f;
  uint64_t size;
  bool at(uint64_t offset, void* out, uint32_t n) {
    // Comparing with size - offset instead of adding n keeps a huge offset from wrapping round and
    // passing the test.
    if (offset > size || n > size - offset) return false;
    if (offset > INT64_MAX || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, f) == n;
  }
};

// A chunk header at offset inside [offset, end): its id, size and where the next chunk starts.
bool chunkAt(Reader& r, uint64_t offset, uint64_t end, uint32_t* id, uint32_t* size, uint64_t* next) {
  uint8_t h[8];
  if (end < offset || end - offset < 8 || !r.at(offset, h, 8)) return false;
  *id = u32(h);
  *size = u32(h + 4);
  // The size leaves out the pad byte that follows odd data: a chunk at 100 with 5 bytes has its
  // next neighbour at 100 + 8 + 5 + 1 = 114. The result is capped at end because the last chunk
  // may lack its pad.
  if (*size > end - offset - 8) return false;
  *next = std::min<uint64_t>(offset + 8 + *size + (*size & 1), end);
  return true;
}

// Two decimal digits at the start of a chunk id: the stream it belongs to, or -1.
int32_t streamOfId(uint32_t id) {
  // Ids are packed with the first character in the low byte, so "01wb" gives a = 0, b = 1 and
  // stream 1, and kindOfId() leaves "wb" to compare with kTwoCc().
  const int a = static_cast<int>(id & 0xFF) - '0', b = static_cast<int>((id >> 8) & 0xFF) - '0';
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
  return a * 10 + b;
}
uint32_t kindOfId(uint32_t id) { return id >> 16; }
constexpr uint32_t kTwoCc(char a, char b) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8;
}

// Parses the body of one stream list, past its type word. The header chunk must come before the
// format chunk, since the stream kind decides how the format is read. A false return makes the
// whole file bad, while an unsupported sound format only leaves the stream unoffered.
bool parseStreamList(const uint8_t* p, uint32_t n, StreamData* s) {
  bool haveHeader = false, haveFormat = false;
  uint32_t at = 0;
  while (n - at >= 8) {
    const uint32_t id = u32(p + at), size = u32(p + at + 4);
    if (size > n - at - 8) return false;
    const uint8_t* d = p + at + 8;
    if (id == kStrh) {
      if (size < 48) return false;
      AviStreamInfo& i = s->info;
      i.kind = u32(d);
      i.handler = u32(d + 4);
      i.scale = u32(d + 20);
      i.rate = u32(d + 24);
      i.start = static_cast<int32_t>(u32(d + 28));
      i.length = static_cast<int32_t>(u32(d + 32));
      i.sampleSize = u32(d + 44);
      // The frame rectangle is optional: 48 bytes reach to the end of sampleSize, 56 take in the
      // four 16-bit sides.
      if (size >= 56) {
        i.frameLeft = static_cast<int16_t>(u16(d + 48));
        i.frameTop = static_cast<int16_t>(u16(d + 50));
        i.frameRight = static_cast<int16_t>(u16(d + 52));
        i.frameBottom = static_cast<int16_t>(u16(d + 54));
      }
      // Scale and rate both serve as divisors in the time conversions, so neither may be zero.
      if (i.scale == 0 || i.rate == 0 || i.start < 0 || i.length < 0) return false;
      haveHeader = true;
    } else if (id == kStrf) {
      if (!haveHeader) return false;
      if (s->info.kind == kAviStreamVideo) {
        if (size < 40) return false;
        std::memcpy(&s->video, d, 40);
        if (s->video.size < 40) return false;
      } else if (s->info.kind == kAviStreamAudio) {
        if (size < 16) return false;
        s->formatTag = u16(d);
        s->blockAlign = u16(d + 12);
      }
      haveFormat = true;
    }
    at += 8 + size + (size & 1);
    // A missing final pad byte puts at one past n; without this break, n - at would wrap to a huge
    // unsigned value and the loop would run on.
    if (at > n) break;
  }
  if (!haveHeader || !haveFormat) return false;
  AviStreamInfo& i = s->info;
  if (i.kind == kAviStreamVideo) {
    s->offered = true;
    if (i.frameRight <= i.frameLeft || i.frameBottom <= i.frameTop) {
      i.frameLeft = i.frameTop = 0;
      i.frameRight = s->video.width;
      // A bitmap stored top row first has a negative height; its size is the magnitude (INT_MIN has none
      // in 32 bits, and stands for the largest).
      const int64_t h = s->video.height;
      i.frameBottom = static_cast<int32_t>(std::min<int64_t>(h < 0 ? -h : h, INT32_MAX));
    }
  } else if (i.kind == kAviStreamAudio) {
    // Some headers leave the sample size at 0; the format's block size then stands in, for example
    // 4 bytes for 16-bit stereo.
    if (i.sampleSize == 0) i.sampleSize = s->blockAlign;
    // Only plain PCM with whole samples can be read here; any other track is left out.
    s->offered = s->formatTag == 1 && i.sampleSize != 0 && i.sampleSize == s->blockAlign;
  }
  return true;
}

bool parseHeaderList(Reader& r, uint64_t offset, uint32_t size, AviFile* f) {
  if (size > kMaxHeaderBytes) return false;
  std::vector<uint8_t> h(size);
  if (!r.at(offset, h.data(), size)) return false;
  uint32_t at = 0;
  while (size - at >= 8) {
    const uint32_t id = u32(&h[at]), n = u32(&h[at + 4]);
    if (n > size - at - 8) return false;
    if (id == kList && n >= 4 && u32(&h[at + 8]) == kStrl) {
      if (f->streams.size() >= static_cast<size_t>(kMaxStreams)) return false;
      // Added before its contents are judged, so the position in the vector equals the number used
      // in chunk ids.
      f->streams.emplace_back();
      if (!parseStreamList(&h[at + 12], n - 4, &f->streams.back())) return false;
    }
    at += 8 + n + (n & 1);
    if (at > size) break;
  }
  return true;
}

// Collects picture and sound chunks in file order. Record lists are entered one level deep; other
// lists and unknown chunks are stepped over. An empty picture chunk is kept too, so that frame
// numbers still match table positions.
bool scanMovie(Reader& r, uint64_t offset, uint64_t end, AviFile* f, int depth) {
  while (end - offset >= 8) {
    uint32_t id, size;
    uint64_t next;
    if (!chunkAt(r, offset, end, &id, &size, &next)) return false;
    if (id == kList) {
      uint8_t type[4];
      if (size < 4 || !r.at(offset + 8, type, 4)) return false;
      if (u32(type) == kRec && depth == 0 && !scanMovie(r, offset + 12, offset + 8 + size, f, 1)) return false;
    } else {
      const int32_t s = streamOfId(id);
      if (s >= 0 && static_cast<size_t>(s) < f->streams.size()) {
        const uint32_t k = kindOfId(id);
        StreamData& d = f->streams[s];
        const bool frame = d.info.kind == kAviStreamVideo && (k == kTwoCc('d', 'b') || k == kTwoCc('d', 'c'));
        const bool sound = d.info.kind == kAviStreamAudio && k == kTwoCc('w', 'b');
        if (frame || sound) d.chunks.push_back({offset + 8, size});
      }
    }
    offset = next;
  }
  return true;
}

// Every entry that names a stream's chunk must match a chunk of the movie list: same position, id and size.
// Offsets count from the movie list's type word, or (in some writers) from the start of the file.
bool checkIndex(Reader& r, uint64_t offset, uint32_t size, uint64_t moviType, uint64_t moviEnd, const AviFile* f) {
  // Entries are 16 bytes: id at 0, offset at 8 and length at 12 are used here.
  if (size % 16 != 0) return false;
  std::vector<uint8_t> idx(size);
  if (!r.at(offset, idx.data(), size)) return false;
  int base = -1;  // 0 relative, 1 absolute
  for (uint32_t at = 0; at < size; at += 16) {
    const uint32_t id = u32(&idx[at]), length = u32(&idx[at + 12]);
    const uint64_t off = u32(&idx[at + 8]);
    const int32_t s = streamOfId(id);
    if (s < 0 || static_cast<size_t>(s) >= f->streams.size()) continue;
    auto matches = [&](uint64_t pos) {
      uint32_t cid, csize;
      uint64_t next;
      if (pos < moviType + 4 || !chunkAt(r, pos, moviEnd, &cid, &csize, &next)) return false;
      return cid == id && csize == length;
    };
    // The first entry that names a known stream settles how offsets are counted, and later entries
    // must follow the same way. With the type word at 2000, a relative offset of 4 means the chunk
    // at 2004.
    if (base < 0) base = matches(moviType + off) ? 0 : matches(off) ? 1 : -1;
    if (base < 0 || !matches(base == 0 ? moviType + off : off)) return false;
  }
  return true;
}

AviResult parseFile(AviFile* f, uint64_t fileSize) {
  Reader r{f->file, fileSize};
  uint8_t h[12];
  if (!r.at(0, h, 12) || u32(h) != kRiff || u32(h + 8) != kAvi) return kAviBadFile;
  // The RIFF size counts from byte 8. A file shorter than it claims is refused, and bytes after
  // the claimed end are ignored. Requiring at least 12 also keeps end - at from wrapping in the
  // loop below.
  const uint64_t end = 8ull + u32(h + 4);
  if (end > fileSize || end < 12) return kAviBadFile;
  bool haveHeader = false;
  uint64_t moviType = 0, moviEnd = 0;
  uint64_t indexOffset = 0;
  uint32_t indexSize = 0;
  bool haveIndex = false;
  for (uint64_t at = 12; end - at >= 8;) {
    uint32_t id, size;
    uint64_t next;
    if (!chunkAt(r, at, end, &id, &size, &next)) return kAviBadFile;
    if (id == kList) {
      uint8_t type[4];
      if (size < 4 || !r.at(at + 8, type, 4)) return kAviBadFile;
      if (u32(type) == kHdrl && !haveHeader) {
        if (!parseHeaderList(r, at + 12, size - 4, f)) return kAviBadFile;
        haveHeader = true;
      } else if (u32(type) == kMovi && moviEnd == 0) {
        moviType = at + 8;
        moviEnd = at + 8 + size;
      }
    } else if (id == kIdx1 && !haveIndex) {
      indexOffset = at + 8;
      indexSize = size;
      haveIndex = true;
    }
    at = next;
  }
  if (!haveHeader || moviEnd == 0) return kAviBadFile;
  // Left until the top-level walk is over because matching chunks needs the stream list, and the
  // index check needs the movie list's bounds, whatever order they come in.
  if (!scanMovie(r, moviType + 4, moviEnd, f, 0)) return kAviBadFile;
  if (haveIndex && !checkIndex(r, indexOffset, indexSize, moviType, moviEnd, f)) return kAviBadFile;
  for (StreamData& s : f->streams) {
    if (s.info.kind != kAviStreamAudio) continue;
    for (const Chunk& c : s.chunks) {
      // Running totals let a read find its chunk by binary search: sizes 1000, 1000 and 500 give
      // starts 0, 1000 and 2000 and a total of 2500.
      s.startByte.push_back(s.totalBytes);
      s.totalBytes += c.size;
    }
  }
  return kAviOk;
}

void dropFileReference(AviFile* f) {
  if (--f->references > 0) return;
  std::fclose(f->file);
  delete f;
  --g_liveHandles;
}

// Rounds down. At rate 22050 and scale 1, 500 ms is 500 x 22050 / 1000 = 11025 samples. A 31-bit
// time multiplied by a 32-bit rate still fits in 64 signed bits.
int64_t toSample(const AviStreamInfo& i, int64_t ms) {
  return ms * i.rate / (static_cast<int64_t>(i.scale) * 1000);
}

}  // namespace

// The count is bookkeeping alone; no other call here depends on it.
void aviLibraryInit() { ++g_openCount; }
void aviLibraryExit() {
  if (g_openCount > 0) --g_openCount;
}
int32_t aviLibraryOpenCount() { return g_openCount; }
int32_t aviLiveHandleCount() { return g_liveHandles; }

AviResult aviFileOpen(const char* path, AviFile** out) {
  if (!out) return kAviBadParam;
  *out = nullptr;
  if (!path) return kAviBadParam;
  const std::string host = resolveGamePath(path);
  FILE* file = std::fopen(host.c_str(), "rb");
  if (!file) return kAviFileNotFound;
  off_t size = -1;
  if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
  if (size < 0) {
    std::fclose(file);
    return kAviReadError;
  }
  auto* f = new AviFile;
  f->file = file;
  ++g_liveHandles;
  const AviResult r = parseFile(f, static_cast<uint64_t>(size));
  if (r != kAviOk) {
    // Drops the only reference, which closes the FILE and frees whatever was parsed so far.
    dropFileReference(f);
    return r;
  }
  *out = f;
  return kAviOk;
}

AviStream* aviFileGetStream(AviFile* file, uint32_t kind, int32_t index) {
  if (!file || index < 0) return nullptr;
  for (StreamData& s : file->streams) {
    if (!s.offered || s.info.kind != kind) continue;
    // index counts only offered streams of the wanted kind: 1 passes over the first match and
    // returns the second.
    if (index-- > 0) continue;
    ++file->references;
    ++g_liveHandles;
    return new AviStream{file, &s};
  }
  return nullptr;
}

void aviFileRelease(AviFile* file) {
  if (file) dropFileReference(file);
}

void aviStreamRelease(AviStream* stream) {
  if (!stream) return;
  // When this is the last reference it also frees the StreamData that stream->data points to, so
  // nothing may read through the handle afterwards.
  dropFileReference(stream->file);
  delete stream;
  --g_liveHandles;
}

AviResult aviStreamInfo(AviStream* stream, AviStreamInfo* info) {
  if (!stream || !info) return kAviBadParam;
  *info = stream->data->info;
  return kAviOk;
}

int32_t aviStreamStart(AviStream* stream) { return stream ? stream->data->info.start : -1; }
int32_t aviStreamLength(AviStream* stream) { return stream ? stream->data->info.length : -1; }

int32_t aviStreamTimeToSample(AviStream* stream, int32_t ms) {
  if (!stream || ms < 0) return -1;
  const AviStreamInfo& i = stream->data->info;
  // start is added because stream samples need not begin at 0. A time at or past the end gives -1,
  // not the last sample.
  const int64_t sample = i.start + toSample(i, ms);
  return sample >= static_cast<int64_t>(i.start) + i.length ? -1 : static_cast<int32_t>(sample);
}

int32_t aviStreamSampleToTime(AviStream* stream, int32_t sample) {
  if (!stream) return -1;
  const AviStreamInfo& i = stream->data->info;
  if (sample < i.start || static_cast<int64_t>(sample) >= static_cast<int64_t>(i.start) + i.length) return -1;
  // 128 bits: a sample count, a scale and the 1000 together can pass 64 bits.
  const unsigned __int128 n = static_cast<unsigned __int128>(sample - i.start) * i.scale * 1000u;
  // Rounds up to the first whole millisecond at which the sample has begun. Frame 1 at 15 per
  // second starts at 66.67 ms: 67 converts back to frame 1, where 66 would give frame 0.
  const unsigned __int128 ms = (n + i.rate - 1) / i.rate;
  return ms > INT32_MAX ? -1 : static_cast<int32_t>(ms);
}

AviResult aviStreamRead(AviStream* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferBytes,
                        int32_t* bytesRead, int32_t* samplesRead) {
  if (bytesRead) *bytesRead = 0;
  if (samplesRead) *samplesRead = 0;
  if (!stream || samples < 0 || bufferBytes < 0 || (!buffer && bufferBytes > 0)) return kAviBadParam;
  StreamData& s = *stream->data;
  if (s.info.kind != kAviStreamAudio) return kAviBadParam;
  const uint64_t sampleSize = s.info.sampleSize;
  if (start < s.info.start) return kAviBadParam;
  const uint64_t first = static_cast<uint64_t>(start - s.info.start);
  // Limited by both the bytes really present and the length in the header. sampleSize is not zero
  // here, since only offered sound streams are handed out.
  const uint64_t stored = std::min<uint64_t>(s.totalBytes / sampleSize, static_cast<uint64_t>(s.info.length));
  // Starting at or past the end is not an error: the result is kAviOk with both counts 0.
  if (first >= stored) return kAviOk;
  uint64_t count = std::min<uint64_t>({static_cast<uint64_t>(samples), stored - first,
                                       static_cast<uint64_t>(bufferBytes) / sampleSize});
  uint64_t byte = first * sampleSize;
  uint64_t want = count * sampleSize;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  // Finds the first chunk starting after byte and steps back one. With starts 0, 1000 and 2000,
  // byte 1500 gives 2 - 1 = 1. Stored data exists at this point, so there is a first chunk
  // starting at 0.
  size_t c = static_cast<size_t>(std::upper_bound(s.startByte.begin(), s.startByte.end(), byte) - s.startByte.begin()) - 1;
  Reader r{stream->file->file, UINT64_MAX};
  uint64_t done = 0;
  while (done < want && c < s.chunks.size()) {
    // Nonzero only in the first chunk. For 1000 bytes from 1500 with those starts, 500 come from
    // chunk 1 at offset 500, then 500 from the beginning of chunk 2.
    const uint64_t within = byte + done - s.startByte[c];
    const uint64_t n = std::min<uint64_t>(want - done, s.chunks[c].size - within);
    if (!r.at(s.chunks[c].data + within, to + done, static_cast<uint32_t>(n))) return kAviReadError;
    done += n;
    ++c;
  }
  if (bytesRead) *bytesRead = static_cast<int32_t>(done);
  if (samplesRead) *samplesRead = static_cast<int32_t>(done / sampleSize);
  return kAviOk;
}

AviFrameDecoder* aviFrameOpen(AviStream* video, const AviBitmapHeader* wanted) {
  if (!video || !wanted || video->data->info.kind != kAviStreamVideo) return nullptr;
  const AviBitmapHeader& f = video->data->video;
  if (f.bitCount != 24 || f.compression != 0 || f.planes != 1) return nullptr;
  // Refusing heights of 0 or less also turns away pictures stored top row first.
  if (f.width <= 0 || f.height <= 0 || f.width > kMaxFrameSide || f.height > kMaxFrameSide) return nullptr;
  // No scaling or conversion: the wanted bitmap must be the stream's own.
  if (wanted->bitCount != 24 || wanted->compression != 0 || wanted->width != f.width || wanted->height != f.height)
    return nullptr;
  auto* d = new AviFrameDecoder;
  d->stream = video;
  d->width = f.width;
  d->height = f.height;
  // Stored rows are padded to a multiple of 4 bytes: width 5 takes 15 bytes of pixels and a stride
  // of 16.
  d->sourceStride = (static_cast<uint32_t>(f.width) * 3 + 3) & ~3u;
  d->source.resize(static_cast<size_t>(d->sourceStride) * f.height);
  d->bitmap.resize(40 + static_cast<size_t>(f.width) * 3 * f.height);
  AviBitmapHeader h{40, f.width, f.height, 1, 24, 0, static_cast<uint32_t>(f.width * 3 * f.height), 0, 0, 0, 0};
  std::memcpy(d->bitmap.data(), &h, 40);
  ++g_liveHandles;
  return d;
}

// Returns the decoder's own buffer, so the picture is good until the next call or aviFrameClose().
// The row padding is dropped but the row order stays as stored.
const AviBitmapHeader* aviFrameGet(AviFrameDecoder* d, int32_t frame) {
  if (!d) return nullptr;
  const StreamData& s = *d->stream->data;
  const int64_t n = static_cast<int64_t>(frame) - s.info.start;
  if (n < 0 || n >= s.info.length || static_cast<uint64_t>(n) >= s.chunks.size()) return nullptr;
  const Chunk& c = s.chunks[static_cast<size_t>(n)];
  // A chunk too small for a full picture gives null, with the previous picture left intact; extra
  // bytes in a larger chunk are ignored.
  if (c.size < d->source.size()) return nullptr;
  Reader r{d->stream->file->file, UINT64_MAX};
  if (!r.at(c.data, d->source.data(), static_cast<uint32_t>(d->source.size()))) return nullptr;
  const size_t row = static_cast<size_t>(d->width) * 3;
  for (int32_t y = 0; y < d->height; ++y)
    std::memcpy(d->bitmap.data() + 40 + row * y, d->source.data() + static_cast<size_t>(d->sourceStride) * y, row);
  return reinterpret_cast<const AviBitmapHeader*>(d->bitmap.data());
}

// Leaves the stream open; the caller still has to release it.
void aviFrameClose(AviFrameDecoder* decoder) {
  if (!decoder) return;
  delete decoder;
  --g_liveHandles;
}
