/*
 * Handles the two kinds of tree stored behind an object: node trees that name face groups, and
 * sphere trees that lead to faces. Stored links are offsets; the relocate functions turn them into
 * addresses in place and unrelocateObjectTree turns them back. The check functions belong before
 * relocation, on the stored form, because the relocators follow links without testing bounds. Once
 * relocated, a sphere tree can be walked by querySphereTree, which reports faces near a point
 * through script messages. The remaining functions unlink an object from its list and convert
 * points and packed rotations.
 */
#include "world/node_tree.h"

#include <cstring>
#include <vector>

#include "base/services.h"
#include "render/math3d.h"
#include "script/script_instances.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// Whether [a, a + n) lies inside [a, end) without wrapping.
inline bool fits(Addr a, uint64_t n, Addr end) { return a <= end && n <= static_cast<uint64_t>(end - a); }

// The search stops at end, so a name that runs off the data is refused and not read past it.
inline bool hasNul(Addr s, Addr end) {
  if (s >= end) return false;
  return std::memchr(toPtr<const char>(s), 0, end - s) != nullptr;
}

// A group offset from the model's first face group, on a group boundary.
inline bool groupOffsetOk(uint32_t off, const ModelRecord* model) {
  // The offset just behind the last group is allowed, because endGroup is an exclusive end.
  return off % sizeof(FaceGroup) == 0 && off <= sizeof(FaceGroup) * static_cast<uint32_t>(model->groupCount);
}

}  // namespace

// Walks the tree by offsets from its start and returns 0 at the first defect. Without a model the
// group offsets go untested.
int checkNodeTree(Addr tree, Addr end, const ModelRecord* model) {
  if (tree % 4 != 0 || !fits(tree, sizeof(TreeNode), end)) return 0;
  const Addr span = end - tree;
  std::vector<bool> seen(span / 4 + 1, false);
  // Relocation adds to a node's words in place: nodes that share a word would have it added to twice.
  std::vector<bool> taken(span / 4 + 1, false);
  std::vector<Addr> todo{0};
  seen[0] = true;
  while (!todo.empty()) {
    const Addr off = todo.back();
    todo.pop_back();
    const Addr at = tree + off;
    // The node must fit before its fields are read below. The name runs on behind the fixed part,
    // so its end is looked for up to the end of the data.
    if (!fits(at, sizeof(TreeNode), end) || !hasNul(at + kTreeNodeName, end)) return 0;
    for (Addr w = off / 4; w < off / 4 + sizeof(TreeNode) / 4; ++w) {
      if (taken[w]) return 0;
      taken[w] = true;
    }
    const TreeNode* node = toPtr<TreeNode>(at);
    if (model) {
      const uint32_t first = node->firstGroup.addr, last = node->endGroup.addr;
      // first may equal last, which is a node without groups.
      if (!groupOffsetOk(first, model) || !groupOffsetOk(last, model) || first > last) return 0;
    }
    for (Addr link : {node->firstChild, node->nextSibling}) {
      // Zero means no link; the root sits at offset 0 and cannot be linked to.
      if (!link) continue;
      // A node reached twice is refused, which rules out loops as well as shared nodes: the
      // relocation would add the base to a shared node twice. The range test comes first because
      // the link then indexes seen.
      if (link % 4 != 0 || link >= span || seen[link / 4]) return 0;
      seen[link / 4] = true;
      todo.push_back(link);
    }
  }
  return 1;
}

void relocateNodeTree(ObjectRecord* obj, Addr node) {
  const ObjectParams* params = obj->params.get();
  // Without a model the base is 0 and the group offsets stay as stored.
  const Addr groups = params && params->model ? params->model->groups.addr : 0;
  const Addr tree = addrOf(obj) + kObjectTreeOffset;
  // An explicit stack: the order of relocation does not matter, and deep trees must not exhaust the stack.
  std::vector<Addr> todo{node};
  while (!todo.empty()) {
    TreeNode* n = toPtr<TreeNode>(todo.back());
    todo.pop_back();
    // The body turns nextSibling into an address before the loop reads it to move on, and
    // firstChild before it is pushed.
    for (; n; n = toPtr<TreeNode>(n->nextSibling)) {
      n->firstGroup.addr += groups;
      n->endGroup.addr += groups;
      if (n->firstChild) {
        n->firstChild += tree;
        todo.push_back(n->firstChild);
      }
      if (n->nextSibling) n->nextSibling += tree;
    }
  }
}

// Expects a 32-byte header followed by the nodes, 16-byte leaves, 24-byte lists and 4-byte
// entries. The sizes are tested first, and every later test relies on them.
int checkSphereTree(Addr tree, Addr end, const ModelRecord* model) {
  if (tree % 4 != 0 || !fits(tree, sizeof(SphereTreeHeader), end)) return 0;
  const SphereTreeHeader* h = toPtr<SphereTreeHeader>(tree);
  if (h->nodeBytes < 0 || h->leafCount < 0 || h->listCount < 0 || h->entryCount < 0) return 0;
  const uint64_t nodeBytes = static_cast<uint32_t>(h->nodeBytes);
  // Computed in 64 bits: a leaf count of 0x10000000 would come to 0 in 32 bits and pass as an
  // empty area.
  const uint64_t leafBytes = 16ull * static_cast<uint32_t>(h->leafCount);
  const uint64_t listBytes = 24ull * static_cast<uint32_t>(h->listCount);
  const uint64_t entryBytes = 4ull * static_cast<uint32_t>(h->entryCount);
  if (nodeBytes % 4 != 0 || !fits(tree, 32 + nodeBytes + leafBytes + listBytes + entryBytes, end)) return 0;
  const Addr nodes = tree + 32;
  const Addr leaves = nodes + static_cast<Addr>(nodeBytes);
  const Addr lists = leaves + static_cast<Addr>(leafBytes);
  const Addr entries = lists + static_cast<Addr>(listBytes);
  // A walk reads each record by its own kind byte and starts at the first record after the header: that
  // record, and every leaf and list a link reaches, must be of the kind of the area it lies in.
  auto kindAt = [](Addr a) { return *toPtr<uint8_t>(a); };
  // Without nodes the first record is a leaf, or a list if there are no leaves either. A tree with
  // none of the three is refused, as a walk would have nothing to start on.
  if (nodeBytes == 0 && (h->leafCount > 0   ? kindAt(leaves) != kSphereLeaf
                         : h->listCount > 0 ? kindAt(lists) != kSphereList
                                            : true))
    return 0;

  // The node area as the relocation walks it: node starts, up to the first node of an unknown kind.
  std::vector<int32_t> nodeAt(nodeBytes / 4 + 1, -1);
  std::vector<Addr> starts;
  for (Addr off = 0; off < nodeBytes;) {
    const uint8_t kind = *toPtr<uint8_t>(nodes + off);
    const Addr size = kind == kSphereSplit ? kSplitNodeBytes : kind == kSphereNode ? kSphereNodeBytes : 0;
    // Not refused: the relocation stops at the same node and reports it. Links to anything behind
    // it fail below, because nodeAt stays -1 there.
    if (!size) break;
    if (off + size > nodeBytes) return 0;
    // Maps a word offset to the node that starts there. Words inside a node keep -1, so a link
    // into the middle of a record is caught.
    nodeAt[off / 4] = static_cast<int32_t>(starts.size());
    starts.push_back(off);
    off += size;
  }
  // Links must land on records of their areas; node links are kept for the cycle test.
  std::vector<std::vector<int32_t>> edges(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const SphereNode* n = toPtr<SphereNode>(nodes + starts[i]);
    for (int c = 0; c < 3; ++c) {
      const uint32_t link = n->child[c];
      // Offset 0 is a real target here, the first record of an area, so a missing link has its own
      // marker.
      if (link == kSphereNoLink) continue;
      switch (n->childKind[c]) {
        case kSphereLeaf:
          if (link % 16 != 0 || link >= leafBytes || kindAt(leaves + link) != kSphereLeaf) return 0;
          break;
        case kSphereSplit:
        case kSphereNode:
          if (link % 4 != 0 || link >= nodeBytes || nodeAt[link / 4] < 0) return 0;
          // Only node links can close a loop: leaves end a walk and lists lead to leaves.
          edges[i].push_back(nodeAt[link / 4]);
          break;
        case kSphereList:
          if (link % 24 != 0 || link >= listBytes || kindAt(lists + link) != kSphereList) return 0;
          break;
        default:
          break;  // reported and cleared by the relocation
      }
    }
  }
  // No cycles: a walk must end.
  std::vector<uint8_t> colour(starts.size(), 0);
  for (size_t root = 0; root < starts.size(); ++root) {
    if (colour[root]) continue;
    std::vector<std::pair<int32_t, size_t>> stack{{static_cast<int32_t>(root), 0}};
    colour[root] = 1;
    while (!stack.empty()) {
      // Both names refer into the stack, so next is advanced before push_back can move the
      // storage, and neither is used after it.
      auto& [n, next] = stack.back();
      if (next < edges[n].size()) {
        const int32_t m = edges[n][next++];
        // Colour 1 means still on the current path, so reaching it closes a loop. Colour 2 is
        // finished, and a node with two parents is accepted.
        if (colour[m] == 1) return 0;
        if (colour[m] == 0) {
          colour[m] = 1;
          stack.push_back({m, 0});
        }
      } else {
        colour[n] = 2;
        stack.pop_back();
      }
    }
  }
  for (int32_t i = 0; i < h->listCount; ++i) {
    const SphereList* list = toPtr<SphereList>(lists + 24 * i);
    const uint32_t off = list->entries;
    // The offset is compared with the area size before the subtraction, which would otherwise wrap
    // to a huge number.
    if (list->count < 0 || off % 4 != 0 || off > entryBytes || 4ull * list->count > entryBytes - off) return 0;
  }
  for (int32_t i = 0; i < h->entryCount; ++i) {
    // Entries are leaf offsets, and the query takes them as leaves without looking at a kind byte.
    const uint32_t leaf = cellU32(entries + 4 * i);
    if (leaf % 16 != 0 || leaf >= leafBytes) return 0;
  }
  if (model) {
    // The faces follow the vertices directly. These comparisons need a model that already holds
    // addresses, not offsets.
    const Addr faces = model->vertices.addr + sizeof(ModelVertex) * model->vertexCount;
    const Addr facesEnd = faces + sizeof(ModelFace) * model->faceCount;
    const Addr firstFace = model->groupCount ? model->groups->firstFace.addr : 0;
    for (int32_t i = 0; i < h->leafCount; ++i) {
      const uint32_t off = toPtr<SphereLeaf>(leaves + 16 * i)->face.addr;
      if (off == kSphereNoLink) continue;
      const uint64_t face = static_cast<uint64_t>(firstFace) + off;
      // The face must start on a record boundary inside the face area. Without a first face no
      // leaf may name one.
      if (!firstFace || face < faces || face >= facesEnd || (face - faces) % sizeof(ModelFace) != 0) return 0;
    }
  }
  return 1;
}

// The header's addresses come first, since the links are based on them. With 96 node bytes, 4
// leaves and 2 lists, the leaves start at tree + 128, the lists at + 192 and the entries at + 240.
Addr relocateHierarchyBlob(Addr tree, Addr model) {
  SphereTreeHeader* h = toPtr<SphereTreeHeader>(tree);
  const ModelRecord* m = toPtr<ModelRecord>(model);
  h->nodes = tree + 32;
  h->leaves = h->nodes + h->nodeBytes;
  h->lists = h->leaves + 16 * h->leafCount;
  h->entries = h->lists + 24 * h->listCount;
  for (Addr off = 0; off < static_cast<Addr>(h->nodeBytes);) {
    SphereNode* n = toPtr<SphereNode>(h->nodes + off);
    if (n->kind != kSphereSplit && n->kind != kSphereNode) {
      fatalMessage("unknown node type");
      // The size of an unknown node is not known either, so the next one cannot be found. Nodes
      // from here on keep their stored links; leaves, lists and entries are still relocated.
      break;
    }
    for (int c = 0; c < 3; ++c) {
      if (n->child[c] == kSphereNoLink) {
        // From here on 0 means no link, which is what ends the loop in querySphereTree.
        n->child[c] = 0;
        continue;
      }
      switch (n->childKind[c]) {
        case kSphereLeaf: n->child[c] += h->leaves; break;
        case kSphereSplit:
        case kSphereNode: n->child[c] += h->nodes; break;
        case kSphereList: n->child[c] += h->lists; break;
        default:
          fatalMessage("unknown node type.");
          // A link of unknown kind is cut, so that a walk does not take an offset for an address.
          n->child[c] = 0;
          break;
      }
    }
    off += n->kind == kSphereSplit ? kSplitNodeBytes : kSphereNodeBytes;
  }
  for (int32_t i = 0; i < h->listCount; ++i) toPtr<SphereList>(h->lists + 24 * i)->entries += h->entries;
  const Addr firstFace = m && m->groupCount ? m->groups->firstFace.addr : 0;
  for (int32_t i = 0; i < h->leafCount; ++i) {
    SphereLeaf* leaf = toPtr<SphereLeaf>(h->leaves + 16 * i);
    leaf->face.addr = leaf->face.addr == kSphereNoLink ? 0 : leaf->face.addr + firstFace;
  }
  // A list points at its cells and each cell at a leaf, so the cells need a base of their own.
  for (int32_t i = 0; i < h->entryCount; ++i) setCellU32(h->entries + 4 * i, cellU32(h->entries + 4 * i) + h->leaves);
  return tree;
}

// Takes off the bases that relocation added, so the model must still be at the same addresses as
// then.
void unrelocateObjectTree(ObjectRecord* obj) {
  if (!obj) return;
  const Addr tree = addrOf(obj) + kObjectTreeOffset;
  // Only a tree in its own place behind the object is turned back. As child is zeroed at the end,
  // a second call does nothing.
  if (obj->child != tree) return;
  const ModelRecord* model = obj->params ? obj->params->model.get() : nullptr;
  if (obj->sortType == 5) {
    const Addr groups = model ? model->groups.addr : 0;
    std::vector<Addr> todo{tree};
    while (!todo.empty()) {
      TreeNode* n = toPtr<TreeNode>(todo.back());
      todo.pop_back();
      while (n) {
        // Fetched while the link is still an address; further down it becomes an offset again. The
        // child is pushed before its link is changed for the same reason.
        TreeNode* next = toPtr<TreeNode>(n->nextSibling);
        n->firstGroup.addr -= groups;
        n->endGroup.addr -= groups;
        if (n->firstChild) {
          todo.push_back(n->firstChild);
          n->firstChild -= tree;
        }
        if (n->nextSibling) n->nextSibling -= tree;
        n = next;
      }
    }
  } else if (obj->sortType == 3) {
    SphereTreeHeader* h = toPtr<SphereTreeHeader>(tree);
    for (Addr off = 0; off < static_cast<Addr>(h->nodeBytes);) {
      SphereNode* n = toPtr<SphereNode>(h->nodes + off);
      // Stops where the relocation stopped, as the nodes from here on were not changed.
      if (n->kind != kSphereSplit && n->kind != kSphereNode) break;
      for (int c = 0; c < 3; ++c) {
        Addr& link = n->child[c];
        // A zero link has no area base to take off; the default branch writes the stored marker
        // back. Links cut for an unknown kind also come back as missing.
        switch (link ? n->childKind[c] : 0) {
          case kSphereLeaf: link -= h->leaves; break;
          case kSphereSplit:
          case kSphereNode: link -= h->nodes; break;
          case kSphereList: link -= h->lists; break;
          default: link = kSphereNoLink; break;
        }
      }
      off += n->kind == kSphereSplit ? kSplitNodeBytes : kSphereNodeBytes;
    }
    for (int32_t i = 0; i < h->listCount; ++i) toPtr<SphereList>(h->lists + 24 * i)->entries -= h->entries;
    const Addr firstFace = model && model->groupCount ? model->groups->firstFace.addr : 0;
    for (int32_t i = 0; i < h->leafCount; ++i) {
      SphereLeaf* leaf = toPtr<SphereLeaf>(h->leaves + 16 * i);
      leaf->face.addr = leaf->face ? leaf->face.addr - firstFace : kSphereNoLink;
    }
    for (int32_t i = 0; i < h->entryCount; ++i) setCellU32(h->entries + 4 * i, cellU32(h->entries + 4 * i) - h->leaves);
  }
  // The area addresses in a sphere tree's header are left standing; the next relocation computes
  // them anew.
  obj->child = 0;
}

// Takes the object out of a singly linked list through the back link in its motion block. An
// object without a model is left as it is.
void unlinkHierarchyNode(ObjectRecord* obj) {
  if (!obj || !obj->params || !obj->params->model) return;
  DynamicRecord* dyn = objectDynamic(obj);
  // The neighbour is touched only while the hex of the previous position is loaded; otherwise just
  // the object's own links are cleared.
  if (dyn && dyn->link && hexIsLoaded(hexIndexAt(dyn->prevPos[0], dyn->prevPos[2]))) {
    ObjectRecord* link = dyn->link.get();
    ObjectRecord* next = obj->next.get();
    // Kind 1 means the link is the parent and this object its first child; kind 0 means it is the
    // sibling before.
    if (dyn->linkKind == 1) {
      link->child = addrOf(next);
    } else if (dyn->linkKind == 0) {
      // Linking the sibling to itself would make a list without end.
      if (link == next || link == obj)
        fatalMessage("bad sibling");
      else
        link->next = next;
    } else {
      fatalMessage("bad parent type");
    }
    // The follower inherits the back link, or it would go on pointing at the removed object.
    if (next && next->params && next->params->kind == 2) {
      if (DynamicRecord* nd = objectDynamic(next)) {
        nd->link = dyn->link;
        nd->linkKind = dyn->linkKind;
      }
    }
  }
  if (dyn) dyn->link = nullptr;
  obj->next = nullptr;
}

// Tests the corners alone: a point above the middle of a large face is not near it unless a corner
// lies within the radius.
int faceNearPoint(const ModelRecord* model, const ModelFace* face, const Vec3* point, float radius) {
  if (!model || !face || !model->vertices) return 0;
  const ModelVertex* vertices = model->vertices.get();
  const float r2 = radius * radius;
  for (uint16_t index : face->vertex) {
    if (index >= model->vertexCount) continue;
    const ModelVertex& v = vertices[index];
    const float dx = v.x - point->x, dy = v.y - point->y, dz = v.z - point->z;
    // Squared distances save the root, and a corner exactly at the radius counts as near.
    if (dx * dx + dy * dy + dz * dz <= r2) return 1;
  }
  return 0;
}

namespace {

void reportLeaf(const SphereLeaf* leaf, const ObjectRecord* obj, const ModelRecord* model, const Vec3* point,
                float radius, uint16_t instance, uint16_t message) {
  if (!leaf || !faceNearPoint(model, leaf->face.get(), point, radius)) return;
  // Set for each leaf anew, since the handler of an earlier leaf may have changed the arguments.
  setCallArg(addrOf(obj), 1);
  setCallArg(leaf->face.addr, 2);
  scriptSendMessage(instance, message);
}

}  // namespace

// Needs a relocated tree and a point in the tree's own space, as worldToNodeSpace gives it.
// Subtrees whose sphere the query sphere does not reach are dropped whole.
void querySphereTree(Addr node, const ObjectRecord* obj, const Vec3* point, float radius, uint16_t instance,
                     uint16_t message) {
  const ModelRecord* model = obj && obj->params ? obj->params->model.get() : nullptr;
  if (!model) return;
  // One branch is followed in the loop; the others recurse.
  while (node) {
    const uint8_t kind = *toPtr<uint8_t>(node);
    if (kind == kSphereLeaf) {
      reportLeaf(toPtr<SphereLeaf>(node), obj, model, point, radius, instance, message);
      return;
    }
    // Lists and nodes share the placement of their sphere.
    const SphereNode* n = toPtr<SphereNode>(node);
    const float dx = point->x - n->centre[0], dy = point->y - n->centre[1], dz = point->z - n->centre[2];
    const float reach = n->radius + radius;
    // Touching spheres go on: with radii 50 and 10 a distance of 60 is followed, while 61 ends the
    // branch, as 3600 is less than 3721.
    if (reach * reach < dx * dx + dy * dy + dz * dz) return;
    if (kind == kSphereList) {
      const SphereList* list = toPtr<SphereList>(node);
      for (int16_t i = 0; i < list->count; ++i)
        reportLeaf(toPtr<SphereLeaf>(cellU32(list->entries + 4 * i)), obj, model, point, radius, instance,
                   message);
      return;
    }
    if (kind == kSphereSplit) {
      // Signed distance from the split plane. With a radius of 10, a value of 25 follows child 0
      // alone and -25 child 2 alone; at 4 the query sphere reaches the plane and all three
      // children are visited.
      const float h = n->plane[0] * point->x + n->plane[1] * point->y + n->plane[2] * point->z - n->plane[3];
      if (h > radius) {
        node = n->child[0];
      } else if (h < -radius) {
        node = n->child[2];
      } else {
        querySphereTree(n->child[0], obj, point, radius, instance, message);
        querySphereTree(n->child[1], obj, point, radius, instance, message);
        node = n->child[2];
      }
      continue;
    }
    // A node of a kind the relocation did not know kept its stored links: nothing below it is followed.
    if (kind != kSphereNode) return;
    querySphereTree(n->child[2], obj, point, radius, instance, message);
    querySphereTree(n->child[1], obj, point, radius, instance, message);
    // Following the last child in the loop keeps the recursion shallower; a missing child is 0 and
    // ends it.
    node = n->child[0];
  }
}

// Undoes the object's placement: first the position is taken off, then the transposed rotation
// applied, which is the inverse of a pure rotation. An object without a motion block counts as
// unrotated.
Vec3* worldToNodeSpace(Vec3* out, const ObjectRecord* obj, const Vec3* point) {
  const DynamicRecord* dyn = objectDynamic(obj);
  Transform m;
  if (dyn)
    matrixFromAngles(&m, dyn->pitch, -dyn->heading, dyn->roll);
  else
    matrixFromAngles(&m, 0.0f, 0.0f, 0.0f);
  const Vec3 rel{point->x - obj->x, point->y - obj->y, point->z - obj->z};
  return rotateVectorTransposed(out, &rel, &m);
}

// Unpacks three 10-bit angles, x highest, and ignores the top two bits. Each step is worth 4 angle
// units, so a field of 256 gives 1024 and the largest, 1023, gives 4092.
Transform* poseRotation(Transform* out, uint32_t pose) {
  const float x = static_cast<float>(((pose >> 20) & 1023) * 4);
  const float y = static_cast<float>(((pose >> 10) & 1023) * 4);
  const float z = static_cast<float>((pose & 1023) * 4);
  matrixFromAnglesAlt(out, x, y, z);
  // Zeroed so that the result is a rotation alone, whatever out held before.
  out->position = Vec3{0.0f, 0.0f, 0.0f};
  return out;
}
