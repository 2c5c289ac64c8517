// The 3DF reader: every format's texels and tables, both long aspects, the level layout, and files that are
// corrupt or cut short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/glide/glide.h"
#include "tools/fixtures/tex3df_writer.h"

namespace {

// Builds small texture files with the writer, reads them back in two steps and checks the results
// against known values, sizes and return codes. A test stores its bytes in a scratch directory
// through put and hands the path to readBoth, which gets the file's info, allocates a block of the
// size reported and loads into it. Once get-info has succeeded the block belongs to the test,
// which frees it through info.data, even if the load failed. The directory's name carries the
// process id, so tests run in separate processes do not overwrite each other's files.
struct Tex3dfTest : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("glide3df-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A failed write is recorded without stopping the test, and the path is returned either way.
  // Tests reuse names such as case.3df, so a path is good only until the next put of the same
  // name.
  std::string put(const std::string& name, const tex3df::Bytes& bytes) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(tex3df::writeFile(path, bytes));
    return path;
  }

  // Get-info then load into a block of the size asked for; the block's handle is left in info.data.
  int readBoth(const std::string& path, GlideTextureFileInfo* info, int* gotInfo) {
    std::memset(info, 0, sizeof *info);
    *gotInfo = glide3dfGetInfo(path.c_str(), info);
    // Nothing has been allocated yet on this path, so callers that expect failure must look at
    // gotInfo before freeing info.data.
    if (!*gotInfo) return 0;
    info->data = glideAllocTexels(info->memRequired);
    return glide3dfLoad(path.c_str(), info);
  }
};

// One texel of each format with its decoded colour (0xAARRGGBB).
struct FormatCase {
  const char* format;
  int32_t id;
  uint16_t texel;
  uint32_t argb;
};

// The expected colours come from repeating a channel's bits until they fill 8. For rgb332, red 010
// becomes 01001001 = 0x49, green 011 becomes 01101101 = 0x6D and blue 10 becomes 10101010 = 0xAA.
// In ai44 the high nibble 3 is alpha 0x33 and the low nibble C is intensity 0xCC. The yiq, p8,
// ayiq8422 and ap88 rows hold only with the tables that imageOf fills in.
const FormatCase kFormats[] = {
    {"rgb332", kGlideTexFmtRgb332, 0x4E, 0xFF496DAA},        // 010 011 10
    {"yiq", kGlideTexFmtYiq422, 0x36, 0xFF6E50FF},           // Y 3, I 1, Q 2
    {"a8", kGlideTexFmtAlpha8, 0x5A, 0x5A5A5A5A},
    {"i8", kGlideTexFmtIntensity8, 0x5A, 0xFF5A5A5A},
    {"ai44", kGlideTexFmtAlphaIntensity44, 0x3C, 0x33CCCCCC},
    {"p8", kGlideTexFmtP8, 0x05, 0xFF123456},
    {"argb8332", kGlideTexFmtArgb8332, 0x804E, 0x80496DAA},
    {"ayiq8422", kGlideTexFmtAyiq8422, 0x0736, 0x076E50FF},
    {"rgb565", kGlideTexFmtRgb565, 0x8410, 0xFF848284},
    {"argb1555", kGlideTexFmtArgb1555, 0x7C1F, 0x00FF00FF},
    {"argb4444", kGlideTexFmtArgb4444, 0x1234, 0x11223344},
    {"ai88", kGlideTexFmtAlphaIntensity88, 0x7F20, 0x7F202020},
    {"ap88", kGlideTexFmtAp88, 0xC005, 0xC0123456},
};

// Fills all levels with the one texel of c, so a test can change single texels afterwards to see
// where they land. The palette and the ncc table are set whatever the format.
tex3df::Image imageOf(const FormatCase& c, int aspectW, int aspectH) {
  tex3df::Image im;
  im.format = c.format;
  im.smallSide = 1;
  im.largeSide = 16;
  im.aspectW = aspectW;
  im.aspectH = aspectH;
  im.palette.assign(256, 0);
  // Entry 5 is the index used by both palette rows: p8 must give alpha 0xFF and ap88 the 0xC0 of
  // its own texel, so an 0xAB in a result would mean the palette's top byte leaked through.
  im.palette[5] = 0xAB123456;  // the top byte is not the texel's alpha
  // Y 3 = 100; I 1 = (10, -20, 30); Q 2 = (0, 0, 200): blue saturates, the others add up.
  im.ncc[3] = 100;
  im.ncc[16 + 3] = 10, im.ncc[16 + 4] = -20, im.ncc[16 + 5] = 30;
  im.ncc[28 + 8] = 200;
  for (const auto& [w, h] : tex3df::levelSizes(im.smallSide, im.largeSide, aspectW, aspectH))
    for (int i = 0; i < w * h; ++i) im.texels.push_back(c.texel);
  return im;
}

TEST_F(Tex3dfTest, EveryFormatAtBothLongAspects) {
  for (const FormatCase& c : kFormats) {
    for (const auto& [aw, ah] : {std::pair{8, 1}, std::pair{1, 8}}) {
      SCOPED_TRACE(std::string(c.format) + " " + std::to_string(aw) + ":" + std::to_string(ah));
      tex3df::Image im = imageOf(c, aw, ah);
      // The last texel of the largest level and the last of all are set apart to pin the layout.
      im.texels[16 * 2 - 1] = 0;
      // The value fits in one byte, so the same check serves the 8-bit and the 16-bit formats.
      im.texels.back() = 0x0001;
      const std::string path = put(std::string(c.format) + ".3df", tex3df::write(im));
      GlideTextureFileInfo info;
      int gotInfo = 0;
      ASSERT_EQ(readBoth(path, &info, &gotInfo), 1);
      EXPECT_EQ(info.format, c.id);
      EXPECT_EQ(info.largeLod, kGlideLod16);
      EXPECT_EQ(info.smallLod, kGlideLod1);
      EXPECT_EQ(info.aspectRatio, aw == 8 ? kGlideAspect8x1 : kGlideAspect1x8);
      EXPECT_EQ(info.width, aw == 8 ? 16u : 2u);
      EXPECT_EQ(info.height, aw == 8 ? 2u : 16u);
      // Levels 16x2, 8x1, 4x1, 2x1, 1x1 (or turned): 32 + 8 + 4 + 2 + 1 texels.
      const int bytes = tex3df::texelBytes(c.format);
      EXPECT_EQ(info.memRequired, uint32_t(47 * bytes));
      const uint8_t* texels = static_cast<const uint8_t*>(glideTexelPointer(info.data));
      ASSERT_NE(texels, nullptr);
      // Two-byte texels are copied out with memcpy because the block is seen here as plain bytes;
      // i counts texels, so the byte offset is 2 * i.
      auto texelAt = [&](int i) {
        uint16_t v = texels[i];
        if (bytes == 2) std::memcpy(&v, texels + 2 * i, 2);
        return uint32_t(v);
      };
      EXPECT_EQ(glideDecodeTexel(c.id, texelAt(0), &info.table.palette, &info.table.ncc), c.argb);
      // Index 31 ends the largest level in both shapes, since 16x2 and 2x16 both hold 32 texels;
      // 46 is the last of the 47. A reader that reordered the levels or left gaps between them
      // would miss one of the two.
      EXPECT_EQ(texelAt(31), 0u);
      EXPECT_EQ(texelAt(46), 1u);
      glideFreeTexels(info.data);
    }
  }
}

TEST_F(Tex3dfTest, HeaderFormsThatRead) {
  tex3df::Image im;
  im.format = "ARGB4444";
  // With both ends of the range equal there is a single 4x4 level, hence the 16 texels below.
  im.largeSide = im.smallSide = 4;
  im.crlf = true;
  im.version = "1.10";
  im.texels.assign(16, 0xF00F);
  GlideTextureFileInfo info;
  int gotInfo = 0;
  EXPECT_EQ(readBoth(put("upper.3df", tex3df::write(im)), &info, &gotInfo), 1);
  EXPECT_EQ(info.format, kGlideTexFmtArgb4444);
  EXPECT_EQ(info.smallLod, info.largeLod);
  glideFreeTexels(info.data);
  // A file with more after its levels reads as well, however much more.
  for (size_t more : {size_t(9), size_t(3) << 20}) {
    tex3df::Bytes longer = tex3df::write(im);
    longer.resize(longer.size() + more, 0xEE);
    EXPECT_EQ(readBoth(put("longer.3df", longer), &info, &gotInfo), 1) << more;
    glideFreeTexels(info.data);
  }
}

std::string withHeader(const std::string& magic, const std::string& format, const std::string& lods,
                       const std::string& aspect) {
  return magic + "\n" + format + "\n" + lods + "\n" + aspect + "\n";
}

// The body is exactly one 4x4 level of 16-bit texels, so the "good" row loads and the header rows
// differ from it only in the header. The "huge" size is 2^32 + 4, which would pass as a valid 4 if
// cut to 32 bits. "header cut" lacks the newline that ends its last line. The rows expecting 1, 0
// have a sound header but too little data: 1023 bytes is one short of 256 four-byte palette
// entries, and "table, no levels" has the full 1024 with nothing after.
TEST_F(Tex3dfTest, CorruptFilesFailTheirOwnStep) {
  const std::string body(4 * 4 * 2, '\x11');
  const std::string goodLod = "lod range: 4 4", goodAspect = "aspect ratio: 1 1";
  struct Case {
    const char* what;
    std::string bytes;
    int info, load;
  } cases[] = {
      {"good", withHeader("3df v1.0", "rgb565", goodLod, goodAspect) + body, 1, 1},
      {"magic", withHeader("3dg v1.0", "rgb565", goodLod, goodAspect) + body, 0, 0},
      {"no version", withHeader("3df v", "rgb565", goodLod, goodAspect) + body, 0, 0},
      {"format", withHeader("3df v1.0", "rgb555", goodLod, goodAspect) + body, 0, 0},
      {"lod 3", withHeader("3df v1.0", "rgb565", "lod range: 3 4", goodAspect) + body, 0, 0},
      {"lod 512", withHeader("3df v1.0", "rgb565", "lod range: 4 512", goodAspect) + body, 0, 0},
      {"smaller last", withHeader("3df v1.0", "rgb565", "lod range: 8 4", goodAspect) + body, 0, 0},
      {"huge", withHeader("3df v1.0", "rgb565", "lod range: 4 4294967300", goodAspect) + body, 0, 0},
      {"aspect 3 1", withHeader("3df v1.0", "rgb565", goodLod, "aspect ratio: 3 1") + body, 0, 0},
      {"aspect 16 1", withHeader("3df v1.0", "rgb565", goodLod, "aspect ratio: 16 1") + body, 0, 0},
      {"aspect words", withHeader("3df v1.0", "rgb565", goodLod, "aspect: 1 1") + body, 0, 0},
      {"header cut", "3df v1.0\nrgb565\nlod range: 4 4\naspect ratio: 1 1", 0, 0},
      {"short levels", withHeader("3df v1.0", "rgb565", goodLod, goodAspect) + body.substr(1), 1, 0},
      {"short palette", withHeader("3df v1.0", "p8", goodLod, goodAspect) + std::string(1023, '\0'), 1, 0},
      {"short ncc table", withHeader("3df v1.0", "yiq", goodLod, goodAspect) + std::string(79, '\0'), 1, 0},
      {"table, no levels", withHeader("3df v1.0", "ap88", goodLod, goodAspect) + std::string(1024, '\0'), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlideTextureFileInfo info;
    int gotInfo = 0;
    const int loaded = readBoth(put("case.3df", tex3df::Bytes(c.bytes.begin(), c.bytes.end())), &info, &gotInfo);
    EXPECT_EQ(gotInfo, c.info);
    EXPECT_EQ(loaded, c.load);
    // A failed load still leaves a block to free; a failed get-info leaves none.
    if (gotInfo) glideFreeTexels(info.data);
  }
  GlideTextureFileInfo info;
  EXPECT_EQ(glide3dfGetInfo((dir / "missing.3df").c_str(), &info), 0);
}

TEST_F(Tex3dfTest, EveryCutOfAFileFailsToLoad) {
  tex3df::Image im;
  im.format = "ap88";
  im.largeSide = 8;
  im.smallSide = 1;
  im.aspectW = 2;
  im.palette.assign(256, 0x00102030);
  // Levels 8x4, 4x2, 2x1 and 1x1, for 43 texels of two bytes after the palette.
  im.texels.assign(32 + 8 + 2 + 1, 0xFF01);
  const tex3df::Bytes whole = tex3df::write(im);
  GlideTextureFileInfo info;
  int gotInfo = 0;
  ASSERT_EQ(readBoth(put("whole.3df", whole), &info, &gotInfo), 1);
  const uint32_t handle = info.data;
  // The cuts run from an empty file to one missing only its last byte, so they fall inside the
  // header, the palette and the levels.
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::string path = put("cut.3df", tex3df::Bytes(whole.begin(), whole.begin() + long(n)));
    // Starting from the whole file's info gives the load plausible fields and a large enough block
    // even when get-info has refused the cut, so the failure has to come from the file itself.
    GlideTextureFileInfo cut = info;
    if (glide3dfGetInfo(path.c_str(), &cut)) cut.data = handle;
    ASSERT_EQ(glide3dfLoad(path.c_str(), &cut), 0) << n;
  }
  // A block smaller than the levels, or one already freed, is never written.
  const uint32_t small = glideAllocTexels(info.memRequired - 1);
  // The info still claims the full memRequired, so only the real size of the block, one byte less,
  // can make this load fail.
  info.data = small;
  EXPECT_EQ(glide3dfLoad((dir / "whole.3df").c_str(), &info), 0);
  glideFreeTexels(small);
  glideFreeTexels(handle);
  // Nothing is allocated after the handle is freed, so it cannot have been given out again and
  // must be refused as stale.
  info.data = handle;
  EXPECT_EQ(glide3dfLoad((dir / "whole.3df").c_str(), &info), 0);
  EXPECT_EQ(glideTexelPointer(handle), nullptr);
}

TEST_F(Tex3dfTest, WriterMakesEveryFormatFromPixels) {
  // Colours each format keeps exactly: opaque white and transparent black.
  const std::vector<uint32_t> pixels = {0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, 0x00000000,
                                        0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF};
  for (const std::string& format : tex3df::formatNames()) {
    SCOPED_TRACE(format);
    // Without all, the file holds just the 4x2 level; with it, the levels go on down to 1x1.
    for (bool all : {false, true}) {
      const tex3df::Image im = tex3df::fromPixels(format, 4, 2, pixels, all);
      GlideTextureFileInfo info;
      int gotInfo = 0;
      ASSERT_EQ(readBoth(put("made.3df", tex3df::write(im)), &info, &gotInfo), 1);
      EXPECT_EQ(info.aspectRatio, kGlideAspect2x1);
      EXPECT_EQ(info.smallLod, all ? kGlideLod1 : kGlideLod4);
      const uint8_t* texels = static_cast<const uint8_t*>(glideTexelPointer(info.data));
      const int bytes = tex3df::texelBytes(format);
      // The largest level comes first, so these eight texels are the source pixels in order; the
      // smaller levels are not compared.
      for (int i = 0; i < 8; ++i) {
        uint16_t t = texels[i];
        if (bytes == 2) std::memcpy(&t, texels + 2 * i, 2);
        const uint32_t got = glideDecodeTexel(info.format, t, &info.table.palette, &info.table.ncc);
        // Formats without alpha read it as 255; a8 carries only alpha.
        uint32_t want = pixels[i];
        // For these formats transparent black is expected back as 0xFF000000. The a8 pixels need
        // no change, because a8 repeats its alpha in all four channels and both colours here have
        // four equal bytes.
        if (format == "rgb332" || format == "yiq" || format == "i8" || format == "p8" || format == "rgb565")
          want |= 0xFF000000u;
        EXPECT_EQ(got, want) << i;
      }
      glideFreeTexels(info.data);
    }
  }
}

}  // namespace
