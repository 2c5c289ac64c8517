// Time per tickAnimation: 42 characters, each a 24-node model playing a 30-frame animation with a root track
// and 5 frame events, at 33 ms a frame. The budget is 1 us a tick (5% of a 1 ms frame over 42 characters).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "base/services.h"
#include "characters/animation.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

constexpr int kCharacters = 42;
constexpr int kFrames = 30;
// Every entry lies within 0..29, so one pass over the animation reaches all five; an entry's index
// plus 600 is the message it sends.
const int kEventFrames[] = {3, 9, 15, 21, 27};

// root, then a spine of 5, two arms of 6 and two legs of 3, each a chain: 24 nodes.
const int kChains[] = {5, 6, 6, 3, 3};

// Each word is node * 64 + frame. Frames stay below 64, so no two poses share a value: node 2 at
// frame 5 gives 133.
krs::AnimNodeDesc animNode(int node) {
  krs::AnimNodeDesc n;
  for (int f = 0; f < kFrames; ++f) n.frames.push_back(static_cast<uint32_t>(node * 64 + f));
  return n;
}

krs::AnimNodeDesc animTree() {
  krs::AnimNodeDesc root = animNode(0);
  // Packs x, y and z into 9, 9 and 14 bits. x ends at 87, below its field's sign bit; frame 10
  // gives x 30, y 2, z 10.
  for (int f = 0; f < kFrames; ++f) root.rootTrack.push_back(static_cast<uint32_t>(f * 3) << 23 | (f & 7) << 14 | f);
  int id = 1;
  for (int len : kChains) {
    std::vector<krs::AnimNodeDesc> chain;
    for (int i = 0; i < len; ++i) chain.push_back(animNode(id++));
    // Linked from the tail up because the braces copy the child: starting at the head would copy
    // nodes that still lack their own children.
    for (int i = len - 1; i > 0; --i) chain[i - 1].children = {chain[i]};
    root.children.push_back(chain[0]);
  }
  return root;
}

// Uses the same chains in the same order as animTree, since a tick walks both trees in step and
// poses only the nodes they share.
krs::Bytes modelTree() {
  krs::TreeNodeDesc root;
  root.name = "pelvis";
  int id = 1;
  for (int len : kChains) {
    std::vector<krs::TreeNodeDesc> chain(static_cast<size_t>(len));
    for (auto& n : chain) n.name = "n" + std::to_string(id++);
    for (int i = len - 1; i > 0; --i) chain[i - 1].children = {chain[i]};
    root.children.push_back(chain[0]);
  }
  return krs::nodeTreeBytes(root);
}

std::string script() {
  // The counter is declared first because the check after the warm-up reads it from the start of
  // the value area.
  std::string s = "global events = 0\nglobal one = 1\nclass 186 Controller\n  on 3 idle\n  on 346 created\n";
  for (int e = 0; e < 5; ++e) s += "  on " + std::to_string(600 + e) + " event\n";
  s += "method idle\n  coreStubTrue()\nmethod created\n  attachGenericParams(getParamRef(1))\n"
       "method event\n  assignValue(events, add(events, one))\n";
  return s;
}

void BM_TickAnimation(benchmark::State& state) {
  addressSpaceInit();
  registerAllNatives();
  const std::string dir = "/tmp/anim_bench_" + std::to_string(getpid());
  const KsbAssembly program = assemble(script());
  if (!program.ok()) {
    state.SkipWithError(program.error.c_str());
    return;
  }
  krs::writeFile(dir + ".ksb", krs::Bytes(program.bytes.begin(), program.bytes.end()));
  unloadScriptProgram();
  loadScriptProgram((dir + ".ksb").c_str(), 186, 0);
  std::remove((dir + ".ksb").c_str());

  krs::LevelDesc level;
  level.global.params.push_back({0, "soldier_gp", krs::objectParamsPayload(1, 500, 300,
                                                                            krs::boxModel({-1, -1, -1}, {1, 1, 1}))});
  level.global.params.push_back({3, "run", krs::animTreePayload(animTree())});
  for (int i = 0; i < kCharacters; ++i) {
    krs::ObjectDesc o;
    o.sortType = 5;
    o.name = "soldier";
    o.pos = {1000.0f * i, 0, 1000};
    o.tree = modelTree();
    level.global.objects.push_back(o);
  }
  krs::KrsLayout layout;
  krs::writeFile(dir + ".krs", krs::buildKrs(level, &layout));
  loadLevelResource((dir + ".krs").c_str());
  std::remove((dir + ".krs").c_str());
  // The layout's offsets count from the block's start, 12 bytes before its entries.
  uint8_t* block = reinterpret_cast<uint8_t*>(levelBlockEntries()) - 12;

  // Has to come before the events are added, as it empties the registry that holds them.
  resetAnimations();
  clearNativeTypePools();
  // Events are keyed by the address of the name, not its characters, so the stack entries must
  // point at this same buffer, which has to outlive the last tick.
  char* name = static_cast<char*>(Safe_alloc(8));
  std::snprintf(name, 8, "run");
  for (int e = 0; e < 5; ++e) addAnimationEvent(addrOf(name), kEventFrames[e], 600 + e);
  ObjectRecord* models[kCharacters];
  AnimStack* stacks[kCharacters];
  for (int i = 0; i < kCharacters; ++i) {
    models[i] = reinterpret_cast<ObjectRecord*>(block + layout.global.objects[i].offset + krs::kObjectImageOffset);
    stacks[i] = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
    stacks[i]->top = -1.0f;
  }
  frameState.frameMs = 33;

  const auto round = [&] {
    int32_t emptied = 0;
    for (int i = 0; i < kCharacters; ++i) {
      AnimStack* s = stacks[i];
      if (s->top < 0.0f) {  // refilled as the sequencer does
        s->entries[0] = AnimStackEntry{Ptr32<const char>(addrOf(name)), 1};
        s->top = 0.0f;
        s->slot = -1;
        s->lastRootFrame = 0.0f;
      }
      // A looping entry also returns 1 when it passes its end, so this counts finished passes as
      // well as emptied stacks.
      emptied += tickAnimation(models[i], s);
    }
    return emptied;
  };
  // Once through the whole animation first: every stack ends, restarts and fires all five events.
  int32_t emptied = 0;
  // 32 ticks of 33 ms make 1056 ms, which at 32 ms a frame is 33 frames, past the end at 30.
  for (int r = 0; r < kFrames + 2; ++r) emptied += round();
  // The least that full playback gives is 42 ends and 210 events.
  if (emptied < kCharacters || cellF32(scriptLayout.valueArea) < 5.0f * kCharacters) {
    state.SkipWithError("the animations did not play");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(round());
  const double ticks = static_cast<double>(state.iterations()) * kCharacters;
  // The inverted rate is seconds per tick: 1000 rounds are 42000 ticks, and 42 ms spent on them
  // shows as 1 us.
  state.counters["time/tick"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

  Safe_free(name);
  unloadScriptProgram();
}
// The unit applies to a whole round of 42 ticks, so the budget on that scale is 42 us.
BENCHMARK(BM_TickAnimation)->Unit(benchmark::kMicrosecond);

}  // namespace
