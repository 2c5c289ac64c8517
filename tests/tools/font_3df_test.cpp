// The font folder's 3DF form: the same 56 files as the BMP form, each a one-level 32 x 32 ARGB 1555 image
// whose glyph is opaque white and the rest transparent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/hud_text.h"
#include "platform/glide/glide.h"
#include "platform/win/tiny_font.h"
#include "tools/fixtures/font_writer.h"

namespace {

TEST(Font3df, SameFilesAsTheBmpFormEachAReadableImage) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("font3df-" + std::to_string(getpid()));
  std::string error;
  ASSERT_TRUE(font::writeFontFolder(dir.string(), "3df", &error)) << error;
  const std::vector<std::string> names = font::fontFileNames("3df");
  const std::vector<std::string> bmpNames = font::fontFileNames("bmp");
  ASSERT_EQ(names.size(), 56u);
  ASSERT_EQ(names.size(), bmpNames.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(names[i], bmpNames[i].substr(0, bmpNames[i].size() - 3) + "3df");
    GlideTextureFileInfo info;
    std::memset(&info, 0, sizeof info);
    const std::string path = (dir / names[i]).string();
    ASSERT_EQ(glide3dfGetInfo(path.c_str(), &info), 1);
    EXPECT_EQ(info.format, kGlideTexFmtArgb1555);
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 32u);
    EXPECT_EQ(info.smallLod, info.largeLod);
    info.data = glideAllocTexels(info.memRequired);
    ASSERT_EQ(glide3dfLoad(path.c_str(), &info), 1);
    glideFreeTexels(info.data);
  }
  // The 1 and the question mark (a named file), read back: the tiny font's glyph, its inked columns spread over
  // the columns between its trims and its rows four pixels high from row 2; opaque white in the glyph's set
  // cells, transparent in the others and all around.
  for (const auto& [c, file] : {std::pair{'1', "1.3df"}, std::pair{'?', "question.3df"}}) {
    SCOPED_TRACE(file);
    GlideTextureFileInfo info;
    std::memset(&info, 0, sizeof info);
    const std::string path = (dir / file).string();
    ASSERT_EQ(glide3dfGetInfo(path.c_str(), &info), 1);
    info.data = glideAllocTexels(info.memRequired);
    ASSERT_EQ(glide3dfLoad(path.c_str(), &info), 1);
    const uint16_t* texels = static_cast<const uint16_t*>(glideTexelPointer(info.data));
    auto texel = [&](int x, int y) { return glideDecodeTexel(kGlideTexFmtArgb1555, texels[y * 32 + x], nullptr, nullptr); };
    const GlyphMetric* m = findGlyphMetric(static_cast<unsigned char>(c));
    const uint8_t* rows = tinyGlyphRows(c);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(rows, nullptr);
    const int left = int(m->left * 32 + 0.5f), right = 32 - int(m->right * 32 + 0.5f);
    int first = 5, last = -1;
    for (int r = 0; r < 7; ++r)
      for (int k = 0; k < 5; ++k)
        if (rows[r] & (0x10 >> k)) {
          first = std::min(first, k);
          last = std::max(last, k);
        }
    const int inked = last - first + 1;
    int set = 0, clear = 0;
    for (int r = 0; r < 7; ++r)
      for (int k = 0; k < inked; ++k) {
        const bool on = rows[r] & (0x10 >> (first + k));
        const int x = int(left + (k + 0.5f) * (right - left) / inked), y = 4 + 4 * r;
        EXPECT_EQ(texel(x, y), on ? 0xFFFFFFFFu : 0u) << x << ", " << y;
        (on ? set : clear) += 1;
      }
    EXPECT_GT(set, 0);
    EXPECT_GT(clear, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (x < left || x >= right || y < 2 || y >= 30) {
          ASSERT_EQ(texel(x, y), 0u) << x << ", " << y;
        }
    glideFreeTexels(info.data);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
