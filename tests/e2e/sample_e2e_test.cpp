#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "sample_saves.h"
#include "tools/fixtures/progress_writer.h"

namespace {

// What the won mission writes into slot 7: mission 1, phase 2, Corporal.
constexpr progress::SlotDesc kSavedSlot = {7, 1, 2, 1};
// The frame the test looks at: the player stands in the start yard, before the doorway to the guards' yard.
constexpr int kCapturedFrame = 100;

// The Load page's lines: its heading, then the ten captions of slots as given.
std::vector<std::string> loadPage(const std::vector<progress::SlotDesc>& slots) {
  std::vector<std::string> lines = {"Vantrel mission: load page\n"};
  for (int slot = 0; slot < 10; ++slot) {
    progress::SlotDesc d = {slot, 0, 0, 0};
    for (const progress::SlotDesc& s : slots)
      if (s.slot == slot) d = s;
    lines.push_back(caption(d) + "\n");
  }
  return lines;
}

// A captured 640 x 480 frame, 24-bit, top row first. The world's colours are told apart by their hue, with a
// tolerance for the lighting: brick red, the bricks' pale mortar, the guards' dark olive (blue below red), the
// HUD glyphs' neutral grey, the clock's green.
struct Frame {
  std::vector<uint8_t> bmp;
  std::array<int, 3> rgb(int x, int y) const {
    const uint8_t* p = &bmp[54 + 3 * (static_cast<size_t>(y) * 640 + x)];
    return {p[2], p[1], p[0]};
  }
  bool brick(int x, int y) const {
    const auto c = rgb(x, y);
    return c[0] > c[1] + 50 && c[0] > c[2] + 50;
  }
  bool mortar(int x, int y) const {
    const auto c = rgb(x, y);
    return c[0] > 140 && c[1] > 130 && c[2] > 120 && c[0] - c[2] > 8;
  }
  bool guard(int x, int y) const {
    const auto c = rgb(x, y);
    return c[0] >= 40 && c[0] <= 80 && c[1] >= c[0] - 3 && c[1] <= c[0] + 12 && c[2] <= c[0] - 4;
  }
  bool glyph(int x, int y) const {
    const auto c = rgb(x, y);
    return c[0] >= 100 && std::abs(c[0] - c[1]) <= 6 && std::abs(c[0] - c[2]) <= 6;
  }
  bool green(int x, int y) const {
    const auto c = rgb(x, y);
    return c[1] > 128 && c[0] < 64 && c[2] < 64;
  }
  using Test = bool (Frame::*)(int, int) const;
  int count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (this->*test)(x, y) ? 1 : 0;
    return n;
  }
  // Runs of pixels that pass test along row y from x0 to x1.
  int runs(int y, int x0, int x1, Test test) const {
    int n = 0;
    for (int x = x0; x < x1; ++x)
      if ((this->*test)(x, y) && (x == x0 || !(this->*test)(x - 1, y))) ++n;
    return n;
  }
};

}  // namespace

// The sample mission played headless by each program with the recorded demo (sample/demo.txt) at a fixed
// step: a key skips the intro; the start menu's Load page lists the ten slots of the build's progress file; New
// Game loads the level and streams in the start yard; the DCN points place the three guards, who join their
// group; the player walks north into the doorway, where a guard sees it and fires (sparks fly from its
// muzzle), shoots the three guards (the pistol and its rounds in the player's inventory; a puff of smoke rises
// from each hit; the first one hit falls through its death animation and lies still) and wins; slot 7 is written, the menu comes back and its Load page reads
// the new caption back; Quit ends the run with status 0. A frame on the way shows the textured walls either
// side of the doorway, the guards' silhouettes through it and the HUD's top row. Both programs play the same
// folder: pc-rw reads its BMP pictures, pc-glide the 3DF ones beside them.
class SampleMission : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleMission, TheDemoWinsTheMissionSavesAndQuits) {
  const std::filesystem::path sample = builtProgram("sample");
  ASSERT_TRUE(std::filesystem::exists(sample / "startup.ksb")) << sample;
  ASSERT_TRUE(std::filesystem::exists(sample / "demo.txt")) << sample;
  const std::vector<uint8_t> fixture = progress::progressFile(kSampleSlots, kSampleSeed);
  // The build's progress file is the one this test expects the Load page to list.
  ASSERT_EQ(readBytes(sample / "progress.dat"), fixture);
  const std::filesystem::path folder = makeTempFolder("sample");
  ASSERT_FALSE(folder.empty());
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(folder / "frames");
  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                        "VANTREL_FIXED_STEP_MS=20",
                                        "VANTREL_INPUT=" + (folder / "demo.txt").string(),
                                        "VANTREL_CAPTURE_DIR=" + (folder / "frames").string(),
                                        "VANTREL_CAPTURE_FRAMES=" + std::to_string(kCapturedFrame)};
  const ProgramRun run = runProgramIn(builtProgram(GetParam()), folder, env, 0, 0, 300000);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.bmp", kCapturedFrame);
  const Frame frame{readBytes(folder / "frames" / name)};
  const std::vector<uint8_t> saved = readBytes(folder / "progress.dat");
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << "a negative status is the signal that ended the run\n" << run.stderrText;
  for (const char* fault : {"Game Error", "refused", "Progress file", "ERROR: AddressSanitizer", "runtime error:",
                            "the mission is lost"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << fault << "\n" << run.stderrText;

  std::vector<std::string> lines = {"Vantrel mission: starting\n", "Vantrel mission: intro\n",
                                    "Vantrel mission: intro frames shown 1\n", "Vantrel mission: menu\n"};
  for (const std::string& line : loadPage(kSampleSlots)) lines.push_back(line);
  for (const char* line :
       {"Vantrel mission: menu\n", "Vantrel mission: new game\n", "Vantrel mission: object\nplayer\n",
        "Vantrel mission: object\nguardI2\n", "Vantrel mission: object\ncrateI4\n",
        "Vantrel mission: controller 0 drives\nplayer\n", "Vantrel mission: the pistol is in hand, rounds 12\n",
        "Vantrel mission: a guard joins the yard's group, instance 1\n",
        "Vantrel mission: a guard joins the yard's group, instance 3\n", "Vantrel mission: guards placed 3\n",
        "hex0\n", "Vantrel mission: sparks\nfxI", "Vantrel mission: a guard fires, instance ",
        "Vantrel mission: the guard's rounds left 29\n", "Vantrel mission: shot, ammunition left 11\n",
        "Vantrel mission: smoke\nfxI", "Vantrel mission: a guard is down, instance 1\n",
        "Vantrel mission: a guard lies still, instance 1\n", "Vantrel mission: shot, ammunition left 10\n",
        "Vantrel mission: smoke\nfxI", "Vantrel mission: a guard is down, instance 2\n",
        "Vantrel mission: shot, ammunition left 9\n", "Vantrel mission: smoke\nfxI",
        "Vantrel mission: a guard is down, instance 3\n", "Vantrel mission: every guard is down\n",
        "Vantrel mission: saved slot 7\n"})
    lines.push_back(line);
  lines.push_back(caption(kSavedSlot) + "\n");
  lines.push_back("Vantrel mission: level freed\n");
  lines.push_back("Vantrel mission: menu\n");
  std::vector<progress::SlotDesc> afterSave = kSampleSlots;
  afterSave.push_back(kSavedSlot);
  for (const std::string& line : loadPage(afterSave)) lines.push_back(line);
  lines.push_back("Vantrel mission: menu\n");
  lines.push_back("Vantrel mission: quit\n");
  expectLinesInOrder(run.stderrText, lines);

  // The save changed exactly mission, phase and rank of slot 7.
  ASSERT_EQ(saved.size(), fixture.size());
  const size_t first = kSavedSlot.slot * kSlotBytes;
  EXPECT_EQ(changedBytes(saved, fixture), (std::vector<size_t>{first, first + 1, first + 2}));

  ASSERT_EQ(frame.bmp.size(), 54u + 640u * 480u * 3u);
  // The dividing wall either side of the doorway, brick red with pale mortar lines between: a texture, not one
  // flat colour.
  for (auto [x0, x1] : {std::pair{0, 120}, std::pair{520, 640}}) {
    const int area = (x1 - x0) * 200;
    EXPECT_GT(frame.count(x0, 100, x1, 300, &Frame::brick), area / 2) << "bricks at " << x0;
    EXPECT_GT(frame.count(x0, 100, x1, 300, &Frame::mortar), area / 20) << "mortar at " << x0;
  }
  // The guards through the doorway: dark olive figures, the west one left of the middle and the east one right
  // of it wherever their patrols have taken them, over whatever of the guards' yard has streamed in by then.
  EXPECT_GT(frame.count(150, 150, 320, 340, &Frame::guard), 800);
  EXPECT_GT(frame.count(320, 150, 500, 340, &Frame::guard), 500);
  // The HUD's top row: "LIFE 100" in grey glyphs over the wall, the L's upright at column 20, and the clock's
  // digits in green strokes at its right end.
  EXPECT_GE(frame.runs(24, 0, 135, &Frame::glyph), 5);
  EXPECT_GT(frame.count(18, 24, 23, 25, &Frame::glyph), 0);
  EXPECT_GE(frame.runs(18, 530, 600, &Frame::green), 4);
  EXPECT_GT(frame.count(530, 14, 600, 34, &Frame::green), 100);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SampleMission, ::testing::Values("pc-rw", "pc-glide"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "pc-rw" ? "PcRw" : "PcGlide";
                         });
