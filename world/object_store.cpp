#include "world/object_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/services.h"
#include "platform/win/random.h"
#include "render/scene.h"
#include "world/ground_queries.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/node_tree.h"

namespace {

// The "World" root's 128-byte block: the root, its params and the zeroes its dynamic word points at.
struct WorldRootBlock {
  ObjectRecord root;
  ObjectParams params;
  uint8_t zeroes[128 - sizeof(ObjectRecord) - sizeof(ObjectParams)];
};
static_assert(sizeof(WorldRootBlock) == 128);

WorldRootBlock* const g_worldBlock = regionPlace<WorldRootBlock>();
Ptr32<ObjectRecord>* const g_dynamicObjects = regionPlace<Ptr32<ObjectRecord>>(kMaxDynamicObjects);
int32_t g_dynamicCount = 0;

// Engine-side free marks, so that a slot cannot be pushed on the free list twice.
bool g_slotFree[kObjectPoolSlots];
// Engine-side marks of each slot in use: the hex whose block's records made the pool object (-1 none), and the
// object that took the slot's motion block for its own (0 none); both go with that hex's block.
int16_t g_slotHex[kObjectPoolSlots];
Addr g_slotBorrower[kObjectPoolSlots];

// Objects whose params went with their block and that wait for an entry of the same name: the clone copy they
// used (0 none), the kind their params had, and whether their tree is to be relocated against the new model.
struct WaitingObject {
  Addr object;
  Addr copy;
  int32_t kind;
  bool tree;
};
constexpr int kWaitingCapacity = kObjectPoolSlots;
WaitingObject g_waiting[kWaitingCapacity];
int32_t g_waitingCount = 0;

void dropWaiting(const ObjectRecord* obj) {
  int32_t kept = 0;
  for (int32_t i = 0; i < g_waitingCount; ++i)
    if (g_waiting[i].object != addrOf(obj)) g_waiting[kept++] = g_waiting[i];
  g_waitingCount = kept;
}

void markSlotFree(int32_t index, bool free) {
  g_slotFree[index] = free;
  g_slotHex[index] = -1;
  g_slotBorrower[index] = 0;
  dropWaiting(&objectPool[index].object);
}

int32_t g_cloneParamsCount = 0;
int32_t g_frameStamp = 0;

constexpr float kNoInstance = 65535.0f;

inline int32_t paramsKind(const ObjectRecord* obj) { return obj->params ? obj->params->kind : 0; }

// Object names fill at most their 20 bytes; a name that fills them all has no terminator to rely on.
inline size_t nameLength(const ObjectRecord* obj) { return strnlen(obj->name, sizeof obj->name); }
inline bool nameIs(const ObjectRecord* obj, const char* name) {
  const size_t n = nameLength(obj);
  return std::strlen(name) == n && std::memcmp(obj->name, name, n) == 0;
}
inline bool nameHasHex(const ObjectRecord* obj) {
  char text[sizeof obj->name + 1] = {};
  std::memcpy(text, obj->name, nameLength(obj));
  return std::strstr(text, "hex") != nullptr;
}

inline const StaticRecord* staticRecordOf(const ObjectRecord* obj) { return toPtr<StaticRecord>(obj->dynamic); }
inline bool isHexRoot(const ObjectRecord* obj) {
  const StaticRecord* s = staticRecordOf(obj);
  return s && s->hexRoot == 1;
}

// Pushing an object onto a list that already holds it would close the list into a ring.
bool listHolds(const ObjectRecord* head, const ObjectRecord* obj) {
  for (const ObjectRecord* o = head; o; o = o->next.get())
    if (o == obj) return true;
  return false;
}

bool inWorldLists(const ObjectRecord* obj) {
  if (listHolds(toPtr<ObjectRecord>(worldRoot->child), obj)) return true;
  for (int h = 0; h < kHexCount; ++h)
    if (listHolds(hexSlots[h].head.get(), obj)) return true;
  return false;
}

// Takes the head of the free list as objectPoolAlloc does; null (after the box) when the pool is empty.
ObjectPoolSlot* takePoolSlot() {
  ObjectRecord* head = objectPool[0].object.next.get();
  const int32_t index = poolSlotIndex(head);
  if (index <= 0) {
    fatalMessage("Ran out of dynamic objects!");
    return nullptr;
  }
  objectPool[0].object.next = head->next;
  markSlotFree(index, false);
  const Addr dynamic = head->dynamic;
  *head = ObjectRecord{};
  head->dynamic = dynamic;
  if (DynamicRecord* dyn = toPtr<DynamicRecord>(dynamic)) {
    const Ptr32<DynamicParams> params = dyn->params;
    *dyn = DynamicRecord{};
    dyn->params = params;
  }
  return &objectPool[index];
}

void buildWorldRoot() {
  *g_worldBlock = WorldRootBlock{};
  ObjectRecord& root = g_worldBlock->root;
  root.sortType = 1;
  std::strcpy(root.name, "World");
  root.params = &g_worldBlock->params;
  root.dynamic = addrOf(g_worldBlock->zeroes);
  root.instance = kNoInstance;
  g_worldBlock->params.kind = 1;
  g_worldBlock->params.boundingRadius = 2147483648.0f;
}

// The end of the memory that holds an object's trailing tree: its level block, or its pool slot.
Addr treeBoundOf(const ObjectRecord* obj) {
  int32_t owner;
  Addr end;
  if (levelBlockOf(addrOf(obj), &owner, &end)) return end;
  const int32_t slot = poolSlotIndex(obj);
  if (slot >= 0) return addrOf(&objectPool[slot]) + sizeof(ObjectPoolSlot);
  return 0xFFFFFFFFu;
}

void relocateObjectTree(ObjectRecord* obj) {
  const Addr tree = addrOf(obj) + kObjectTreeOffset;
  if (obj->child == tree) return;  // already relocated: links are addresses now
  const ModelRecord* model = obj->params ? obj->params->model.get() : nullptr;
  if (!model) return;
  const Addr end = treeBoundOf(obj);
  if (obj->sortType == 3) {
    if (!checkSphereTree(tree, end, model)) {
      fatalMessage("ERROR: Corrupted KRS");
      return;
    }
    obj->child = tree;
    relocateHierarchyBlob(tree, addrOf(model));
  } else {
    if (!checkNodeTree(tree, end, model)) {
      fatalMessage("ERROR: Corrupted KRS");
      return;
    }
    obj->child = tree;
    TreeNode* root = toPtr<TreeNode>(tree);
    root->firstGroup.addr += model->groups.addr;
    root->endGroup.addr += model->groups.addr;
    if (root->firstChild) {
      root->firstChild += tree;
      relocateNodeTree(obj, root->firstChild);
    }
    if (root->nextSibling) {
      root->nextSibling += tree;
      relocateNodeTree(obj, root->nextSibling);
    }
  }
}

}  // namespace

ObjectPoolSlot* const objectPool = regionPlace<ObjectPoolSlot>(kObjectPoolSlots);
ObjectRecord* const worldRoot = &g_worldBlock->root;
CloneParams* const cloneParamsArray = regionPlace<CloneParams>(kCloneParamsCapacity);

int32_t cloneParamsCount() { return g_cloneParamsCount; }

int32_t poolSlotIndex(const ObjectRecord* obj) {
  const Addr a = addrOf(obj), base = addrOf(objectPool);
  if (!obj || a < base) return -1;
  const Addr off = a - base;
  if (off % sizeof(ObjectPoolSlot) != 0 || off / sizeof(ObjectPoolSlot) >= kObjectPoolSlots) return -1;
  return static_cast<int32_t>(off / sizeof(ObjectPoolSlot));
}

DynamicRecord* objectDynamic(const ObjectRecord* obj) {
  if (!obj || !obj->dynamic) return nullptr;
  // A static record (a level object's own, or the root's zeroes) is no motion block: writing one through it
  // would run into the tree and records behind it.
  if (poolSlotIndex(obj) < 0 && obj->dynamic == addrOf(obj) + kStaticRecordOffset) {
    int32_t owner;
    Addr end;
    if (levelBlockOf(addrOf(obj), &owner, &end)) return nullptr;
  }
  if (obj->dynamic == addrOf(g_worldBlock->zeroes)) return nullptr;
  return toPtr<DynamicRecord>(obj->dynamic);
}

void resetWorld() {
  g_dynamicCount = 0;
  for (int i = 0; i < kMaxDynamicObjects; ++i) g_dynamicObjects[i] = nullptr;
  clearHexSlots();
  clearParamBlockTable();
  for (int i = 0; i < kObjectPoolSlots; ++i) objectPool[i] = ObjectPoolSlot{};
  for (int i = 0; i < kObjectPoolSlots; ++i) {
    ObjectPoolSlot& slot = objectPool[i];
    slot.object.dynamic = addrOf(&slot.dynamic);
    slot.dynamic.params = &slot.params;
    slot.object.next = i + 1 < kObjectPoolSlots ? &objectPool[i + 1].object : nullptr;
    g_slotFree[i] = i != 0;
    g_slotHex[i] = -1;
    g_slotBorrower[i] = 0;
  }
  g_waitingCount = 0;
  buildWorldRoot();
  // No recorded contact or floor may name what is gone.
  clearQueryResults();
}

ObjectRecord* objectPoolAlloc() {
  ObjectPoolSlot* slot = takePoolSlot();
  return slot ? &slot->object : nullptr;
}

void objectPoolFree(ObjectRecord* obj) {
  const int32_t index = poolSlotIndex(obj);
  if (index <= 0) {
    debugPrint("Attempted to free an object that is not in the pool");
    return;
  }
  if (g_slotFree[index]) {
    debugPrint("Attempted to free an object that is already free");
    return;
  }
  // The frame would go on drawing a sky from a record that is handed out again.
  if (skyObject == obj) setSkyObject(nullptr);
  obj->next = objectPool[0].object.next;
  objectPool[0].object.next = obj;
  markSlotFree(index, true);
}

void worldInsertObject(ObjectRecord* obj) {
  if (!obj) return;
  if (paramsKind(obj) == 2) {
    // Listed twice, it would be stepped and drawn twice a frame.
    for (int32_t i = 0; i < g_dynamicCount; ++i) {
      if (g_dynamicObjects[i].get() != obj) continue;
      debugPrintf("%.19s is already in the world", obj->name);
      return;
    }
    if (g_dynamicCount >= kMaxDynamicObjects) {
      fatalMessage("ERROR: Too many dynamic objects");
      return;
    }
    g_dynamicObjects[g_dynamicCount++] = obj;
    return;
  }
  if (isHexRoot(obj)) {
    if (listHolds(toPtr<ObjectRecord>(worldRoot->child), obj)) {
      debugPrintf("%.19s is already in the world", obj->name);
      return;
    }
    obj->next = toPtr<ObjectRecord>(worldRoot->child);
    worldRoot->child = addrOf(obj);
    return;
  }
  const int32_t h = hexIndexAt(obj->x, obj->z);
  if (h < 0) {
    debugPrintf("Object %.19s lies outside the hex grid and is not inserted", obj->name);
    return;
  }
  if (isBspHex(hexSlots[h].head.get())) {
    debugPrintf("%.19s", obj->name);
    fatalMessage("ERROR: Cant insert objects into 3dbsp yet");
    return;
  }
  if (listHolds(hexSlots[h].head.get(), obj)) {
    debugPrintf("%.19s is already in the world", obj->name);
    return;
  }
  obj->next = hexSlots[h].head;
  hexSlots[h].head = obj;
}

int32_t worldRemoveObject(ObjectRecord* obj) {
  if (!obj) return 0;
  if (paramsKind(obj) != 1) {
    for (int32_t i = 0; i < g_dynamicCount; ++i) {
      if (g_dynamicObjects[i].get() != obj) continue;
      unlinkHierarchyNode(obj);
      for (int32_t j = i + 1; j < g_dynamicCount; ++j) g_dynamicObjects[j - 1] = g_dynamicObjects[j];
      g_dynamicObjects[--g_dynamicCount] = nullptr;
      return 1;
    }
    // An object whose params went with their block may still lie in a list.
    if (obj->params || !inWorldLists(obj)) {
      debugPrint("Attempted to remove a non-existant object");
      return 0;
    }
  }
  if (isHexRoot(obj)) {
    ObjectRecord* prev = nullptr;
    ObjectRecord* node = toPtr<ObjectRecord>(worldRoot->child);
    while (node && node != obj) {
      prev = node;
      node = node->next.get();
    }
    if (!node) {
      fatalMessage("Trying to remove a hex that isnt in the world.");
    } else if (prev) {
      prev->next = obj->next;
    } else {
      worldRoot->child = obj->next.addr;
    }
    obj->next = nullptr;
    return 0;
  }
  for (int h = 0; h < kHexCount; ++h) {
    for (ObjectRecord* node = hexSlots[h].head.get(); node; node = node->next.get()) {
      if (toPtr<ObjectRecord>(node->child) == obj && node->sortType != 2 && node->sortType != 3) {
        node->child = obj->next.addr;
      } else if (node->next.get() == obj) {
        node->next = obj->next;
      } else if (node == obj) {
        for (int s = 0; s < kHexCount; ++s) {
          if (hexSlots[s].head.get() == obj) {
            hexSlots[s].head = obj->next;
            break;
          }
        }
        obj->next = nullptr;
        break;
      }
    }
  }
  return 1;
}

ObjectRecord* worldFindObject(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < g_dynamicCount; ++i) {
    ObjectRecord* obj = g_dynamicObjects[i].get();
    if (obj && nameIs(obj, name)) return obj;
  }
  if (std::strstr(name, "hex")) {
    const long h = std::strtol(name + 3, nullptr, 10);
    if (h >= 0 && h < kHexCount && hexSlots[h].head) return hexSlots[h].head.get();
  }
  for (int h = 0; h < kHexCount; ++h)
    for (ObjectRecord* obj = hexSlots[h].head.get(); obj; obj = obj->next.get())
      if (nameIs(obj, name)) return obj;
  return nullptr;
}

void worldMakeDynamic(ObjectRecord* obj) {
  if (!obj || !obj->params || obj->params->kind == 2) return;
  worldRemoveObject(obj);
  ObjectPoolSlot* slot = takePoolSlot();
  if (!slot) return;
  obj->dynamic = slot->object.dynamic;
  g_slotBorrower[slot - objectPool] = addrOf(obj);
  obj->params->kind = 2;
  worldInsertObject(obj);
  calcHeightOffset(obj);
  DynamicRecord* dyn = objectDynamic(obj);
  if (dyn && dyn->params) dyn->params->flags = kMotionMoving | kMotionTallStep | kMotionRolls | kMotionSolid;
}

float loadGenericParams(ObjectRecord* obj) {
  if (!obj) return 1.0f;
  char text[kParamNameSize + 8];
  std::snprintf(text, sizeof text, "%.12s_gp", obj->name);
  Addr found = findParamBlockFor(obj, text);
  if (!found) {
    char* cut = std::strrchr(text, 'I');
    if (cut) {
      std::strcpy(cut, "_gp");
      found = findParamBlockFor(obj, text);
    }
    if (!found) {
      fatalMessage("ERROR: The params should have been loaded already");
      return 1.0f;
    }
  }
  // Only an object-params record carries a relocated model; any other payload's words are raw file data.
  int32_t type;
  if (paramBlockBytes(found, &type) >= 0 && type != 0) {
    fatalMessage("ERROR: Corrupted KRS");
    return 1.0f;
  }
  obj->params = toPtr<ObjectParams>(found);
  if (obj->params->kind == 2) {
    if (obj->sortType == 5) {
      if (g_cloneParamsCount < kCloneParamsCapacity) {
        CloneParams* copy = &cloneParamsArray[g_cloneParamsCount++];
        std::memcpy(copy, obj->params.get(), sizeof(CloneParams));
        obj->params = reinterpret_cast<ObjectParams*>(copy);
        obj->params->kind = 1;
      } else {
        fatalMessage("ERROR: The CloneParamsArray is full");
      }
    } else if (ObjectPoolSlot* slot = takePoolSlot()) {
      obj->dynamic = slot->object.dynamic;
      g_slotBorrower[slot - objectPool] = addrOf(obj);
      obj->params->collisionRadius = 0.0f;
      DynamicRecord* dyn = objectDynamic(obj);
      if (dyn) {
        if (dyn->params) {
          dyn->params->mode = 3;
          dyn->params->flags = 0;
        }
        dyn->link = nullptr;
        dyn->heading = static_cast<float>(nextRandom());
      }
      obj->next = nullptr;
    }
  }
  if (obj->sortType == 3) {
    relocateObjectTree(obj);
  } else if (obj->sortType == 5) {
    if (obj->params->kind != 1) fatalMessage("ERROR: Need to implement other sorts of hierarchy objects");
    relocateObjectTree(obj);
  }
  if (obj->params->kind == 1) obj->dynamic = addrOf(obj) + kStaticRecordOffset;
  return 1.0f;
}

float placeHexObject(ObjectRecord* obj) {
  if (!obj) return 0.0f;
  if (paramsKind(obj) != 1) {
    worldInsertObject(obj);
    return 0.0f;
  }
  if (isHexRoot(obj)) {
    const int32_t h = staticRecordOf(obj)->hexIndex;
    if (h < 0 || h >= kHexCount) {
      debugPrintf("Hex root %.19s names hex %d, which is not on the grid", obj->name, h);
      return 0.0f;
    }
    if (ObjectRecord* head = hexSlots[h].head.get()) {
      fatalMessage(isBspHex(head) ? "ERROR: Loading hex when it is allready loaded!"
                                  : "ERROR: Loading hex when an object is there!");
    }
    hexSlots[h].head = obj;
  }
  worldInsertObject(obj);
  return 1.0f;
}

void calcHeightOffset(ObjectRecord* obj) {
  if (!obj || paramsKind(obj) != 2) return;
  DynamicRecord* dyn = objectDynamic(obj);
  const ModelRecord* model = obj->params->model.get();
  if (!dyn) return;
  float lowest = 2147483648.0f;
  if (model) {
    const ModelVertex* v = model->vertices.get();
    for (int i = 0; i < model->vertexCount; ++i)
      if (v[i].y < lowest) lowest = v[i].y;
  }
  dyn->heightOffset = -lowest;
}

int32_t isBspHex(const ObjectRecord* obj) {
  if (!obj || !nameHasHex(obj)) return 0;
  if (!obj->params || obj->params->kind != 1 || obj->sortType != 3) return 0;
  return isHexRoot(obj) ? 1 : 0;
}

Ptr32<ObjectRecord>* getDynamicObjects() { return g_dynamicObjects; }
int32_t getDynamicObjectCount() { return g_dynamicCount; }
int32_t nextFrameStamp() { return ++g_frameStamp; }

void resetCloneParams() {
  std::memset(cloneParamsArray, 0, sizeof(CloneParams) * kCloneParamsCapacity);
  g_cloneParamsCount = 0;
}

void setPoolObjectHex(ObjectRecord* obj, int32_t hex) {
  const int32_t index = poolSlotIndex(obj);
  if (index > 0 && !g_slotFree[index] && hex >= 0 && hex < kHexCount) g_slotHex[index] = static_cast<int16_t>(hex);
}

namespace {

inline bool inBlock(Addr a, Addr start, Addr end) { return a >= start && a < end; }

// Of a block going: the record lies in it, or the pool object was made from its records. Reads nothing
// through obj, so any link word may be tested.
bool ofBlock(const ObjectRecord* obj, Addr start, Addr end, int32_t hex) {
  if (!obj) return false;
  if (inBlock(addrOf(obj), start, end)) return true;
  const int32_t k = poolSlotIndex(obj);
  return k > 0 && !g_slotFree[k] && g_slotHex[k] == hex;
}

// Walks the chain that starts at the link word *link, along next: unlinks every object for which gone holds,
// and visits every other one (with the chain of its children, for a hierarchy object, when children is set).
template <typename Gone, typename Visit>
void sweepChain(Addr* link, Gone gone, Visit visit, bool children) {
  while (ObjectRecord* node = toPtr<ObjectRecord>(*link)) {
    if (gone(node)) {
      *link = node->next.addr;
      continue;
    }
    visit(node);
    if (children && node->sortType == 1) sweepChain(&node->child, gone, visit, false);
    link = &node->next.addr;
  }
}

// Every list of the world: the "World" child list, each hex list, and the child lists of the hierarchy
// objects in them and in the dynamic array.
template <typename Gone, typename Visit>
void sweepWorldLists(Gone gone, Visit visit) {
  sweepChain(&worldRoot->child, gone, visit, false);
  for (int h = 0; h < kHexCount; ++h) {
    // A root's list runs on into the "World" child list: a hex whose root goes has no list left.
    if (gone(hexSlots[h].head.get()) && isHexRoot(hexSlots[h].head.get())) hexSlots[h].head = nullptr;
    sweepChain(&hexSlots[h].head.addr, gone, visit, true);
  }
  for (int32_t i = 0; i < g_dynamicCount; ++i) {
    ObjectRecord* obj = g_dynamicObjects[i].get();
    if (obj && obj->sortType == 1) sweepChain(&obj->child, gone, visit, false);
  }
}

inline bool isCloneCopy(const ObjectParams* p) {
  const Addr a = addrOf(p), base = addrOf(cloneParamsArray);
  return a >= base && a < base + sizeof(CloneParams) * kCloneParamsCapacity;
}

// The "_gp" block of an object by its name, as loadGenericParams finds it; an entry renamed by a collision
// counts under the name it was registered with. 0 when none, or when the entry is not an object-params record.
Addr genericParamsByName(const ObjectRecord* obj) {
  char text[kParamNameSize + 8];
  std::snprintf(text, sizeof text, "%.12s_gp", obj->name);
  Addr found = findParamBlockFor(obj, text);
  if (!found) found = findParamBlockAnyName(text);
  if (!found) {
    char* cut = std::strrchr(text, 'I');
    if (!cut) return 0;
    std::strcpy(cut, "_gp");
    found = findParamBlockFor(obj, text);
    if (!found) found = findParamBlockAnyName(text);
  }
  int32_t type;
  if (found && paramBlockBytes(found, &type) >= 0 && type != 0) return 0;
  return found;
}

bool treeFits(const ObjectRecord* obj, const ModelRecord* model) {
  if (!model) return false;
  const Addr tree = addrOf(obj) + kObjectTreeOffset;
  const Addr end = treeBoundOf(obj);
  return obj->sortType == 3 ? checkSphereTree(tree, end, model) != 0 : checkNodeTree(tree, end, model) != 0;
}

// Gives an object that lost its params the entry of the same name, when there is a fitting one.
bool bindLostParams(ObjectRecord* obj, const WaitingObject& lost) {
  ObjectParams* found = toPtr<ObjectParams>(genericParamsByName(obj));
  if (!found) return false;
  // Params of the other kind would leave the object in the wrong store (dynamic array or hex list).
  if (!lost.copy && found->kind != lost.kind) return false;
  if (lost.tree && !treeFits(obj, found->model.get())) return false;
  if (lost.copy) {
    ObjectParams* copy = toPtr<ObjectParams>(lost.copy);
    copy->model = found->model;
    obj->params = copy;
  } else {
    obj->params = found;
  }
  if (lost.tree) relocateObjectTree(obj);
  return true;
}

// An object whose params (or, for a clone copy, whose model) lie in a block that goes.
void rebindObject(ObjectRecord* obj, Addr start, Addr end) {
  ObjectParams* p = obj->params.get();
  if (!p) return;
  const bool copy = isCloneCopy(p);
  if (!inBlock(copy ? p->model.addr : addrOf(p), start, end)) return;
  WaitingObject lost{addrOf(obj), copy ? addrOf(p) : 0, p->kind, false};
  // A tree relocated against the old model points into it: back to offsets while the model is still there.
  if ((obj->sortType == 3 || obj->sortType == 5) && obj->child == addrOf(obj) + kObjectTreeOffset) {
    unrelocateObjectTree(obj);
    lost.tree = true;
  }
  if (copy) p->model = nullptr;
  obj->params = nullptr;
  if (bindLostParams(obj, lost)) return;
  if (g_waitingCount < kWaitingCapacity)
    g_waiting[g_waitingCount++] = lost;
  else
    debugPrintf("%.19s has lost its params", obj->name);
}

// The object whose motion block pool slot k holds, or null for a free slot.
ObjectRecord* motionBlockUser(int32_t k) {
  if (g_slotBorrower[k]) return toPtr<ObjectRecord>(g_slotBorrower[k]);
  return k > 0 && !g_slotFree[k] ? &objectPool[k].object : nullptr;
}

}  // namespace

bool worldObjectOfBlock(const ObjectRecord* obj, Addr start, Addr end, int32_t hex) {
  return ofBlock(obj, start, end, hex);
}

void worldRemoveBlockObjects(Addr start, Addr end, int32_t hex) {
  auto gone = [&](const ObjectRecord* obj) { return ofBlock(obj, start, end, hex); };
  int32_t kept = 0;
  for (int32_t i = 0; i < g_dynamicCount; ++i) {
    ObjectRecord* obj = g_dynamicObjects[i].get();
    if (obj && gone(obj)) {
      unlinkHierarchyNode(obj);
      continue;
    }
    g_dynamicObjects[kept++] = obj;
  }
  for (int32_t i = kept; i < g_dynamicCount; ++i) g_dynamicObjects[i] = nullptr;
  g_dynamicCount = kept;
  sweepWorldLists(gone, [](ObjectRecord*) {});

  // What the objects left touch of the block goes with it.
  for (int32_t k = 0; k < kObjectPoolSlots; ++k) {
    DynamicRecord& d = objectPool[k].dynamic;
    if (gone(d.contactObject.get())) d.contactObject = nullptr;
    if (gone(d.floorObject.get())) d.floorObject = nullptr;
    if (gone(d.link.get())) d.link = nullptr;
    if (inBlock(d.contactFace, start, end)) d.contactFace = 0;
    if (inBlock(d.floorFace, start, end)) d.floorFace = 0;
  }
  int32_t waiting = 0;
  for (int32_t i = 0; i < g_waitingCount; ++i)
    if (!gone(toPtr<ObjectRecord>(g_waiting[i].object))) g_waiting[waiting++] = g_waiting[i];
  g_waitingCount = waiting;

  // The clones made from the block's records, and the motion blocks its objects took, go back to the pool.
  std::vector<int32_t> slots;
  for (int32_t k = 1; k < kObjectPoolSlots; ++k) {
    if (g_slotFree[k]) continue;
    if (g_slotHex[k] == hex || (g_slotBorrower[k] && gone(toPtr<ObjectRecord>(g_slotBorrower[k])))) slots.push_back(k);
  }
  for (int32_t k : slots) objectPoolFree(&objectPool[k].object);
}

void worldRebindParams(Addr start, Addr end) {
  for (int32_t k = 1; k < kObjectPoolSlots; ++k)
    if (!g_slotFree[k]) rebindObject(&objectPool[k].object, start, end);
  for (int32_t i = 0; i < g_dynamicCount; ++i)
    if (ObjectRecord* obj = g_dynamicObjects[i].get()) rebindObject(obj, start, end);
  sweepWorldLists([](const ObjectRecord*) { return false; },
                  [&](ObjectRecord* obj) { rebindObject(obj, start, end); });

  // Motion params ("_dp" blocks) the same way, by the name of the object the motion block serves.
  for (int32_t k = 0; k < kObjectPoolSlots; ++k) {
    DynamicRecord& d = objectPool[k].dynamic;
    if (!inBlock(d.params.addr, start, end)) continue;
    const ObjectRecord* user = motionBlockUser(k);
    if (!user) {
      d.params = &objectPool[k].params;
      continue;
    }
    char text[kParamNameSize + 8];
    std::snprintf(text, sizeof text, "%.12s_dp", user->name);
    d.params = toPtr<DynamicParams>(findParamBlockAnyName(text));
  }
}

void rebindWaitingObjects() {
  int32_t kept = 0;
  for (int32_t i = 0; i < g_waitingCount; ++i) {
    const WaitingObject lost = g_waiting[i];
    ObjectRecord* obj = toPtr<ObjectRecord>(lost.object);
    if (obj->params || bindLostParams(obj, lost)) continue;
    g_waiting[kept++] = lost;
  }
  g_waitingCount = kept;
}
