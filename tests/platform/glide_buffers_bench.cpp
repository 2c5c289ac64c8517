// The board's whole-buffer work of every frame: the clear of the back and depth buffers, and the swap with
// its gamma, at gamma 1 and at the stored preference's 1.6.
#include <benchmark/benchmark.h>

#include "platform/glide/glide.h"

namespace {

void openBoard() {
  glideInit();
  glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba, kGlideOriginUpperLeft, 2, 1);
}

void BM_ClearBlack(benchmark::State& state) {
  openBoard();
  for (auto _ : state) glideBufferClear(0, 0, 0xFFFF);
  glideShutdown();
}
BENCHMARK(BM_ClearBlack)->Unit(benchmark::kMicrosecond);

void BM_ClearColour(benchmark::State& state) {
  openBoard();
  for (auto _ : state) glideBufferClear(0x20406000u, 0, 0x8000);
  glideShutdown();
}
BENCHMARK(BM_ClearColour)->Unit(benchmark::kMicrosecond);

void BM_Swap(benchmark::State& state) {
  openBoard();
  glideGammaCorrectionValue(static_cast<float>(state.range(0)) / 10.0f);
  glideBufferClear(0x20406000u, 0, 0xFFFF);
  for (auto _ : state) glideBufferSwap(1);
  glideShutdown();
}
BENCHMARK(BM_Swap)->Arg(10)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
