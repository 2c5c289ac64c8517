#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tools/fixtures/progress_writer.h"

namespace {

// The save slots the sample's build writes into progress.dat (sample/CMakeLists.txt).
const std::vector<progress::SlotDesc> kSampleSlots = {{0, 1, 2, 0}, {3, 2, 1, 1}, {5, 4, 3, 2}};
constexpr uint32_t kSampleSeed = 14;
// The frame the test captures: the player has walked up to the start yard's south wall and fired.
constexpr int kCapturedFrame = 125;

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

std::string caption(const progress::SlotDesc& d) {
  if (d.mission == 0) return "New Game";
  const char* rank = d.rank == 0 ? "Private" : d.rank == 1 ? "Corporal" : "Sergeant";
  char text[64];
  std::snprintf(text, sizeof text, "Mission %d   Phase %d   %s", d.mission, d.phase, rank);
  return text;
}

// A captured 640 x 480 frame, 24-bit, top row first.
struct Frame {
  std::vector<uint8_t> bmp;
  // red, green, blue
  std::array<int, 3> rgb(int x, int y) const {
    const uint8_t* p = &bmp[54 + 3 * (static_cast<size_t>(y) * 640 + x)];
    return {p[2], p[1], p[0]};
  }
  bool white(int x, int y) const {
    const auto c = rgb(x, y);
    return c[0] >= 64 && c[1] >= 64 && c[2] >= 64;
  }
  // Starts of the runs of white pixels of row y between columns x0 and x1.
  int whiteRuns(int y, int x0, int x1) const {
    int runs = 0;
    for (int x = x0; x < x1; ++x)
      if (white(x, y) && (x == x0 || !white(x - 1, y))) ++runs;
    return runs;
  }
};

}  // namespace

// The sample mission played headless by pc-rw with the recorded demo (sample/demo.txt) at a fixed step: the
// intro is skipped by a key, the start menu's Load page lists the ten slots of the build's progress file, New
// Game loads the level and streams in the start yard's hex, the player walks to a wall and fires, and the
// close ends the run cleanly. The captured frame shows the textured wall ahead and the HUD's rows.
TEST(SampleMission, TheDemoPlaysFromTheMenuIntoTheLevel) {
  const std::filesystem::path sample = builtProgram("sample");
  ASSERT_TRUE(std::filesystem::exists(sample / "startup.ksb")) << sample;
  ASSERT_TRUE(std::filesystem::exists(sample / "demo.txt")) << sample;
  // The build's progress file is the one this test expects the Load page to list.
  ASSERT_EQ(readBytes(sample / "progress.dat"), progress::progressFile(kSampleSlots, kSampleSeed));
  const std::filesystem::path folder = makeTempFolder("sample");
  ASSERT_FALSE(folder.empty());
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(folder / "frames");
  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + (folder / "registry").string(),
                                        "VANTREL_FIXED_STEP_MS=20",
                                        "VANTREL_INPUT=" + (folder / "demo.txt").string(),
                                        "VANTREL_CAPTURE_DIR=" + (folder / "frames").string(),
                                        "VANTREL_CAPTURE_FRAMES=" + std::to_string(kCapturedFrame)};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env, 0, 0, 60000);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.bmp", kCapturedFrame);
  const Frame frame{readBytes(folder / "frames" / name)};
  std::filesystem::remove_all(folder);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  for (const char* fault : {"Game Error", "refused", "Progress file", "ERROR: AddressSanitizer", "runtime error:"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << fault << "\n" << run.stderrText;

  std::vector<std::string> lines = {"Vantrel mission: starting\n", "Vantrel mission: intro\n",
                                    "Vantrel mission: menu\n", "Vantrel mission: load page\n"};
  for (int slot = 0; slot < 10; ++slot) {
    progress::SlotDesc d = {slot, 0, 0, 0};
    for (const progress::SlotDesc& s : kSampleSlots)
      if (s.slot == slot) d = s;
    lines.push_back(caption(d) + "\n");
  }
  for (const char* line : {"Vantrel mission: menu\n", "Vantrel mission: new game\n", "Vantrel mission: object\nplayer\n",
                           "Vantrel mission: object\nguardI2\n", "Vantrel mission: object\ncrateI4\n", "hex0\n",
                           "Vantrel mission: shot, ammunition left 11\n"})
    lines.push_back(line);
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = run.stderrText.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << run.stderrText;
    if (found != std::string::npos) at = found + line.size();
  }
  // The intro was cut short by the key on pass 2, not played to its end.
  EXPECT_NE(run.stderrText.find("Vantrel mission: intro frames shown 1\n"), std::string::npos) << run.stderrText;

  ASSERT_EQ(frame.bmp.size(), 54u + 640u * 480u * 3u);
  // The wall ahead, in the middle of the view: brick red (red well above green and blue) in most of a band of
  // sample points, and the mortar's pale lines between them: a texture, not one flat colour.
  int brick = 0, mortar = 0;
  for (int y = 100; y < 280; y += 6)
    for (int x = 100; x < 540; x += 10) {
      const auto c = frame.rgb(x, y);
      if (c[0] > c[1] + 50 && c[0] > c[2] + 50) ++brick;
      if (c[0] > 150 && c[1] > 140 && c[2] > 120) ++mortar;
    }
  EXPECT_GT(brick, 400) << "brick points of 1350";
  EXPECT_GT(mortar, 40) << "mortar points of 1350";
  // The HUD's top row (life, armour, ammunition) in white glyphs from column 20, over the dark sky: runs of
  // lit glyphs along a row of the text band.
  EXPECT_GE(frame.whiteRuns(24, 0, 530), 6);
  EXPECT_TRUE(frame.white(22, 24));
  // The clock in green at the right end of the top row.
  int green = 0;
  for (int x = 530; x < 640; ++x) {
    const auto c = frame.rgb(x, 24);
    if (c[1] > 128 && c[0] < 64 && c[2] < 64) ++green;
  }
  EXPECT_GT(green, 20);
}
