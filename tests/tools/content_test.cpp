// The sample game's content, made by the fixtures commands and read back by the engine's own readers: the
// texture table and the world textures by the texture reader, drawn texel for texel; the backdrop by the TGA
// reader; the sounds by the sound layer into the mixer; the movie by the movie file reader; the text pages by
// the pager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "frontend/hud_fixture.h"
#include "platform/avifile/avi_file.h"
#include "platform/mmio/mm_file.h"
#include "platform/rwl20_fixture.h"
#include "render/tga.h"
#include "sound/mixer.h"
#include "sound/positional_sound.h"
#include "sound/sound_layer.h"
#include "support/mixer_config.h"
#include "support/stderr_capture.h"
#include "tools/fixtures/content_commands.h"
#include "tools/fixtures/content_movie.h"
#include "tools/fixtures/content_pages.h"
#include "world/texture_table.h"

namespace {

// A folder of its own for each test, and the fixtures command run in it as the build runs it.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vantrel-content-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static int command(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    StderrCapture quiet;
    return content::runCommand(static_cast<int>(argv.size()), argv.data());
  }
  std::filesystem::path dir_;
};

struct Rgb {
  int r, g, b;
};
Rgb fromRgb565(uint16_t p) { return {(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3}; }
int brightness(Rgb c) { return c.r + c.g + c.b; }

// The texture drawn four pixels a texel at the surface's top-left corner; the colour of texel (x, y).
struct DrawnTexture {
  RwSurface& surface;
  Rgb at(int x, int y) const { return fromRgb565(surface.at(4 * x + 2, 4 * y + 2)); }
};
DrawnTexture drawTexture(RwSurface& s, RwHandle texture) {
  const double w = 4.0 * rwTextureWidth(texture), h = 4.0 * rwTextureHeight(texture);
  rwMaterialSetTexture(s.material, texture);
  s.fill(0);
  const RwVertexSpec a{0, 0, 0, 180, 180, 180, 0, 0}, b{w, 0, 0, 180, 180, 180, 1, 0}, c{0, h, 0, 180, 180, 180, 0, 1},
      d{w, h, 0, 180, 180, 180, 1, 1};
  const RwTriangle t1 = makeTriangle(s.material, 0, a, b, c), t2 = makeTriangle(s.material, 0, b, d, c);
  rwDrawTriangle(&t1);
  rwDrawTriangle(&t2);
  return {s};
}

}  // namespace

// The table names the textures in order; each is a BMP the texture reader takes at its power-of-two
// size, and shows the pattern it is named for where it should.
TEST_F(ContentTest, TexturesAndTheirTableReadByTheTextureReader) {
  ASSERT_EQ(command({"textures", path("textures"), path("level.ktf")}), 0);
  FILE* table = std::fopen(path("level.ktf").c_str(), "rb");
  ASSERT_NE(table, nullptr);
  std::vector<std::string> names;
  char* token = nullptr;
  for (int first = 1; readNextToken(table, &token, first); first = 0) names.push_back(token);
  std::fclose(table);
  EXPECT_EQ(names, (std::vector<std::string>{"bricks", "tiles", "sky", "crate", "smoke1", "smoke2", "smoke3",
                                              "smoke4", "spark1", "spark2", "spark3", "spark4"}));

  struct Case {
    const char* name;
    int width, height;
  } cases[] = {{"bricks", 64, 64}, {"tiles", 64, 64}, {"sky", 128, 64}, {"crate", 64, 64},
               {"smoke1", 32, 32}, {"smoke2", 32, 32}, {"smoke3", 32, 32}, {"smoke4", 32, 32},
               {"spark1", 32, 32}, {"spark2", 32, 32}, {"spark3", 32, 32}, {"spark4", 32, 32}};
  RwSurface s;
  s.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RwHandle texture = rwReadTexture(path(std::string("textures/") + c.name + ".bmp").c_str());
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(rwTextureWidth(texture), c.width);
    EXPECT_EQ(rwTextureHeight(texture), c.height);
    const DrawnTexture t = drawTexture(s, texture);
    const std::string name = c.name;
    if (name == "bricks") {
      const Rgb mortar = t.at(10, 0), brick = t.at(10, 8), joint = t.at(0, 8), shifted = t.at(16, 24);
      EXPECT_LT(std::abs(mortar.r - mortar.b), 40);
      EXPECT_GT(brick.r, 2 * brick.b);
      EXPECT_LT(std::abs(joint.r - joint.b), 40) << "a joint at the course's start";
      EXPECT_LT(std::abs(shifted.r - shifted.b), 40) << "the next course's joint half a brick along";
    } else if (name == "tiles") {
      EXPECT_LT(brightness(t.at(0, 10)), 240) << "grout";
      EXPECT_GT(brightness(t.at(10, 10)), 500) << "a light tile";
      EXPECT_LT(brightness(t.at(42, 10)), 450) << "a dark tile beside it";
      EXPECT_GT(brightness(t.at(42, 42)), 500) << "light again across the corner";
    } else if (name == "sky") {
      const Rgb top = t.at(64, 0), bottom = t.at(64, 63);
      EXPECT_GT(top.b, 2 * top.r);
      EXPECT_GT(brightness(bottom), brightness(top) + 250) << "pale towards the horizon";
    } else if (name.starts_with("smoke")) {
      // A puff on black: bright in the middle, nothing in the corners, which its mask file makes see-through;
      // the first frame is still hot.
      EXPECT_TRUE(std::filesystem::exists(path(std::string("textures/") + c.name + "z.bmp")));
      const Rgb middle = t.at(16, 16), corner = t.at(1, 1);
      EXPECT_LT(brightness(corner), 10);
      EXPECT_GT(brightness(middle), 200);
      if (name == "smoke1") {
        EXPECT_GT(middle.r, middle.b + 40);
      }
    } else if (name.starts_with("spark")) {
      // Rays from a white-hot middle on black, which the mask makes see-through between the rays; the rays
      // shorten frame by frame, so that a point along one is lit in the first frame and gone by the last.
      EXPECT_TRUE(std::filesystem::exists(path(std::string("textures/") + c.name + "z.bmp")));
      const Rgb middle = t.at(16, 16), between = t.at(20, 14), along = t.at(22, 16);
      EXPECT_GT(brightness(middle), 400);
      EXPECT_GE(middle.r, middle.b);
      EXPECT_LT(brightness(between), 10);
      if (name == "spark1") {
        EXPECT_GT(brightness(along), 300);
      } else if (name == "spark4") {
        EXPECT_LT(brightness(along), 10);
      }
    } else {
      const Rgb frame = t.at(3, 30), plank = t.at(30, 20), seam = t.at(20, 48), nail = t.at(2, 2);
      EXPECT_GT(plank.r, plank.g);
      EXPECT_GT(plank.g, plank.b);
      EXPECT_LT(brightness(frame), brightness(plank));
      EXPECT_LT(brightness(seam), brightness(frame));
      EXPECT_LT(std::abs(nail.r - nail.b), 30) << "a grey nail";
    }
    rwDestroyTexture(texture);
  }
  s.close();
}

// A full screen at 24 bits, stored bottom row first as the backdrop is drawn: the night sky at the top, the
// floor grid at the bottom.
TEST_F(ContentTest, BackdropReadByTheTgaReader) {
  ASSERT_EQ(command({"backdrop", path("menu.tga")}), 0);
  TgaImage tga{};
  {
    StderrCapture quiet;  // the reader lists the header
    ASSERT_EQ(readTga(path("menu.tga").c_str(), &tga), 1);
  }
  ASSERT_EQ(tga.width, 640);
  ASSERT_EQ(tga.height, 480);
  ASSERT_EQ(tga.bitsPerPixel, 24);
  auto screen = [&](int x, int y) {
    const uint8_t* p = tga.pixels + (static_cast<size_t>(479 - y) * 640 + x) * 3;
    return Rgb{p[2], p[1], p[0]};
  };
  const Rgb top = screen(5, 0), horizon = screen(5, 235), line = screen(320, 469), ground = screen(100, 469);
  EXPECT_GT(top.b, top.r);
  EXPECT_LT(brightness(top), 100) << "a night sky";
  EXPECT_GT(horizon.b, top.b);
  EXPECT_GT(line.g, 150) << "the grid line down the middle";
  EXPECT_LT(line.r, line.g);
  EXPECT_LT(ground.g, 60) << "dark floor between the lines";
  freeTga(&tga);
}

// Every sound is PCM in the mixer's format, loads through the sound layer and is audible; the one-shot
// sounds die away, and the ambient loop runs on from its end into its start without a jump.
TEST_F(ContentTest, SoundsLoadedByTheSoundLayer) {
  ASSERT_EQ(command({"sounds", path("sounds")}), 0);
  ASSERT_EQ(addressSpaceInit(), 1);
  resetSoundLayer();
  buildSoundTables();
  {
    StderrCapture quiet;
    ASSERT_TRUE(mixerInit(testMixerConfig()));
  }
  setSoundDirectory(path("sounds").c_str());
  struct Case {
    const char* file;
    int32_t frames;
    bool loops;
  } cases[] = {{"step.wav", 3307, false},
               {"shot.wav", 11025, false},
               {"hit.wav", 5512, false},
               {"alarm.wav", 8 * 3300, true},
               {"ambient.wav", 4 * 22050, true}};
  std::vector<char*> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MmFile* f = mmOpenRead(path(std::string("sounds/") + c.file).c_str());
    ASSERT_NE(f, nullptr);
    MmChunk riff{}, fmt{};
    ASSERT_EQ(mmDescend(f, &riff, nullptr, kMmNextChunk), 1);
    EXPECT_EQ(riff.form, mmFourCC('W', 'A', 'V', 'E'));
    fmt.id = mmFourCC('f', 'm', 't', ' ');
    ASSERT_EQ(mmDescend(f, &fmt, &riff, kMmFindChunk), 1);
    uint8_t format[16] = {};
    ASSERT_EQ(mmRead(f, format, 16), 16);
    mmClose(f);
    uint16_t tag, channels, bits;
    uint32_t rate;
    std::memcpy(&tag, format, 2);
    std::memcpy(&channels, format + 2, 2);
    std::memcpy(&rate, format + 4, 4);
    std::memcpy(&bits, format + 14, 2);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(bits, 16);

    char* name = static_cast<char*>(Safe_alloc(16));
    std::strcpy(name, c.file);
    names.push_back(name);
    {
      StderrCapture capture;
      loadSound(addrOf(name), 100);
      EXPECT_EQ(capture.text(), std::string("Loaded sound ") + c.file + "\n");
    }
    ASSERT_EQ(loadedSoundCount(), static_cast<int32_t>(names.size()));
    const SoundRecord& rec = mixerSounds[soundTable[names.size() - 1].index];
    ASSERT_EQ(rec.dataEnd - rec.dataStart, 4 * c.frames);
    std::vector<int16_t> left(static_cast<size_t>(c.frames)), right(left.size());
    for (int32_t i = 0; i < c.frames; ++i) {
      std::memcpy(&left[i], rec.dataStart + 4 * i, 2);
      std::memcpy(&right[i], rec.dataStart + 4 * i + 2, 2);
    }
    EXPECT_EQ(left, right);
    // The largest step and bend between neighbours; played looped, the end meets the start with no larger.
    const int32_t n = c.frames;
    auto at = [&](int32_t i) { return int(left[static_cast<size_t>((i % n + n) % n)]); };
    int peak = 0, steepest = 0, bend = 0;
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(at(i)));
    for (int32_t i = 1; i + 1 < n; ++i) {
      steepest = std::max(steepest, std::abs(at(i) - at(i - 1)));
      bend = std::max(bend, std::abs(at(i + 1) - 2 * at(i) + at(i - 1)));
    }
    EXPECT_GT(peak, 8000);
    if (c.loops) {
      EXPECT_LE(std::abs(at(0) - at(-1)), steepest) << "the loop's end steps into its start";
      EXPECT_LE(std::abs(at(0) - 2 * at(-1) + at(-2)), bend) << "and runs on into it";
      EXPECT_LE(std::abs(at(1) - 2 * at(0) + at(-1)), bend) << "and runs on into it";
    } else {
      int tail = 0;
      for (int32_t i = n - 220; i < n; ++i) tail = std::max(tail, std::abs(at(i)));
      EXPECT_LT(tail, 1000) << "its last 10 ms die away";
    }
  }
  resetSoundLayer();
  for (char* n : names) Safe_free(n);
}

// Two seconds of 320 x 200 frames at 15 a second with a sound track of the same length in the mixer's format;
// the decoded frames have the square where each frame put it, and the scene fades in.
TEST_F(ContentTest, IntroMovieReadByTheMovieFileReader) {
  ASSERT_EQ(command({"movie", path("intro.avi")}), 0);
  aviLibraryInit();
  AviFile* file = nullptr;
  ASSERT_EQ(aviFileOpen(path("intro.avi").c_str(), &file), kAviOk);
  AviStream* video = aviFileGetStream(file, kAviStreamVideo, 0);
  AviStream* audio = aviFileGetStream(file, kAviStreamAudio, 0);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  AviStreamInfo vi{}, ai{};
  ASSERT_EQ(aviStreamInfo(video, &vi), kAviOk);
  ASSERT_EQ(aviStreamInfo(audio, &ai), kAviOk);
  EXPECT_EQ(vi.frameRight - vi.frameLeft, 320);
  EXPECT_EQ(vi.frameBottom - vi.frameTop, 200);
  EXPECT_EQ(vi.rate / vi.scale, 15u);
  EXPECT_EQ(vi.length, 30);
  EXPECT_EQ(ai.sampleSize, 4u);
  EXPECT_EQ(ai.rate / ai.scale, 22050u);
  EXPECT_EQ(ai.length, 44100);
  EXPECT_EQ(aviStreamSampleToTime(video, 29), aviStreamSampleToTime(audio, 29 * 22050 / 15));

  const AviBitmapHeader wanted{40, 320, 200, 1, 24, 0, 0, 0, 0, 0, 0};
  AviFrameDecoder* decoder = aviFrameOpen(video, &wanted);
  ASSERT_NE(decoder, nullptr);
  auto pixel = [](const AviBitmapHeader* frame, int x, int y) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(frame) + frame->size + (size_t(199 - y) * 320 + x) * 3;
    return Rgb{p[2], p[1], p[0]};
  };
  const int middle = content::kMovieSquareTop + content::kMovieSquareSide / 2;
  const AviBitmapHeader* first = aviFrameGet(decoder, 0);
  ASSERT_NE(first, nullptr);
  const Rgb square0 = pixel(first, content::movieSquareLeft(0) + 20, middle), sky0 = pixel(first, 300, 20);
  EXPECT_EQ(brightness(square0), 765);
  EXPECT_LT(brightness(sky0), 30) << "the scene starts dark";
  const AviBitmapHeader* last = aviFrameGet(decoder, 29);
  ASSERT_NE(last, nullptr);
  EXPECT_LT(brightness(pixel(last, content::movieSquareLeft(0) + 20, middle)), 700) << "the square moved on";
  EXPECT_EQ(brightness(pixel(last, content::movieSquareLeft(29) + 20, middle)), 765);
  EXPECT_GT(brightness(pixel(last, 300, 20)), 100) << "faded in";

  std::vector<int16_t> track(2 * 44100);
  int32_t samples = 0;
  ASSERT_EQ(aviStreamRead(audio, 0, 44100, track.data(), static_cast<int32_t>(track.size() * 2), nullptr, &samples),
            kAviOk);
  EXPECT_EQ(samples, 44100);
  int peak = 0;
  bool same = true;
  for (int i = 0; i < 44100; ++i) {
    peak = std::max(peak, std::abs(int(track[2 * i])));
    same = same && track[2 * i] == track[2 * i + 1];
  }
  EXPECT_GT(peak, 8000);
  EXPECT_TRUE(same);
  aviFrameClose(decoder);
  aviStreamRelease(audio);
  aviStreamRelease(video);
  aviFileRelease(file);
  aviLibraryExit();
  EXPECT_EQ(aviLiveHandleCount(), 0);
}

using ContentPages = hudtest::HudTest;

// A page pages onto the screen line for line (blank lines kept, letters of either case drawn upper) and
// stops at its END line; lines the pager would not show as written are refused.
TEST_F(ContentPages, TextPagesPagedAsWritten) {
  writeFile("page.src", "Mission complete\r\n\nGUARDS DOWN: 3\n");
  std::vector<std::string> args = {"page", path("page.src"), path("win.txt")};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ASSERT_EQ(content::runCommand(3, argv.data()), 0);
  std::ifstream in(path("win.txt"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "Mission complete\n\nGUARDS DOWN: 3\nEND\n");
  clearQueue();
  drawTextFile(path("win.txt").c_str(), 0, 0, packTextColour(255, 255, 255), 0);
  EXPECT_EQ(lineAt(20), "MISSIONCOMPLETE");
  EXPECT_EQ(lineAt(40), "");
  EXPECT_EQ(lineAt(60), "GUARDSDOWN:3");
  float lowest = 0;
  for (const hudtest::Glyph& g : queued()) lowest = std::max(lowest, g.y);
  EXPECT_EQ(lowest, 60.0f) << "the END line draws nothing";

  struct Refused {
    const char* what;
    std::string line;
  } refused[] = {{"too long", std::string(64, 'A')},
                 {"holds END", "THE END"},
                 {"byte 255", "A\xFF"},
                 {"no glyph", "100%"}};
  for (const Refused& r : refused) {
    std::string page, error;
    EXPECT_FALSE(content::textPage({"FIRST", r.line}, &page, &error)) << r.what;
    EXPECT_NE(error.find("page line 2"), std::string::npos) << r.what << ": " << error;
  }
  std::string page, error;
  EXPECT_TRUE(content::textPage({std::string(63, 'A'), "the end"}, &page, &error)) << error;
  EXPECT_EQ(page, std::string(63, 'A') + "\nthe end\nEND\n");
}
