#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program_runner.h"
#include "sample_saves.h"

namespace {

// The first run, at VANTREL_FIXED_STEP_MS=20: a key skips the intro; down twice and Return open Options;
// Return opens its Keys page and Return takes its first row (Forward); W is pressed and let go, and binds it;
// Escape goes back; down and Return open the Video page, down and Return choose Half size; Escape twice goes
// back to the start menu, where W, now Forward, moves the selection up from New Game round to Quit.
const char* const kFirstRun = R"(2 key down SPACE
3 key up SPACE
10 key down DOWN
11 key up DOWN
14 key down DOWN
15 key up DOWN
18 key down RETURN
19 key up RETURN
22 key down RETURN
23 key up RETURN
26 key down RETURN
27 key up RETURN
30 key down W
31 key up W
34 key down ESCAPE
35 key up ESCAPE
38 key down DOWN
39 key up DOWN
42 key down RETURN
43 key up RETURN
46 key down DOWN
47 key up DOWN
50 key down RETURN
51 key up RETURN
54 key down ESCAPE
55 key up ESCAPE
58 key down ESCAPE
59 key up ESCAPE
62 key down W
63 key up W
66 key down RETURN
67 key up RETURN
120 close
)";

// The second run, with the first one's preferences: the Video page opens on the stored mode, and W still moves
// the start menu's selection up to Quit (unbound, it would do nothing, and Return would start a new game).
const char* const kSecondRun = R"(2 key down SPACE
3 key up SPACE
10 key down DOWN
11 key up DOWN
14 key down DOWN
15 key up DOWN
18 key down RETURN
19 key up RETURN
22 key down DOWN
23 key up DOWN
26 key down RETURN
27 key up RETURN
30 key down ESCAPE
31 key up ESCAPE
34 key down ESCAPE
35 key up ESCAPE
38 key down W
39 key up W
42 key down RETURN
43 key up RETURN
120 close
)";

void writeText(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

// The key map as the registry file holds it: the "keyboard" blob, 256 action codes; empty when it is missing.
std::vector<uint32_t> storedKeyMap(const std::string& registry) {
  const std::string tag = "value \"keyboard\" untyped ";
  const size_t at = registry.find(tag);
  if (at == std::string::npos) return {};
  const std::string hex = registry.substr(at + tag.size(), 2048);
  if (hex.size() != 2048) return {};
  std::vector<uint32_t> map(256);
  for (size_t i = 0; i < 1024; ++i)
    map[i / 4] |= static_cast<uint32_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)) << (8 * (i % 4));
  return map;
}

void expectCleanRun(const ProgramRun& run) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
  for (const char* fault : {"Game Error", "refused", "ERROR: AddressSanitizer", "runtime error:",
                            "Vantrel mission: new game", "no row for that key"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << fault << "\n" << run.stderrText;
}

}  // namespace

// The sample's Options page played headless by each program: a key rebound on the Keys page and a video mode
// chosen on the Video page are stored in the preferences at once (the key map's blob and "Vidmode"), act in
// the same run, and a second run starts with them.
class SampleOptions : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleOptions, ARebindAndAVideoModeAreStoredAndKeptByTheNextRun) {
  const std::filesystem::path sample = builtProgram("sample");
  ASSERT_TRUE(std::filesystem::exists(sample / "startup.ksb")) << sample;
  const std::filesystem::path folder = makeTempFolder("options");
  ASSERT_FALSE(folder.empty());
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  writeText(folder / "first.txt", kFirstRun);
  writeText(folder / "second.txt", kSecondRun);
  const std::string registry = "VANTREL_REGISTRY=" + (folder / "registry").string();
  const ProgramRun first = runProgramIn(builtProgram(GetParam()), folder,
                                        {registry, "VANTREL_FIXED_STEP_MS=20",
                                         "VANTREL_INPUT=" + (folder / "first.txt").string()},
                                        0, 0, 120000);
  const std::string stored = readText(folder / "registry");
  const ProgramRun second = runProgramIn(builtProgram(GetParam()), folder,
                                         {registry, "VANTREL_FIXED_STEP_MS=20",
                                          "VANTREL_INPUT=" + (folder / "second.txt").string()},
                                         0, 0, 120000);
  std::filesystem::remove_all(folder);

  expectCleanRun(first);
  expectLinesInOrder(first.stderrText,
                     {"Vantrel mission: menu\n", "Vantrel mission: options page\n", "Vantrel mission: keys page\n",
                      "Vantrel mission: press a key\n", "Vantrel mission: key bound\n",
                      "Vantrel mission: options page\n", "Vantrel mission: video page, mode 1\n",
                      "Vantrel mission: video mode set 2\n", "Vantrel mission: options page\n",
                      "Vantrel mission: menu\n", "Vantrel mission: quit\n"});

  // W (virtual key 87) carries Forward (action 3), which the up arrow (38) no longer does; the other keys keep
  // their defaults, Back (action 4) on the down arrow among them.
  const std::vector<uint32_t> keys = storedKeyMap(stored);
  ASSERT_EQ(keys.size(), 256u) << stored;
  EXPECT_EQ(keys[87], 3u);
  EXPECT_EQ(keys[38], 0u);
  EXPECT_EQ(keys[40], 4u);
  EXPECT_EQ(keys[17], 10u);
  EXPECT_NE(stored.find("value \"Vidmode\" number 2\n"), std::string::npos) << stored;

  expectCleanRun(second);
  expectLinesInOrder(second.stderrText,
                     {"Vantrel mission: menu\n", "Vantrel mission: options page\n",
                      "Vantrel mission: video page, mode 2\n", "Vantrel mission: options page\n",
                      "Vantrel mission: menu\n", "Vantrel mission: quit\n"});
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SampleOptions, ::testing::Values("pc-rw", "pc-glide"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "pc-rw" ? "PcRw" : "PcGlide";
                         });
