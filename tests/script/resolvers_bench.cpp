// Member and engine-global lookups per second in the interpreter loop: a character's members through a class
// chain of three resolvers (36, then 64, then 66), and engine globals of both halves. Each loop is also run
// with script globals in place of the lookups, so the lookups' own cost shows as the difference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ksb_builder.h"
#include "script/engine_globals.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"

namespace {

constexpr int kIterations = 100000;
constexpr int kStatements = 3;      // lookup statements per iteration
constexpr int kPerStatement = 4;    // operands of each: add(add(a, b), add(c, d))
constexpr int kLookups = kStatements * kPerStatement;

// A character object, motion record, data record and animation stack, linked; every other word 0.
Addr characterObject() {
  constexpr int kWords = 128;
  uint32_t* block = regionPlace<uint32_t>(4 * kWords);
  const Addr obj = addrOf(block), dyn = obj + 4 * kWords, data = dyn + 4 * kWords, stack = data + 4 * kWords;
  setCellU32(obj + 8 * 4, dyn);
  setCellU32(dyn + 17 * 4, data);
  setCellU32(data + 2 * 4, stack);
  return obj;
}

enum class Operands { kMembers, kEngineGlobals, kScriptGlobals };

// Members answered by each of the three resolvers in turn: 36 at once, 64 after one miss, 66 after two.
constexpr uint16_t kMembers[kLookups] = {188, 447, 454, 136, 448, 462, 177, 449, 453, 184, 452, 467};
// Script cells, a reference id, engine values, controller cells, controller record fields and the sound id.
constexpr uint16_t kGlobals[kLookups] = {3, 40, 1, 44, 86, 7, 120, 137, 126, 169, 133, 138};

void runLoop(benchmark::State& state, Operands kind) {
  registerAllNatives();
  const int assignValue = findNativeByName("assignValue"), add = findNativeByName("add");
  const int greater = findNativeByName("greaterFloat");
  if (assignValue < 0 || add < 0 || greater < 0) {
    state.SkipWithError("core natives missing");
    return;
  }
  using namespace ksb;
  const auto n = [](int i) { return N(static_cast<uint16_t>(i)); };
  Builder b;
  const uint16_t viaDyn = b.addClass(0xFFFF, 66);
  const uint16_t viaStack = b.addClass(viaDyn, 64);
  const uint16_t cls = b.addClass(viaStack, 36);
  const uint16_t x = b.global(0.0f), zero = b.global(0.0f), one = b.global(1.0f), sink = b.global(0.0f);
  const uint16_t limit = b.global(static_cast<float>(kIterations));
  std::vector<uint16_t> plain;
  for (int i = 0; i < kLookups; ++i) plain.push_back(b.global(static_cast<float>(i)));
  const auto operand = [&](int i) {
    switch (kind) {
      case Operands::kMembers: return M(kMembers[i]);
      case Operands::kEngineGlobals: return E(kGlobals[i]);
      case Operands::kScriptGlobals: break;
    }
    return G(plain[i]);
  };
  b.method();
  b.last({P()});
  const uint16_t loop = b.method();
  b.stmt({G(zero), G(x), n(assignValue)});
  const size_t body = b.here();
  b.stmt({G(one), G(x), n(add), G(x), n(assignValue)});  // x = x + 1
  for (int s = 0; s < kStatements; ++s) {
    const int k = s * kPerStatement;
    // sink = (a + b) + (c + d)
    b.stmt({operand(k + 3), operand(k + 2), n(add), operand(k + 1), operand(k), n(add), n(add), G(sink),
            n(assignValue)});
  }
  const size_t test = b.stmt({G(x), G(limit), n(greater)});  // limit > x
  b.code[test] = Builder::jumps(static_cast<int16_t>(static_cast<long>(body) - static_cast<long>(test)), -1);
  b.on(cls, 3, 0);
  b.on(cls, 50, loop);

  const std::string path = "/tmp/resolvers_bench_" + std::to_string(getpid()) + ".ksb";
  writeFile(path, b.bytes());
  unloadScriptProgram();
  loadScriptProgram(path.c_str(), cls, characterObject());
  std::remove(path.c_str());
  scriptRunFrame();
  // Global 1 answers the record whose address global 2 holds: here global 3's cell.
  storeU32(engineGlobalCell(2), addrOf(engineGlobalCell(3)));

  for (auto _ : state) scriptSendMessage(0, 50);
  if (cellF32(scriptLayout.valueArea) != static_cast<float>(kIterations)) state.SkipWithError("loop did not run");

  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations * kLookups, benchmark::Counter::kIsRate);
  unloadScriptProgram();
}

void BM_MembersThroughThreeResolvers(benchmark::State& state) { runLoop(state, Operands::kMembers); }
void BM_EngineGlobals(benchmark::State& state) { runLoop(state, Operands::kEngineGlobals); }
// The same loop with script globals: what the loop costs without any lookup.
void BM_ScriptGlobalsInTheirPlace(benchmark::State& state) { runLoop(state, Operands::kScriptGlobals); }

BENCHMARK(BM_MembersThroughThreeResolvers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGlobals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptGlobalsInTheirPlace)->Unit(benchmark::kMillisecond);

}  // namespace
