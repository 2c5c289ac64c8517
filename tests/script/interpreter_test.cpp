/*
 * Runs hand-built bytecode through the script interpreter and checks what it logs, which boxes it
 * prints to stderr and what state it leaves. A test fills a Builder, loads it, runs one frame and
 * compares logged() and boxes(). The bound program and the log are shared state, so a test that
 * runs several programs clears the log and unloads one program before it loads the next.
 * Statements are in postfix order and are read from their last cell backwards, so a native's
 * operand 0 stands right before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "interpreter_fixture.h"
#include "script/resolvers.h"

using namespace scripttest;
using namespace ksb;

namespace {

// SetUp ties message 3 to method index 0 before that method exists, so the first b.method() call
// of a test must be the one the frame should run.
struct Interpreter : ScriptTest {
  // A program whose class 0 runs method 0 on message 3; the caller fills method 0.
  Builder b;
  uint16_t cls = 0;
  void SetUp() override {
    ScriptTest::SetUp();
    cls = b.addClass();
    b.on(cls, 3, 0);
  }
  // Capturing starts before the load, so boxes from loading and from running both land in the
  // result. The load is checked with EXPECT because ASSERT can't be used in a function that
  // returns a value. The program stays bound afterwards.
  std::string runCaptured() {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(b), 1);
    scriptRunFrame();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Interpreter, BranchTruthOfTheRoot) {
  struct Case {
    const char* what;
    bool viaNative;  // root is id(value) rather than the global itself
    float value;
    bool taken;
  };
  const Case cases[] = {
      {"global -0.0 is true", false, -0.0f, true}, {"global 0.0 is false", false, 0.0f, false},
      {"global 0.25 is true", false, 0.25f, true}, {"native 0.9 is false", true, 0.9f, false},
      {"native -0.9 is false", true, -0.9f, false}, {"native 1.0 is true", true, 1.0f, true},
      {"native -1.0 is true", true, -1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder p;
    p.on(p.addClass(), 3, 0);
    const uint16_t v = p.global(c.value), yes = p.global(1.0f), no = p.global(2.0f);
    p.method();
    // With a global root the jump word is word 3 of the code, the true branch starts at word 4 and
    // the false branch at word 8, so setJumps stores 1 and 5. The extra id() cell moves all three
    // by one word and leaves the distances alike.
    const size_t jw = p.stmt(c.viaNative ? std::vector<uint32_t>{G(v), N(ID)} : std::vector<uint32_t>{G(v)});
    const size_t trueAt = p.here();
    p.last({G(yes), N(LOG)});
    const size_t falseAt = p.here();
    p.last({G(no), N(LOG)});
    p.setJumps(jw, static_cast<long>(trueAt), static_cast<long>(falseAt));
    logged().clear();
    ASSERT_EQ(load(p), 1);
    scriptRunFrame();
    EXPECT_EQ(logged(), std::vector<float>{c.taken ? 1.0f : 2.0f});
    unloadScriptProgram();
  }
}

TEST_F(Interpreter, MinusOneEndsOnlyOnItsSideAndBackwardJumpsLoop) {
  // Statement 0 ends the method when true and goes on when false.
  for (float v : {1.0f, 0.0f}) {
    Builder p;
    p.on(p.addClass(), 3, 0);
    const uint16_t g = p.global(v), seven = p.global(7.0f);
    p.method();
    // Offset -1 would point at the statement's own last cell, so it is free to mean the end of the
    // method; 1 is the next statement.
    p.stmt({G(g)}, -1, 1);
    p.last({G(seven), N(LOG)});
    logged().clear();
    ASSERT_EQ(load(p), 1);
    scriptRunFrame();
    EXPECT_EQ(logged().size(), v != 0.0f ? 0u : 1u) << v;
    unloadScriptProgram();
  }

  // for (x = 0; x < 5; x = x + 1) {}; log(x) through a local and a backward jump.
  const uint16_t zero = b.global(0.0f), one = b.global(1.0f), five = b.global(5.0f);
  b.method(1);
  b.stmt({G(zero), L(0), N(ASSIGN)});
  const size_t bodyAt = b.here();
  b.stmt({G(one), L(0), N(ADD), L(0), N(ASSIGN)});
  const size_t testJw = b.stmt({G(five), L(0), N(LESS)});
  const size_t after = b.here();
  b.last({L(0), N(LOG)});
  // The jump word is word 17, the body starts at word 6 and the log at word 18: true jumps by -11
  // and false by 1. After the fifth pass x is 5, 5 < 5 is false and 5 is logged once.
  b.setJumps(testJw, static_cast<long>(bodyAt), static_cast<long>(after));
  logged().clear();
  runCaptured();
  EXPECT_EQ(logged(), std::vector<float>{5.0f});
}

TEST_F(Interpreter, UnrecognizedKindShowsItsBoxAndEvaluationGoesOnBeforeIt) {
  const uint16_t seven = b.global(7.0f), eight = b.global(8.0f);
  b.method();
  // pair(operand 0 = a kind-6 cell, operand 1 = seven): operand 1 is still found before the bad cell.
  b.stmt({G(seven), cell(6, 0), N(PAIR)});
  b.last({G(eight), N(LOG)});
  const auto shown = boxes(runCaptured());
  EXPECT_EQ(shown, std::vector<std::string>{"KRI_ERROR: Error! Found an unrecognized opCode."});
  // pair logs operand 0 and then operand 1. The bad cell counts as 0.0, and the next statement
  // still logs 8.
  EXPECT_EQ(logged(), (std::vector<float>{0.0f, 7.0f, 8.0f}));
}

TEST_F(Interpreter, CodeNamingSomethingOutsideItsProgramEndsTheMethod) {
  struct Case {
    const char* what;
    std::vector<uint32_t> cells;
    int16_t jump;
    const char* box;
  };
  const uint16_t one = b.global(1.0f);
  const std::vector<Case> cases = {
      {"native index 633", {N(633)}, 1, "KRI_ERROR: Error! Found an unrecognized opCode."},
      {"empty native entry", {N(unfilledNative)}, 1, "KRI_ERROR: Error! Found an unrecognized opCode."},
      {"global index past the table", {G(1), N(LOG)}, 1, "KRI: Can't resolve global address"},
      {"local index past the table", {L(0), N(LOG)}, 1, "KRI: Too many locals requested"},
      {"jump past the code area", {G(one)}, 3000, "KRI_SCRIPT: Jump to weird memory location."},
      {"jump before the code area", {G(one)}, -3000, "KRI_SCRIPT: Jump to weird memory location."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder p;
    p.on(p.addClass(), 3, 0);
    const uint16_t g = p.global(1.0f);
    p.method();
    // Both sides get the same jump, so it doesn't matter whether the root is true. The empty log
    // below shows that the next statement did not run.
    p.stmt(c.cells, c.jump, c.jump);
    p.last({G(g), N(LOG)});
    logged().clear();
    testing::internal::CaptureStderr();
    ASSERT_EQ(load(p), 1);
    scriptRunFrame();
    EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), std::vector<std::string>{c.box});
    EXPECT_TRUE(logged().empty());
    unloadScriptProgram();
  }
}

TEST_F(Interpreter, EvaluationStaysInsideItsStatement) {
  // Statement 0 jumps over A, which never runs, to B: pair() with no operand cells of its own. Operand 0 is
  // B's own count word (1: local 0, which holds 7); operand 1 would lie in A's code and is refused.
  const uint16_t seven = b.global(7.0f), one = b.global(1.0f);
  b.method(1);
  const size_t first = b.stmt({G(seven), L(0), N(ASSIGN)});
  const size_t aJump = b.stmt({G(one), G(one), N(PAIR), G(one), N(PAIR), G(one)});
  b.code[aJump] = N(PAIR);  // read backwards, A's jump word would root a chain of pairs
  const size_t bAt = b.here();
  b.last({N(PAIR)});
  // The jump word at word 5 gets 9, which leads to B at word 14. Operand 1 of B's pair would be
  // word 13, A's jump word; once refused it counts as 0.0.
  b.setJumps(first, static_cast<long>(bAt), static_cast<long>(bAt));
  EXPECT_EQ(boxes(runCaptured()), std::vector<std::string>{"KRI_SCRIPT: Jump to weird memory location."});
  EXPECT_EQ(logged(), (std::vector<float>{7.0f, 0.0f}));

  // An empty statement's root is its count word, read as global 0.
  for (float v : {1.0f, 0.0f}) {
    Builder p;
    p.on(p.addClass(), 3, 0);
    // This global must be added first: an empty statement has the count word 0, and a cell of 0 is
    // kind 0, index 0.
    p.global(v);
    const uint16_t yes = p.global(5.0f), no = p.global(6.0f);
    p.method();
    const size_t jw = p.stmt({});
    const size_t trueAt = p.here();
    p.last({G(yes), N(LOG)});
    const size_t falseAt = p.here();
    p.last({G(no), N(LOG)});
    p.setJumps(jw, static_cast<long>(trueAt), static_cast<long>(falseAt));
    logged().clear();
    testing::internal::CaptureStderr();
    unloadScriptProgram();
    ASSERT_EQ(load(p), 1);
    scriptRunFrame();
    EXPECT_TRUE(boxes(testing::internal::GetCapturedStderr()).empty());
    EXPECT_EQ(logged(), std::vector<float>{v != 0.0f ? 5.0f : 6.0f});
  }
}

TEST_F(Interpreter, CodeRewrittenAfterItsCheckStillCannotCallPastTheNativeTable) {
  const uint16_t one = b.global(1.0f);
  b.method();
  b.stmt({G(one), N(LOG)});
  // The statement's last word is its jump word, so the native stands one before it: here() is 5
  // and the cell is word 3.
  const size_t nativeCell = b.here() - 2;
  b.last({G(one), N(LOG)});
  runCaptured();
  ASSERT_EQ(logged().size(), 2u);
  setCellU32(scriptLayout.code + 4u * static_cast<uint32_t>(nativeCell), N(0xFFFF));
  logged().clear();
  testing::internal::CaptureStderr();
  // The message runs the method again without a new load, so the refusal must come from a check
  // made while running. It ends the method, and the second statement logs nothing either.
  scriptSendMessage(0, 3);
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"KRI_ERROR: Error! Found an unrecognized opCode."});
  EXPECT_TRUE(logged().empty());
}

TEST_F(Interpreter, ThirtyThirdFrameAndFullSlotAreaAreRefused) {
  // Message 50 logs and sends itself again: frames 1 to 31 run it, the 33rd frame is refused once.
  const uint16_t one = b.global(1.0f), fifty = b.global(50.0f);
  b.method();
  b.last({G(fifty), N(kGetSelf), N(kSend)});
  const uint16_t recurse = b.method();
  b.stmt({G(one), N(LOG)});
  b.last({G(fifty), N(kGetSelf), N(kSend)});
  b.on(cls, 50, recurse);
  EXPECT_EQ(boxes(runCaptured()), std::vector<std::string>{"KRI: Call stack overflow"});
  // Method 0 holds the first frame and logs nothing, 31 nested frames log once each, and the send
  // from the 32nd is refused. The depth and the slot window must then be back where they started.
  EXPECT_EQ(logged().size(), 31u);
  EXPECT_EQ(scriptLastError(), kKriCallStackOverflow);
  EXPECT_EQ(frameDepth, -1);
  EXPECT_EQ(slotWindow, slotArea);
  unloadScriptProgram();

  // A method whose locals would reach the temporaries is not run.
  Builder p;
  p.on(p.addClass(), 3, 0);
  const uint16_t g = p.global(1.0f);
  p.method(kSlotAreaCells - 1);
  p.last({G(g), N(LOG)});
  logged().clear();
  testing::internal::CaptureStderr();
  ASSERT_EQ(load(p), 1);
  scriptRunFrame();
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), std::vector<std::string>{"KRI: Call stack overflow"});
  EXPECT_TRUE(logged().empty());
  unloadScriptProgram();

  // So is a statement too long for the slot area's bounds.
  Builder q;
  q.on(q.addClass(), 3, 0);
  const uint16_t h = q.global(1.0f);
  q.method();
  std::vector<uint32_t> longCells(400, P());
  longCells.push_back(G(h));
  longCells.push_back(N(LOG));
  q.last(longCells);
  logged().clear();
  testing::internal::CaptureStderr();
  ASSERT_EQ(load(q), 1);
  scriptRunFrame();
  EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), std::vector<std::string>{"KRI: Call stack overflow"});
  EXPECT_TRUE(logged().empty());
}

TEST_F(Interpreter, SendInsideAnExpressionGivesTheSendersResult) {
  const uint16_t three = b.global(3.0f), nine = b.global(9.0f), sixty = b.global(60.0f);
  b.method();
  // pair(id(3), sendMessage(self, 60)): the handler runs nested between the two operands.
  b.last({G(sixty), N(kGetSelf), N(kSend), G(three), N(ID), N(PAIR)});
  const uint16_t handler = b.method();
  b.last({G(nine), N(LOG)});
  b.on(cls, 60, handler);
  runCaptured();
  // The log holds 9 from the handler, then pair's two operands: 3 and the send's answer.
  ASSERT_EQ(logged().size(), 3u);
  EXPECT_EQ(logged()[0], 9.0f);
  EXPECT_EQ(logged()[2], 1.0f);  // the send found its handler
}

Addr* memberCell() {
  static Addr* const cell = regionPlace<Addr>(1);
  return cell;
}
// Returning 0 lets the search go on to the parent class. For member 7 the answer is the address of
// the cell, not its value, and 42.0 is read through it.
int answerMember7(Addr, uint32_t member, Addr* out) {
  if (member != 7) return 0;
  *out = addrOf(memberCell());
  resultRegister = static_cast<int32_t>(*out);
  return 1;
}

TEST_F(Interpreter, InstanceVariablesSearchTheClassChain) {
  setCellF32(addrOf(memberCell()), 42.0f);
  const InstanceVarResolver savedResolver = instanceVarResolverTable[5];
  instanceVarResolverTable[5] = answerMember7;
  Builder p;
  const uint16_t base = p.addClass(0xFFFF, 5);
  const uint16_t child = p.addClass(base, 2);  // its own resolver does not know member 7; the parent's does
  p.method();
  p.stmt({M(7), N(LOG)});
  p.stmt({E(120), N(LOG)});  // a controller cell, 0.0 at start; no box
  p.last({M(8), N(LOG)});
  p.on(base, 3, 0);
  p.on(child, 3, 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(load(p, child), 1);
  scriptRunFrame();
  const auto shown = boxes(testing::internal::GetCapturedStderr());
  instanceVarResolverTable[5] = savedResolver;
  // Member 8 alone gives a box: neither class knows it, and it is logged as 0.0.
  EXPECT_EQ(shown, std::vector<std::string>{"KRI_ERROR: Couldn't resolve this instance variable."});
  EXPECT_EQ(logged(), (std::vector<float>{42.0f, 0.0f, 0.0f}));
}

}  // namespace
