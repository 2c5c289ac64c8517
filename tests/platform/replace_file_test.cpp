// Replacing a file's contents in one step: the permission bits stay, an older new file is no obstacle, and
// nothing is created where there was no file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/replace_file.h"

namespace {

// The test runs replaceFileContents on a real file in a fresh temporary directory, comparing
// content, mode and inode from before and after. The same directory then supplies a path with no
// file and a folder, and both must return 0 and stay as they were. Files are read back in binary,
// so the comparison sees the exact bytes.
std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplaceFile, ReplacesKeepingBitsAndRefusesWhatIsNoFile) {
  // mkdtemp overwrites the X's in place, so this has to be a writable array, and dir can only be
  // built after the call.
  char pattern[] = "/tmp/vrf-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern, file = dir / "save.dat";
  std::ofstream(file) << "old contents";
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  std::ofstream(file.string() + ".new") << "left by a kill";
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);

  EXPECT_EQ(replaceFileContents(file.c_str(), "new", 3), 1);
  EXPECT_EQ(contents(file), "new");
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A changed inode shows that a new file took over the name; writing into the old file would have
  // kept its number.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));

  const std::filesystem::path missing = dir / "missing.dat", folder = dir / "folder";
  std::filesystem::create_directory(folder);
  for (const std::filesystem::path& p : {missing, folder}) {
    EXPECT_EQ(replaceFileContents(p.c_str(), "x", 1), 0) << p;
    EXPECT_FALSE(std::filesystem::exists(p.string() + ".new")) << p;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  std::filesystem::remove_all(dir);
}

}  // namespace
