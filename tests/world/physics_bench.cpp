// Cost of the physics queries on a busy hex: 2000 faces of rolling ground under a sphere tree of depth 5, with
// 500 solid crates on it (200 of them set moving, for the step's benchmark). Every benchmark here must allocate
// nothing in its timed loop; the allocation count is reported and a benchmark that allocates fails.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>

#include "base/address_space.h"
#include "render/math3d.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/contacts.h"
#include "world/ground_queries.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/motion.h"
#include "world/object_store.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replacement new takes its memory from malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kBodies = 500;
constexpr int kMovingBodies = 200;

float groundHeight(float x, float z) { return 300.0f * std::sin(x / 7000.0f) * std::cos(z / 9000.0f); }

// 40 x 25 quads of rolling ground over hex 0, 2000 faces.
krs::Model rollingGround() {
  krs::Model m;
  const int nx = 40, nz = 25;
  const float x0 = -100000, z0 = -92000, dx = 200000.0f / nx, dz = 184000.0f / nz;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < nz; ++j) {
      const float xa = x0 + i * dx, xb = xa + dx, za = z0 + j * dz, zb = za + dz;
      krs::addQuad(m, {xa, groundHeight(xa, za), za}, {xb, groundHeight(xb, za), za}, {xb, groundHeight(xb, zb), zb},
                   {xa, groundHeight(xa, zb), zb}, {0, 1, 0});
    }
  return m;
}

// Loads the bench level once: hex 0's root placed by a small controller script, then the crates taken from the
// pool and set on the ground, the first kMovingBodies of them moving with a push in a random direction.
bool setUpBenchWorld() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  if (!addressSpaceInit()) return false;
  registerAllNatives();
  unloadLevel();  // a fresh world: the pool's free list
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const KsbAssembly program = assemble(
      "class 186 Controller\n  on 346 placed\nmethod placed\n"
      "  attachGenericParams(getParamRef(1))\n  loadHexNative(getParamRef(1))\n");
  if (!program.ok()) return false;
  const std::string ksb = (dir / "bench.ksb").string(), krsPath = (dir / "bench.krs").string();
  if (!krs::writeFile(ksb, krs::Bytes(program.bytes.begin(), program.bytes.end()))) return false;
  if (loadScriptProgram(ksb.c_str(), 186, 0) != 1) return false;

  const krs::Model ground = rollingGround();
  if (ground.faces.size() != 2000) return false;
  krs::LevelDesc level;
  level.global.params.push_back({0, "hex0_gp", krs::objectParamsPayload(1, 150000.0f, 0.0f, ground)});
  level.global.params.push_back(
      {0, "crate_gp", krs::objectParamsPayload(2, 450.0f, 0.0f, krs::boxModel({-250, -250, -250}, {250, 250, 250}))});
  krs::ObjectDesc root;
  root.sortType = 3;
  root.name = "hex0";
  root.hexRoot = 1;
  root.tree = krs::sphereTreeBytes(krs::buildSphereTree(ground, 5));
  level.global.objects.push_back(root);
  if (!krs::writeFile(krsPath, krs::buildKrs(level)) || !loadLevelResource(krsPath.c_str())) return false;
  std::filesystem::remove_all(dir);
  if (!isBspHex(hexSlots[0].head.get())) return false;
  // The root lies in the global block, which never counts as a streamed hex: the bench takes it for one, so
  // that its bodies are stepped.
  hexSlots[0].buffer = addrOf(hexSlots[0].head.get());

  ObjectParams* crate = toPtr<ObjectParams>(findParamBlock("crate_gp"));
  crate->collisionRadius = 300;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> px(-90000, 90000), pz(-80000, 80000), turn(0, 6.2831853f);
  for (int i = 0; i < kBodies; ++i) {
    ObjectRecord* obj = objectPoolAlloc();
    std::snprintf(obj->name, sizeof obj->name, "crate%d", i);
    obj->params = crate;
    obj->instance = 65535.0f;
    obj->x = px(rng);
    obj->z = pz(rng);
    obj->y = groundHeight(obj->x, obj->z) + 250;
    worldInsertObject(obj);
    DynamicRecord* d = objectDynamic(obj);
    d->heightOffset = 250;
    d->prevPos[0] = obj->x;
    d->prevPos[1] = obj->y;
    d->prevPos[2] = obj->z;
    d->params->mass = 20;
    d->params->friction = 0.5f;
    d->params->mode = 3;
    d->params->flags = kMotionSolid | (i < kMovingBodies ? kMotionMoving : 0);
    if (i < kMovingBodies) {
      const float a = turn(rng);
      d->velocity[0] = 3000 * std::cos(a);
      d->velocity[2] = 3000 * std::sin(a);
    }
    updateObjectHex(obj);
  }
  ready = getDynamicObjectCount() == kBodies ? 1 : 0;
  return ready == 1;
}

// Rays of a shot's 38100 mm from a metre above the ground, across the hex in every direction, a little down.
void BM_TraceRayAcrossTheHex(benchmark::State& state) {
  if (!setUpBenchWorld()) {
    state.SkipWithError("the bench level did not load");
    return;
  }
  constexpr int kRays = 64;
  Vec3 from[kRays], dir[kRays];
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> p(-60000, 60000), turn(0, 6.2831853f), tilt(-0.05f, 0.0f);
  for (int i = 0; i < kRays; ++i) {
    from[i] = {p(rng), 0, p(rng)};
    from[i].y = groundHeight(from[i].x, from[i].z) + 1000;
    const float a = turn(rng);
    dir[i] = {std::cos(a), tilt(rng), std::sin(a)};
  }
  int hits = 0, i = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    hits += traceRay(&from[i], &dir[i], 38100.0f) != nullptr;
    i = (i + 1) % kRays;
  }
  const long allocated = g_allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(allocated);
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  if (allocated) state.SkipWithError("traceRay allocated");
}
BENCHMARK(BM_TraceRayAcrossTheHex)->Unit(benchmark::kMicrosecond);

// The frame's physics step over the 500 crates, 200 of them moving: every 32 steps the moving ones are kicked
// again (alternately sliding off in a random direction and thrown up to fall back), so that they keep sliding,
// falling and running into each other rather than coming to rest.
void BM_StepPhysics(benchmark::State& state) {
  if (!setUpBenchWorld()) {
    state.SkipWithError("the bench level did not load");
    return;
  }
  float kick[kMovingBodies][3];
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> turn(0, 6.2831853f), up(2000, 6000);
  for (auto& k : kick) {
    const float a = turn(rng);
    k[0] = 4000 * std::cos(a);
    k[1] = up(rng);
    k[2] = 4000 * std::sin(a);
  }
  Ptr32<ObjectRecord>* objects = getDynamicObjects();
  float home[kMovingBodies][3];
  for (int i = 0; i < kMovingBodies; ++i) {
    const ObjectRecord* o = objects[i].get();
    home[i][0] = o->x;
    home[i][1] = o->y;
    home[i][2] = o->z;
  }
  int step = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    if (step % 32 == 0) {
      const bool throwUp = (step / 32) % 2 == 1;
      for (int i = 0; i < kMovingBodies && i < getDynamicObjectCount(); ++i) {
        DynamicRecord* d = objectDynamic(objects[i].get());
        if (!d) continue;
        if (step % 256 == 0) {
          // Back home now and then, so that no crate wanders off the hex.
          ObjectRecord* o = objects[i].get();
          o->x = d->prevPos[0] = home[i][0];
          o->y = d->prevPos[1] = home[i][1];
          o->z = d->prevPos[2] = home[i][2];
        }
        d->velocity[0] = kick[i][0];
        d->velocity[1] = throwUp ? kick[i][1] : 0.0f;
        d->velocity[2] = kick[i][2];
      }
    }
    stepPhysics(1.0f / 30.0f);
    ++step;
  }
  const long allocated = g_allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(allocated);
  // The ground's corners lie outside hex 0: the crates there are never stepped.
  int stepped = 0, inHex = 0;
  for (int i = 0; i < kMovingBodies; ++i) {
    const DynamicRecord* d = objectDynamic(objects[i].get());
    stepped += d && d->loaded != 0.0f && (d->params->flags & kMotionMoving);
    inHex += hexIndexAt(home[i][0], home[i][2]) == 0;
  }
  state.counters["moving bodies"] = stepped;
  if (allocated) state.SkipWithError("stepPhysics allocated");
  if (stepped != inHex || inHex < kMovingBodies * 9 / 10) state.SkipWithError("the moving bodies were not stepped");
}
BENCHMARK(BM_StepPhysics)->Unit(benchmark::kMillisecond);

}  // namespace
