#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win/win.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::vector<std::string> g_debugLines;
void collectDebugLine(const char* text) { g_debugLines.push_back(text); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const kPrefs = "SOFTWARE\\Morvik\\Vantrel\\Preferences";

// A player's store: the engine's own values, a binding blob, the movie folder, and a key of something else.
const std::vector<std::string> kStore = {
    "# settings",                                               // 1
    "key local-machine \"SOFTWARE\\Morvik\\Vantrel\\Preferences\"",  // 2
    "value \"mouseSpeed\" number 30",                           // 3
    "value \"keyboard\" untyped 0a0b0c",                        // 4
    "value \"movieDir\" text \"c:\\movies\"",                   // 5
    "value \"Gamma\" number 8",                                 // 6
    "key local-machine \"SOFTWARE\\Other\"",                    // 7
    "value \"a\" number 1",                                     // 8
};

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantrel-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "registry";
    setenv("VANTREL_REGISTRY", file_.c_str(), 1);
    g_debugLines.clear();
    winSetDebugOutputHook(collectDebugLine);
  }
  void TearDown() override {
    winSetDebugOutputHook(nullptr);
    unsetenv("VANTREL_REGISTRY");
    fs::remove_all(dir_);
  }

  // name := value of a key, or "-" when it cannot be read.
  static std::string query(const char* path, const char* name) {
    RegistryKey key = 0;
    if (registryOpenKey(RegistryRoot::LocalMachine, path, kRegistryQuery, &key) != kRegistryOk) return "-";
    uint8_t data[64];
    uint32_t size = sizeof data;
    RegistryType type;
    const RegistryStatus status = registryQueryValue(key, name, &type, data, &size);
    registryCloseKey(key);
    if (status != kRegistryOk) return "-";
    if (type == RegistryType::Number) {
      int32_t n;
      std::memcpy(&n, data, 4);
      return std::to_string(n);
    }
    if (type == RegistryType::Text) return std::string(reinterpret_cast<const char*>(data));
    std::string hex;
    for (uint32_t i = 0; i < size; ++i) hex += std::to_string(data[i]) + ".";
    return hex;
  }
  static std::string everything() {
    return query(kPrefs, "mouseSpeed") + " " + query(kPrefs, "keyboard") + " " + query(kPrefs, "movieDir") + " " +
           query(kPrefs, "Gamma") + " " + query(kPrefs, "Volume") + " " + query("SOFTWARE\\Other", "a");
  }

  fs::path dir_;
  fs::path file_;
};

// One line that cannot be read costs only its own value: the rest load, a debug line names it, and a
// rewrite keeps it as it was.
TEST_F(RegistryStoreTest, AnUnreadableLineIsSkippedAndKept) {
  struct Case {
    int line;  // replaced (from 1); 0 adds the line at the end, without a line feed
    std::string bad;
    std::vector<int> reported;  // the line numbers the debug lines give
    const char* before;         // everything() as read
    const char* after;          // and after a write of "Volume"
  } cases[] = {
      {4, "value \"keyboard\" untyped 0a0b0", {4}, "30 - c:\\movies 8 - 1", "30 - c:\\movies 8 7 1"},
      {3, "value \"mouseSpeed\" number thirty", {3}, "- 10.11.12. c:\\movies 8 - 1",
       "- 10.11.12. c:\\movies 8 7 1"},
      {6, "\x01\x02\x00\xff value \"Gamma\" number 8"s, {6}, "30 10.11.12. c:\\movies - - 1",
       "30 10.11.12. c:\\movies - 7 1"},
      {1, "valeu \"Gamma\" number 9", {1}, "30 10.11.12. c:\\movies 8 - 1", "30 10.11.12. c:\\movies 8 7 1"},
      {0, "value \"Volume\" number", {9}, "30 10.11.12. c:\\movies 8 - 1", "30 10.11.12. c:\\movies 8 7 1"},
      // A key line that cannot be read: the values below it belong to no key we know, and stay below it.
      {7, "key local-machin \"SOFTWARE\\Other\"", {7, 8}, "30 10.11.12. c:\\movies 8 - -",
       "30 10.11.12. c:\\movies 8 7 -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    std::vector<std::string> lines = kStore;
    std::string text;
    if (c.line) lines[static_cast<size_t>(c.line - 1)] = c.bad;
    for (const std::string& l : lines) text += l + "\n";
    if (!c.line) text += c.bad;
    std::ofstream(file_, std::ios::binary) << text;

    g_debugLines.clear();
    EXPECT_EQ(everything(), c.before);
    ASSERT_EQ(g_debugLines.size(), c.reported.size());
    for (size_t i = 0; i < c.reported.size(); ++i)
      EXPECT_NE(g_debugLines[i].find("line " + std::to_string(c.reported[i]) + " "), std::string::npos)
          << g_debugLines[i];

    // A write rewrites the file: the unreadable lines are still there as they were, in their order, and
    // nothing else is lost.
    RegistryKey key = 0;
    ASSERT_EQ(registryCreateKey(RegistryRoot::LocalMachine, kPrefs, kRegistryWrite, &key), kRegistryOk);
    const int32_t volume = 7;
    ASSERT_EQ(registrySetValue(key, "Volume", RegistryType::Number, &volume, 4), kRegistryOk);
    registryCloseKey(key);
    lines.push_back(c.bad);  // the added line, as the ninth
    std::string kept;
    for (int n : c.reported) kept += lines[static_cast<size_t>(n - 1)] + "\n";
    EXPECT_NE(readFile(file_).find(kept), std::string::npos) << readFile(file_);
    EXPECT_EQ(everything(), c.after) << readFile(file_);
  }
  // The same unreadable line is not reported at every open.
  g_debugLines.clear();
  everything();
  EXPECT_TRUE(g_debugLines.empty());
}

}  // namespace
