/*
 * Runs the registry calls against a real file in a temporary folder and checks both the returned
 * status and what reaches the disk. The fixture names that file in VANTREL_REGISTRY, and a test
 * can change the variable midway to redirect later writes. Tests mostly write through one handle,
 * close it and open the key again, so that the values compared come from the file. The last test
 * needs no store and checks only how the environment decides the file's path.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class RegistryTest : public ::testing::Test {
 protected:
  fs::path dir;
  fs::path file;

  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and the folder's name can
    // be taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "vantrel-registry-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    file = dir / "nested" / "registry";  // the folder does not exist yet
    setenv("VANTREL_REGISTRY", file.c_str(), 1);
  }
  // The variable belongs to the whole process; left set, it would point later tests at a deleted
  // folder.
  void TearDown() override {
    unsetenv("VANTREL_REGISTRY");
    fs::remove_all(dir);
  }

  // Returns a handle the caller has to close. A gtest ASSERT cannot be used in a function that
  // returns a value, so a failure is only recorded here and the key stays 0 unless the call sets
  // it.
  RegistryKey create(const char* path, uint32_t access = kRegistryWrite | kRegistryQuery) {
    RegistryKey key = 0;
    EXPECT_EQ(registryCreateKey(RegistryRoot::LocalMachine, path, access, &key), kRegistryOk);
    return key;
  }
  // Hands the status back unchecked, because several tests expect the open to fail.
  RegistryStatus open(const char* path, uint32_t access, RegistryKey* key) {
    return registryOpenKey(RegistryRoot::LocalMachine, path, access, key);
  }
};

TEST_F(RegistryTest, TypedValuesSurviveAReopenFromTheFile) {
  RegistryKey key = create("SOFTWARE\\Test\\Deep");
  const int32_t number = -5;
  const char text[] = "c:\\movies \"100%\"";
  const uint8_t bytes[] = {0x00, 0x01, 0xff};
  std::vector<uint8_t> map(1024);
  // Since 7 is odd, i * 7 cut to a byte runs through all 256 values before repeating, so the 1024
  // bytes hold each value four times.
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(registrySetValue(key, "count", RegistryType::Number, &number, 4), kRegistryOk);
  // The text holds quotes and a percent sign, which have meanings of their own in the file, and
  // sizeof counts the terminator: 17 bytes in all.
  ASSERT_EQ(registrySetValue(key, "movieDir", RegistryType::Text, text, sizeof text), kRegistryOk);
  ASSERT_EQ(registrySetValue(key, "blob", RegistryType::Bytes, bytes, sizeof bytes), kRegistryOk);
  ASSERT_EQ(registrySetValue(key, "keyboard", RegistryType::Untyped, map.data(), 1024), kRegistryOk);
  // Null data is accepted with size 0 and makes a value that exists but is empty, which differs
  // from a missing one.
  ASSERT_EQ(registrySetValue(key, "empty", RegistryType::Bytes, nullptr, 0), kRegistryOk);
  ASSERT_EQ(registryCloseKey(key), kRegistryOk);

  // The file is readable text; the key path is written as given.
  std::string saved = readFile(file);
  EXPECT_NE(saved.find("\"SOFTWARE\\Test\\Deep\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("number -5"), std::string::npos) << saved;

  // Opening reads the file afresh; paths and names match without regard to case.
  ASSERT_EQ(open("software\\TEST\\deep", kRegistryQuery, &key), kRegistryOk);
  struct Expected {
    const char* name;
    RegistryType type;
    std::vector<uint8_t> data;
  };
  // The names differ in case from the ones stored for count and movieDir. The number is compared
  // as raw bytes: -5 is 0xfffffffb, low byte first.
  const Expected cases[] = {
      {"COUNT", RegistryType::Number, {0xfb, 0xff, 0xff, 0xff}},
      {"moviedir", RegistryType::Text, std::vector<uint8_t>(text, text + sizeof text)},
      {"blob", RegistryType::Bytes, {0x00, 0x01, 0xff}},
      {"keyboard", RegistryType::Untyped, map},
      {"empty", RegistryType::Bytes, {}},
  };
  for (const Expected& c : cases) {
    // The buffer is larger than the longest value, so size has to come back reduced from 2048 to
    // the real length, down to 0 for the empty value.
    std::vector<uint8_t> out(2048, 0xee);
    uint32_t size = static_cast<uint32_t>(out.size());
    RegistryType type{};
    ASSERT_EQ(registryQueryValue(key, c.name, &type, out.data(), &size), kRegistryOk) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    ASSERT_EQ(size, c.data.size()) << c.name;
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), out.begin())) << c.name;
  }
  registryCloseKey(key);

  // Keys above a created one exist; other roots and other paths do not.
  EXPECT_EQ(open("SOFTWARE\\Test", kRegistryRead, &key), kRegistryOk);
  registryCloseKey(key);
  // "Tes" is the beginning of an existing path as text, but keys match by whole path parts.
  EXPECT_EQ(open("SOFTWARE\\Tes", kRegistryRead, &key), kRegistryNotFound);
  // The variable still held the handle closed above, so the failed open itself must have cleared
  // it.
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(registryOpenKey(RegistryRoot::CurrentUser, "SOFTWARE\\Test", kRegistryRead, &key), kRegistryNotFound);
}

TEST_F(RegistryTest, QueryReportsMissingValuesAndNeededSizes) {
  RegistryKey key = create("K");
  const char text[] = "hello";  // 6 bytes with its terminator
  ASSERT_EQ(registrySetValue(key, "t", RegistryType::Text, text, 5), kRegistryOk);  // terminator added

  uint8_t small[4] = {9, 9, 9, 9};
  uint32_t size = sizeof small;
  RegistryType type{};
  // The size goes in as the buffer's capacity and comes back as the length needed, so it is set
  // again before later calls.
  EXPECT_EQ(registryQueryValue(key, "t", &type, small, &size), kRegistryTooSmall);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(small[0], 9);  // untouched

  size = 0;
  // Without a buffer the call only asks for type and length, and succeeds even though the capacity
  // given is 0.
  EXPECT_EQ(registryQueryValue(key, "t", &type, nullptr, &size), kRegistryOk);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, RegistryType::Text);

  char exact[6];
  size = sizeof exact;
  // The type pointer may be null, and a buffer of exactly the needed length is enough.
  EXPECT_EQ(registryQueryValue(key, "t", nullptr, exact, &size), kRegistryOk);
  EXPECT_STREQ(exact, "hello");

  size = sizeof small;
  EXPECT_EQ(registryQueryValue(key, "missing", &type, small, &size), kRegistryNotFound);
  EXPECT_EQ(registryQueryValue(key, nullptr, &type, small, &size), kRegistryNotFound);
  registryCloseKey(key);
}

TEST_F(RegistryTest, HandlesEnforceTheirRightsAndNumbersTheirSize) {
  RegistryKey writer = create("K", kRegistryWrite);
  const int32_t one = 1;
  ASSERT_EQ(registrySetValue(writer, "n", RegistryType::Number, &one, 4), kRegistryOk);
  uint8_t buf[8];
  uint32_t size = sizeof buf;
  // The right to write does not include the right to query.
  EXPECT_EQ(registryQueryValue(writer, "n", nullptr, buf, &size), kRegistryAccessDenied);
  EXPECT_EQ(registrySetValue(writer, "n", RegistryType::Number, buf, 3), kRegistryBadValue);

  RegistryKey reader = 0;
  ASSERT_EQ(open("K", kRegistryRead, &reader), kRegistryOk);
  EXPECT_EQ(registrySetValue(reader, "n", RegistryType::Number, &one, 4), kRegistryAccessDenied);
  size = sizeof buf;
  ASSERT_EQ(registryQueryValue(reader, "n", nullptr, buf, &size), kRegistryOk);
  EXPECT_EQ(size, 4u);

  EXPECT_EQ(registryCloseKey(writer), kRegistryOk);
  // A closed handle is refused on a second close and on a write, although reader still has the
  // same key open.
  EXPECT_EQ(registryCloseKey(writer), kRegistryBadHandle);
  EXPECT_EQ(registrySetValue(writer, "n", RegistryType::Number, &one, 4), kRegistryBadHandle);
  // Handle 0 is not valid, which is why failed opens and creates can give it back.
  EXPECT_EQ(registryQueryValue(0, "n", nullptr, buf, &size), kRegistryBadHandle);
  registryCloseKey(reader);
}

TEST_F(RegistryTest, EveryChangeReplacesTheFileWhole) {
  RegistryKey key = create("K");
  const int32_t first = 1;
  ASSERT_EQ(registrySetValue(key, "v0", RegistryType::Number, &first, 4), kRegistryOk);
  std::string before = readFile(file);

  // A reader that opened the old file keeps reading it whole: the new file is renamed over it, not rewritten.
  std::ifstream oldReader(file, std::ios::binary);
  for (int32_t i = 1; i < 40; ++i)
    ASSERT_EQ(registrySetValue(key, ("v" + std::to_string(i)).c_str(), RegistryType::Number, &i, 4), kRegistryOk);
  // Nothing was taken from the stream until now, after 39 further writes; a file rewritten in
  // place would show its new text here.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(oldReader), {}), before);

  // Nothing is left beside the file, and a fresh open reads every value back.
  std::vector<fs::path> entries(fs::directory_iterator(file.parent_path()), fs::directory_iterator{});
  ASSERT_EQ(entries.size(), 1u);
  registryCloseKey(key);
  ASSERT_EQ(open("K", kRegistryQuery, &key), kRegistryOk);
  for (int32_t i = 1; i < 40; ++i) {
    int32_t v = 0;
    uint32_t size = 4;
    ASSERT_EQ(registryQueryValue(key, ("v" + std::to_string(i)).c_str(), nullptr, &v, &size), kRegistryOk);
    EXPECT_EQ(v, i);
  }
  registryCloseKey(key);
}

TEST_F(RegistryTest, AFailedWriteChangesNothing) {
  RegistryKey key = create("K");
  const int32_t one = 1, two = 2;
  ASSERT_EQ(registrySetValue(key, "n", RegistryType::Number, &one, 4), kRegistryOk);
  writeFile(dir / "plain", "x");
  // A plain file standing where the folder should be makes the write fail even for root, which a
  // folder without write permission would not.
  setenv("VANTREL_REGISTRY", (dir / "plain" / "registry").c_str(), 1);  // its folder is a file
  EXPECT_EQ(registrySetValue(key, "n", RegistryType::Number, &two, 4), kRegistryWriteFailed);
  int32_t v = 0;
  uint32_t size = 4;
  // The variable still names the unusable path, so this 1 comes from the store held in memory,
  // which must not keep the 2 that could not be saved.
  ASSERT_EQ(registryQueryValue(key, "n", nullptr, &v, &size), kRegistryOk);
  EXPECT_EQ(v, 1);
  RegistryKey other = 0;
  EXPECT_EQ(registryCreateKey(RegistryRoot::LocalMachine, "New", kRegistryWrite, &other), kRegistryWriteFailed);
  EXPECT_EQ(other, 0u);
  registryCloseKey(key);
}

TEST_F(RegistryTest, MissingFileReadsAsEmptyAndCorruptLinesAsAbsent) {
  RegistryKey key = 0;
  EXPECT_EQ(open("A", kRegistryRead, &key), kRegistryNotFound);  // no file at all
  // Opening a key to read must not create the file.
  EXPECT_FALSE(fs::exists(file));

  // 99999999999 does not fit in 32 bits, "abc" leaves half a byte over, and %zz lacks the two hex
  // digits an escape needs. The last entry has the s suffix because it contains a zero byte, where
  // a plain literal would be cut off.
  const std::string corrupt[] = {
      "value \"x\" number 5\n",                          // a value before any key
      "key local-machine \"A\"\nvalue \"x\" number five\n",
      "key local-machine \"A\"\nvalue \"x\" number 99999999999\n",
      "key local-machine \"A\"\nvalue \"x\" bytes abc\n",  // odd hex
      "key local-machine \"A\"\nvalue \"x\" text \"open\n",
      "key somewhere \"A\"\n",
      "key local-machine \"A\"\nvalue \"x\" colour 1\n",
      "key local-machine \"A%zz\"\n",
      "key local-machine \"A\"\n\x01\x02\x00\xff"s,
  };
  fs::create_directories(file.parent_path());
  for (const std::string& text : corrupt) {
    writeFile(file, text);
    // The line that cannot be read is skipped: no x, whether or not its key was read.
    if (open("A", kRegistryRead, &key) == kRegistryOk) {
      uint32_t size = 4;
      int32_t x = 0;
      EXPECT_EQ(registryQueryValue(key, "x", nullptr, &x, &size), kRegistryNotFound) << text;
      registryCloseKey(key);
    }
    // The store still works and the next change leaves a good file.
    key = create("A");
    const int32_t n = 3;
    EXPECT_EQ(registrySetValue(key, "x", RegistryType::Number, &n, 4), kRegistryOk);
    registryCloseKey(key);
    // A rewrite can carry unreadable lines along, so the key is opened again to show that the
    // saved file still gives it.
    ASSERT_EQ(open("A", kRegistryQuery, &key), kRegistryOk) << text;
    registryCloseKey(key);
  }

  // A well-formed file written by hand reads back.
  writeFile(file, "# comment\n\nkey local-machine \"A\\B\"\n  value \"Channel Swap\" number 1\r\n"
                  "value \"m\" untyped\nvalue \"t\" text \"50%25\"\n");
  // The text above also tries a comment, a blank line, leading spaces, a carriage return before
  // the line feed, a name with a space and an untyped value without bytes.
  ASSERT_EQ(open("A\\B", kRegistryQuery, &key), kRegistryOk);
  int32_t v = 0;
  uint32_t size = 4;
  EXPECT_EQ(registryQueryValue(key, "channel swap", nullptr, &v, &size), kRegistryOk);
  EXPECT_EQ(v, 1);
  size = 4;
  EXPECT_EQ(registryQueryValue(key, "m", nullptr, &v, &size), kRegistryOk);
  EXPECT_EQ(size, 0u);
  char t[8];
  size = sizeof t;
  EXPECT_EQ(registryQueryValue(key, "t", nullptr, t, &size), kRegistryOk);
  // %25 is the percent sign by its hex code, so 50%25 reads as 50%.
  EXPECT_STREQ(t, "50%");
  registryCloseKey(key);
}

TEST(RegistryFileTest, FileLocationFollowsTheEnvironment) {
  // Copies the text, since later setenv calls may invalidate the pointer from getenv, and keeps an
  // unset variable apart from an empty one.
  auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto own = saved("VANTREL_REGISTRY"), xdg = saved("XDG_CONFIG_HOME"), home = saved("HOME");

  // The three values differ, so the result tells which variable was used: the first is taken as
  // the whole path, while the other two are folders that get a fixed tail.
  setenv("VANTREL_REGISTRY", "/a/own", 1);
  setenv("XDG_CONFIG_HOME", "/x", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(registryFilePath(), "/a/own");
  unsetenv("VANTREL_REGISTRY");
  EXPECT_EQ(registryFilePath(), "/x/vantrel/registry");
  // An empty XDG_CONFIG_HOME counts as unset; taken literally it would give /vantrel/registry.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(registryFilePath(), "/h/.config/vantrel/registry");

  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v)
      setenv(name, v->c_str(), 1);
    else
      unsetenv(name);
  };
  // The checks above are EXPECTs, which do not end the test, so the process gets its environment
  // back even when one fails.
  restore("VANTREL_REGISTRY", own);
  restore("XDG_CONFIG_HOME", xdg);
  restore("HOME", home);
}

}  // namespace
