/*
 * Checks the loader of compiled scripts: a good file loads and runs, while wrong stamps and
 * damaged tables are refused with a known series of boxes and leave no program bound. Several
 * tests start from validProgram() and change its stamp, one field of its bytes or its length
 * before loading. A refused load shows its cause first and ends with "Not initialized"; loading
 * over a bound program is the exception.
 */
#include <gtest/gtest.h>

#include "interpreter_fixture.h"

using namespace scripttest;
using namespace ksb;

namespace {

using KsbFile = ScriptTest;

// A small valid program: two classes (1 inherits 0), three globals (odd count: the value area starts two
// bytes past a word), a text, a method with locals. Message 3 logs global 1 and the local copy of global 2.
Builder validProgram() {
  Builder p;
  const uint16_t base = p.addClass();
  const uint16_t child = p.addClass(base, 0);
  const uint16_t a = p.global(1.5f), b = p.global(-2.25f);
  // With its end byte the text takes 3 bytes, so the value area is 11 bytes long and the class
  // section starts at byte 41, off a word boundary.
  p.text("ab");
  p.method(2);
  p.stmt({G(a), N(0)});  // getParam(1.5): harmless
  p.stmt({G(b), L(1), N(1)});
  p.last({P()});
  p.on(base, 3, 0);
  p.on(child, 4, 0);
  return p;
}

TEST_F(KsbFile, LoadsInPlaceWithAnOddGlobalCount) {
  Builder p;
  p.on(p.addClass(), 3, 0);
  const uint16_t a = p.global(1.5f), b = p.global(-2.25f), c = p.global(7.0f);
  ASSERT_EQ(p.globalOffsets.size() % 2, 1u);
  p.method(1);
  p.stmt({G(b), L(0), N(ASSIGN)});
  p.stmt({G(a), N(LOG)});
  p.stmt({L(0), N(LOG)});
  p.last({G(c), N(LOG)});
  // Set to no error so that the check at the end shows that neither the load nor the run recorded
  // one.
  scriptSetLastError(kKriNoError);
  testing::internal::CaptureStderr();
  ASSERT_EQ(load(p), 1);
  // A header of 20 bytes, a count of 4 and three 2-byte offsets put the values at byte 30; loaded
  // in place, they keep its remainder of 2.
  EXPECT_EQ(scriptLayout.valueArea % 4, 2u);
  EXPECT_EQ(scriptLayout.code + 4u * static_cast<uint32_t>(p.code.size()), scriptLayout.codeEnd);
  scriptRunFrame();
  EXPECT_TRUE(boxes(testing::internal::GetCapturedStderr()).empty());
  EXPECT_EQ(logged(), (std::vector<float>{1.5f, -2.25f, 7.0f}));
  EXPECT_EQ(scriptLastError(), kKriNoError);
}

TEST_F(KsbFile, FailureRowsShowTheirBoxesInOrder) {
  const std::vector<std::string> versionBoxes = {"KRI: Header/binary version conflict",
                                                 "KRI: Header/binary version conflict", "KRI: Not initialized"};
  // Missing file.
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadScriptProgram("/tmp/c1-no-such-dir/none.ksb", 0, 0), 0);
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"KRI: File open failed", "KRI: File open failed", "KRI: Not initialized"}));
  EXPECT_EQ(scriptLastError(), kKriNotInitialized);

  // A stamp that differs in any one bit.
  for (int bit : {0, 7, 13, 31}) {
    Builder p = validProgram();
    // XOR flips one bit and leaves the rest, so even a nearly right stamp must be refused.
    p.stamp ^= 1u << bit;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(p), 0);
    EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), versionBoxes) << bit;
    EXPECT_FALSE(scriptIsInitialized());
  }

  // An empty file is a short read, whatever error was recorded last.
  scriptSetLastError(kKriGlobalValue);
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadBytes({}), 0);
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"KRI: Ksb read failed", "KRI: Not initialized"}));

  // Loading over a bound program: refused with the last error's text; the instance goes into the old one.
  ASSERT_EQ(load(validProgram()), 1);
  // The refused load below records no error of its own, so its box shows the one set here.
  scriptSetLastError(kKriNoError);
  testing::internal::CaptureStderr();
  EXPECT_EQ(load(validProgram(), 1), 0);
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), std::vector<std::string>{"KRI: No error"});
  EXPECT_EQ(liveInstanceCount(), 2);
  EXPECT_EQ(getInstanceClass(1), 1);
}

TEST_F(KsbFile, CorruptFilesAreRefusedBeforeBinding) {
  const Builder good = validProgram();
  const std::vector<uint8_t> bytes = good.bytes();
  const size_t cls = good.classesAt(), met = good.methodsAt(), loc = good.localsAt();
  struct Case {
    const char* what;
    size_t at;
    int width;
    uint32_t value;
  };
  // A class record is 8 bytes: resolver, parent, handler count and first handler, 2 bytes each, so
  // cls + 4 + 8 is class 1's resolver. The huge counts probe 32-bit sizes: 0x15555556 methods of
  // 12 bytes come to 2^32 + 8, which would wrap to 8. The parent loop makes class 0 inherit class
  // 1, which already inherits class 0.
  const Case cases[] = {
      {"globals size past the file", 4, 32, 0x10000},
      {"classes size past the file", 8, 32, 0x7FFFFFF0},
      {"globals smaller than its count", 4, 32, 2},
      {"global count too large", 20, 32, 0x40000000},
      {"global offset past the value area", 24, 16, 200},
      {"class count too large", cls, 32, 0x20000000},
      {"resolver index 73", cls + 4 + 8, 16, 73},
      {"parent past the table", cls + 4 + 8 + 2, 16, 2},
      {"parent loop", cls + 4 + 2, 16, 1},
      {"handler range past the map", cls + 4 + 4, 16, 3},
      {"first handler past the map", cls + 4 + 8 + 6, 16, 2},
      {"handler method past the table", cls + 4 + 16 + 2, 16, 1},
      {"method count too large", met, 32, 0x15555556},
      {"local count too large", met + 4 + 12, 32, 0x40000000},
      {"first local past the table", met + 4, 32, 3},
      {"code offset past the code area", met + 8, 32, 1000},
      {"local offset outside the slot area", loc, 16, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy keeps one field wrong at a time.
    std::vector<uint8_t> bad = bytes;
    if (c.width == 32)
      put32(bad, c.at, c.value);
    else
      put16(bad, c.at, static_cast<uint16_t>(c.value));
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadBytes(bad), 0);
    EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{"KRI: Script body read failed", "KRI: Script body read failed",
                                        "KRI: Not initialized"}));
    EXPECT_FALSE(scriptIsInitialized());
  }

  // Cut at every length: everything short of the code area is refused; what is accepted runs safely.
  for (size_t n = 1; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    testing::internal::CaptureStderr();
    const int loaded = loadBytes(cut);
    // The frame also runs after a refused load, when no program is bound.
    scriptRunFrame();
    const auto shown = boxes(testing::internal::GetCapturedStderr());
    if (n < sizeof(KsbHeader)) {
      EXPECT_EQ(loaded, 0);
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown[0], "KRI: Ksb read failed");
    } else if (n < good.codeAt() + 4) {
      // The code starts at byte 93 and must hold at least one whole word, so cuts below 97 bytes
      // are refused. From there on the load may go either way.
      EXPECT_EQ(loaded, 0);
      ASSERT_FALSE(shown.empty());
      EXPECT_TRUE(shown[0] == "KRI: Script body read failed" || shown[0] == "KRI: Header/binary version conflict")
          << shown[0];
    }
    // Drops whatever an accepted cut left bound, since the next load would otherwise be refused.
    unloadScriptProgram();
  }
}

TEST_F(KsbFile, ErrorTable) {
  EXPECT_STREQ(scriptErrorString(0), "KRI: No error");
  EXPECT_STREQ(scriptErrorString(-99), "KRI: Not initialized");
  EXPECT_STREQ(scriptErrorString(-79), "KRI: Header/binary version conflict");
  EXPECT_STREQ(scriptErrorString(-78), "KRI: Too many locals requested");
  // -80 lies between listed codes and 1 lies above them; neither has a text of its own.
  EXPECT_STREQ(scriptErrorString(-80), "KRI: Unknown error");
  EXPECT_STREQ(scriptErrorString(1), "KRI: Unknown error");
}

}  // namespace
