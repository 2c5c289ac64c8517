// The level description's animation and DCN items and its one-node trees, as the sample level uses them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/fixtures/krs_writer.h"

namespace {

// The word is read as bits and copied into the float, so a coordinate is compared exactly as
// stored, with no integer conversion.
float f32At(const krs::Bytes& b, uint32_t offset) {
  const uint32_t bits = krs::getU32(b, offset);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Reads up to the first zero byte, so the offset must point at text that is terminated inside the
// payload.
std::string textAt(const krs::Bytes& b, uint32_t offset) { return reinterpret_cast<const char*>(b.data() + offset); }

}  // namespace

TEST(LevelText, AnimationsDcnGroupsAndNodeTreesParseOrNameTheirLine) {
  krs::LevelDesc level;
  std::string error;
  ASSERT_TRUE(krs::parseLevelText("anim sway 256 257\n"
                                  "dcn guards_dcn west2 l2eak74,,milg11 20 1 30 5 2 1024 -4 0.5 8 2 0 0\n"
                                  "object guard 5 0 0 0 nodetree body\n"
                                  "object shown 5 0 0 0 nodetree torso 0 2 instance 3\n",
                                  &level, &error))
      << error;
  ASSERT_EQ(level.global.params.size(), 2u);
  const krs::Bytes& anim = level.global.params[0].payload;
  EXPECT_EQ(level.global.params[0].type, 3);
  EXPECT_EQ(level.global.params[0].name, "sway");
  // The count word sits at 16 and the frame words start at 36, which is 16 + 20; two frames of 4
  // bytes make the last 8.
  ASSERT_EQ(anim.size(), 16u + 20 + 8);
  EXPECT_EQ(krs::getU32(anim, 16), 2u);  // the frame count, then the frame words
  EXPECT_EQ(krs::getU32(anim, 36), 256u);
  EXPECT_EQ(krs::getU32(anim, 40), 257u);

  const krs::Bytes& dcn = level.global.params[1].payload;
  EXPECT_EQ(level.global.params[1].type, 7);
  // Twelve numbers after the templates make two placements of six 4-byte values. The group name
  // takes 8 bytes and the ten template names 16 each, so the count lands at 8 + 160 = 168 and the
  // placements at 172.
  ASSERT_EQ(dcn.size(), 172u + 2 * 24);
  EXPECT_EQ(textAt(dcn, 0), "west2");
  EXPECT_EQ(textAt(dcn, 8), "l2eak74");
  EXPECT_EQ(textAt(dcn, 24), "");  // an empty name keeps its place
  EXPECT_EQ(textAt(dcn, 40), "milg11");
  EXPECT_EQ(krs::getU32(dcn, 168), 2u);
  const float points[] = {20, 1, 30, 5, 2, 1024, -4, 0.5f, 8, 2, 0, 0};
  // All six values of a placement are stored as floats, the posture and template index included.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(f32At(dcn, 172 + 4 * i), points[i]) << i;

  ASSERT_EQ(level.global.objects.size(), 2u);
  const krs::Bytes& tree = level.global.objects[0].tree;
  // "body" and its terminating zero need 5 bytes, and the name takes 8.
  ASSERT_EQ(tree.size(), 32u + 8);  // the node, then its name
  EXPECT_EQ(textAt(tree, 32), "body");
  EXPECT_EQ(krs::getU32(tree, 4), 0u);  // a node without groups draws nothing
  // A node given its face groups holds them as offsets into the model's groups; options may follow.
  const krs::Bytes& shown = level.global.objects[1].tree;
  EXPECT_EQ(textAt(shown, 32), "torso");
  EXPECT_EQ(krs::getU32(shown, 0), 0u);
  // The end group is stored as a byte offset at 28 bytes a group, so group 2 becomes 56.
  EXPECT_EQ(krs::getU32(shown, 4), 2u * 28);
  EXPECT_EQ(level.global.objects[1].instance, 3);

  struct Case {
    const char* text;
    const char* error;
  };
  // "2x" is no number and gets the usage line, while 1.5 is a number but not a whole one. The dcn
  // lines have five placement values instead of six, a group name of 8 characters, and eleven
  // templates. The last nodetree ends before it starts.
  const Case cases[] = {
      {"anim a\n", "line 1: anim NAME FRAME ..."},
      {"anim a 1 2x\n", "line 1: anim NAME FRAME ..."},
      {"anim a 1.5\n", "line 1: anim frames are whole words"},
      {"dcn d g0 t 1 2 3 5 0\n",
       "line 1: dcn NAME GROUP TEMPLATE[,TEMPLATE...] [X Y Z POSTURE TEMPLATEINDEX HEADING] ..."},
      {"dcn d group0xy t\n", "line 1: dcn group names take 7 characters, 10 templates"},
      {"dcn d g0 a,b,c,d,e,f,g,h,i,j,k\n", "line 1: dcn group names take 7 characters, 10 templates"},
      {"object o 5 0 0 0 nodetree\n", "line 1: nodetree needs the name of its one node"},
      {"object o 5 0 0 0 nodetree n 1\n", "line 1: nodetree NAME [FIRSTGROUP ENDGROUP]"},
      {"object o 5 0 0 0 nodetree n 2 1\n", "line 1: nodetree NAME [FIRSTGROUP ENDGROUP]"},
  };
  for (const Case& c : cases) {
    // A fresh level for each case keeps one failed parse from affecting the next.
    krs::LevelDesc bad;
    EXPECT_FALSE(krs::parseLevelText(c.text, &bad, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}
