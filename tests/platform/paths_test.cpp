#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test works in a game folder of its own, as the programs do in theirs.
class PathsTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path previous;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantrel-paths-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    previous = fs::current_path();
    fs::current_path(dir);
    fs::create_directories("data/Levels");
    for (const char* f : {"data/Levels/mission1.krs", "Startup.KSB", "twin", "TWIN"}) std::ofstream(f) << "x";
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }
};

TEST_F(PathsTest, WindowsPathsBecomeHostPaths) {
  struct Case {
    const char* given;
    const char* host;
  };
  const Case cases[] = {
      {"data\\Levels\\mission1.krs", "data/Levels/mission1.krs"},  // exact name, backslashes
      {"data/Levels/mission1.krs", "data/Levels/mission1.krs"},
      {"DATA\\levels\\MISSION1.KRS", "data/Levels/mission1.krs"},  // matched without regard to case
      {"startup.ksb", "Startup.KSB"},
      {"c:\\framrate.txt", "framrate.txt"},  // drive letters are the game folder
      {"C:data\\LEVELS", "data/Levels"},
      {"twin", "twin"},  // the exact name wins over another case
      {"TWIN", "TWIN"},
      {"data\\nothing.txt", "data/nothing.txt"},  // missing: the names stay as given
      {"DATA\\Missing\\Deeper\\x.bin", "data/Missing/Deeper/x.bin"},
      {"nowhere\\x", "nowhere/x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveGamePath(c.given), c.host) << c.given;
  EXPECT_EQ(resolveGamePath(nullptr), "");
  EXPECT_TRUE(fs::exists(resolveGamePath("Data\\Levels\\Mission1.KRS")));
  EXPECT_FALSE(fs::exists(resolveGamePath("data\\nothing.txt")));
}

TEST_F(PathsTest, AbsolutePathsAreMatchedFromTheRoot) {
  std::string upper = (dir / "DATA" / "LEVELS" / "MISSION1.KRS").string();
  EXPECT_EQ(resolveGamePath(upper.c_str()), (dir / "data" / "Levels" / "mission1.krs").string());
}

}  // namespace
