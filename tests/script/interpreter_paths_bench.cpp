// The interpreter's other paths per second: nested sends, short-circuit branches, and the loop that
// tools/bench-interpreter sets beside the same loop in another byte-code interpreter:
//   for i = 1, N do n = n + i % 7; if n > 1000 then n = n - 1000 end end
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ksb_builder.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"

namespace {

using namespace ksb;
using Cells = std::vector<uint32_t>;

// The cells of native f over its operands, operand 0 first.
Cells call(int f, std::initializer_list<Cells> operands) {
  // Operands are laid down last to first, each with its own nested cells, which leaves operand 0
  // next to the native's closing cell. So call(assign, {g(x), call(add, {g(x), g(one)})}) gives
  // one, x, add, x, assign.
  Cells out;
  for (auto it = operands.end(); it != operands.begin();) {
    --it;
    out.insert(out.end(), it->begin(), it->end());
  }
  out.push_back(N(static_cast<uint16_t>(f)));
  return out;
}
Cells g(uint16_t i) { return {G(i)}; }

bool natives(benchmark::State& state, std::initializer_list<int> indexes) {
  // A negative index means the name was not found. Callers must return on false, before call()
  // narrows the index to 16 bits and -1 becomes 65535.
  for (int i : indexes)
    if (i < 0) {
      state.SkipWithError("core natives missing");
      return false;
    }
  return true;
}

// Loads the program with its first instance of class 0; message 50 runs the measured method.
void load(const Builder& b) {
  const std::string path = "/tmp/paths_bench_" + std::to_string(getpid()) + ".ksb";
  writeFile(path, b.bytes());
  unloadScriptProgram();
  // Class 0 is fixed here, so a program's measured class has to be the first one it adds.
  loadScriptProgram(path.c_str(), 0, 0);
  std::remove(path.c_str());
  // Delivers message 3 to the new instance, which keeps the start out of the timed runs.
  scriptRunFrame();
}

float global(uint16_t i) {
  // Entry i of the 16-bit offsets table gives a cell number, and cells are 4 bytes wide: an entry
  // of 5 leads to byte 20 of the value area. The layout is that of the loaded program, so callers
  // read before unloadScriptProgram().
  return cellF32(scriptLayout.valueArea + 4u * loadU16(g_regionBase + scriptLayout.globalOffsets + 2u * i));
}

constexpr int kIterations = 100000;

// A loop whose every pass sends a message to its own instance; the handler adds to a global.
void BM_NestedSends(benchmark::State& state) {
  registerAllNatives();
  const int assign = findNativeByName("assignValue"), add = findNativeByName("add");
  const int greater = findNativeByName("greaterFloat");
  if (!natives(state, {assign, add, greater})) return;
  Builder b;
  const uint16_t cls = b.addClass();
  const uint16_t x = b.global(0.0f), y = b.global(0.0f), zero = b.global(0.0f), one = b.global(1.0f);
  const uint16_t sixty = b.global(60.0f), limit = b.global(static_cast<float>(kIterations));
  b.method();
  b.last({P()});
  const uint16_t loop = b.method();
  // Resets x so that each message runs the full count. y is not reset and adds up across runs.
  b.stmt(call(assign, {g(x), g(zero)}));
  const size_t body = b.here();
  b.stmt(call(10, {{N(13)}, g(sixty)}));  // sendMessage(getSelf(), 60)
  b.stmt(call(assign, {g(x), call(add, {g(x), g(one)})}));
  const size_t test = b.stmt(call(greater, {g(limit), g(x)}));
  // Goes back to body while limit > x. The displacement counts from the test's word, hence the
  // negative value.
  b.code[test] = Builder::jumps(static_cast<int16_t>(static_cast<long>(body) - static_cast<long>(test)), -1);
  // The send runs this method to its end before the loop's next statement, so each pass nests one
  // method run inside another.
  const uint16_t handler = b.method();
  b.last(call(assign, {g(y), call(add, {g(y), g(one)})}));
  b.on(cls, 3, 0);
  b.on(cls, 50, loop);
  b.on(cls, 60, handler);
  load(b);
  for (auto _ : state) scriptSendMessage(0, 50);
  if (global(x) != static_cast<float>(kIterations)) state.SkipWithError("loop did not run");
  state.counters["sends/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations, benchmark::Counter::kIsRate);
  unloadScriptProgram();
}
BENCHMARK(BM_NestedSends)->Unit(benchmark::kMillisecond);

// A loop whose every pass takes branches on short-circuit conditions, some decided by operand 0 and some
// by operand 1.
void BM_ShortCircuitBranches(benchmark::State& state) {
  registerAllNatives();
  const int assign = findNativeByName("assignValue"), add = findNativeByName("add");
  const int greater = findNativeByName("greaterFloat"), orN = findNativeByName("logicalOr");
  const int andN = findNativeByName("logicalAnd"), mod = findNativeByName("moduloInt");
  const int equal = findNativeByName("equalInt");
  if (!natives(state, {assign, add, greater, orN, andN, mod, equal})) return;
  Builder b;
  const uint16_t cls = b.addClass();
  const uint16_t x = b.global(0.0f), hits = b.global(0.0f), zero = b.global(0.0f), one = b.global(1.0f);
  const uint16_t two = b.global(2.0f), three = b.global(3.0f), limit = b.global(static_cast<float>(kIterations));
  b.method();
  b.last({P()});
  const uint16_t loop = b.method();
  b.stmt(call(assign, {g(x), g(zero)}));
  // Reset as well, since the check after the timed loop expects the hits of a single run.
  b.stmt(call(assign, {g(hits), g(zero)}));
  const size_t body = b.here();
  b.stmt(call(assign, {g(x), call(add, {g(x), g(one)})}));
  // x % 2 == 0 || x % 3 == 0: then hits + 1
  const size_t first = b.stmt(call(orN, {call(equal, {call(mod, {g(x), g(two)}), g(zero)}),
                                         call(equal, {call(mod, {g(x), g(three)}), g(zero)})}));
  // here() gives the cell where the next statement starts, while stmt() gave the word that holds
  // the jumps. x = 4 gets here through operand 0 and x = 9 through operand 1; x = 5 fails both.
  const size_t thenFirst = b.here();
  b.stmt(call(assign, {g(hits), call(add, {g(hits), g(one)})}));
  const size_t second = b.here();
  // x % 2 == 0 && x % 3 == 0: then hits + 1
  const size_t secondJw = b.stmt(call(andN, {call(equal, {call(mod, {g(x), g(two)}), g(zero)}),
                                             call(equal, {call(mod, {g(x), g(three)}), g(zero)})}));
  // Only multiples of 6 get here: x = 5 is settled by a false operand 0, x = 4 by a false operand
  // 1.
  const size_t thenSecond = b.here();
  b.stmt(call(assign, {g(hits), call(add, {g(hits), g(one)})}));
  const size_t testAt = b.here();
  const size_t test = b.stmt(call(greater, {g(limit), g(x)}));
  // The targets lie ahead of their tests, so they are filled in once known. setJumps() takes cell
  // indexes, the true target first, where Builder::jumps() takes displacements. A false first
  // condition goes to the start of the second, so every x meets both.
  b.setJumps(first, static_cast<long>(thenFirst), static_cast<long>(second));
  b.setJumps(secondJw, static_cast<long>(thenSecond), static_cast<long>(testAt));
  b.code[test] = Builder::jumps(static_cast<int16_t>(static_cast<long>(body) - static_cast<long>(test)), -1);
  b.on(cls, 3, 0);
  b.on(cls, 50, loop);
  load(b);
  for (auto _ : state) scriptSendMessage(0, 50);
  // Multiples of 2 or of 3 and multiples of 6 up to the limit.
  const int expected = kIterations / 2 + kIterations / 3 - kIterations / 6 + kIterations / 6;
  // The first condition gives 50000 + 33333 - 16666 = 66667 hits and the second 16666, so 83333 in
  // all, which a float holds exactly. x = 100000 counts too, because x is raised at the top of the
  // pass.
  if (global(hits) != static_cast<float>(expected)) state.SkipWithError("branches went wrong");
  state.counters["branches/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations * 2, benchmark::Counter::kIsRate);
  unloadScriptProgram();
}
BENCHMARK(BM_ShortCircuitBranches)->Unit(benchmark::kMillisecond);

// for i = 1, N do n = n + i % 7; if n > 1000 then n = n - 1000 end end
constexpr int kLoopLength = 1000000;

// The same loop in integers, as the reference for the script. n drops only when above 1000: 998 +
// 6 = 1004 becomes 4, while 1000 stays. n never exceeds 1006, so the script's floats hold it
// exactly.
int loopResult() {
  int n = 0;
  for (int i = 1; i <= kLoopLength; ++i) {
    n += i % 7;
    if (n > 1000) n -= 1000;
  }
  return n;
}

void BM_LoopBesideOtherInterpreters(benchmark::State& state) {
  registerAllNatives();
  const int assign = findNativeByName("assignValue"), add = findNativeByName("add");
  const int sub = findNativeByName("subtract"), mod = findNativeByName("moduloInt");
  const int greater = findNativeByName("greaterFloat"), lessEq = findNativeByName("lessOrEqualInt");
  if (!natives(state, {assign, add, sub, mod, greater, lessEq})) return;
  Builder b;
  const uint16_t cls = b.addClass();
  const uint16_t n = b.global(0.0f), i = b.global(0.0f), zero = b.global(0.0f), one = b.global(1.0f);
  const uint16_t seven = b.global(7.0f), thousand = b.global(1000.0f);
  const uint16_t length = b.global(static_cast<float>(kLoopLength));
  b.method();
  b.last({P()});
  const uint16_t loop = b.method();
  b.stmt(call(assign, {g(n), g(zero)}));
  b.stmt(call(assign, {g(i), g(one)}));
  const size_t body = b.here();
  b.stmt(call(assign, {g(n), call(add, {g(n), call(mod, {g(i), g(seven)})})}));
  const size_t over = b.stmt(call(greater, {g(n), g(thousand)}));
  const size_t wrap = b.here();
  b.stmt(call(assign, {g(n), call(sub, {g(n), g(thousand)})}));
  const size_t next = b.here();
  b.stmt(call(assign, {g(i), call(add, {g(i), g(one)})}));
  // Tested after i is raised, so the pass with i = 1000000 is the last. The body runs once before
  // the first test, which matches the for loop only while kLoopLength is at least 1.
  const size_t test = b.stmt(call(lessEq, {g(i), g(length)}));
  // True falls into the subtraction at wrap; false steps over it to next, where i is raised in
  // either case.
  b.setJumps(over, static_cast<long>(wrap), static_cast<long>(next));
  b.code[test] = Builder::jumps(static_cast<int16_t>(static_cast<long>(body) - static_cast<long>(test)), -1);
  b.on(cls, 3, 0);
  b.on(cls, 50, loop);
  load(b);
  for (auto _ : state) scriptSendMessage(0, 50);
  if (global(n) != static_cast<float>(loopResult())) state.SkipWithError("loop gave the wrong result");
  // Counts passes, not statements, so the rate does not depend on how an interpreter splits up the
  // loop.
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLoopLength, benchmark::Counter::kIsRate);
  unloadScriptProgram();
}
BENCHMARK(BM_LoopBesideOtherInterpreters)->Unit(benchmark::kMillisecond);

}  // namespace
