// Time for a load menu's ten slot captions, read from the progress file as a script does each frame. The
// budget is 300 us for the ten (about 1% of a 33 ms frame).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "frontend/progress_file.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "tools/fixtures/progress_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// Google Benchmark may call this more than once while it settles the iteration count, so each call
// builds its own folder, progress file and program.
void BM_TenSlotCaptions(benchmark::State& state) {
  addressSpaceInit();
  registerAllNatives();
  // mkdtemp overwrites the six X's in place, so this must be a writable array.
  char pattern[] = "/tmp/vpb-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no folder");
    return;
  }
  const std::filesystem::path dir = pattern, old = std::filesystem::current_path();
  // The script names progress.dat without a folder, so it is found through the current folder.
  std::filesystem::current_path(dir);
  progress::writeFile("progress.dat", progress::progressFile({{0, 1, 0, 0}, {3, 2, 1, 1}, {9, 5, 2, 2}}));

  std::string source = "text name \"progress.dat\"\nclass 186 Menu\n  on 3 idle\n  on 500 captions\nmethod idle\n"
                       "  getParam(0)\nmethod captions\n";
  for (int slot = 0; slot < 10; ++slot)
    source += "  getProgressSlotCaption(0, name, " + std::to_string(slot) + ")\n";
  const KsbAssembly program = assemble(source);
  if (!program.ok()) {
    state.SkipWithError(program.error.c_str());
    return;
  }
  std::ofstream("menu.ksb", std::ios::binary)
      .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
  unloadScriptProgram();
  loadScriptProgram("menu.ksb", 186, 0);
  scriptRunFrame();

  scriptSendMessage(0, 500);
  // Each caption call overwrites one shared buffer, so after slots 0 to 9 it holds slot 9's text:
  // {9, 5, 2, 2} gives mission 5, phase 2, rank 2 (Sergeant).
  if (std::strcmp(progressCaption(), "Mission 5   Phase 2   Sergeant") != 0) {
    state.SkipWithError(progressCaption());
    return;
  }
  // One iteration is one message, hence all ten captions: the reported time compares directly with
  // the 300 us budget.
  for (auto _ : state) scriptSendMessage(0, 500);

  unloadScriptProgram();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TenSlotCaptions)->Unit(benchmark::kMicrosecond);

}  // namespace
