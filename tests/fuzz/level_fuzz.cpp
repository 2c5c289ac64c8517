// The level resource file: the input is "level.krs", loaded as loadLevel loads it (header, the global
// block's param records and objects), then its first hex blocks are read and taken in as the frame takes in
// what the loader thread read, under a controller that gives every object its params and places it, as a
// game's controller does. The trees of the placed objects are then walked as drawing and the sphere query
// walk them, and the hexes and the level are unloaded.
#include <cstdio>
#include <vector>

#include "base/frame_state.h"
#include "render/math3d.h"
#include "base/services.h"
#include "fuzz_support.h"
#include "script/controller_script.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"

namespace {

const char* kController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 372 idle
class 200 HexRoot
  on 430 idle
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  attachDynParams(getParamRef(1))
  loadHexNative(getParamRef(1))
)";

// Three hexes, as the streaming window holds.
constexpr int kHexesTakenIn = 3;

void startController() {
  const KsbAssembly program = assemble(kController);
  const std::string path = fuzz::scratchPath("controller.ksb");
  if (!program.ok() || !fuzz::writeFile(path, program.bytes.data(), program.bytes.size()) ||
      !loadScriptProgram(path.c_str(), 186, 0)) {
    std::fprintf(stderr, "level fuzz: the controller does not load: %s\n", program.error.c_str());
    std::abort();
  }
}

// Reads each wanted hex block whole into a buffer of its own, as the loader thread does, and takes it in.
void takeInHexes(const std::string& path, std::vector<void*>* buffers) {
  const BlockEntry* entries = levelBlockEntries();
  if (!entries) return;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  const int64_t fileBytes = fileSize(f);
  int taken = 0;
  for (int32_t h = 0; h < kHexCount && taken < kHexesTakenIn; ++h) {
    const BlockEntry e = entries[1 + h];
    if (e.length <= 0 || (e.paramCount == 0 && e.objectCount == 0)) continue;
    // A block that is not wholly in the file is never handed over.
    if (e.fileOffset < 0 || int64_t{e.fileOffset} + e.length > fileBytes) continue;
    void* buffer = Safe_alloc(e.length);
    if (!buffer) continue;
    buffers->push_back(buffer);
    if (std::fseek(f, e.fileOffset, SEEK_SET) != 0 || readBlock(buffer, e.length, f) != e.length) continue;
    ++taken;
    hexSlots[h].buffer = addrOf(buffer);
    loadedHex = LoadedHex{h, addrOf(buffer)};
    setLoadDone(1);
    takeInHexBlock();
  }
  std::fclose(f);
}

// Every face of every group a node names, with its vertices, as drawing reads them.
float walkNodeTree(const ObjectRecord* obj) {
  const ModelRecord* model = obj->params ? obj->params->model.get() : nullptr;
  float sum = 0.0f;
  std::vector<const TreeNode*> todo{toPtr<TreeNode>(obj->child)};
  while (!todo.empty()) {
    const TreeNode* n = todo.back();
    todo.pop_back();
    for (const FaceGroup* g = n->firstGroup.get(); g && g < n->endGroup.get(); ++g)
      for (const ModelFace* f = g->firstFace.get(); f && f < g->endFace.get(); ++f)
        for (uint16_t v : f->vertex) sum += model->vertices.get()[v].y;
    for (const TreeNode* c = toPtr<TreeNode>(n->firstChild); c; c = toPtr<TreeNode>(c->nextSibling)) todo.push_back(c);
  }
  return sum;
}

// The trees of the objects in the world once their params have relocated them: node models as drawing walks
// them, hex roots' sphere trees by a query around the root that reaches every face.
void walkPlacedTrees() {
  auto walk = [](const ObjectRecord* obj) {
    const Addr tree = addrOf(obj) + kObjectTreeOffset;
    if (!obj->params || obj->child != tree) return;
    if (obj->sortType == 5) {
      volatile float sum = walkNodeTree(obj);
      (void)sum;
    } else if (obj->sortType == 3) {
      const Vec3 at{0.0f, 0.0f, 0.0f};
      querySphereTree(toPtr<SphereTreeHeader>(tree)->nodes, obj, &at, 1e30f, kNoInstance, 0);
    }
  };
  for (int32_t h = 0; h < kHexCount; ++h)
    for (const ObjectRecord* obj = hexSlots[h].head.get(); obj; obj = obj->next.get()) walk(obj);
  Ptr32<ObjectRecord>* dynamic = getDynamicObjects();
  for (int32_t i = 0; i < getDynamicObjectCount(); ++i)
    if (const ObjectRecord* obj = dynamic[i].get()) walk(obj);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("level");
  registerAllNatives();
  startController();
  // The start-up's world reset: the object pool and the world root.
  unloadLevel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath("level.krs");
  if (!fuzz::writeFile(path, data, size)) return 0;
  // A level may have taken the controller with it; each input starts with one.
  if (!isLiveInstance(0)) scriptCreateInstance(186, 0, nullptr);
  std::vector<void*> buffers;
  if (loadLevelResource(path.c_str())) {
    takeInHexes(path, &buffers);
    walkPlacedTrees();
  }
  unloadAllHexes();
  unloadLevel();
  for (void* b : buffers) Safe_free(b);
  setQuitFlag(0);
  return 0;
}
