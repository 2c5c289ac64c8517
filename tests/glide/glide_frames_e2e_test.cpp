#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "tools/fixtures/font_writer.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/fixtures/tex3df_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A captured 640 x 480 frame, 24-bit, top row first.
struct Frame {
  std::vector<uint8_t> bmp;
  bool ok() const { return bmp.size() >= 54 + 640 * 480 * 3; }
  // Red, green, blue.
  std::array<int, 3> at(int x, int y) const {
    const uint8_t* p = &bmp[54 + 3 * (static_cast<size_t>(y) * 640 + x)];
    return {p[2], p[1], p[0]};
  }
  // How many pixels of the box pass the test.
  template <typename F>
  int count(int x0, int y0, int x1, int y1, F test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(at(x, y)) ? 1 : 0;
    return n;
  }
};

constexpr char kScript[] =
    "global frames = 0\n"
    "class 186 Boot\n"
    "  on 3 start\n"
    "  on 100 frame\n"
    "  on 346 objectCreated\n"
    "method start\n"
    "  loadTextureSet(\"tex\", \"art\")\n"
    "  loadHudFont()\n"
    "  setTimedReveal(0)\n"
    "  setClearColorAndFog(0, 0, 128, 0.5)\n"
    "  loadBackdrop(\"back\")\n"
    "  setWeatherPresetA()\n"
    "  loadLevel(\"level.krs\")\n"
    "  setState(getSelf(), 100)\n"
    // The sky is bound to a script of its own, which registers it; the wall joins the world.
    "method objectCreated\n"
    "  attachGenericParams(getParamRef(1))\n"
    "  equalFloat(objectInstance(getParamRef(1)), 65535) ? place : next\n"
    "  createInstanceInState(228, 100, getParamRef(1)) ? end : end\n"
    "place:\n"
    "  loadHexNative(getParamRef(1))\n"
    "method frame\n"
    "  assignValue(frames, add(frames, 1))\n"
    "  drawString(\"AAAA\", 0, 0, 255, 255, 0, 0)\n"
    "  lessInt(frames, 4) ? end\n"
    "  requestQuit()\n"
    "class 228 Sky\n"
    "  on 100 bind\n"
    "method bind\n"
    "  setSky(getObject(getSelf()))\n";

// The level: a wall box textured with "wall" 3000 ahead of the eye, and a sky stored 30000 up whose one quad
// stands 20000 ahead at eye height on the right of the view.
krs::Bytes levelBytes() {
  krs::Model wall;
  krs::addBox(wall, {-500, -500, -500}, {500, 500, 500}, 1);
  krs::Model sky;
  krs::addQuad(sky, {5000, -45000, 20000}, {5000, -15000, 20000}, {30000, -15000, 20000}, {30000, -45000, 20000},
               {0, 0, -1});
  krs::LevelDesc level;
  level.global.params = {{0, "wall_gp", krs::objectParamsPayload(2, 1000.0f, 500.0f, wall)},
                         {0, "sky_gp", krs::objectParamsPayload(0, 60000.0f, 0.0f, sky)}};
  krs::ObjectDesc w;
  w.name = "wall";
  w.pos = {0, 0, 3000};
  krs::ObjectDesc k;
  k.name = "sky";
  k.pos = {0, 30000, 0};
  k.instance = 1;
  level.global.objects = {w, k};
  return krs::buildKrs(level);
}

// pc-glide headless on a folder of 3DF textures and font, a backdrop, a level with a textured model and a sky,
// and a script that sets the clear colour and fog, binds the sky, turns on preset A and draws HUD text: the
// captured frames show each of them.
TEST(GlideFrames, BackdropModelSkyWeatherAndHudTextShowInTheCapture) {
  const std::filesystem::path folder = makeTempFolder("glide-frames");
  ASSERT_FALSE(folder.empty());
  const KsbAssembly ksb = assemble(kScript);
  ASSERT_TRUE(ksb.ok()) << ksb.error;
  std::ofstream(folder / "startup.ksb", std::ios::binary)
      .write(reinterpret_cast<const char*>(ksb.bytes.data()), static_cast<std::streamsize>(ksb.bytes.size()));
  std::filesystem::create_directories(folder / "art");
  std::filesystem::create_directories(folder / "frames");
  // The font: every file the front end reads, as a white 3DF square.
  const std::vector<uint32_t> white(32 * 32, 0xFFFFFFFFu);
  for (std::string name : font::fontFileNames("bmp")) {
    name = name.substr(0, name.rfind('.')) + ".3df";
    ASSERT_TRUE(tex3df::writeFile((folder / "art" / name).string(),
                                  tex3df::write(tex3df::fromPixels("rgb565", 32, 32, white, false))));
  }
  const std::vector<uint32_t> green(64 * 64, 0xFF00FF00u);
  ASSERT_TRUE(tex3df::writeFile((folder / "art" / "wall.3df").string(),
                                tex3df::write(tex3df::fromPixels("argb4444", 64, 64, green, true))));
  std::ofstream(folder / "tex.ktf") << "wall\nend\n";
  ASSERT_TRUE(krs::writeFile((folder / "level.krs").string(), levelBytes()));
  // A 64 x 64 red backdrop.
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 64;
  tga[14] = 64;
  tga[16] = 24;
  for (int i = 0; i < 64 * 64; ++i) {
    tga.push_back(0);
    tga.push_back(0);
    tga.push_back(255);
  }
  std::ofstream(folder / "art" / "back.tga", std::ios::binary)
      .write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));

  const ProgramRun run = runProgramIn(builtProgram("pc-glide"), folder,
                                      {"VANTREL_REGISTRY=" + (folder / "reg").string(), "VANTREL_FIXED_STEP_MS=33",
                                       "VANTREL_CAPTURE_DIR=" + (folder / "frames").string()});
  std::vector<std::string> frames;
  for (const auto& e : std::filesystem::directory_iterator(folder / "frames"))
    frames.push_back(e.path().filename().string());
  std::sort(frames.begin(), frames.end());
  ASSERT_FALSE(frames.empty()) << run.stderrText;
  EXPECT_EQ(frames.front(), "frame-00000.bmp");
  const Frame last{readFile(folder / "frames" / frames.back())};
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  // Every file is there: only the ten characters that have named files fail under their own names.
  size_t failed = 0;
  for (size_t at = run.stderrText.find("Failed to load"); at != std::string::npos;
       at = run.stderrText.find("Failed to load", at + 1))
    ++failed;
  EXPECT_EQ(failed, 10u) << run.stderrText;
  ASSERT_TRUE(last.ok());

  // The particles are few and seeded from the clock: each region is judged by most of its pixels.
  auto isClear = [](std::array<int, 3> c) { return c[0] == 0 && c[1] == 0 && c[2] >= 120 && c[2] <= 135; };
  auto isRed = [](std::array<int, 3> c) { return c[0] >= 240 && c[1] == 0 && c[2] == 0; };
  auto isBlack = [](std::array<int, 3> c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; };
  auto isYellow = [](std::array<int, 3> c) { return c[0] >= 200 && c[1] >= 200 && c[2] <= 40; };
  auto isParticle = [](std::array<int, 3> c) { return c[0] > 0 && c[0] == c[1] && c[2] >= c[0]; };
  EXPECT_GT(last.count(0, 0, 64, 64, isRed), 64 * 64 * 9 / 10);
  EXPECT_GT(last.count(100, 60, 300, 140, isClear), 200 * 80 * 9 / 10);
  // The wall's green texture, and the white sky on the right.
  auto isGreen = [](std::array<int, 3> c) { return c[0] <= 20 && c[1] >= 200 && c[2] <= 20; };
  auto isWhite = [](std::array<int, 3> c) { return c[0] >= 240 && c[1] >= 240 && c[2] >= 240; };
  EXPECT_GT(last.count(260, 260, 300, 300, isGreen), 40 * 40 * 9 / 10);
  EXPECT_GT(last.count(520, 60, 620, 140, isWhite), 100 * 80 * 9 / 10);
  // The bottom row is under the lower bar even at full height.
  EXPECT_GT(last.count(0, 479, 640, 480, isBlack), 600);
  EXPECT_GT(last.count(0, 0, 640, 479, isParticle), 0);
  // The text stands right of and above the screen centre, its glyphs shaded from full yellow at the top.
  EXPECT_GT(last.count(320, 160, 480, 240, isYellow), 50);
}

}  // namespace
