// Cost of the classifier's matcher in a hex's take-in: 500 object names of 19 characters that no row's fragment
// lies in, so every row is tried on each. Budget: 2 us a name (1 ms for the hex).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "world/level_setup.h"

namespace {

constexpr int kNames = 500;

struct Name {
  char text[20];
};

std::vector<Name> fallThroughNames() {
  std::vector<Name> names(kNames);
  for (int i = 0; i < kNames; ++i) std::snprintf(names[i].text, sizeof names[i].text, "bldgwallcrate%06d", i * 37);
  return names;
}

void BM_ClassifyNamesMatchingNoRow(benchmark::State& state) {
  const std::vector<Name> names = fallThroughNames();
  for (const Name& n : names) {
    if (findBindingRow(kClassifyTable, n.text) != -1) {
      state.SkipWithError("a bench name matches a row");
      return;
    }
  }
  for (auto _ : state) {
    int32_t matched = 0;
    for (const Name& n : names) matched += findBindingRow(kClassifyTable, n.text) != -1;
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * kNames);
  state.counters["seconds a name"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kNames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassifyNamesMatchingNoRow)->Unit(benchmark::kMicrosecond);

}  // namespace
