#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_tour.h"
#include "tools/fixtures/progress_writer.h"

namespace {

// The slot the tour program saves.
constexpr progress::SlotDesc kSavedSlot = {7, 3, 2, 1};

// The captured 640 x 480 frame, 24-bit, top row first: is the pixel at (x, y) lit, white enough that only
// white text (never the green countdown or the coloured menu) makes it so?
struct Frame {
  std::vector<uint8_t> bmp;
  const uint8_t* at(int x, int y) const { return &bmp[54 + 3 * (static_cast<size_t>(y) * 640 + x)]; }
  bool lit(int x, int y) const {
    const uint8_t* p = at(x, y);
    return p[0] >= 64 && p[1] >= 64 && p[2] >= 64;
  }
  bool black(int x, int y) const {
    const uint8_t* p = at(x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
  // The first columns of the runs of lit pixels of a row.
  std::vector<int> litRuns(int y) const {
    std::vector<int> starts;
    for (int x = 0; x < 640; ++x)
      if (lit(x, y) && (x == 0 || !lit(x - 1, y))) starts.push_back(x);
    return starts;
  }
};

}  // namespace

// The sample tour (its program and level in the built sample folder) played headless with fixed frames and a
// capture of its last frame: the ten slot captions are printed as the fixture wrote them, the HUD line stands in
// the frame glyph by glyph, the countdown starts at its limit, and the one slot written on the last frame is
// all that changes in progress.dat.
TEST(SampleTour, HudTextMenuAndSaveSlot) {
  const std::filesystem::path sample = builtProgram("sample");
  ASSERT_TRUE(std::filesystem::exists(sample / "progress.dat")) << sample;
  const std::vector<uint8_t> fixture = progress::progressFile(kSampleSlots, kSampleSeed);
  // The build's file is the fixture this test expects: the two cannot drift apart unseen.
  ASSERT_EQ(readBytes(sample / "progress.dat"), fixture);

  // The tour's program and level in place of the mission's.
  const std::filesystem::path folder = makeTourFolder("sample-hud");
  ASSERT_FALSE(folder.empty());
  std::filesystem::create_directories(folder / "frames");
  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                        "VANTREL_FIXED_STEP_MS=20",
                                        "VANTREL_CAPTURE_DIR=" + (folder / "frames").string(),
                                        "VANTREL_CAPTURE_FRAMES=3"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env);
  const std::vector<uint8_t> saved = readBytes(folder / "progress.dat");
  Frame frame{readBytes(folder / "frames" / "frame-00003.bmp")};
  std::vector<std::string> captured;
  for (const auto& e : std::filesystem::directory_iterator(folder / "frames"))
    captured.push_back(e.path().filename().string());
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Game Error"), std::string::npos) << run.stderrText;
  EXPECT_EQ(run.stderrText.find("Progress file"), std::string::npos) << run.stderrText;

  // Every font file is there: only the ten characters that have named files fail under their own names.
  size_t failed = 0;
  for (size_t at = run.stderrText.find("failed to load"); at != std::string::npos;
       at = run.stderrText.find("failed to load", at + 1))
    ++failed;
  EXPECT_EQ(failed, 10u) << run.stderrText;

  std::vector<std::string> lines = {"Vantrel sample: save slots\n"};
  for (int slot = 0; slot < 10; ++slot) {
    progress::SlotDesc d = {slot, 0, 0, 0};
    for (const progress::SlotDesc& s : kSampleSlots)
      if (s.slot == slot) d = s;
    lines.push_back(caption(d) + "\n");
  }
  // The countdown of the first frame is the whole limit.
  lines.push_back("Vantrel sample: frame 1\n01:05\n\n");
  lines.push_back("Vantrel sample: frame 3\n");
  lines.push_back("Vantrel sample: saved slot 7\n" + caption(kSavedSlot) + "\n");
  lines.push_back("Vantrel sample: done, quitting\n");
  expectLinesInOrder(run.stderrText, lines);

  // The write changed exactly mission, phase and rank of slot 7.
  ASSERT_EQ(saved.size(), fixture.size());
  const size_t first = kSavedSlot.slot * kSlotBytes;
  EXPECT_EQ(changedBytes(saved, fixture), (std::vector<size_t>{first, first + 1, first + 2}));
  EXPECT_EQ(saved[first], kSavedSlot.mission);
  EXPECT_EQ(saved[first + 1], kSavedSlot.phase);
  EXPECT_EQ(saved[first + 2], kSavedSlot.rank);

  // Only the listed frame is captured.
  EXPECT_EQ(captured, std::vector<std::string>{"frame-00003.bmp"});
  ASSERT_EQ(frame.bmp.size(), 54u + 640u * 480u * 3u);
  // "Vantrel sample" in white at (-300, -200), size 14: glyphs 17 pixels high standing on row 40, from column
  // 20. Every row of them holds strokes; taken over all the rows, the lit columns show the thirteen letters as
  // separate runs, the trims and gaps dark between them; and the letters are drawn, not filled: a good part of
  // the area they cover stays dark.
  std::vector<bool> column(640, false);
  for (int y = 24; y <= 37; ++y) {
    EXPECT_FALSE(frame.litRuns(y).empty()) << "row " << y;
    for (int x = 0; x < 640; ++x) column[x] = column[x] || frame.lit(x, y);
  }
  std::vector<int> starts;
  int covered = 0, lit = 0;
  for (int x = 0; x < 640; ++x) {
    if (column[x] && (x == 0 || !column[x - 1])) starts.push_back(x);
    if (!column[x]) continue;
    for (int y = 24; y <= 37; ++y) {
      ++covered;
      lit += frame.lit(x, y) ? 1 : 0;
    }
  }
  ASSERT_EQ(starts.size(), 13u);
  EXPECT_GE(starts[0], 18);
  EXPECT_LE(starts[0], 21);
  EXPECT_LT(lit, covered * 3 / 4) << lit << " of " << covered;
  // Bands away from any text hold nothing but the cleared screen.
  for (auto [top, bottom] : {std::pair{60, 199}, std::pair{300, 479}})
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < 640; ++x) ASSERT_TRUE(frame.black(x, y)) << x << ", " << y;
}
