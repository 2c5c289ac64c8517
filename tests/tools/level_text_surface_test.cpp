// The level description's texture repeat and vertex colour, as the sample mission's yards and guards use them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "tools/fixtures/krs_writer.h"

namespace {

// Where a model's vertices start in an object-params payload, and each vertex's size: x, y, z, the colour
// bytes, u, v.
constexpr uint32_t kFirstVertex = 60;
constexpr uint32_t kVertexBytes = 24;

struct PayloadVertex {
  float x, y, z;
  uint8_t red, green, blue;
  float u, v;
};

PayloadVertex vertexAt(const krs::Bytes& b, uint32_t index) {
  const uint32_t at = kFirstVertex + kVertexBytes * index;
  PayloadVertex p;
  std::memcpy(&p.x, &b[at], 4);
  std::memcpy(&p.y, &b[at + 4], 4);
  std::memcpy(&p.z, &b[at + 8], 4);
  p.red = b[at + 12];
  p.green = b[at + 13];
  p.blue = b[at + 14];
  std::memcpy(&p.u, &b[at + 16], 4);
  std::memcpy(&p.v, &b[at + 20], 4);
  return p;
}

uint16_t vertexCount(const krs::Bytes& b) { return static_cast<uint16_t>(b[52] | b[53] << 8); }

}  // namespace

// A texture with a size repeats once every size mm, projected along each face's normal: floors take x and z,
// walls across z take x and the height (running down), walls across x take z and the height; a texture without
// a size maps nothing. A colour line colours the faces below it.
TEST(LevelText, TextureRepeatsAndVertexColoursFollowTheirLines) {
  krs::LevelDesc level;
  std::string error;
  ASSERT_TRUE(krs::parseLevelText("gp yard_gp 1 9000 0 model\n"
                                  "texture 2 2000\n"
                                  "floor -2000 0 4000 3000 0\n"
                                  "colour 10 20 30\n"
                                  "texture 1 1000\n"
                                  "wall 0 5000 3000 5000 0 2500 0 -1\n"
                                  "wall 6000 0 6000 4000 0 2500 -1 0\n"
                                  "texture 3\n"
                                  "floor 0 0 1000 1000 100\n"
                                  "end\n",
                                  &level, &error))
      << error;
  ASSERT_EQ(level.global.params.size(), 1u);
  const krs::Bytes& payload = level.global.params[0].payload;
  ASSERT_EQ(vertexCount(payload), 4u * 6);  // four quads of two faces, three vertices a face
  for (uint32_t i = 0; i < 24; ++i) {
    const PayloadVertex p = vertexAt(payload, i);
    const uint32_t quad = i / 6;
    SCOPED_TRACE(i);
    if (quad == 0) {
      EXPECT_FLOAT_EQ(p.u, p.x / 2000);
      EXPECT_FLOAT_EQ(p.v, p.z / 2000);
      EXPECT_EQ(p.red + p.green + p.blue, 3 * 255);
    } else if (quad == 1) {
      EXPECT_FLOAT_EQ(p.u, p.x / 1000);
      EXPECT_FLOAT_EQ(p.v, -p.y / 1000);
    } else if (quad == 2) {
      EXPECT_FLOAT_EQ(p.u, p.z / 1000);
      EXPECT_FLOAT_EQ(p.v, -p.y / 1000);
    } else {
      EXPECT_EQ(p.u, 0.0f);
      EXPECT_EQ(p.v, 0.0f);
    }
    if (quad > 0) {
      EXPECT_EQ((std::array<int, 3>{p.red, p.green, p.blue}), (std::array<int, 3>{10, 20, 30}));
    }
  }
}

TEST(LevelText, BadTextureSizesAndColoursNameTheirLine) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"texture 1 0", "line 2: texture NUMBER (0 to 65535)"},
      {"texture 1 -5", "line 2: texture NUMBER (0 to 65535)"},
      {"texture 1 2000 3", "line 2: texture NUMBER (0 to 65535)"},
      {"colour 1 2", "line 2: colour RED GREEN BLUE (0 to 255)"},
      {"colour 256 0 0", "line 2: colour RED GREEN BLUE (0 to 255)"},
      {"colour 0 -1 0", "line 2: colour RED GREEN BLUE (0 to 255)"},
  };
  for (const auto& c : cases) {
    krs::LevelDesc level;
    std::string error;
    EXPECT_FALSE(krs::parseLevelText(std::string("gp m_gp 1 100 0 model\n") + c.line + "\nend\n", &level, &error))
        << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}
