/*
 * Checks the script natives by what a script can show of them. A test writes script statements as
 * text, and the CoreNatives fixture assembles them into a one-class program, stores it on disk,
 * loads it with the real loader, runs it for some frames and hands back what reached standard
 * error. The tests then compare that text with the expected lines, so results must pass through a
 * debug print, a branch or a message to be seen. The quit flag and the random generator outlive a
 * single run, so tests set them before relying on them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "platform/win/random.h"
#include "render/sine_table.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// Expected numbers go through the same six-decimal form as the script's output, so the tests
// compare text: 8.0f becomes "8.000000". Differences smaller than the sixth decimal do not show.
std::string formatFloat(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
  return buf;
}

class CoreNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    // The process id keeps test processes that run side by side from deleting or overwriting each
    // other's program file and registry.
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-core-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // The last argument 1 replaces a value already in the environment, so the registry path is in
    // this folder whatever the caller had set.
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
  }
  void TearDown() override {
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // Assembles "class 0 ... on 3 main" around the given method body, loads it through the real loader and runs
  // the given number of script frames; returns what went to standard error meanwhile.
  std::string run(const std::string& globals, const std::string& body, int frames = 1) {
    // The globals stand before the class and the body follows the method header, so the body needs
    // its own indentation, while labels start at the left edge. Object 3's entry in the class is
    // what makes main run.
    const std::string source = globals + "\nclass 0 Test\n  on 3 main\nmethod main\n" + body;
    const KsbAssembly program = assemble(source);
    // A fatal assertion cannot be used in a function that returns a string, so a program that
    // fails to assemble is reported here with its source and the run still goes on.
    EXPECT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / "test.ksb";
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the file before the loader opens it; a named stream would still hold unwritten bytes.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    // Capturing starts before the load and the text is taken after the unload, so messages from
    // loading and unloading count as output too.
    StderrCapture capture;
    loadScriptProgram(path.c_str(), 0, 0);
    for (int i = 0; i < frames; ++i) scriptRunFrame();
    unloadScriptProgram();
    return capture.text();
  }

  std::filesystem::path folder_;
};

// A statement's value decides its jump: a global's raw bits (so -0.0 is true), a native's value truncated.
TEST_F(CoreNatives, BranchTruth) {
  // A global is judged by its bits: -0.0 has the sign bit set and is true, 0.0 has none. A
  // native's result is truncated first, so 0.9 and -0.9 both become 0 and are false. The equalInt
  // case is true because -0.5 truncates to 0 before the comparison.
  struct Case {
    const char* expr;
    bool truth;
  } cases[] = {
      {"negZero", true},  {"posZero", false},         {"add(0.9, 0)", false}, {"add(-0.9, 0)", false},
      {"add(1.0, 0)", true}, {"greaterFloat(0.5, 0)", true}, {"equalInt(-0.5, 0)", true},
  };
  for (const Case& c : cases) {
    // Both outcomes of the print after "no" jump to end, so control cannot run on into the "yes"
    // line and exactly one of the two texts appears.
    const std::string out = run("global negZero = -0.0\nglobal posZero = 0.0\n",
                                std::string("  ") + c.expr + " ? yes : no\n"
                                "no: debugPrintString(\"took false\") ? end : end\n"
                                "yes: debugPrintString(\"took true\")\n");
    EXPECT_EQ(out, c.truth ? "took true\n" : "took false\n") << c.expr;
  }
}

// Operand 1 of the short-circuit natives is left unevaluated when operand 0 decides; its cells then lie where
// the enclosing native reads its next operand.
TEST_F(CoreNatives, ShortCircuitLeavesOperandOneUnevaluated) {
  // Operand 0 is judged as a float here: 0.5 counts as true without truncation, and -0.0 counts as
  // false, unlike a global in a branch. Where "evaluated" appears, the print's own result is true
  // and so decides the final answer.
  struct Case {
    const char* expr;
    const char* out;
  } cases[] = {
      {"logicalOr(2, debugPrintString(\"evaluated\"))", "true\n"},
      {"logicalOr(-0.0, debugPrintString(\"evaluated\"))", "evaluated\ntrue\n"},
      {"logicalOr(0, equalInt(1, 2))", "false\n"},
      {"logicalAnd(0, debugPrintString(\"evaluated\"))", "false\n"},
      {"logicalAnd(0.5, debugPrintString(\"evaluated\"))", "evaluated\ntrue\n"},
      {"logicalAnd(1, equalInt(1, 2))", "false\n"},
  };
  for (const Case& c : cases) {
    const std::string out = run("", std::string("  ") + c.expr + " ? yes : no\n"
                                    "no: debugPrintString(\"false\") ? end : end\n"
                                    "yes: debugPrintString(\"true\")\n");
    EXPECT_EQ(out, c.out) << c.expr;
  }
  // add's operand 1 is read from the cells of logicalOr's unevaluated operand: 1 + 7, not 1 + 10.
  EXPECT_EQ(run("", "  debugPrintFloat(\"\", add(logicalOr(1, 7), 10))\n"), formatFloat(8.0f) + "\n");
}

// The Int forms truncate both operands towards zero: lessInt(1.9, 1.0) compares 1 with 1 and gives
// 0, and equalInt(-0.9, 0.9) compares 0 with 0 and gives 1. The Float forms compare as they stand,
// with 0.0 equal to -0.0. Line h shows that isBetween leaves out its lower bound.
TEST_F(CoreNatives, ComparisonsTruncateOrCompareFloats) {
  const std::string out = run("",
                              "  debugPrintInt(\"a\", lessInt(1.9, 1.0))\n"
                              "  debugPrintInt(\"b\", lessInt(-1.5, 0))\n"
                              "  debugPrintInt(\"c\", lessOrEqualInt(2.9, 2.1))\n"
                              "  debugPrintInt(\"d\", greaterInt(-0.5, 0))\n"
                              "  debugPrintInt(\"e\", greaterOrEqualInt(-1.5, -1))\n"
                              "  debugPrintInt(\"f\", equalInt(-0.9, 0.9))\n"
                              "  debugPrintInt(\"g\", notEqualInt(2.9, 2.1))\n"
                              "  debugPrintInt(\"h\", isBetween(5, 5, 9))\n"
                              "  debugPrintInt(\"i\", isBetween(8.9, 5, 9))\n"
                              "  debugPrintInt(\"j\", isBetween(9.5, 5, 9))\n"
                              "  debugPrintInt(\"k\", greaterFloat(2.9, 2.1))\n"
                              "  debugPrintInt(\"l\", equalFloat(0.0, -0.0))\n"
                              "  debugPrintInt(\"m\", notEqualFloat(2.9, 2.1))\n"
                              "  debugPrintInt(\"n\", sameReference(\"x\", \"x\"))\n"
                              "  debugPrintInt(\"o\", sameReferenceValue(\"x\", \"y\"))\n"
                              "  debugPrintInt(\"p\", isReferenceSet(\"x\"))\n");
  EXPECT_EQ(out, "a0\nb1\nc1\nd0\ne1\nf1\ng0\nh0\ni1\nj0\nk1\nl1\nm1\nn1\no0\np1\n");
}

TEST_F(CoreNatives, Arithmetic) {
  seedRandom(1);
  // The sine table has 4096 entries to a turn. 4096.7 is cut to 4096 and wraps to entry 0, and -1
  // wraps to 4095. Cosine adds a quarter turn of 1024 before truncating, so -0.5 gives 1023.5 and
  // reads entry 1023. interpolate(0, 10, 3, 4, 1) goes three quarters of the way up, 7.5;
  // direction -1 comes down from 10 to 2.5.
  struct Case {
    const char* expr;
    float want;
  } cases[] = {
      {"add(1.5, 2.25)", 3.75f},
      {"subtract(1, 3)", -2.0f},
      {"multiply(1.5, -2)", -3.0f},
      {"multiply(3, 4)", 12.0f},
      {"divide(1, 4)", 0.25f},
      {"scaledBlend(1, 2, 0.5, 2)", 8.0f},
      {"scaledBlendAlt(1, 2, 3, 1)", -1.0f},
      {"moduloInt(-7, 3)", -1.0f},
      {"moduloInt(7.9, 2.5)", 1.0f},
      {"moduloInt(7, 0.5)", 0.0f},                 // divisor truncates to 0
      {"moduloInt(-2147483648, -1)", 0.0f},        // would trap in 32 bits
      {"minimum(2, 1)", 1.0f},
      {"maximum(2, 1)", 2.0f},
      {"absolute(-3.5)", 3.5f},
      {"randomRange(3, 3.9)", 3.0f},
      {"randomRange(1, 0)", 0.0f},                 // range size 0
      {"randomRange(5, 3)", 5.0f},                 // size -1: every remainder is 0
      {"interpolate(0, 10, 3, 4, 1)", 7.5f},
      {"interpolate(0, 10, 3, 4, -1)", 2.5f},
      {"sine(1024)", 1.0f},
      {"sine(4096.7)", sineTable[0]},
      {"sine(-1)", sineTable[4095]},
      {"sine(5000)", sineTable[5000 - 4096]},
      {"cosine(0)", 1.0f},
      {"cosine(-0.5)", sineTable[1023]},
      {"cosine(3072)", sineTable[0]},
      {"stringLength(\"hello\")", 5.0f},
      {"stringLength(\"\")", 0.0f},
      {"stringContains(\"abc\", \"\")", 1.0f},
      {"stringContains(\"abc\", \"bc\")", 1.0f},
      {"stringContains(\"abc\", \"C\")", 0.0f},
      {"assignValue(v, 6.5)", 6.5f},
      {"assignValueAlt(v, -1)", -1.0f},
  };
  for (const Case& c : cases) {
    const std::string out = run("global v\n", std::string("  debugPrintFloat(\"\", ") + c.expr + ")\n");
    EXPECT_EQ(out, formatFloat(c.want) + "\n") << c.expr;
  }
  // A range wider than 32 bits: lo plus a generator value, computed without overflow.
  const std::string wideOut = run("", "  debugPrintFloat(\"\", randomRange(-2000000000, 2000000000))\n");
  // Near two thousand million, neighbouring floats lie 128 apart, so a sum is rounded to such a
  // step. Both bounds are exact floats, and the upper one is inclusive because a sum just below it
  // can round up to it.
  const float wide = std::strtof(wideOut.c_str(), nullptr);
  EXPECT_GE(wide, -2000000000.0f);
  EXPECT_LE(wide, -2000000000.0f + 32768.0f);
}

TEST_F(CoreNatives, RandomRangeCoversItsRangeInALoop) {
  // A fixed seed makes the 300 draws repeatable. lo and hi start outside the range of 1 to 6, so
  // the first draw replaces both, and the final values are the smallest and largest numbers drawn.
  seedRandom(7);
  const std::string out = run("",
                              "  local i, r, lo, hi\n"
                              "  assignValue(i, 0)\n"
                              "  assignValue(lo, 100)\n"
                              "  assignValue(hi, -100)\n"
                              "loop: assignValue(r, randomRange(1, 6))\n"
                              "  assignValue(lo, minimum(lo, r))\n"
                              "  assignValue(hi, maximum(hi, r))\n"
                              "  assignValue(i, add(i, 1))\n"
                              "  lessInt(i, 300) ? loop\n"
                              "  debugPrintInt(\"lo \", lo)\n"
                              "  debugPrintInt(\"hi \", hi)\n"
                              "  debugPrintInt(\"i \", i)\n");
  EXPECT_EQ(out, "lo 1\nhi 6\ni 300\n");
}

TEST_F(CoreNatives, ClampVariable) {
  // The native answers -1, 0 or 1 for below, inside or above, and writes the clamped value back to
  // the variable. A value on a bound is inside. With the bounds crossed, as in 5 against 8 and 2,
  // the lower one decides: the answer is -1 and v becomes 8.
  struct Case {
    float v, lo, hi;
    const char* out;
  } cases[] = {
      {5, 0, 10, "0\n5\n"}, {-3, 0, 10, "-1\n0\n"}, {12, 0, 10, "1\n10\n"}, {5, 8, 2, "-1\n8\n"},
      {10, 0, 10, "0\n10\n"},
  };
  for (const Case& c : cases) {
    char body[256];
    std::snprintf(body, sizeof body,
                  "  local v\n  assignValue(v, %g)\n  debugPrintInt(\"\", clampVariable(v, %g, %g))\n"
                  "  debugPrintInt(\"\", v)\n",
                  static_cast<double>(c.v), static_cast<double>(c.lo), static_cast<double>(c.hi));
    EXPECT_EQ(run("", body), c.out) << body;
  }
}

TEST_F(CoreNatives, DebugPrints) {
  // debugPrintVector gets x alone and prints three cells, so y and z must be declared right after
  // it in this order. debugPrintName starts past the dots and stops after 20 letters, at T.
  const std::string out = run("global x = 1.9\nglobal y = -1.9\nglobal z = 0.0\n"
                              "text record \"....................................ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n",
                              "  debugPrintVector(x)\n"
                              "  debugPrintName(record)\n"
                              "  debugPrintInt(\"int \", -2.7)\n"
                              "  debugPrintFloat(\"float \", 0.5)\n"
                              "  debugPrintString(\"plain\")\n"
                              "  debugPrintIntCell(\"cell \", x)\n");
  // The number after "cell " is an address that depends on where the program was loaded, so it is
  // cut off here and tested for its range below.
  EXPECT_EQ(out.substr(0, out.rfind("cell ")),
            "x: 1\ny: -1\nz: 0\nABCDEFGHIJKLMNOPQRST\nint -2\nfloat " + formatFloat(0.5f) + "\nplain\n");
  // The address of x's cell, which lies inside the loaded image.
  const auto address = static_cast<uint32_t>(std::strtol(out.c_str() + out.rfind("cell ") + 5, nullptr, 10));
  EXPECT_GE(address, kRegionGuardBytes);
}

TEST_F(CoreNatives, ErrorBoxesAndQuit) {
  // Direction 0.5 is neither 1 nor -1. The native reports it, answers 0 and lets the script
  // continue, which is why the print still follows the message.
  EXPECT_EQ(run("", "  debugPrintFloat(\"\", interpolate(0, 10, 1, 2, 0.5))\n"),
            "Game Error: Bad direction in interpolation call.\n" + formatFloat(0.0f) + "\n");
  EXPECT_EQ(run("", "  showErrorMessage(\"broken\")\n"), "Game Error: broken\n");
  // The check is on the float value: -0.0 equals zero and is reported, while 0.1 passes because it
  // is not truncated.
  EXPECT_EQ(run("", "  assertNonZero(0, \"was zero\")\n  assertNonZero(-0.0, \"neg zero\")\n"
                    "  assertNonZero(0.1, \"not shown\")\n"),
            "Game Error: was zero\nGame Error: neg zero\n");

  setQuitFlag(0);
  // "went on" appears if each of the three natives answers true. It also shows that requestQuit
  // just raises the flag and the method runs to its end.
  EXPECT_EQ(run("", "  coreStubTrue() ? next : end\n  coreStubTrue2() ? next : end\n  requestQuit() ? next : end\n"
                    "  debugPrintString(\"went on\")\n"),
            "went on\n");
  EXPECT_EQ(getQuitFlag(), 1);
}

TEST_F(CoreNatives, ClockAndPreferences) {
  const std::string out = run("",
                              "  debugPrintInt(\"ms \", getFrameTime())\n"
                              "  debugPrintInt(\"clock \", getGameClock())\n"
                              "  debugPrintFloat(\"rate \", getFrameRateFactor())\n"
                              "  debugPrintInt(\"size \", getDefaultTextSize())\n"
                              "  setDefaultTextSize(20.7)\n"
                              "  debugPrintInt(\"size \", getDefaultTextSize())\n");
  // The clock values are fetched again after the run, so the test relies on one script frame
  // leaving them unchanged. The new size 20.7 is printed as 20.
  EXPECT_EQ(out, "ms " + std::to_string(getFrameMs()) + "\nclock " + std::to_string(getFrameClock()) + "\nrate " +
                     formatFloat(getFrameSeconds()) + "\nsize 32\nsize 20\n");
}

}  // namespace
