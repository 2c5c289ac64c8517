// Time per advanceAnimation call: 42 characters, each a 24-node model whose stack plays a 30-frame animation
// with a root track and root motion, at 33 ms a frame; each move ends in its sequence's message and the next
// frame splices the next. Budget: 1 us a call on a playing stack.
// Time per spliceAnimStack call over full tables (124 states and 124 sequences): the two searched entries are
// the last of their tables, both of 16 names, and they share only the sequence's first animation, which the
// search reaches last; the splice fills all 16 entries. Budget: 2 us a call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "base/services.h"
#include "characters/animation.h"
#include "characters/character_records.h"
#include "characters/combat_sequencer.h"
#include "characters/perception.h"
#include "characters/shots.h"
#include "render/tracers.h"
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
// root, then a spine of 5, two arms of 6 and two legs of 3, each a chain: 24 nodes.
const int kChains[] = {5, 6, 6, 3, 3};

krs::AnimNodeDesc animNode(int node, int anim) {
  krs::AnimNodeDesc n;
  for (int f = 0; f < kFrames; ++f) n.frames.push_back(static_cast<uint32_t>(anim * 4096 + node * 64 + f));
  return n;
}

krs::AnimNodeDesc animTree(int anim) {
  krs::AnimNodeDesc root = animNode(0, anim);
  for (int f = 0; f < kFrames; ++f) root.rootTrack.push_back(static_cast<uint32_t>(f * 3) << 23 | (f & 7) << 14 | f);
  int id = 1;
  for (int len : kChains) {
    std::vector<krs::AnimNodeDesc> chain;
    for (int i = 0; i < len; ++i) chain.push_back(animNode(id++, anim));
    for (int i = len - 1; i > 0; --i) chain[i - 1].children = {chain[i]};
    root.children.push_back(chain[0]);
  }
  return root;
}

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

// States 157 [run, walk] and 158 [walk, run], sequences 158 [run, walk] and 157 [walk, run]: every move plays
// one animation. The sequence messages are counted.
std::string script() {
  return "global moves = 0\nglobal one = 1\nclass 186 Controller\n  on 3 idle\n  on 346 created\n"
         "  on 157 moved\n  on 158 moved\n  on 500 tables\n"
         "method idle\n  coreStubTrue()\nmethod created\n  attachGenericParams(getParamRef(1))\n"
         "method moved\n  assignValue(moves, add(moves, one))\n"
         "method tables\n  cmbtLoadState(157, 2, \"run\", \"walk\")\n  cmbtLoadState(158, 2, \"walk\", \"run\")\n"
         "  cmbtLoadSequence(158, 2, \"run\", \"walk\")\n  cmbtLoadSequence(157, 2, \"walk\", \"run\")\n";
}

bool loadProgram(const std::string& dir) {
  const KsbAssembly program = assemble(script());
  if (!program.ok()) return false;
  krs::writeFile(dir + ".ksb", krs::Bytes(program.bytes.begin(), program.bytes.end()));
  unloadScriptProgram();
  const int ok = loadScriptProgram((dir + ".ksb").c_str(), 186, 0);
  std::remove((dir + ".ksb").c_str());
  return ok == 1;
}

void BM_AdvanceAnimation(benchmark::State& state) {
  addressSpaceInit();
  registerAllNatives();
  const std::string dir = "/tmp/combat_bench_" + std::to_string(getpid());
  if (!loadProgram(dir)) {
    state.SkipWithError("the program did not load");
    return;
  }
  scriptSendMessage(0, 500);

  krs::LevelDesc level;
  for (int i = 0; i < kCharacters; ++i) {
    const std::string name = "soldier" + std::to_string(i);
    level.global.params.push_back(
        {0, name + "_gp", krs::objectParamsPayload(1, 500, 300, krs::boxModel({-1, -1, -1}, {1, 1, 1}))});
    krs::ObjectDesc o;
    o.sortType = 5;
    o.name = name;
    o.pos = {1000.0f * i, 0, 1000};
    o.tree = modelTree();
    level.global.objects.push_back(o);
  }
  level.global.params.push_back({3, "run", krs::animTreePayload(animTree(1))});
  level.global.params.push_back({3, "walk", krs::animTreePayload(animTree(2))});
  krs::KrsLayout layout;
  krs::writeFile(dir + ".krs", krs::buildKrs(level, &layout));
  loadLevelResource((dir + ".krs").c_str());
  std::remove((dir + ".krs").c_str());
  uint8_t* block = reinterpret_cast<uint8_t*>(levelBlockEntries()) - 12;

  resetAnimations();
  clearNativeTypePools();
  ObjectRecord* characters[kCharacters];
  AnimStack* stacks[kCharacters];
  for (int i = 0; i < kCharacters; ++i) {
    auto* obj = reinterpret_cast<ObjectRecord*>(block + layout.global.objects[i].offset + krs::kObjectImageOffset);
    worldMakeDynamic(obj);
    DynamicRecord* dyn = objectDynamic(obj);
    if (!dyn) {
      state.SkipWithError("no body");
      return;
    }
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    AnimStack* s = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
    dyn->data = addrOf(c);
    c->object = obj;
    c->animStack = s;
    s->top = -1.0f;
    s->slot = -1;
    s->currentState = 157.0f;
    s->queuedState = 158.0f;
    s->requestedState = 157.0f;
    s->rootMotionOn = 1.0f;
    characters[i] = obj;
    stacks[i] = s;
  }
  frameState.frameMs = 33;

  const auto round = [&] {
    for (int i = 0; i < kCharacters; ++i) {
      // The character's script asks for the posture other than the one it moves into next.
      AnimStack* s = stacks[i];
      s->requestedState = s->queuedState == 157.0f ? 158.0f : 157.0f;
      advanceAnimation(characters[i], 1.0f, 0, 0.0f);
    }
  };
  // Twice through every move first: each stack splices, plays, ends in its message and splices again.
  for (int r = 0; r < 4 * kFrames; ++r) round();
  if (cellF32(scriptLayout.valueArea) < 3.0f * kCharacters) {
    state.SkipWithError("the moves did not play");
    return;
  }
  for (auto _ : state) round();
  const double calls = static_cast<double>(state.iterations()) * kCharacters;
  state.counters["time/call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  unloadScriptProgram();
}
BENCHMARK(BM_AdvanceAnimation)->Unit(benchmark::kMicrosecond);

void BM_SpliceAnimStack(benchmark::State& state) {
  addressSpaceInit();
  cmbtClearTables();
  // Distinct name references: one byte each in a block of the region.
  char* names = static_cast<char*>(Safe_alloc(4096));
  int32_t nextName = 0;
  int32_t slot = 1;
  const auto entry = [&](CmbtEntry& e, int32_t id, const std::vector<Addr>& list) {
    e = CmbtEntry{id, id, static_cast<int32_t>(list.size()), 0, addrOf(&cmbtNamePool[slot])};
    for (Addr a : list) cmbtNamePool[slot++] = a;
  };
  const auto fresh = [&] { return addrOf(names + nextName++); };
  for (int32_t e = 1; e < kCmbtLastEntry; ++e) {
    entry(cmbtStates[e], 1000 + e, {fresh(), fresh()});
    entry(cmbtSequences[e], 1000 + e, {fresh(), fresh()});
  }
  const Addr shared = fresh();
  std::vector<Addr> s16, q16;
  for (int i = 0; i < 16; ++i) s16.push_back(i == 1 ? shared : fresh());
  for (int i = 0; i < 16; ++i) q16.push_back(i == 0 ? shared : fresh());
  entry(cmbtStates[kCmbtLastEntry], 7, s16);
  entry(cmbtSequences[kCmbtLastEntry], 8, q16);
  *cmbtStateLast = kCmbtLastEntry;
  *cmbtSequenceLast = kCmbtLastEntry;

  AnimStack* stack = toPtr<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
  if (spliceAnimStack(stack, 7, 8) != 1 || stack->top != 15.0f) {
    state.SkipWithError("the splice did not fill the stack");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(spliceAnimStack(stack, 7, 8));
  cmbtClearTables();
  Safe_free(names);
}
BENCHMARK(BM_SpliceAnimStack);

void BM_UpdateLineEffects(benchmark::State& state) {
  addressSpaceInit();
  clearShotTables();
  frameState.frameMs = 0;  // the streaks stand still, so every call does the whole work
  for (int i = 0; i < kLineEffectCount; ++i) {
    LineEffect& e = lineEffects[i];
    e.alive = 1.0f;
    e.end[0] = 6000.0f + static_cast<float>(i);
    e.end[2] = 1000.0f;
    e.duration = 1.0e6f;
    e.inverseDuration = 1.0e-6f;
    e.elapsed = 10.0f;
    e.light = -1;
  }
  for (auto _ : state) {
    updateLineEffects();
    clearTracers();
  }
  if (lineEffects[kLineEffectCount - 1].alive != 1.0f) state.SkipWithError("a streak finished");
  clearShotTables();
  frameState.frameMs = 1;
}
BENCHMARK(BM_UpdateLineEffects);

void BM_ChooseTarget(benchmark::State& state) {
  addressSpaceInit();
  resetWorld();
  clearNativeTypePools();
  static ObjectParams* const params = regionPlace<ObjectParams>();
  params->kind = 2;
  const auto character = [](float x, float z) {
    ObjectRecord* o = objectPoolAlloc();
    o->params = params;
    o->x = x;
    o->z = z;
    o->instance = 1.0f;
    DynamicRecord* dyn = objectDynamic(o);
    dyn->params->mode = 11;
    CharacterData* c = toPtr<CharacterData>(claimNativeRecord(kNativeTypeCharacterData));
    dyn->data = addrOf(c);
    c->object = o;
    c->life = 100.0f;
    c->animStack = Ptr32<AnimStack>(claimNativeRecord(kNativeTypeAnimStack));
    return o;
  };
  ObjectRecord* chooser = character(0, 0);
  CharacterAiRecord* ai = regionPlace<CharacterAiRecord>();
  characterDataOf(chooser)->ai = ai;
  for (int i = 0; i < kGuardListCount; ++i) {
    GuardList* g = toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList));
    g->guard = character(static_cast<float>(i * 37 - 700), 1000.0f + static_cast<float>(i * 50));
  }
  chooseTarget(chooser, 5000, 30);
  if (!ai->target) {
    state.SkipWithError("no guard was chosen");
    return;
  }
  for (auto _ : state) chooseTarget(chooser, 5000, 30);
  clearNativeTypePools();
  resetWorld();
}
BENCHMARK(BM_ChooseTarget);

}  // namespace

#include "characters/dcn_points.h"

namespace {

// Time per dcnFindFreePoint call in group 0 of 1024 points, 38 registered guards: every point lies in the
// band, and all but the last one searched (point 0) stand within the clearance of the guards, so each is tested
// against all of them. Budget: 50 us a call.
void BM_DcnFindFreePoint(benchmark::State& state) {
  addressSpaceInit();
  resetWorld();
  clearNativeTypePools();
  dcnReset();
  constexpr int kPoints = 1024;
  const int32_t bytes = 172 + 24 * kPoints;
  void* mem = Safe_alloc(bytes);
  std::memset(mem, 0, static_cast<size_t>(bytes));
  const Addr payload = addrOf(mem);
  std::strcpy(toPtr<char>(payload), "dcn0");
  setCellI32(payload + 168, kPoints);
  DcnPoint* points = toPtr<DcnPoint>(payload + 172);
  for (int k = 0; k < kPoints; ++k) {
    points[k].x = static_cast<float>(k) * 0.01f;
    points[k].z = k == 0 ? 60.0f : 20.0f;
  }
  dcnLoadGroup(payload);
  static ObjectParams* const params = regionPlace<ObjectParams>();
  params->kind = 2;
  for (int i = 0; i < kGuardListCount; ++i) {
    ObjectRecord* o = objectPoolAlloc();
    o->params = params;
    o->x = static_cast<float>(i * 300);
    o->z = 20.0f * 1024.0f;
    o->instance = 1.0f;
    toPtr<GuardList>(claimNativeRecord(kNativeTypeGuardList))->guard = o;
  }
  const Vec3 origin{0, 0, 0};
  int32_t k = -1;
  if (!dcnFindFreePoint(&origin, 0, 1, 100, &k) || k != 0) {
    state.SkipWithError("the search did not end at point 0");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(dcnFindFreePoint(&origin, 0, 1, 100, &k));
  }
  dcnReset();
  clearNativeTypePools();
  resetWorld();
  Safe_free(mem);
}
BENCHMARK(BM_DcnFindFreePoint)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "characters/steering.h"

namespace {

// Time per sumObstacleRepulsion call over a full obstacle list: 32 obstacles in use, every one reaching the
// walker. Budget: 0.5 us a call.
void BM_SumObstacleRepulsion(benchmark::State& state) {
  addressSpaceInit();
  resetWorld();
  clearNativeTypePools();
  static ObjectParams* const params = regionPlace<ObjectParams>();
  params->kind = 2;
  ObjectRecord* walker = objectPoolAlloc();
  walker->params = params;
  for (int i = 0; i < kObstacleListEntries; ++i) {
    ObjectRecord* o = objectPoolAlloc();
    o->params = params;
    o->x = static_cast<float>(i * 97 - 1500);
    o->z = static_cast<float>(i * 53 - 800);
    obstacleList()->entries[i] = {1, o, 5000.0f};
  }
  Vec3 out;
  if (sumObstacleRepulsion(walker, &out) != kObstacleListEntries) {
    state.SkipWithError("not every obstacle reaches the walker");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(sumObstacleRepulsion(walker, &out));
    benchmark::DoNotOptimize(out);
  }
  clearNativeTypePools();
  resetWorld();
}
BENCHMARK(BM_SumObstacleRepulsion);

}  // namespace
