/*
 * Parses a short level description into a krs::LevelDesc, builds the file bytes from it and reads
 * single header words back, so parser and builder are checked as one chain. The layout that
 * buildKrs fills in supplies the expected offsets and lengths. A table of faulty descriptions then
 * checks that parsing fails with the exact message, line number included.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/fixtures/krs_writer.h"

// The description the fixtures command reads: items land in their blocks, mistakes name their line.
TEST(KrsWriter, LevelDescriptionsParseOrNameTheirLine) {
  krs::LevelDesc level;
  std::string error;
  ASSERT_TRUE(krs::parseLevelText("# level\n"
                                  "gp g_gp 1 100 0 box 0 0 0 1 1 1\n"
                                  "object g 3 0 0 0 hexroot 4 spheretree g_gp 10\n"
                                  "block hex 4\n"
                                  "dp d_dp 1 2 3 4\n"
                                  "path p_1 patrol 1 2 3 4 5 6\n"
                                  "clones c g 1 2 3\n",
                                  &level, &error))
      << error;
  ASSERT_EQ(level.global.params.size(), 1u);
  ASSERT_EQ(level.global.objects.size(), 1u);
  EXPECT_EQ(level.global.objects[0].hexRoot, 1);
  EXPECT_EQ(level.global.objects[0].hexIndex, 4);
  // The sum is a 32 byte tree header, one 32 byte node, twelve 16 byte leaves, one 24 byte list
  // and twelve 4 byte entries: 328 bytes.
  EXPECT_EQ(level.global.objects[0].tree.size(), 32u + 32 + 16 * 12 + 24 + 4 * 12);
  ASSERT_EQ(level.hexes.at(4).params.size(), 3u);
  EXPECT_EQ(level.hexes.at(4).params[1].type, 5);
  EXPECT_EQ(level.hexes.at(4).params[1].payload.size(), 40u + 24);

  krs::KrsLayout layout;
  const krs::Bytes file = krs::buildKrs(level, &layout);
  EXPECT_EQ(krs::getU32(file, 0), 24u);
  EXPECT_EQ(krs::getU32(file, 8), 145u);
  EXPECT_EQ(krs::getU32(file, 12 + 16), layout.global.length);
  // The 12 byte header is followed by 20 byte entries, the global block's first, so hex 4 has
  // entry 5 and starts at 12 + 100 = 112.
  const uint32_t hex4 = 12 + 20 * 5;
  EXPECT_EQ(krs::getU32(file, hex4 + 4), 3u);
  EXPECT_EQ(krs::getU32(file, hex4 + 12), layout.hexes.at(4).offset);
  EXPECT_EQ(layout.hexes.at(4).offset % 4, 0u);
  EXPECT_EQ(file.size(), layout.hexes.at(4).offset + layout.hexes.at(4).length);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"dp d 1 2 3\n", "line 1: dp NAME MASS FRICTION MODE FLAGS"},
      {"\nblock hex 144\n", "line 2: block hex needs an index 0 to 143"},
      {"object o 0 0 0 0 spheretree nothing 5\n", "line 1: spheretree needs the name of a gp block above and a radius"},
      {"path p q 1 2\n", "line 1: path NAME NAME X Y Z ..."},
      {"mesh m\n", "line 1: unknown item mesh"},
  };
  for (const Case& c : cases) {
    krs::LevelDesc bad;
    EXPECT_FALSE(krs::parseLevelText(c.text, &bad, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}
