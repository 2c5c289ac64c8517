#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/address_space.h"
#include "platform/mmio/mm_file.h"
#include "tools/fixtures/wave_writer.h"

namespace {

class MmFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-mm-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (file_) mmClose(file_);
    std::filesystem::remove_all(folder_);
  }
  MmFile* open(const wave::Bytes& bytes) {
    const std::string path = (folder_ / "t.wav").string();
    EXPECT_TRUE(wave::writeFile(path, bytes));
    file_ = mmOpenRead(path.c_str());
    return file_;
  }
  std::filesystem::path folder_;
  MmFile* file_ = nullptr;
};

TEST_F(MmFileTest, MissingFileGivesNull) {
  EXPECT_EQ(mmOpenRead((folder_ / "none.wav").c_str()), nullptr);
}

// Finding skips other chunks, including odd-sized ones and their pad byte; an ascend lands after the pad.
TEST_F(MmFileTest, FindsChunksPastOddSizedOnes) {
  MmFile* f = open(wave::riffFile({{"LIST", {1, 2, 3}}, wave::formatChunk(), {"junk", {9}}, wave::dataChunk({7, 8})}));
  ASSERT_NE(f, nullptr);
  MmChunk riff{};
  ASSERT_EQ(mmDescend(f, &riff, nullptr, kMmNextChunk), 1);
  EXPECT_EQ(riff.id, kMmRiff);
  EXPECT_EQ(riff.form, mmFourCC('W', 'A', 'V', 'E'));
  MmChunk fmt{mmFourCC('f', 'm', 't', ' '), 0, 0, 0};
  ASSERT_EQ(mmDescend(f, &fmt, &riff, kMmFindChunk), 1);
  EXPECT_EQ(fmt.size, 16u);
  EXPECT_EQ(fmt.dataOffset, 12u + 8u + 4u + 8u);  // after RIFF header, LIST (3 + pad) and fmt's header
  ASSERT_EQ(mmAscend(f, &fmt), 1);
  MmChunk data{mmFourCC('d', 'a', 't', 'a'), 0, 0, 0};
  ASSERT_EQ(mmDescend(f, &data, &riff, kMmFindChunk), 1);
  uint8_t b[4] = {};
  EXPECT_EQ(mmRead(f, b, 4), 2);  // only the chunk's two bytes remain in the file
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(b[1], 8);
  // A chunk that is not there leaves the position alone.
  MmChunk none{mmFourCC('c', 'u', 'e', ' '), 0, 0, 0};
  ASSERT_EQ(mmSeek(f, 12, kMmSeekSet), 12);
  EXPECT_EQ(mmDescend(f, &none, &riff, kMmFindChunk), 0);
  EXPECT_EQ(mmSeek(f, 0, kMmSeekCur), 12);
}

// A stated size larger than what follows it is refused, for the outer chunk and for an inner one.
TEST_F(MmFileTest, SizesBeyondTheFileAreRefused) {
  {
    MmFile* f = open(wave::riffFile({wave::formatChunk()}, "WAVE", 1000));
    MmChunk riff{};
    EXPECT_EQ(mmDescend(f, &riff, nullptr, kMmNextChunk), 0);
    mmClose(f);
    file_ = nullptr;
  }
  MmFile* f = open(wave::riffFile({wave::formatChunk(), {"data", {1, 2, 3, 4}, 5}}));
  MmChunk riff{};
  ASSERT_EQ(mmDescend(f, &riff, nullptr, kMmNextChunk), 1);
  MmChunk data{mmFourCC('d', 'a', 't', 'a'), 0, 0, 0};
  EXPECT_EQ(mmDescend(f, &data, &riff, kMmFindChunk), 0);
  EXPECT_EQ(mmSeek(f, 1, kMmSeekEnd), -1);
  EXPECT_EQ(mmSeek(f, -1, kMmSeekSet), -1);
}

// Reading through the buffer window: advancing refills it until the file's end leaves it empty.
TEST_F(MmFileTest, BufferWindowAdvancesToTheEnd) {
  wave::Bytes samples(kMmBufferSize + 100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
  MmFile* f = open(wave::pcmWave(samples));
  MmChunk riff{}, data{mmFourCC('d', 'a', 't', 'a'), 0, 0, 0};
  ASSERT_EQ(mmDescend(f, &riff, nullptr, kMmNextChunk), 1);
  ASSERT_EQ(mmDescend(f, &data, &riff, kMmFindChunk), 1);
  MmBufferInfo info{};
  ASSERT_EQ(mmGetInfo(f, &info), 1);
  EXPECT_EQ(info.end - info.next, kMmBufferSize);
  wave::Bytes got;
  while (got.size() < samples.size()) {
    if (info.next == info.end) {
      ASSERT_EQ(mmAdvance(f, &info), 1);
      ASSERT_NE(info.next, info.end);
    }
    got.push_back(*info.next++);
  }
  EXPECT_EQ(got, samples);
  ASSERT_EQ(mmAdvance(f, &info), 1);
  EXPECT_EQ(info.next, info.end);
  MmBufferInfo stray{info.end + 1, info.end + 1};
  EXPECT_EQ(mmSetInfo(f, &stray), 0);
  EXPECT_EQ(mmSetInfo(f, &info), 1);
}

}  // namespace
