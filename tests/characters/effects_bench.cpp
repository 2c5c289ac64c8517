// Time per round of updates: 256 spawned effects, each updated once a round as a frame of 33 ms does, with
// colours, size, heading and drift set, and the texture of the frame they show the last of 400 names in the
// table, so that every lookup walks the whole table. Budget: 0.5 ms a round (2 us an update).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "characters/effects.h"
#include "render/math3d.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"
#include "world/texture_table.h"

namespace {

bool loadProgram(const std::string& dir) {
  const KsbAssembly program = assemble("class 186 Controller\n  on 3 idle\nmethod idle\n  coreStubTrue()\n");
  if (!program.ok()) return false;
  krs::writeFile(dir + ".ksb", krs::Bytes(program.bytes.begin(), program.bytes.end()));
  unloadScriptProgram();
  const int ok = loadScriptProgram((dir + ".ksb").c_str(), 186, 0);
  std::remove((dir + ".ksb").c_str());
  return ok == 1;
}

void BM_UpdateEffects(benchmark::State& state) {
  addressSpaceInit();
  registerAllNatives();
  const std::string dir = "/tmp/effects_bench_" + std::to_string(getpid());
  if (!loadProgram(dir)) {
    state.SkipWithError("the program did not load");
    return;
  }
  krs::LevelDesc level;
  for (int i = 0; i < kEffectCount; ++i)
    level.global.params.push_back({0, "puff" + std::to_string(i) + "_gp",
                                   krs::objectParamsPayload(2, 10.0f, 10.0f, krs::spriteModel(10.0f))});
  krs::writeFile(dir + ".krs", krs::buildKrs(level));
  loadLevelResource((dir + ".krs").c_str());
  std::remove((dir + ".krs").c_str());

  // Names 1 to 398 of the same stem that are not the frame's, then the frame's at 399.
  resetTextureTable();
  for (int n = 1; n < kTextureNameCount; ++n) {
    textureNameTable[n].inUse = 1;
    const std::string name = n == kTextureNameCount - 1 ? "smoke3" : "smoke" + std::to_string(n + 10);
    std::memcpy(textureNameTable[n].name.get(), name.c_str(), name.size() + 1);
  }

  resetEffects();
  ObjectRecord* effects[kEffectCount];
  for (int i = 0; i < kEffectCount; ++i) {
    ObjectRecord* obj = objectPoolAlloc();
    obj->params = toPtr<ObjectParams>(findParamBlock(("puff" + std::to_string(i) + "_gp").c_str()));
    if (!obj->params || !registerEffect(obj)) {
      state.SkipWithError("an effect did not register");
      return;
    }
    objectDynamic(obj)->heading = 37.0f * i;
  }
  for (int i = 0; i < kEffectCount; ++i) {
    const Vec3 at{100.0f * i, 0, 0}, drift{10, 200, -5};
    effects[i] = spawnEffect(&at, &drift);
    setEffectTexture(effects[i], "smoke", 3, 3);
    setEffectColours(effects[i], 0, 10, 20, 30, 200, 210, 220);
    setEffectColours(effects[i], 1, 40, 50, 60, 90, 80, 70);
    setEffectSize(effects[i], 50, 400);
    // Long enough that the clock never stops within the run: every update blends.
    setEffectDuration(effects[i], 1.0e9f);
  }
  frameState.frameMs = 33;
  frameState.frameSeconds = 0.033f;
  const auto round = [&] {
    for (ObjectRecord* e : effects) updateEffect(e);
  };
  round();
  if (effects[0]->params->model->groups->firstFace->texture != kTextureNameCount - 1) {
    state.SkipWithError("the frame's texture was not found");
    return;
  }
  for (auto _ : state) round();
  const double calls = static_cast<double>(state.iterations()) * kEffectCount;
  state.counters["time/update"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  unloadLevel();
  unloadScriptProgram();
}
BENCHMARK(BM_UpdateEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
