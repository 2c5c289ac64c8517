/*
 * Writes small movies with avi::writeMovie, some of them damaged on purpose, saves them to a
 * temporary folder and opens them through the AVI reader. A file handle gives streams and a video
 * stream gives a frame decoder; each has its own release call, and the fixture checks after a test
 * that no handle is left. Expected pixels and samples come from the byte patterns in movie(), so a
 * change there moves the numbers in the tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/avifile/avi_file.h"
#include "tools/fixtures/avi_writer.h"

namespace {

class AviFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-avi-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    EXPECT_EQ(aviLiveHandleCount(), 0);
    std::filesystem::remove_all(folder_);
  }
  std::string save(const avi::Bytes& bytes, const char* name = "m.avi") {
    std::string path = (folder_ / name).string();
    // EXPECT, since an ASSERT cannot be used in a function that returns a value. The default name
    // is shared, so a later save in the same test overwrites the earlier movie.
    EXPECT_TRUE(avi::saveFile(path, bytes));
    return path;
  }
  // 5 x 3 frames (rows padded in the file), 10 per second, 1764 samples of 16-bit stereo 22050 Hz sound
  // split over the frames' chunks.
  static avi::Movie movie(int frames = 4) {
    avi::Movie m;
    m.width = 5;
    m.height = 3;
    for (int f = 0; f < frames; ++f) {
      avi::Bytes px;
      // Byte i of frame f is f * 50 + i, top row first: row 1 of frame 2 starts at 100 + 15. With
      // four frames the largest value is 150 + 44 = 194, which still fits a byte, so a value tells
      // its frame and place.
      for (int i = 0; i < 5 * 3 * 3; ++i) px.push_back(static_cast<uint8_t>(f * 50 + i));
      m.frames.push_back(px);
    }
    m.withAudio = true;
    // Four bytes per sample, 16 bits for each of two channels; 1764 samples at 22050 Hz last 80
    // ms, far less than the 400 ms of four frames.
    for (int i = 0; i < 1764 * 4; ++i) m.audio.push_back(static_cast<uint8_t>(i * 13));
    return m;
  }
  std::filesystem::path folder_;
};

TEST_F(AviFileTest, StreamsFramesTimesAndAudio) {
  for (avi::IndexKind index : {avi::IndexKind::Relative, avi::IndexKind::Absolute, avi::IndexKind::None}) {
    SCOPED_TRACE(static_cast<int>(index));
    avi::Movie m = movie();
    m.index = index;
    m.frameRectangle = index != avi::IndexKind::None;  // an empty rectangle comes from the format
    AviFile* file = nullptr;
    ASSERT_EQ(aviFileOpen(save(avi::writeMovie(m)).c_str(), &file), kAviOk);
    AviStream* video = aviFileGetStream(file, kAviStreamVideo, 0);
    AviStream* audio = aviFileGetStream(file, kAviStreamAudio, 0);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(aviFileGetStream(file, kAviStreamAudio, 1), nullptr);
    aviFileRelease(file);  // the streams keep the file open

    AviStreamInfo vi{}, ai{};
    ASSERT_EQ(aviStreamInfo(video, &vi), kAviOk);
    ASSERT_EQ(aviStreamInfo(audio, &ai), kAviOk);
    EXPECT_EQ(vi.frameRight - vi.frameLeft, 5);
    EXPECT_EQ(vi.frameBottom - vi.frameTop, 3);
    EXPECT_EQ(vi.length, 4);
    EXPECT_EQ(ai.sampleSize, 4u);
    EXPECT_EQ(aviStreamLength(audio), 1764);

    // A time maps to the sample running at it, rounded down: 79 ms * 22.05 = 1741.95 gives 1741.
    // At 80 ms the result would be 1764, the stream's length, so it is -1, as for 400 ms of video
    // and for a negative time.
    struct Conversion {
      AviStream* s;
      int32_t ms, sample;
    } times[] = {{video, 0, 0}, {video, 99, 0}, {video, 100, 1}, {video, 399, 3}, {video, 400, -1},
                 {video, -1, -1}, {audio, 40, 882}, {audio, 79, 1741}, {audio, 80, -1}};
    for (const Conversion& c : times) EXPECT_EQ(aviStreamTimeToSample(c.s, c.ms), c.sample) << c.ms;
    EXPECT_EQ(aviStreamSampleToTime(video, 3), 300);
    EXPECT_EQ(aviStreamSampleToTime(video, 4), -1) << "past the last frame";
    EXPECT_EQ(aviStreamSampleToTime(audio, 1), 1) << "rounded up";

    AviBitmapHeader want{40, 5, 3, 1, 24, 0, 0, 0, 0, 0, 0};
    AviFrameDecoder* d = aviFrameOpen(video, &want);
    ASSERT_NE(d, nullptr);
    const AviBitmapHeader* bmp = aviFrameGet(d, 2);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->width, 5);
    EXPECT_EQ(bmp->bitCount, 24);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(bmp) + 40;
    // Bottom row first, 15 bytes a row without the file's padding: stored row 0 is the top row 2.
    EXPECT_EQ(px[0], 100 + 30);
    EXPECT_EQ(px[15], 100 + 15);
    EXPECT_EQ(px[44], 100 + 14);
    EXPECT_EQ(aviFrameGet(d, 4), nullptr);
    EXPECT_EQ(aviFrameGet(d, -1), nullptr);
    aviFrameClose(d);

    // 441 samples per chunk: a read from 400 crosses into the second chunk; the buffer limits it to whole
    // samples; reads at the end give nothing.
    uint8_t buf[8192];
    int32_t bytes = -1, samples = -1;
    // Sample 400 starts at byte 400 * 4 = 1600; samples 400 to 440 come from the first chunk and
    // 441 to 499 from the second.
    ASSERT_EQ(aviStreamRead(audio, 400, 100, buf, sizeof buf, &bytes, &samples), kAviOk);
    EXPECT_EQ(bytes, 400);
    EXPECT_EQ(samples, 100);
    EXPECT_EQ(std::memcmp(buf, m.audio.data() + 1600, 400), 0);
    // 4099 bytes have room for 1024 whole samples, so the count comes from the buffer and not from
    // the 5000 asked for.
    ASSERT_EQ(aviStreamRead(audio, 0, 5000, buf, 4099, &bytes, &samples), kAviOk);
    EXPECT_EQ(samples, 1024);
    EXPECT_EQ(std::memcmp(buf, m.audio.data(), 4096), 0);
    ASSERT_EQ(aviStreamRead(audio, 1700, 100, buf, sizeof buf, &bytes, &samples), kAviOk);
    EXPECT_EQ(samples, 64);
    ASSERT_EQ(aviStreamRead(audio, 1764, 10, buf, sizeof buf, &bytes, &samples), kAviOk);
    EXPECT_EQ(bytes, 0);
    aviStreamRelease(audio);
    aviStreamRelease(video);
  }
}

TEST_F(AviFileTest, ChunksAndIndexAreCheckedAgainstTheFile) {
  const avi::Bytes good = avi::writeMovie(movie());
  // Copies the good movie and overwrites one 32-bit value, add bytes after the start of a tag.
  // From a chunk's tag, 4 reaches its length and 8 its data. Index entries are 16 bytes with the
  // offset at 8 and the length at 12, so 8 + 16 + 8 is the second entry's offset.
  auto patched32 = [&](const char* at, size_t add, uint32_t v) {
    avi::Bytes b = good;
    size_t p = static_cast<size_t>(avi::findFourcc(b, at)) + add;
    std::memcpy(&b[p], &v, 4);
    return b;
  };
  const size_t idx = static_cast<size_t>(avi::findFourcc(good, "idx1"));
  // The file cut at n bytes with its outer size made to agree, so that the inner checks are the ones hit.
  auto cut = [&](size_t n) {
    avi::Bytes b(good.begin(), good.begin() + static_cast<long>(n));
    const uint32_t riff = static_cast<uint32_t>(n - 8);
    std::memcpy(&b[4], &riff, 4);
    return b;
  };
  struct Case {
    const char* what;
    avi::Bytes bytes;
  } cases[] = {
      {"cut short of its outer size", avi::Bytes(good.begin(), good.end() - 1)},
      {"cut inside the index", cut(good.size() - 10)},
      {"cut inside a frame", cut(idx - 300)},
      {"cut inside the headers", cut(100)},
      {"cut before the movie list", cut(static_cast<size_t>(avi::findFourcc(good, "movi")) - 8)},
      {"not a movie", patched32("AVI ", 0, 0x45564157)},
      {"frame chunk longer than its list", patched32("00db", 4, 0x7FFFFFF0)},
      {"stream header cut short", patched32("strh", 4, 20)},
      {"zero time scale", patched32("vids", 20, 0)},
      {"index entry naming the list's type word", patched32("idx1", 8 + 16 + 8, 0)},
      {"index entry with the wrong length", patched32("idx1", 8 + 12, 1)},
      {"index of a part entry", patched32("idx1", 4, 16 * 8 - 3)},
  };
  for (const Case& c : cases) {
    // Starts non-null to show that a failed open itself sets the handle to null.
    AviFile* file = reinterpret_cast<AviFile*>(1);
    EXPECT_EQ(aviFileOpen(save(c.bytes).c_str(), &file), kAviBadFile) << c.what;
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(aviLiveHandleCount(), 0) << c.what;
  }
  AviFile* file = nullptr;
  EXPECT_EQ(aviFileOpen((folder_ / "missing.avi").c_str(), &file), kAviFileNotFound);
}

TEST_F(AviFileTest, WhatTheDecoderAndReaderRefuse) {
  avi::Movie m = movie(2);
  m.formatTag = 0x55;  // a compressed track is left out
  m.shortFrame = 1;  // its chunk (and the index entry) 4 bytes short: that frame cannot be decoded
  AviFile* file = nullptr;
  ASSERT_EQ(aviFileOpen(save(avi::writeMovie(m)).c_str(), &file), kAviOk);
  EXPECT_EQ(aviFileGetStream(file, kAviStreamAudio, 0), nullptr);
  AviStream* video = aviFileGetStream(file, kAviStreamVideo, 0);
  ASSERT_NE(video, nullptr);
  struct Want {
    int32_t width, height;
    uint16_t bits;
    bool ok;
  } wants[] = {{5, 3, 24, true}, {6, 3, 24, false}, {5, 2, 24, false}, {5, 3, 16, false}};
  // A decoder opens for the movie's own size and depth and is refused for the other three: it
  // neither scales nor converts.
  for (const Want& w : wants) {
    AviBitmapHeader h{40, w.width, w.height, 1, w.bits, 0, 0, 0, 0, 0, 0};
    AviFrameDecoder* d = aviFrameOpen(video, &h);
    EXPECT_EQ(d != nullptr, w.ok) << w.width << "x" << w.height << "x" << w.bits;
    if (!d) continue;
    EXPECT_NE(aviFrameGet(d, 0), nullptr);
    EXPECT_EQ(aviFrameGet(d, 1), nullptr);
    aviFrameClose(d);
  }
  int32_t n = -1;
  uint8_t buf[16];
  EXPECT_EQ(aviStreamRead(video, 0, 1, buf, sizeof buf, &n, nullptr), kAviBadParam);
  // Stream before file here, the other way round from the first test; both orders must leave no
  // handle behind.
  aviStreamRelease(video);
  aviFileRelease(file);
}

}  // namespace
