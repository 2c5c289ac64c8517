/*
 * Reads a level file's global block into one allocation, checks each param record before turning
 * its offsets into addresses in place, and registers the payload in a table searched by name.
 * Object records follow the param records, so postBlockObjects starts at the offset that
 * loadParamBlocks returns. Hex blocks go through the same two steps with their hex index as owner,
 * while global blocks use -1. Table entries, names and relocated pointers lead straight into block
 * memory, so a block's entries must go before its memory is reused.
 */
#include "world/level_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/services.h"
#include "characters/animation.h"
#include "characters/character_records.h"
#include "characters/dcn_points.h"
#include "characters/path_network.h"
#include "platform/win/win.h"
#include "script/controller_script.h"
#include "script/script_instances.h"
#include "sound/sound_layer.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/level_setup.h"
#include "world/model_natives.h"
#include "world/node_tree.h"
#include "world/object_store.h"
#include "world/texture_table.h"

ParamBlockEntry* const paramBlockTable = regionPlace<ParamBlockEntry>(kParamBlockEntries);
// A cleared slot holds -1 too, the owner of global blocks, so a test of the owner has to be paired
// with a test of the entry's data.
int32_t paramBlockOwner[kParamBlockEntries];
char* const levelPath = static_cast<char*>(regionPlace(kLevelPathSize));

namespace {

// Renamed names live here, one per table entry, so that a longer name never grows into the level data.
struct ParamName {
  char text[kParamNameSize];
};
ParamName* const g_renamed = regionPlace<ParamName>(kParamBlockEntries);
// The name each entry was registered under, before any renaming.
Addr g_originalName[kParamBlockEntries];

// What the level walk knows of each entry's payload: its record type and the bytes from the registered data
// to the payload's end; -1 for entries registered from elsewhere.
int32_t g_entryType[kParamBlockEntries];
// Counted from the registered address, not the payload: a type 3 payload of 116 bytes is
// registered 16 bytes in, so 100 is stored.
int32_t g_entryBytes[kParamBlockEntries];

// The first 2048 bytes of a level file, for its header checks.
uint8_t g_headerBuffer[2048];

// Global blocks held: the allocation and the end of its records.
struct GlobalBlock {
  // For a global block this is the allocation itself, header included, as Safe_free needs it; for
  // a hex block it is the first param record.
  Addr start;
  Addr end;
};
constexpr int kMaxGlobalBlocks = 16;
GlobalBlock g_globalBlocks[kMaxGlobalBlocks];
int g_globalBlockCount = 0;
// The records of each hex block whose param blocks are registered.
GlobalBlock g_hexBlocks[kHexCount];

Addr g_blockEntries = 0;
int64_t g_levelFileBytes = 0;  // of the file whose entries g_blockEntries holds

inline int32_t recI32(Addr a) { return cellI32(a); }
// Compares n with the room left instead of forming a + n, which could wrap; a <= end comes first
// because end - a means nothing otherwise.
inline bool fits(Addr a, uint64_t n, Addr end) { return a <= end && n <= static_cast<uint64_t>(end - a); }
inline bool hasNul(Addr s, Addr end) {
  return s < end && std::memchr(toPtr<const char>(s), 0, end - s) != nullptr;
}

void corrupted() { fatalMessage("ERROR: Corrupted KRS"); }

// Adds up the packed layout of header, vertices, faces, planes and groups and checks the indices
// and face ranges in it before relocateModelRecord writes to it. With 4 vertices, 2 faces, 1 plane
// and 1 group the faces start at 28 + 96 = 124 and end at 148, and the total is 148 + 16 + 28 =
// 192 bytes.
int checkModel(Addr model, uint32_t bytes) {
  if (model % 4 != 0 || bytes < sizeof(ModelRecord)) return 0;
  const ModelRecord* m = toPtr<ModelRecord>(model);
  const uint64_t facesOff = sizeof(ModelRecord) + 24ull * m->vertexCount;
  const uint64_t facesEnd = facesOff + 12ull * m->faceCount;
  const uint64_t total = facesEnd + 16ull * m->planeCount + 28ull * m->groupCount;
  if (total > bytes) return 0;
  const ModelFace* faces = toPtr<ModelFace>(model + static_cast<Addr>(facesOff));
  for (int i = 0; i < m->faceCount; ++i) {
    const ModelFace& f = faces[i];
    if (f.plane >= m->planeCount) return 0;
    for (uint16_t v : f.vertex)
      if (v >= m->vertexCount) return 0;
  }
  const FaceGroup* groups = toPtr<FaceGroup>(model + static_cast<Addr>(facesEnd + 16ull * m->planeCount));
  for (int i = 0; i < m->groupCount; ++i) {
    // Still offsets from the model's start here. For faces from 124 to 148 the accepted values are
    // 124, 136 and 148, the last being valid only as an end or for an empty group.
    const int64_t first = static_cast<int32_t>(groups[i].firstFace.addr);
    const int64_t end = static_cast<int32_t>(groups[i].endFace.addr);
    auto onFace = [&](int64_t off) {
      return off >= static_cast<int64_t>(facesOff) && off <= static_cast<int64_t>(facesEnd) &&
             (off - static_cast<int64_t>(facesOff)) % 12 == 0;
    };
    if (!onFace(first) || !onFace(end) || first > end) return 0;
  }
  return 1;
}

// Nodes of an animation tree, checked (inside the payload, every node reached once) and listed.
int checkAnimNodes(Addr root, Addr end, std::vector<Addr>* nodes) {
  if (root % 4 != 0 || !fits(root, sizeof(AnimNode), end)) return 0;
  const Addr span = end - root;
  std::vector<bool> seen(span / 4 + 1, false);
  // Relocation rewrites a node's words in place: nodes that share a word would each rewrite it.
  std::vector<bool> taken(span / 4 + 1, false);
  std::vector<Addr> todo{0};
  seen[0] = true;
  while (!todo.empty()) {
    const Addr off = todo.back();
    todo.pop_back();
    const Addr at = root + off;
    if (!fits(at, sizeof(AnimNode), end)) return 0;
    for (Addr w = off / 4; w < off / 4 + sizeof(AnimNode) / 4; ++w) {
      if (taken[w]) return 0;
      taken[w] = true;
    }
    const AnimNode* n = toPtr<AnimNode>(at);
    // A node of no frames would divide the playback step by zero.
    if (n->frameCount < 1) return 0;
    // A nonzero rootTrack means a second run of one word a frame behind the first, so 10 frames
    // need 20 + 80 = 100 bytes with it and 60 without.
    const uint64_t words = static_cast<uint64_t>(n->frameCount) * (n->rootTrack ? 2 : 1);
    if (!fits(at, sizeof(AnimNode) + 4 * words, end)) return 0;
    nodes->push_back(at);
    // Links are byte offsets from the root, and 0 means none. Refusing an offset already seen
    // rules out cycles and shared nodes, whose links relocateAnimNodes would otherwise shift by
    // the root address twice.
    for (Addr link : {n->firstChild, n->nextSibling}) {
      if (!link) continue;
      if (link % 4 != 0 || link >= span || seen[link / 4]) return 0;
      seen[link / 4] = true;
      todo.push_back(link);
    }
  }
  return 1;
}

// Everything of one param record that lies inside the block and its payload; 1 when sound.
int checkParamRecord(Addr block, Addr rec, Addr end) {
  if (!fits(rec, kParamRecordPayload, end)) return 0;
  const int32_t type = recI32(rec + kParamRecordType);
  const int32_t length = recI32(rec + kParamRecordLength);
  const int32_t nameOffset = recI32(rec + kParamRecordName);
  const Addr payload = rec + kParamRecordPayload;
  if (length < 0 || !fits(payload, static_cast<uint32_t>(length), end)) return 0;
  // The name offset counts from the record and may be negative, so the sum is formed in 64 bits
  // and then held against both ends of the block.
  const int64_t name = static_cast<int64_t>(rec) + nameOffset;
  if (name < block || name >= end || !hasNul(static_cast<Addr>(name), end)) return 0;
  const Addr payloadEnd = payload + static_cast<uint32_t>(length);
  const uint32_t len = static_cast<uint32_t>(length);
  // Payloads read as records must lie on whole words.
  const bool aligned = payload % 4 == 0;
  switch (type) {
    case 0:
      return aligned && len >= sizeof(ObjectParams) && checkModel(payload + kObjectParamsModel, len - kObjectParamsModel);
    case 3: {
      if (!aligned || len < kAnimRootOffset) return 0;
      std::vector<Addr> nodes;
      return checkAnimNodes(payload + kAnimRootOffset, payloadEnd, &nodes);
    }
    case 5: {
      if (!aligned || len < 40 || !std::memchr(toPtr<const char>(payload), 0, 16)) return 0;
      // The count is at 16 and 12-byte items start at 40, so n = 3 needs 76 bytes; a negative n is
      // refused before the unsigned multiplication.
      const int32_t n = recI32(payload + 16);
      return n >= 0 && 40 + 12ull * n <= len;
    }
    case 6: {
      if (!aligned || len < kClonePlacementData) return 0;
      if (!std::memchr(toPtr<const char>(payload + kCloneTemplateName), 0, 20)) return 0;
      const int32_t n = recI32(payload + kCloneCount);
      return n >= 0 && kClonePlacementData + 12ull * n <= len;
    }
    case 7: {
      if (!aligned || len < 172 || !std::memchr(toPtr<const char>(payload), 0, 8)) return 0;
      // Ten 16-byte strings fill bytes 8 to 167, each of which must end within its own field; the
      // count follows at 168 and 24-byte items at 172.
      for (int i = 0; i < 10; ++i)
        if (!std::memchr(toPtr<const char>(payload + 8 + 16 * i), 0, 16)) return 0;
      const int32_t n = recI32(payload + 168);
      return n >= 0 && n <= 1024 && 172 + 24ull * n <= len;
    }
    default:
      return 1;
  }
}

// An object record and its tree lie inside the block; 1 when sound.
int checkObjectRecord(Addr rec, Addr end) {
  if (!fits(rec, 4, end)) return 0;
  const int32_t length = recI32(rec);
  const Addr image = rec + 4;
  if (length < static_cast<int32_t>(kObjectTreeOffset) || image % 4 != 0 ||
      !fits(image, static_cast<uint32_t>(length), end))
    return 0;
  const ObjectRecord* obj = toPtr<ObjectRecord>(image);
  if (!std::memchr(obj->name, 0, sizeof obj->name)) return 0;
  const Addr imageEnd = image + static_cast<uint32_t>(length);
  if (obj->sortType == 3) return checkSphereTree(image + kObjectTreeOffset, imageEnd, nullptr);
  if (obj->sortType == 5) return checkNodeTree(image + kObjectTreeOffset, imageEnd, nullptr);
  return 1;
}

// Makes one pool object for each placement of a type 6 payload until the pool runs out. The
// template must already be in the world; a clone takes its params pointer, so both share one param
// block rather than a copy.
void cloneTemplate(Addr payload, int32_t owner) {
  const char* templateName = toPtr<const char>(payload + kCloneTemplateName);
  const int32_t count = recI32(payload + kCloneCount);
  setCellU32(payload + kClonePlacements, payload + kClonePlacementData);
  if (count <= 0) return;
  ObjectRecord* model = worldFindObject(templateName);
  if (!model) {
    debugPrintf("Clone template %s is not in the world", templateName);
    return;
  }
  // A template without a motion block lends no height offset.
  const DynamicRecord* modelDyn = objectDynamic(model);
  const float heightOffset = modelDyn ? modelDyn->heightOffset : 0.0f;
  for (int32_t j = 0; j < count; ++j) {
    ObjectRecord* clone = objectPoolAlloc();
    if (!clone) return;
    DynamicRecord* dyn = objectDynamic(clone);
    if (dyn) {
      if (dyn->params) dyn->params->mode = 3;
      dyn->heightOffset = heightOffset;
    }
    clone->params = model->params;
    const Addr place = payload + kClonePlacementData + 12 * static_cast<Addr>(j);
    clone->x = cellF32(place);
    clone->y = cellF32(place + 4) + heightOffset;
    clone->z = cellF32(place + 8);
    // Numbered from 1, so a template ROCK gives ROCKI1, ROCKI2 and so on, cut to the size of the
    // name field.
    std::snprintf(clone->name, sizeof clone->name, "%sI%d", templateName, j + 1);
    if (owner >= 0) setPoolObjectHex(clone, owner);
    postObjectCreated(addrOf(clone));
  }
}

bool sameName(Addr a, const char* b) { return a && std::strcmp(toPtr<const char>(a), b) == 0; }

// Pointers and counts derived from the blocks are zeroed with them, after which levelBlockEntries
// gives null and takeInHexBlock uses no block.
void releaseGlobalBlocks() {
  for (int i = 0; i < g_globalBlockCount; ++i) Safe_free(toPtr<void>(g_globalBlocks[i].start));
  g_globalBlockCount = 0;
  g_blockEntries = 0;
  g_levelFileBytes = 0;
}

// A read still in flight must land before its buffer or the level it came from goes; a block read but not yet
// taken in is dropped.
void waitForLoaderIdle() {
  // The done flag is lowered both during the wait and after it, since a read may land between the
  // last test and the end of the loop.
  while (isLoadPending() && isLoadArmed()) {
    if (isLoadDone()) setLoadDone(0);
    winSleep(1);
  }
  setLoadDone(0);
}

}  // namespace

void clearParamBlockTable() {
  for (int i = 0; i < kParamBlockEntries; ++i) {
    paramBlockTable[i] = ParamBlockEntry{};
    paramBlockOwner[i] = -1;
    g_originalName[i] = 0;
    g_entryType[i] = g_entryBytes[i] = -1;
  }
  for (GlobalBlock& b : g_hexBlocks) b = GlobalBlock{};
}

// Scans in slot order, so the lowest slot wins if two entries bear one name. Only the current name
// counts: an entry renamed by a collision is not found under its original one.
Addr findParamBlock(const char* name) {
  if (!name) return 0;
  for (int i = 0; i < kParamBlockEntries; ++i) {
    const ParamBlockEntry& e = paramBlockTable[i];
    if (e.data && sameName(e.name, name)) return e.data;
  }
  return 0;
}

Addr findParamBlockFor(const ObjectRecord* obj, const char* name) {
  int32_t owner;
  Addr end;
  // An owner below 0 means the object lies in a global block, and an address outside the known
  // blocks fails levelBlockOf; both fall through to the plain search.
  if (name && levelBlockOf(addrOf(obj), &owner, &end) && owner >= 0) {
    for (int i = 0; i < kParamBlockEntries; ++i)
      if (paramBlockTable[i].data && paramBlockOwner[i] == owner && sameName(g_originalName[i], name))
        return paramBlockTable[i].data;
  }
  return findParamBlock(name);
}

Addr findParamBlockAnyName(const char* name) {
  const Addr found = findParamBlock(name);
  if (found || !name) return found;
  for (int i = 0; i < kParamBlockEntries; ++i)
    if (paramBlockTable[i].data && sameName(g_originalName[i], name)) return paramBlockTable[i].data;
  return 0;
}

namespace {

// The text a missing name is registered under: entries hold addresses, so it lives in the region.
char* const g_emptyName = static_cast<char*>(regionPlace(1));

void registerEntry(const char* name, Addr data, int32_t owner, int32_t type, int32_t bytes) {
  if (!name) name = g_emptyName;
  if (name[0] == '\0') fatalMessage("ERROR: NULL obj name being inserted.");
  char renamed[kParamNameSize] = {};
  const Addr existing = findParamBlock(name);
  if (existing && existing != data) {
    debugPrint("Name collision! Object name:");
    debugPrint(name);
    debugPrint("Named changed to:");
    // The number goes in front of the last underscore: CRATE_A becomes CRATE1_A, and CRATE without
    // one becomes CRATE1. If all 143 candidates are taken, renamed stays empty and the entry keeps
    // the colliding name.
    const char* underscore = std::strrchr(name, '_');
    const size_t head = underscore ? static_cast<size_t>(underscore - name) : std::strlen(name);
    for (int i = 1; i <= 143; ++i) {
      char candidate[64];
      std::snprintf(candidate, sizeof candidate, "%.*s%d%s", static_cast<int>(head), name, i,
                    underscore ? underscore : "");
      // Cut to 19 characters before the comparison, so that what is tested against the table is
      // exactly what would be stored.
      candidate[kParamNameSize - 1] = '\0';
      bool taken = false;
      for (int k = 0; k < kParamBlockEntries && !taken; ++k)
        taken = paramBlockTable[k].data && sameName(paramBlockTable[k].name, candidate);
      if (taken) continue;
      std::memcpy(renamed, candidate, kParamNameSize);
      debugPrint(candidate);
      break;
    }
  }
  int slot = -1;
  for (int i = 0; i < kParamBlockEntries; ++i)
    if (!paramBlockTable[i].data) {
      slot = i;
      break;
    }
  if (slot < 0) {
    fatalMessage("ERROR: Out of param blocks");
    return;
  }
  // The entry keeps the address of the caller's text, not a copy, so that text must live as long
  // as the entry; a level record's name lies in its own block.
  Addr nameAddr = addrOf(name);
  if (renamed[0]) {
    std::memcpy(g_renamed[slot].text, renamed, kParamNameSize);
    nameAddr = addrOf(g_renamed[slot].text);
  }
  paramBlockTable[slot].name = nameAddr;
  paramBlockTable[slot].data = data;
  paramBlockOwner[slot] = owner;
  g_originalName[slot] = addrOf(name);
  g_entryType[slot] = type;
  g_entryBytes[slot] = bytes;
}

}  // namespace

void registerParamBlock(const char* name, Addr data, int32_t owner) { registerEntry(name, data, owner, -1, -1); }

int32_t paramBlockBytes(Addr data, int32_t* type) {
  for (int i = 0; i < kParamBlockEntries; ++i) {
    if (paramBlockTable[i].data != data || !data) continue;
    if (type) *type = g_entryType[i];
    return g_entryBytes[i];
  }
  if (type) *type = -1;
  return -1;
}

// Frees the slots for reuse and forgets the hex's address range, so levelBlockOf no longer claims
// addresses in a buffer that may next serve another hex.
void unregisterParamBlocks(int32_t owner) {
  for (int i = 0; i < kParamBlockEntries; ++i) {
    if (paramBlockOwner[i] != owner || !paramBlockTable[i].data) continue;
    paramBlockTable[i] = ParamBlockEntry{};
    paramBlockOwner[i] = -1;
    g_originalName[i] = 0;
  }
  if (owner >= 0 && owner < kHexCount) g_hexBlocks[owner] = GlobalBlock{};
}

// Works in place and may run only once on a given record, since it adds the model's address to the
// face offsets of each group. For 4 vertices, 2 faces and 1 plane, vertices lie at 28, planes at
// 148 and groups at 164 from the model. It expects counts and offsets that checkModel would
// accept.
Addr relocateModelRecord(Addr model) {
  ModelRecord* m = toPtr<ModelRecord>(model);
  m->vertices = Ptr32<ModelVertex>(model + 28);
  m->planes = Ptr32<FacePlane>(m->vertices.addr + 24 * m->vertexCount + 12 * m->faceCount);
  m->groups = Ptr32<FaceGroup>(m->planes.addr + 16 * m->planeCount);
  m->groupsEnd = Ptr32<FaceGroup>(m->groups.addr + 28 * m->groupCount);
  for (FaceGroup* g = m->groups.get(); g != m->groupsEnd.get(); ++g) {
    g->firstFace.addr += model;
    g->endFace.addr += model;
  }
  return model;
}

// Follows siblings in the inner loop and keeps first children on an explicit stack, so a deep tree
// costs no call depth. Stored links count from root, not from the node that holds them, and a
// second run would shift them again.
void relocateAnimNodes(Addr node, Addr root) {
  std::vector<Addr> todo{node};
  while (!todo.empty()) {
    AnimNode* n = toPtr<AnimNode>(todo.back());
    todo.pop_back();
    for (; n; n = toPtr<AnimNode>(n->nextSibling)) {
      const Addr at = addrOf(n);
      n->frames = at + 20;
      if (n->rootTrack) n->rootTrack = at + 20 + 4 * n->frameCount;
      if (n->firstChild) {
        n->firstChild += root;
        todo.push_back(n->firstChild);
      }
      if (n->nextSibling) n->nextSibling += root;
    }
  }
}

int32_t loadParamBlocks(Addr block, const BlockEntry* entry, int32_t owner) {
  const int32_t length = entry->length > 0 ? entry->length : 0;
  const Addr end = block + static_cast<uint32_t>(length);
  if (owner >= 0 && owner < kHexCount) g_hexBlocks[owner] = GlobalBlock{block, end};
  Addr rec = block;
  for (int32_t i = 0; i < entry->paramCount; ++i) {
    if (!checkParamRecord(block, rec, end)) {
      corrupted();
      return -1;
    }
    const int32_t type = recI32(rec + kParamRecordType);
    const Addr payload = rec + kParamRecordPayload;
    const Addr name = rec + static_cast<Addr>(recI32(rec + kParamRecordName));
    // The stored offset is replaced by the address, so a block can be walked only once for each
    // time it is read from the file.
    setCellU32(rec + kParamRecordName, name);
    Addr data = payload;
    switch (type) {
      case 0:
        toPtr<ObjectParams>(payload)->model =
            Ptr32<ModelRecord>(relocateModelRecord(payload + kObjectParamsModel));
        break;
      case 1:
      case 2:
      case 8:
        break;
      case 3: {
        const Addr root = payload + kAnimRootOffset;
        AnimNode* r = toPtr<AnimNode>(root);
        data = root;
        r->frames = root + 20;
        if (r->rootTrack) r->rootTrack = root + 20 + 4 * r->frameCount;
        if (r->firstChild) {
          r->firstChild += root;
          relocateAnimNodes(r->firstChild, root);
        }
        if (r->nextSibling) {
          r->nextSibling += root;
          relocateAnimNodes(r->nextSibling, root);
        }
        break;
      }
      // Paths and DCN groups are kept for the whole level and used where they lie: a hex block would add
      // them again at each load and leave them pointing into a buffer that goes.
      case 5:
        if (owner < 0)
          addPath(payload);
        else
          debugPrintf("Path record %s in hex %d is ignored", toPtr<const char>(name), owner);
        break;
      case 6:
        cloneTemplate(payload, owner);
        break;
      case 7:
        if (owner < 0)
          dcnLoadGroup(payload);
        else
          debugPrintf("DCN record %s in hex %d is ignored", toPtr<const char>(name), owner);
        break;
      default:
        fatalMessage("ERROR: Unknown param type in KRS.");
        break;
    }
    scriptSendMessage(0, 372);
    const uint32_t length = static_cast<uint32_t>(recI32(rec + kParamRecordLength));
    registerEntry(toPtr<const char>(name), data, owner, type, static_cast<int32_t>(payload + length - data));
    // No padding lies between records, so the next one may start at an odd address;
    // checkParamRecord demands alignment for the types read as structures.
    rec = payload + length;
  }
  rebindWaitingObjects();
  return static_cast<int32_t>(rec - block);
}

// Walks length-prefixed images: a length of 200 moves rec on by 204. Each is checked before it is
// posted, so objects ahead of a corrupt one have already been handed on.
int32_t postBlockObjects(Addr block, int32_t length, int32_t first, int32_t count) {
  const Addr end = block + static_cast<uint32_t>(length > 0 ? length : 0);
  Addr rec = block + static_cast<uint32_t>(first);
  for (int32_t i = 0; i < count; ++i) {
    if (!checkObjectRecord(rec, end)) {
      corrupted();
      return -1;
    }
    ObjectRecord* obj = toPtr<ObjectRecord>(rec + 4);
    // The link words of a stored image mean nothing here: cleared, so that no file value is taken for an
    // address and a relocated tree is told by its address.
    obj->next = nullptr;
    obj->child = 0;
    obj->params = nullptr;
    obj->dynamic = 0;
    const int32_t recordLength = recI32(rec);
    postObjectCreated(rec + 4);
    rec += 4 + static_cast<uint32_t>(recordLength);
  }
  return static_cast<int32_t>(rec - block);
}

int loadLevelResource(const char* path) {
  if (!path) return 0;
  if (std::strlen(path) >= static_cast<size_t>(kLevelPathSize)) {
    debugPrintf("Level path too long: %.200s", path);
    return 0;
  }
  FILE* f = openFile(path, "rb");
  if (!f) {
    debugPrint(messageBuffer);
    return 0;
  }
  std::memset(g_headerBuffer, 0, sizeof g_headerBuffer);
  const size_t headerRead = std::fread(g_headerBuffer, 1, sizeof g_headerBuffer, f);
  const int64_t fileBytes = fileSize(f);
  closeFile(f);
  const int32_t version = loadI32(g_headerBuffer + 0);
  const int32_t platform = loadI32(g_headerBuffer + 4);
  const int32_t blockCount = loadI32(g_headerBuffer + 8);
  if (platform == 2) {
    fatalMessage("ERROR: Not a PC KRS");
    return 0;
  }
  if (version != kLevelVersion) {
    fatalMessage("ERROR: Wrong KRS version");
    return 0;
  }
  if (blockCount != kLevelBlockCount) {
    fatalMessage("ERROR: Somebody changed the size of the hex array.. this breaks the krs");
    return 0;
  }
  // Entry 0 describes the global block; hex h uses entry 1 + h, which makes 145 entries for 144
  // hexes.
  BlockEntry global;
  std::memcpy(&global, g_headerBuffer + 12, sizeof global);
  // The header and the global block's records must be in the file before anything of them is used.
  if (headerRead < 12 + sizeof global || global.length < 0 || global.length > 0x7FFFF000 - kLevelHeaderBytes ||
      fileBytes < kLevelHeaderBytes + int64_t{global.length}) {
    corrupted();
    return 0;
  }
  if (g_globalBlockCount >= kMaxGlobalBlocks) {
    debugPrintf("Too many level files loaded; %.200s is not loaded", path);
    return 0;
  }
  const int64_t wanted = int64_t{global.length} + kLevelHeaderBytes;
  // Rounded up to whole 2048-byte units: 5000 bytes of records plus the 2912-byte header make
  // 7912, which becomes 8192. The bound on global.length keeps the result within 32 bits.
  const int32_t size = static_cast<int32_t>((wanted + 2047) / 2048 * 2048);
  uint8_t* mem = static_cast<uint8_t*>(Safe_alloc(size));
  if (!mem) return 0;
  debugPrintf("Global block length is: %d bytes", size);
  f = openFile(path, "rb");
  const size_t got = f ? std::fread(mem, 1, static_cast<size_t>(size), f) : 0;
  closeFile(f);
  if (got < static_cast<size_t>(wanted)) {
    Safe_free(mem);
    corrupted();
    return 0;
  }
  const Addr block = addrOf(mem);
  const Addr records = block + kLevelHeaderBytes;
  // Recorded before the walk, so that levelBlockOf knows the block while its records are handled
  // and a corrupt one is still freed by releaseGlobalBlocks.
  g_globalBlocks[g_globalBlockCount++] = GlobalBlock{block, records + static_cast<uint32_t>(global.length)};

  const int32_t consumed = loadParamBlocks(records, &global, -1);
  int32_t walked = -1;
  if (consumed >= 0) walked = postBlockObjects(records, global.length, consumed, global.objectCount);
  // Only a file loaded while levelPath is empty supplies the entries for hex reads; files loaded
  // after it add global blocks but leave these alone.
  if (!levelPath[0]) {
    g_blockEntries = block + 12;
    g_levelFileBytes = fileBytes;
    std::strcpy(levelPath, path);
  }
  // Bytes left over behind the last object count as corruption; a walk that failed has been
  // reported already.
  if (walked >= 0 && walked != global.length) corrupted();
  scriptRunFrame();
  return 1;
}

void unloadLevel() {
  // Comes first because the loader thread could otherwise still be writing into a hex buffer that
  // resetHexStreaming releases.
  waitForLoaderIdle();
  releaseLevelSounds();  // the listener and the sounds that follow objects go with the objects
  // Hex 0's buffer too: the hexes of the next level start from three free buffers.
  resetHexStreaming();
  freeAllAnimSlots();
  releaseGlobalBlocks();
  // The path table and the DCN groups point into the blocks just freed.
  clearPaths();
  dcnReset();
  levelPath[0] = '\0';
  clearTextureTableName();
  clearControllerObjects();
  forgetCharacterObjects();
  releaseLevelSky();
  // Every object the set-up tables name lies in the level's blocks or the pool, and every turned model in a block.
  clearLevelSetupTables();
  resetWorld();
}

void freeLevelGlobalBlock() {
  waitForLoaderIdle();
  releaseGlobalBlocks();
}

int64_t levelFileBytes() { return g_levelFileBytes; }

BlockEntry* levelBlockEntries() { return toPtr<BlockEntry>(g_blockEntries); }

int hexBlockRange(int32_t h, Addr* start, Addr* end) {
  if (h < 0 || h >= kHexCount || !g_hexBlocks[h].start) return 0;
  *start = g_hexBlocks[h].start;
  *end = g_hexBlocks[h].end;
  return 1;
}

// Ranges are half-open, so an address equal to end belongs to no block unless another starts
// there. Cleared hex ranges run from 0 to 0 and match nothing.
int levelBlockOf(Addr addr, int32_t* owner, Addr* end) {
  if (!addr) return 0;
  for (int i = 0; i < g_globalBlockCount; ++i) {
    if (addr >= g_globalBlocks[i].start && addr < g_globalBlocks[i].end) {
      *owner = -1;
      *end = g_globalBlocks[i].end;
      return 1;
    }
  }
  for (int h = 0; h < kHexCount; ++h) {
    if (addr >= g_hexBlocks[h].start && addr < g_hexBlocks[h].end) {
      *owner = h;
      *end = g_hexBlocks[h].end;
      return 1;
    }
  }
  return 0;
}
