/*
 * Checks preferences, file reading, memory helpers, debug output and the background loader against
 * real files and a real registry file. ServicesTest gives each test its own working folder and
 * points the registry there through an environment variable, so nothing stored by one test reaches
 * the next. LoaderTest adds the state of the loader thread, which outlives single tests, and
 * therefore waits for it to be idle before and after each one. The loader tests steer it with the
 * armed, done and pending flags and see its work through atomics that the callback sets.
 */
#include "base/services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/preferences.h"
#include "platform/registry/registry.h"
#include "shell/main_loop.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a game folder of its own with a registry file of its own.
class ServicesTest : public ::testing::Test {
 protected:
  // The test's own folder, and the working folder to go back to afterwards.
  fs::path dir;
  fs::path previous;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vantrel-services-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, which is why the pattern is a string
    // that can be changed.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    previous = fs::current_path();
    fs::current_path(dir);
    setenv("VANTREL_REGISTRY", (dir / "registry").c_str(), 1);
    // Quit flag and exit status belong to the whole process, and tests here expect them to start
    // at 0.
    resetMainLoopForTest();
  }
  void TearDown() override {
    // The key is closed while the variable still names this test's registry.
    closePrefsKey();
    resetMainLoopForTest();
    unsetenv("VANTREL_REGISTRY");
    // Leave the folder before deleting it, or later tests would start in a working folder that no
    // longer exists.
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  // The temporary stream closes at the end of the statement, so the bytes are in the file when the
  // caller goes on.
  static void writeFile(const char* name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

  // The stored preference as the registry holds it.
  static bool storedPref(const char* name, RegistryType* type, std::string* data) {
    RegistryKey key = 0;
    if (registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryQuery, &key) != kRegistryOk) return false;
    char buf[64];
    // Goes in as the buffer's capacity and comes back as the length of the value, which sets how
    // much is copied out.
    uint32_t size = sizeof buf;
    RegistryStatus status = registryQueryValue(key, name, type, buf, &size);
    registryCloseKey(key);
    if (status != kRegistryOk) return false;
    data->assign(buf, size);
    return true;
  }
  static void storePref(const char* name, RegistryType type, const void* data, uint32_t size) {
    RegistryKey key = 0;
    // A failed assertion here leaves this helper only; the calling test runs on and is reported as
    // failed.
    ASSERT_EQ(registryCreateKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryWrite, &key), kRegistryOk);
    ASSERT_EQ(registrySetValue(key, name, type, data, size), kRegistryOk);
    registryCloseKey(key);
  }
};

// The number's four bytes in the machine's own order; 25 is 19 00 00 00 in hex on a little-endian
// machine.
std::string asBytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(ServicesTest, ReadPrefOfAMissingValueStoresItsDefault) {
  // The result alone would not show that the default was stored, so the registry is read directly
  // below.
  EXPECT_EQ(readPref(kPrefMouseSpeed.name, kPrefMouseSpeed.defaultValue), 25);
  RegistryType type{};
  std::string data;
  ASSERT_TRUE(storedPref("mouseSpeed", &type, &data));
  EXPECT_EQ(type, RegistryType::Number);
  EXPECT_EQ(data, asBytes(25));
  // The second read finds the stored value, not the caller's default.
  EXPECT_EQ(readPref("mouseSpeed", 99), 25);
}

TEST_F(ServicesTest, ReadPrefTakesAnyValueOfAtMostFourBytesAndReplacesLongerOnes) {
  struct Case {
    const char* what;
    RegistryType type;
    std::string stored;
    int32_t result;
    bool replaced;  // by the default as a 4-byte number
  };
  // The lengths decide: "hello" with its terminator is 6 bytes and is replaced, while the empty
  // text is a single zero byte and reads as 0. The bytes 34 12 fill the low half of the number,
  // giving 0x1234.
  const Case cases[] = {
      {"long text", RegistryType::Text, std::string("hello", 6), 7, true},
      {"8-byte blob", RegistryType::Bytes, std::string(8, '\1'), 7, true},
      {"2-byte blob", RegistryType::Bytes, std::string("\x34\x12", 2), 0x1234, false},  // rest zeroed
      {"empty text", RegistryType::Text, std::string(1, '\0'), 0, false},
      {"4-byte untyped", RegistryType::Untyped, asBytes(-3), -3, false},
      {"number", RegistryType::Number, asBytes(12), 12, false},
  };
  for (const Case& c : cases) {
    // All cases use the same name, so each one overwrites what the case before left.
    storePref("Volume", c.type, c.stored.data(), static_cast<uint32_t>(c.stored.size()));
    EXPECT_EQ(readPref("Volume", 7), c.result) << c.what;
    RegistryType type{};
    std::string data;
    ASSERT_TRUE(storedPref("Volume", &type, &data)) << c.what;
    if (c.replaced) {
      EXPECT_EQ(type, RegistryType::Number) << c.what;
      EXPECT_EQ(data, asBytes(7)) << c.what;
    } else if (c.type != RegistryType::Text) {
      // Reading must not convert a short value to a number: type and bytes stay as they were
      // stored.
      EXPECT_EQ(type, c.type) << c.what;
      EXPECT_EQ(data, c.stored) << c.what;
    }
  }
}

TEST_F(ServicesTest, WritePrefStoresANumberAndReportsAnUnwritableStore) {
  EXPECT_EQ(writePref(kPrefChannelSwap.name, 1), 0);
  EXPECT_EQ(readPref(kPrefChannelSwap.name, kPrefChannelSwap.defaultValue), 1);
  // Written and read back with different letter case, which shows that value names match
  // regardless of it; the sign survives too.
  EXPECT_EQ(writePref("Channel Swap", -40), 0);
  EXPECT_EQ(readPref("channel swap", 0), -40);

  // A plain file in the place of a folder makes creation fail for every user, which permission
  // bits would not do.
  writeFile("plain", "x");
  setenv("VANTREL_REGISTRY", (dir / "plain" / "registry").c_str(), 1);  // cannot be created
  EXPECT_EQ(writePref("Gamma", 3), 1);
  // With no store to open, the read still hands back the caller's default.
  EXPECT_EQ(readPref("Gamma", 8), 8);
  EXPECT_EQ(openPrefsKey(), 0);
}

TEST_F(ServicesTest, OpenPrefsKeyCreatesTheKeyOnce) {
  // Shows that the set-up has not made the registry file, so the next call has to.
  ASSERT_FALSE(fs::exists("registry"));
  EXPECT_EQ(openPrefsKey(), 1);
  RegistryKey key = 0;
  // Opening does not create, so success proves that openPrefsKey made the key.
  EXPECT_EQ(registryOpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Morvik\\Vantrel\\Preferences", kRegistryRead, &key),
            kRegistryOk);
  registryCloseKey(key);
  closePrefsKey();
  EXPECT_EQ(openPrefsKey(), 1);  // now it opens the existing key
}

TEST_F(ServicesTest, ReadWholeFileChecksTheCapacity) {
  struct Case {
    const char* name;
    int fileBytes;  // -1: no file
    int capacity;
    int32_t result;
    const char* box;  // expected standard error
  };
  const Case cases[] = {
      {"empty.bin", 0, 8, 0, ""},
      {"exact.bin", 8, 8, 8, ""},
      {"over.bin", 9, 8, -1, "Game Error: read whole file was passed a buffer thats too small\n"},
      {"Missing.bin", -1, 8, -1, ""},
  };
  for (const Case& c : cases) {
    if (c.fileBytes >= 0) writeFile(c.name, std::string(static_cast<size_t>(c.fileBytes), 'a'));
    char buffer[12];
    // The filler makes every byte that the read did not write visible in the comparison below.
    std::memset(buffer, '-', sizeof buffer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readWholeFile(c.name, buffer, c.capacity), c.result) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.box) << c.name;
    int filled = c.result > 0 ? c.result : 0;
    // Covers all 12 bytes: exact.bin gives 8 letters and 4 dashes, and over.bin 12 dashes, so a
    // refused file leaves the buffer untouched.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(filled, 'a') + std::string(12 - filled, '-')) << c.name;
  }
  // Depends on the missing file being the last case; its failure leaves a text but opens no box.
  EXPECT_STREQ(messageBuffer, "ERROR: Failed to open file: Missing.bin");
  EXPECT_EQ(programExitStatus(), 1);  // the box ends the program in order
}

TEST_F(ServicesTest, OpenFileMatchesGamePathsAndLeavesTheFailureText) {
  fs::create_directory("Data");
  writeFile("Data/Level.krs", "12345");
  testing::internal::CaptureStderr();
  // Drive, backslashes and letter case all differ from the file on disk, yet it has to be found.
  FILE* f = openFile("c:\\data\\LEVEL.KRS", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), '1');
  EXPECT_EQ(fileSize(f), 5);
  EXPECT_EQ(std::fgetc(f), '2');  // the position was kept
  char block[4];
  EXPECT_EQ(readBlock(block, 4, f), 0);  // 3 bytes were left: a short block counts as none
  closeFile(f);

  // An old text in the buffer proves that the failure writes a new one, with the path as the
  // caller gave it.
  std::strcpy(messageBuffer, "earlier");
  EXPECT_EQ(openFile("data\\none.krs", "rb"), nullptr);
  EXPECT_STREQ(messageBuffer, "ERROR: Failed to open file: data\\none.krs");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the caller decides what to report
}

TEST_F(ServicesTest, ZeroMemoryTouchesExactlyNBytes) {
  // The sizes cover nothing, less than a word, one word, and words with bytes left over.
  for (int n : {0, 3, 4, 7, 9}) {
    unsigned char bytes[16];
    std::memset(bytes, 0xaa, sizeof bytes);
    EXPECT_EQ(zeroMemory(bytes + 1, n), bytes + 1);  // odd start: words need no alignment
    // For n = 9, bytes 1 to 9 must be zero, while byte 0 and bytes 10 to 15 keep the filler.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i >= 1 && i <= n ? 0 : 0xaa) << "n " << n << " byte " << i;
  }
}

TEST_F(ServicesTest, SafeAllocGivesZeroedRegionBlocksOrTheFailureBox) {
  auto* a = static_cast<unsigned char*>(Safe_alloc(5000));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(isRegionPointer(a));
  // Dirties the block, so that if it is handed out again the zeros below must come from the second
  // allocation.
  std::memset(a, 0x5a, 5000);
  Safe_free(a);
  auto* b = static_cast<unsigned char*>(Safe_alloc(5000));  // may reuse the block just freed
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(b[i], 0) << i;
  Safe_free(b);
  EXPECT_EQ(programExitStatus(), 0);

  testing::internal::CaptureStderr();
  // The failure returns null and asks the program to quit, so the test can go on and look at the
  // flags.
  EXPECT_EQ(Safe_alloc(-1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game Error: ERROR: Safe_alloc failed.\n");
  EXPECT_EQ(getQuitFlag(), 1);
  EXPECT_EQ(programExitStatus(), 1);
}

TEST_F(ServicesTest, DebugPrintWritesOneLineCutAt498) {
  testing::internal::CaptureStderr();
  debugPrint("Game loaded.");
  // Of the 600 characters 498 are kept, and the newline comes on top of them.
  debugPrint(std::string(600, 'x').c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game loaded.\n" + std::string(498, 'x') + "\n");
}

// ---- the loader thread ----

std::atomic<int> g_calls{0};
// Written on the loader thread and read by the test, hence atomic.
std::atomic<LoadRequest*> g_seenRequest{nullptr};
std::atomic<int32_t> g_seenUserWord{0};

// As the hex loader does: note the result, then raise loaded.
void onLoaded(LoadRequest* request) {
  g_seenRequest = request;
  g_seenUserWord = request->userWord;
  g_calls.fetch_add(1);
  setLoadDone(1);
}

template <class Pred>
bool waitFor(Pred pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock, so a change during the last sleep still counts as
  // success.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Reads the kernel's count from a line such as "Threads:", a tab and 3; the number parser skips
// the tab. Gives -1 when there is no such line.
int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Requests outlive any one test: a failing test must not leave the loader a dangling buffer or path.
char g_block[64];
char g_path[512];

class LoaderTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // A request left over from an earlier test would otherwise be served in the middle of this
    // one.
    ASSERT_TRUE(waitFor([] { return isLoadPending() == 0; }, 3000));
    setLoadDone(0);
    setLoadArmed(0);
    g_calls = 0;
    g_seenRequest = nullptr;
    std::string bytes;
    // Byte i holds the value i, so loaded data shows the offset it was read from.
    for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i);
    writeFile("hex.bin", bytes);
    std::memset(g_block, 0, sizeof g_block);
  }
  void TearDown() override {
    // The loader has to be done with the file before the base class deletes the folder.
    waitFor([] { return isLoadPending() == 0; }, 3000);
    setLoadArmed(0);
    setLoadDone(0);
    ServicesTest::TearDown();
  }

  // The full host path: the loader resolves paths against the working folder, which later tests change.
  static LoadRequest request(const char* name, int32_t offset, int32_t size) {
    // Requests share this one path buffer, so a new request may be built only after the previous
    // one has been served.
    std::snprintf(g_path, sizeof g_path, "%s", (fs::current_path() / name).c_str());
    return LoadRequest{g_path, offset, size, g_block, 7, onLoaded};
  }
};

TEST_F(LoaderTest, ServesARequestOnlyWhenArmedAndAfterThePreviousBlockWasTakenIn) {
  LoadRequest first = request("HEX.BIN", 16, 32);  // matched without regard to case
  // Holds the loader back although the request is armed; both conditions must be met before it
  // reads.
  setLoadDone(1);  // the previous block is still waiting for the frame
  setLoadArmed(1);
  EXPECT_EQ(startBackgroundLoad(&first), 1);
  int afterFirst = threadCount();  // the loader now exists, whichever request started it

  // The wait shows that nothing happens. On a slow machine it could miss a wrong call, but it
  // cannot fail a correct loader.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(g_calls.load(), 0);
  EXPECT_EQ(isLoadPending(), 1);

  setLoadDone(0);  // the frame took the previous block in
  // Pending has to drop after the callback has run, since the count and flags are checked straight
  // away.
  ASSERT_TRUE(waitFor([] { return isLoadPending() == 0; }, 3000));
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(isLoadArmed(), 0);
  EXPECT_EQ(isLoadDone(), 1);
  EXPECT_EQ(g_seenUserWord.load(), 7);
  EXPECT_NE(g_seenRequest.load(), &first);  // the loader's own copy
  // An offset of 16 and a size of 32 put the values 16 to 47 into the block.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(g_block[i], 16 + i);

  // Not armed: copied but not served.
  setLoadDone(0);
  LoadRequest second = request("hex.bin", 0, 8);
  EXPECT_EQ(startBackgroundLoad(&second), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(isLoadPending(), 1);
  setLoadArmed(1);
  ASSERT_TRUE(waitFor([] { return isLoadPending() == 0; }, 3000));
  EXPECT_EQ(g_calls.load(), 2);
  // The first load left 23 in this byte, so 7 proves that the second one wrote over it.
  EXPECT_EQ(g_block[7], 7);
  EXPECT_EQ(threadCount(), afterFirst);  // still one loader thread
}

TEST_F(LoaderTest, AFailingRequestWritesOneLineCallsNothingAndClearsItsFlags) {
  struct Case {
    const char* name;
    int32_t offset;
    int32_t size;
  };
  // The file has 64 bytes: 60 + 8 is 68 and runs over its end, and a negative offset lies before
  // its start.
  const Case cases[] = {
      {"absent.bin", 0, 8},
      {"hex.bin", 60, 8},  // runs past the end
      {"hex.bin", -4, 8},
  };
  for (const Case& c : cases) {
    // The buffer belongs to the main thread, so a failure on the loader thread must leave this
    // text alone.
    std::strcpy(messageBuffer, "main thread text");
    LoadRequest r = request(c.name, c.offset, c.size);
    testing::internal::CaptureStderr();
    setLoadArmed(1);
    startBackgroundLoad(&r);
    bool served = waitFor([] { return isLoadPending() == 0; }, 3000);
    // Taken before the assertion, because leaving the test with a capture still open would break
    // the next one.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(served) << c.name;
    EXPECT_EQ(g_calls.load(), 0) << c.name;
    EXPECT_EQ(isLoadArmed(), 0) << c.name;
    // The callback is what raises this flag, so it stays 0 and does not hold back the next case.
    EXPECT_EQ(isLoadDone(), 0) << c.name;
    EXPECT_STREQ(messageBuffer, "main thread text") << c.name;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // The one line must name the full path that was requested.
    EXPECT_NE(err.find(g_path), std::string::npos) << err;
  }
}

}  // namespace
