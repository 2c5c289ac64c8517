// Statements run from the form prepared when the program is bound: expressions of core natives as steps in
// place of the natives, with the natives' own effect on slots, temporaries, variables and the result
// register; and code that a script or the engine rewrites runs as it is written now.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "interpreter_fixture.h"
#include "script/core_natives.h"
#include "script/resolvers.h"

// Every allocation of the test program is counted, so a run can be shown to make none. The replacements
// allocate with malloc and free with free, as a pair.
namespace {
std::atomic<long> g_allocations{0};
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace scripttest;
using namespace ksb;

namespace {

using Cells = std::vector<uint32_t>;

// The cells of native f over its operands, operand 0 first: operand 0's cells lie nearest the native.
Cells call(uint16_t f, std::initializer_list<Cells> operands) {
  Cells out;
  for (auto it = operands.end(); it != operands.begin();) {
    --it;
    out.insert(out.end(), it->begin(), it->end());
  }
  out.push_back(N(f));
  return out;
}
Cells g(uint16_t i) { return {G(i)}; }
Cells l(uint16_t i) { return {L(i)}; }

uint16_t native(const char* name) {
  const int i = findNativeByName(name);
  EXPECT_GE(i, 0) << name;
  return static_cast<uint16_t>(i);
}

// The address of a global of the loaded program.
Addr globalAddr(uint16_t i) {
  return scriptLayout.valueArea + 4u * loadU16(g_regionBase + scriptLayout.globalOffsets + 2u * i);
}
// The address of a code word of the loaded program, counted as the builder counts them.
Addr codeAddr(size_t word) { return scriptLayout.code + 4u * static_cast<uint32_t>(word); }
// The root cell of the statement whose jump word is `jumpWord`.
Addr rootCell(size_t jumpWord) { return codeAddr(jumpWord - 1); }

// What a statement left behind, as the next statement finds it: the result register, every cell of the
// slot area and every global. Addresses inside the program's image are kept relative to it, so that two
// loads of one program compare equal wherever the image lies.
struct Snapshot {
  int32_t reg;
  std::vector<uint32_t> slots, globals;
  bool operator==(const Snapshot&) const = default;
};
std::vector<Snapshot>& snapshots() {
  static std::vector<Snapshot> v;
  return v;
}
uint32_t relative(uint32_t v) {
  const Addr image = scriptLayout.globalOffsets - 24;
  return v >= image && v < scriptLayout.codeEnd ? v - image : v;
}
Addr tSnap(Addr* slot, Addr* tempTop, Addr cursor) {
  Snapshot s{resultRegister, {}, {}};
  for (int i = 0; i < kSlotAreaCells; ++i) s.slots.push_back(relative(slotArea[i]));
  for (uint16_t i = 0; i < scriptLayout.globalCount; ++i) s.globals.push_back(relative(cellU32(globalAddr(i))));
  snapshots().push_back(std::move(s));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// codeCell(k): a reference to code word k, as a self-modifying script forges one.
Addr tCodeCell(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  returnReference(slot, codeAddr(static_cast<size_t>(operandInt(slot, 0))));
  return cursor;
}

// poke(): writes g_pokeWord into code word g_pokeAt; TRUE.
size_t g_pokeAt = 0;
uint32_t g_pokeWord = 0;
Addr tPoke(Addr* slot, Addr* tempTop, Addr cursor) {
  setCellU32(codeAddr(g_pokeAt), g_pokeWord);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Member 7 of resolver entries 5 and 2, each its own cell.
Addr* memberCells() {
  static Addr* const cells = regionPlace<Addr>(2);
  return cells;
}
int memberOfFive(Addr, uint32_t member, Addr* out) {
  if (member != 7) return 0;
  *out = addrOf(&memberCells()[0]);
  resultRegister = static_cast<int32_t>(*out);
  return 1;
}
int memberOfTwo(Addr, uint32_t member, Addr* out) {
  if (member != 7) return 0;
  *out = addrOf(&memberCells()[1]);
  resultRegister = static_cast<int32_t>(*out);
  return 1;
}

// Stand-ins for the core natives that call them through the table, so that nothing is run in place.
constexpr int kTrampolines = 40;
NativeFunction g_trampolineTargets[kTrampolines];
template <int K>
Addr trampoline(Addr* slot, Addr* tempTop, Addr cursor) {
  return g_trampolineTargets[K](slot, tempTop, cursor);
}
template <int... K>
constexpr std::array<NativeFunction, kTrampolines> trampolines(std::integer_sequence<int, K...>) {
  return {trampoline<K>...};
}
constexpr auto kTrampolineTable = trampolines(std::make_integer_sequence<int, kTrampolines>{});

struct Prepared : ScriptTest {
  uint16_t SNAP = 0, CODECELL = 0, POKE = 0;
  InstanceVarResolver savedFive = nullptr, savedTwo = nullptr;

  void SetUp() override {
    ScriptTest::SetUp();
    SNAP = borrowNative(tSnap);
    CODECELL = borrowNative(tCodeCell);
    POKE = borrowNative(tPoke);
    savedFive = instanceVarResolverTable[5];
    savedTwo = instanceVarResolverTable[2];
    instanceVarResolverTable[5] = memberOfFive;
    instanceVarResolverTable[2] = memberOfTwo;
    snapshots().clear();
  }
  void TearDown() override {
    instanceVarResolverTable[5] = savedFive;
    instanceVarResolverTable[2] = savedTwo;
    ScriptTest::TearDown();
  }
  // Puts stand-ins in place of every core native; gives back what they replaced.
  std::vector<std::pair<int, NativeFunction>> throughTheTable() {
    std::vector<std::pair<int, NativeFunction>> replaced;
    for (int i = 0; i < kNativeCount; ++i) {
      if (!nativeTable[i] || coreOpOf(nativeTable[i]) == CoreOp::kNone) continue;
      EXPECT_LT(replaced.size(), static_cast<size_t>(kTrampolines));
      if (replaced.size() >= static_cast<size_t>(kTrampolines)) break;
      g_trampolineTargets[replaced.size()] = nativeTable[i];
      nativeTable[i] = kTrampolineTable[replaced.size()];
      replaced.push_back({i, g_trampolineTargets[replaced.size()]});
    }
    return replaced;
  }
  std::string runCaptured(const Builder& p, uint16_t cls = 0) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(p, cls), 1);
    scriptRunFrame();
    return testing::internal::GetCapturedStderr();
  }
};

// Every core native, over globals, locals, members, engine globals and each other, as a statement of its own,
// in a run of statements, and deep in the slot area where operand slots and temporaries meet: what each
// statement leaves is the same run in place as through the natives.
TEST_F(Prepared, InPlaceLeavesWhatTheNativesLeave) {
  const uint16_t add = native("add"), sub = native("subtract"), mul = native("multiply"), div = native("divide");
  const uint16_t mod = native("moduloInt"), mn = native("minimum"), mx = native("maximum"), abs = native("absolute");
  const uint16_t asg = native("assignValue"), asgRef = native("assignReference"), refSet = native("isReferenceSet");
  const uint16_t same = native("sameReference"), lt = native("lessInt"), le = native("lessOrEqualInt");
  const uint16_t gt = native("greaterInt"), ge = native("greaterOrEqualInt"), eq = native("equalInt");
  const uint16_t ne = native("notEqualInt"), gtf = native("greaterFloat"), eqf = native("equalFloat");
  const uint16_t nef = native("notEqualFloat"), orN = native("logicalOr"), andN = native("logicalAnd");

  Builder p;
  const uint16_t cls = p.addClass(0xFFFF, 5);
  const uint16_t x = p.global(0.0f), y = p.global(1.0f), a = p.global(2.75f), b = p.global(-1.5f);
  const uint16_t z = p.global(0.0f), nz = p.global(-0.0f), big = p.global(3e9f), nan = p.globalBits(0x7FC00001u);
  const uint16_t one = p.global(1.0f), two = p.global(2.0f), seven = p.global(7.0f), mseven = p.global(-7.0f);
  const uint16_t three = p.global(3.0f), sixty = p.global(60.0f);
  const auto set = [&](Cells target, Cells value) { return call(asg, {std::move(target), std::move(value)}); };
  const std::vector<Cells> single = {
      set(g(x), call(add, {g(a), g(b)})),
      set(l(0), call(mul, {call(sub, {g(a), g(b)}), call(div, {g(b), g(a)})})),
      call(gtf, {g(a), l(0)}),
      call(lt, {g(big), g(nan)}),
      call(eq, {g(nz), g(z)}),
      call(nef, {g(nan), g(nan)}),
      call(le, {g(a), g(three)}),
      call(gt, {g(seven), g(a)}),
      call(ne, {g(a), g(a)}),
      call(ge, {g(mseven), g(b)}),
      call(eqf, {g(z), g(nz)}),
      set(g(y), call(mod, {g(seven), g(z)})),
      set(g(y), call(mod, {g(mseven), g(three)})),
      set(g(y), call(mn, {g(a), g(a)})),
      set(g(y), call(mx, {g(b), g(a)})),
      call(asgRef, {l(1), g(x)}),
      set(call(add, {g(a), g(b)}), g(one)),
      call(refSet, {g(x)}),
      call(same, {g(x), g(x)}),
      call(same, {g(x), g(a)}),
      call(orN, {g(z), call(eq, {g(a), g(a)})}),
      call(orN, {g(one), call(eq, {g(a), g(b)})}),
      call(andN, {g(z), call(add, {g(a), g(a)})}),
      call(andN, {g(nz), call(lt, {g(a), g(seven)})}),
      set(g(x), call(abs, {g(b)})),
      set(g(x), call(add, {call(add, {call(add, {g(a), g(b)}), call(add, {g(b), g(a)})}),
                           call(add, {call(add, {g(a), g(a)}), call(add, {g(b), g(b)})})})),
      set(g(x), call(add, {{M(7)}, {E(120)}})),
      set(g(y), call(add, {call(mul, {g(a), g(b)}), call(mul, {g(b), g(a)})})),
      set(g(x), call(add, {g(a), call(mul, {g(b), g(a)})})),
      set(g(x), call(sub, {call(mul, {g(b), {M(7)}}), l(0)})),
  };
  const std::vector<Cells> run = {
      set(g(x), call(add, {g(x), g(one)})),
      set(g(y), call(mul, {g(y), g(two)})),
      call(gtf, {g(x), g(y)}),
      set(l(0), call(sub, {g(y), g(x)})),
  };
  // In the deep frame its operand 1's slot is the cell of operand 0's result: the natives read that
  // operand back as the address the slot received.
  const Cells deepest = call(add, {call(add, {g(a), g(b)}), g(seven)});
  std::vector<size_t> inPlace;  // jump words of the statements that run in place
  p.method(2);
  for (const Cells& s : single) {
    inPlace.push_back(p.stmt(s));
    p.stmt({N(SNAP)});
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const Cells& s : run) inPlace.push_back(p.stmt(s));
    p.stmt({N(SNAP)});
  }
  // A run that meets a branch: x > y is false, so the statement after it is skipped.
  inPlace.push_back(p.stmt(set(g(x), call(add, {g(x), g(one)}))));
  const size_t branch = p.stmt(call(gtf, {g(x), g(y)}));
  inPlace.push_back(branch);
  inPlace.push_back(p.stmt(set(g(y), call(sub, {g(y), g(seven)}))));
  p.setJumps(branch, static_cast<long>(branch + 1), static_cast<long>(p.here()));
  inPlace.push_back(p.stmt(set(l(0), call(add, {g(y), g(x)}))));
  p.stmt({N(SNAP)});
  p.last({G(sixty), N(kGetSelf), N(kSend)});
  // Its locals fill the slot area but for the last two cells: operand slots start at cell 253, right
  // below the first temporary.
  const uint16_t deep = p.method(kSlotAreaCells - 4);
  inPlace.push_back(p.stmt(deepest));
  p.stmt({N(SNAP)});
  inPlace.push_back(p.stmt(call(abs, {g(b)})));  // small enough to run in place even here
  p.last({N(SNAP)});
  p.on(cls, 3, 0);
  p.on(cls, 60, deep);

  setCellF32(addrOf(&memberCells()[0]), 42.0f);
  // Both runs start from the same slot area.
  std::memset(slotArea, 0, sizeof(Addr) * kSlotAreaCells);
  EXPECT_TRUE(boxes(runCaptured(p)).empty());
  for (size_t jw : inPlace) EXPECT_TRUE(runsInPlace(rootCell(jw))) << "statement ending at word " << jw;
  const std::vector<Snapshot> inPlaceSnaps = snapshots();
  unloadScriptProgram();

  snapshots().clear();
  const auto replaced = throughTheTable();
  std::memset(slotArea, 0, sizeof(Addr) * kSlotAreaCells);
  EXPECT_TRUE(boxes(runCaptured(p)).empty());
  for (size_t jw : inPlace) EXPECT_FALSE(runsInPlace(rootCell(jw)));
  const std::vector<Snapshot> nativeSnaps = snapshots();
  unloadScriptProgram();
  for (auto& [i, fn] : replaced) nativeTable[i] = fn;

  ASSERT_EQ(inPlaceSnaps.size(), single.size() + 5);
  ASSERT_EQ(nativeSnaps.size(), inPlaceSnaps.size());
  for (size_t i = 0; i < inPlaceSnaps.size(); ++i) {
    SCOPED_TRACE("snapshot " + std::to_string(i));
    EXPECT_EQ(inPlaceSnaps[i].reg, nativeSnaps[i].reg);
    EXPECT_EQ(inPlaceSnaps[i].globals, nativeSnaps[i].globals);
    for (int c = 0; c < kSlotAreaCells; ++c)
      EXPECT_EQ(inPlaceSnaps[i].slots[c], nativeSnaps[i].slots[c]) << "slot area cell " << c;
  }
}

// Rewritten between two runs, by the engine: the statement runs its new cells, whether it runs in place on
// its own, inside a run of statements or inside a native's operands, and a cell rewritten to name no native
// stops the method with its box.
TEST_F(Prepared, CodeRewrittenBetweenRunsRunsAsWritten) {
  const uint16_t add = native("add"), sub = native("subtract"), mul = native("multiply");
  const uint16_t asg = native("assignValue"), gtf = native("greaterFloat");
  struct Case {
    const char* what;
    std::vector<float> first, second;  // logged by each run
    float x1, x2;                      // x after each run
    std::vector<std::string> boxes;
  };
  struct Program {
    Builder p;
    size_t word = 0;
    uint32_t rewritten = 0;
  };
  const auto program = [&](int which) {
    Program q;
    Builder& p = q.p;
    p.on(p.addClass(), 3, 0);
    const uint16_t x = p.global(0.0f), y = p.global(0.0f), a = p.global(5.0f), b = p.global(2.0f);
    const uint16_t c = p.global(10.0f), one = p.global(1.0f), two = p.global(2.0f);
    const auto set = [&](Cells target, Cells value) { return call(asg, {std::move(target), std::move(value)}); };
    p.method();
    switch (which) {
      case 0: {  // the native of a statement run in place
        const size_t jw = p.stmt(set(g(x), call(add, {g(a), g(b)})));
        p.last({G(x), N(LOG)});
        q.word = jw - 3;  // cells: b a add x assign
        q.rewritten = N(sub);
        break;
      }
      case 1: {  // one of its globals
        const size_t jw = p.stmt(set(g(x), call(add, {g(a), g(b)})));
        p.last({G(x), N(LOG)});
        q.word = jw - 5;
        q.rewritten = G(c);
        break;
      }
      case 2: {  // the middle statement of a run
        p.stmt(set(g(x), call(add, {g(a), g(b)})));
        const size_t jw = p.stmt(set(g(y), call(mul, {g(x), g(two)})));
        p.stmt(set(g(x), call(sub, {g(y), g(one)})));
        p.last({G(x), N(LOG)});
        q.word = jw - 3;
        q.rewritten = N(add);
        break;
      }
      case 3: {  // the jump word of a condition run in place
        const size_t jw = p.stmt(call(gtf, {g(a), g(b)}));
        const size_t yes = p.here();
        p.last({G(one), N(LOG)});
        const size_t no = p.here();
        p.last({G(two), N(LOG)});
        p.setJumps(jw, static_cast<long>(yes), static_cast<long>(no));
        q.word = jw;
        q.rewritten = Builder::jumps(static_cast<int16_t>(no - jw), static_cast<int16_t>(yes - jw));
        break;
      }
      case 4: {  // an expression among a native's operands
        const size_t jw = p.last(call(LOG, {call(add, {g(a), g(b)})}));
        q.word = jw - 2;  // cells: b a add log
        q.rewritten = N(sub);
        break;
      }
      case 5: {  // a method of statements that all run in place
        p.stmt(set(g(y), call(add, {g(a), g(b)})));
        const size_t jw = p.last(set(g(x), call(add, {g(y), g(b)})));
        q.word = jw - 3;
        q.rewritten = N(mul);
        break;
      }
      default: {  // a native that does not exist
        const size_t jw = p.stmt(set(g(x), call(add, {g(a), g(b)})));
        p.last({G(x), N(LOG)});
        q.word = jw - 3;
        q.rewritten = N(0xFFFF);
        break;
      }
    }
    return q;
  };
  const Case cases[] = {
      {"a native run in place", {7.0f}, {3.0f}, 7.0f, 3.0f, {}},
      {"a global run in place", {7.0f}, {15.0f}, 7.0f, 15.0f, {}},
      {"the middle of a run", {13.0f}, {8.0f}, 13.0f, 8.0f, {}},
      {"a jump word", {1.0f}, {2.0f}, 0.0f, 0.0f, {}},
      {"an expression among a native's operands", {7.0f}, {3.0f}, 0.0f, 0.0f, {}},
      {"a method run in place throughout", {}, {}, 9.0f, 14.0f, {}},
      {"a native past the table", {7.0f}, {}, 7.0f, 7.0f, {"KRI_ERROR: Error! Found an unrecognized opCode."}},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Program q = program(i);
    logged().clear();
    EXPECT_TRUE(boxes(runCaptured(q.p)).empty());
    EXPECT_EQ(logged(), c.first);
    EXPECT_EQ(cellF32(globalAddr(0)), c.x1);
    setCellU32(codeAddr(q.word), q.rewritten);
    logged().clear();
    testing::internal::CaptureStderr();
    scriptSendMessage(0, 3);
    EXPECT_EQ(boxes(testing::internal::GetCapturedStderr()), c.boxes);
    EXPECT_EQ(logged(), c.second);
    EXPECT_EQ(cellF32(globalAddr(0)), c.x2);
    unloadScriptProgram();
  }
}

// Rewritten while the method runs, by the script itself through a forged address: a loop's run of
// statements takes the new native on its next pass; and a native that rewrites a cell of its own statement
// which is still to be evaluated, an expression among its sibling's operands, makes that operand read as
// now written.
TEST_F(Prepared, CodeTheScriptRewritesRunsAsWritten) {
  const uint16_t add = native("add"), sub = native("subtract"), mul = native("multiply");
  const uint16_t asg = native("assignValue"), gtf = native("greaterFloat");
  {
    Builder p;
    p.on(p.addClass(), 3, 0);
    const uint16_t x = p.global(0.0f), y = p.global(0.0f), a = p.global(5.0f), b = p.global(2.0f);
    const uint16_t n = p.global(0.0f), one = p.global(1.0f), two = p.global(2.0f);
    const uint16_t subWord = p.globalBits(N(sub));
    const auto set = [&](Cells target, Cells value) { return call(asg, {std::move(target), std::move(value)}); };
    p.method();
    const size_t top = p.here();
    const size_t first = p.stmt(set(g(x), call(add, {g(a), g(b)})));   // x = a + b, then a - b
    p.stmt(set(g(y), call(mul, {g(x), g(two)})));                      // y = 2x
    p.stmt({G(y), N(LOG)});
    const uint16_t addAt = p.global(static_cast<float>(first - 3));
    p.stmt(set(call(CODECELL, {g(addAt)}), g(subWord)));                // the add of `first` becomes a subtract
    p.stmt(set(g(n), call(add, {g(n), g(one)})));
    const size_t test = p.stmt(call(gtf, {g(two), g(n)}));              // two passes
    p.setJumps(test, static_cast<long>(top), static_cast<long>(p.here()));
    p.last({G(x), N(LOG)});
    logged().clear();
    EXPECT_TRUE(boxes(runCaptured(p)).empty());
    EXPECT_EQ(logged(), (std::vector<float>{14.0f, 6.0f, 3.0f}));
    unloadScriptProgram();
  }
  {
    Builder p;
    p.on(p.addClass(), 3, 0);
    const uint16_t a = p.global(5.0f), b = p.global(2.0f), c = p.global(10.0f);
    p.method();
    // pair(poke(), add(a, c)): poke runs first and makes operand 1 add(b, c).
    const size_t jw = p.last(call(PAIR, {{N(POKE)}, call(add, {g(a), g(c)})}));
    g_pokeAt = jw - 4;  // cells: c a add poke pair
    g_pokeWord = G(b);
    logged().clear();
    EXPECT_TRUE(boxes(runCaptured(p)).empty());
    EXPECT_TRUE(runsInPlace(codeAddr(jw - 3)));
    EXPECT_EQ(logged(), (std::vector<float>{1.0f, 12.0f}));
  }
}

// A member cell shared by instances of two classes whose chains answer it differently: each instance gets
// its own class's answer, whichever ran the cell before.
TEST_F(Prepared, MemberLookupsFollowEachInstancesOwnChain) {
  setCellF32(addrOf(&memberCells()[0]), 5.0f);
  setCellF32(addrOf(&memberCells()[1]), 2.0f);
  const uint16_t add = native("add");
  Builder p;
  const uint16_t base = p.addClass(0xFFFF, 5);
  const uint16_t child = p.addClass(base, 2);    // answers member 7 itself
  const uint16_t plain = p.addClass(base, 15);  // answers nothing: its parent answers
  const uint16_t one = p.global(1.0f);
  p.method();
  p.last({G(one)});
  const uint16_t logMember = p.method();
  p.last(call(LOG, {call(add, {{M(7)}, g(one)})}));
  p.on(base, 3, 0);
  p.on(child, 50, logMember);
  p.on(plain, 50, logMember);
  ASSERT_EQ(load(p, base), 1);
  const uint16_t c = scriptCreateInstance(child, 0, nullptr), q = scriptCreateInstance(plain, 0, nullptr);
  testing::internal::CaptureStderr();
  scriptRunFrame();
  for (int k = 0; k < 2; ++k) {
    scriptSendMessage(c, 50);
    scriptSendMessage(q, 50);
  }
  EXPECT_TRUE(boxes(testing::internal::GetCapturedStderr()).empty());
  EXPECT_EQ(logged(), (std::vector<float>{3.0f, 6.0f, 3.0f, 6.0f}));
}

// A loop that rewrites a statement on every pass: each pass runs the statement as now written, the
// prepared forms that it uses up are made again from the same store, and no run allocates.
TEST_F(Prepared, RewritingOnEveryPassAllocatesNothing) {
  const uint16_t add = native("add"), div = native("divide"), asg = native("assignValue");
  const uint16_t lt = native("lessInt");
  constexpr int kPasses = 3000;
  Builder p;
  p.on(p.addClass(), 3, 0);
  const uint16_t x = p.global(0.0f), i = p.global(0.0f), three = p.global(3.0f), one = p.global(1.0f);
  const uint16_t passes = p.global(static_cast<float>(kPasses)), zero = p.global(0.0f);
  const uint16_t next = p.globalBits(N(div)), other = p.globalBits(N(add)), swap = p.global(0.0f);
  const auto set = [&](Cells target, Cells value) { return call(asg, {std::move(target), std::move(value)}); };
  p.method();
  p.stmt(set(g(i), g(zero)));  // x goes on from one run to the next
  const size_t top = p.here();
  // x = x + 3 on even passes, x = x / 3 on odd ones: each pass rewrites the native for the next.
  const size_t op = p.stmt(set(g(x), call(add, {g(x), g(three)})));
  const uint16_t opAt = p.global(static_cast<float>(op - 3));
  p.stmt(set(call(CODECELL, {g(opAt)}), g(next)));
  p.stmt(set(g(swap), g(next)));
  p.stmt(set(g(next), g(other)));
  p.stmt(set(g(other), g(swap)));
  p.stmt(set(g(i), call(add, {g(i), g(one)})));
  const size_t test = p.stmt(call(lt, {g(i), g(passes)}));
  p.setJumps(test, static_cast<long>(top), static_cast<long>(p.here()));
  p.last({G(one)});
  float expected = 0.0f;
  for (int k = 0; k < 2 * kPasses; ++k) expected = k % 2 == 0 ? expected + 3.0f : expected / 3.0f;

  testing::internal::CaptureStderr();
  ASSERT_EQ(load(p), 1);
  const long before = g_allocations.load();
  scriptRunFrame();
  scriptSendMessage(0, 3);  // after an even number of passes the code says add again
  const long during = g_allocations.load() - before;
  EXPECT_TRUE(boxes(testing::internal::GetCapturedStderr()).empty());
  EXPECT_EQ(during, 0);
  EXPECT_EQ(cellF32(globalAddr(i)), static_cast<float>(kPasses));
  EXPECT_EQ(cellF32(globalAddr(x)), expected);
}

}  // namespace

// A jump that leads before the first word of the code (one or two words before it, where the word number
// wraps) or far past its end reaches no statement: binding prepares the rest and the program loads.
TEST_F(ScriptTest, JumpsOutsideTheCodeAreLeftToTheRun) {
  for (const long target : {-1L, -2L, 30000L}) {
    SCOPED_TRACE(target);
    Builder p;
    p.on(p.addClass(), 3, 0);
    const uint16_t one = p.global(1.0f);
    p.method();
    const size_t jw = p.stmt({G(one), N(LOG)});
    p.setJumps(jw, target, target);
    ASSERT_EQ(load(p), 1);
    unloadScriptProgram();
  }
}
