// Statements and natives per second of a script loop of arithmetic and comparison natives.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ksb_builder.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"

namespace {

// Well below 2^24, so x, a float raised by 1 each pass, reaches it exactly and can be compared for
// equality afterwards.
constexpr int kIterations = 100000;
constexpr int kStatementsPerIteration = 3;
// Two natives in the first statement, three in the second and one in the test. A change to the
// loop body must change these counts too.
constexpr int kNativesPerIteration = 6;

void BM_ArithmeticLoop(benchmark::State& state) {
  registerAllNatives();
  const int assignValue = findNativeByName("assignValue"), add = findNativeByName("add");
  const int multiply = findNativeByName("multiply"), greater = findNativeByName("greaterFloat");
  // Tested before n() narrows the indexes to 16 bits, where -1 would turn into 65535.
  if (assignValue < 0 || add < 0 || multiply < 0 || greater < 0) {
    state.SkipWithError("core natives missing");
    return;
  }
  using namespace ksb;
  const auto n = [](int i) { return N(static_cast<uint16_t>(i)); };
  Builder b;
  const uint16_t cls = b.addClass();
  const uint16_t x = b.global(0.0f), y = b.global(0.0f), zero = b.global(0.0f), one = b.global(1.0f);
  const uint16_t half = b.global(0.5f), limit = b.global(static_cast<float>(kIterations));
  b.method();
  b.last({P()});
  const uint16_t loop = b.method();
  // Operands stand in reverse, so this is assignValue(x, zero). It resets x for each run, while y
  // carries on from the last one.
  b.stmt({G(zero), G(x), n(assignValue)});
  const size_t body = b.here();
  b.stmt({G(one), G(x), n(add), G(x), n(assignValue)});                            // x = x + 1
  b.stmt({G(half), G(x), G(y), n(add), n(multiply), G(y), n(assignValue)});        // y = (y + x) * 0.5
  const size_t test = b.stmt({G(x), G(limit), n(greater)});                         // limit > x
  // The first displacement, taken while limit > x, counts from the test's own word back to body
  // and so is negative; -1 is the way out.
  b.code[test] = Builder::jumps(static_cast<int16_t>(static_cast<long>(body) - static_cast<long>(test)), -1);
  b.on(cls, 3, 0);
  b.on(cls, 50, loop);

  const std::string path = "/tmp/c1_bench_" + std::to_string(getpid()) + ".ksb";
  writeFile(path, b.bytes());
  unloadScriptProgram();
  loadScriptProgram(path.c_str(), cls, 0);
  std::remove(path.c_str());
  // Gets the start message, 3, over with before the timing.
  scriptRunFrame();

  for (auto _ : state) scriptSendMessage(0, 50);
  if (cellF32(scriptLayout.valueArea) != static_cast<float>(kIterations)) state.SkipWithError("loop did not run");

  const double runs = static_cast<double>(state.iterations());
  // The + 1 is the opening x = 0, run once per message.
  state.counters["statements/s"] =
      benchmark::Counter(runs * (kIterations * kStatementsPerIteration + 1), benchmark::Counter::kIsRate);
  state.counters["natives/s"] =
      benchmark::Counter(runs * (kIterations * kNativesPerIteration + 1), benchmark::Counter::kIsRate);
  unloadScriptProgram();
}
BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);

}  // namespace
