// The font folder's 3DF form: the same 56 files as the BMP form, each a one-level 32 x 32 ARGB 1555 image
// whose glyph columns are opaque white and the rest transparent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/hud_text.h"
#include "platform/glide/glide.h"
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
  // The I: opaque white between its trims (12 and 14 columns), transparent outside them.
  GlideTextureFileInfo info;
  std::memset(&info, 0, sizeof info);
  const std::string path = (dir / "I.3df").string();
  ASSERT_EQ(glide3dfGetInfo(path.c_str(), &info), 1);
  info.data = glideAllocTexels(info.memRequired);
  ASSERT_EQ(glide3dfLoad(path.c_str(), &info), 1);
  const GlyphMetric* m = findGlyphMetric('I');
  ASSERT_NE(m, nullptr);
  const int left = int(m->left * 32 + 0.5f), right = 32 - int(m->right * 32 + 0.5f);
  const uint16_t* texels = static_cast<const uint16_t*>(glideTexelPointer(info.data));
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(glideDecodeTexel(kGlideTexFmtArgb1555, texels[5 * 32 + x], nullptr, nullptr),
              x >= left && x < right ? 0xFFFFFFFFu : 0u) << x;
  glideFreeTexels(info.data);
  std::filesystem::remove_all(dir);
}

}  // namespace
