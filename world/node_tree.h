// The trees that lie behind a level object's record: node trees of node models and sphere trees of hex roots.
// Both are used in place; their stored offsets become addresses once, when the object takes its params.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;
struct ModelRecord;
struct FaceGroup;
struct ModelFace;

struct TreeNode {
  Ptr32<FaceGroup> firstGroup;
  Ptr32<FaceGroup> endGroup;
  uint32_t pose;
  float offset[3];
  Addr nextSibling;
  Addr firstChild;
  // the NUL-terminated name follows
};
static_assert(sizeof(TreeNode) == 32);
static_assert(offsetof(TreeNode, nextSibling) == 24);
static_assert(offsetof(TreeNode, firstChild) == 28);
constexpr Addr kTreeNodeName = 32;

struct SphereTreeHeader {
  int32_t nodeBytes;
  int32_t leafCount;
  int32_t listCount;
  int32_t entryCount;
  Addr nodes;
  Addr leaves;
  Addr lists;
  Addr entries;
};
static_assert(sizeof(SphereTreeHeader) == 32);

constexpr uint8_t kSphereLeaf = 1;
constexpr uint8_t kSphereSplit = 2;
constexpr uint8_t kSphereList = 4;
constexpr uint8_t kSphereNode = 8;
constexpr uint32_t kSphereNoLink = 0xFFFFFFFFu;

struct SphereNode {
  uint8_t kind;
  uint8_t childKind[3];
  float centre[3];
  float radius;
  Addr child[3];
  float plane[4];  // split nodes only
};
static_assert(sizeof(SphereNode) == 48);
static_assert(offsetof(SphereNode, child) == 20);
static_assert(offsetof(SphereNode, plane) == 32);
constexpr int32_t kSplitNodeBytes = 48;
constexpr int32_t kSphereNodeBytes = 32;

struct SphereLeaf {
  uint8_t kind;
  uint8_t unused[3];
  Ptr32<ModelFace> face;
  uint32_t unused8;
  uint32_t stamp;
};
static_assert(sizeof(SphereLeaf) == 16);
static_assert(offsetof(SphereLeaf, stamp) == 12);

struct SphereList {
  uint8_t kind;
  uint8_t unused;
  int16_t count;
  float centre[3];
  float radius;
  Addr entries;
};
static_assert(sizeof(SphereList) == 24);
static_assert(offsetof(SphereList, count) == 2);
static_assert(offsetof(SphereList, entries) == 20);

// Checks a tree as stored (offsets, not yet addresses) inside [tree, end): every node, name and array inside,
// every link on a record boundary of its area, no node reached twice. With a model, the group and face
// offsets are checked against the model's arrays too. 1 when sound.
int checkNodeTree(Addr tree, Addr end, const ModelRecord* model);
int checkSphereTree(Addr tree, Addr end, const ModelRecord* model);

// Relocates a node and its sibling chain, children first; the root's own group links are done by the caller.
void relocateNodeTree(ObjectRecord* obj, Addr node);
// Relocates a sphere tree against its model; returns the tree.
Addr relocateHierarchyBlob(Addr tree, Addr model);
// Turns the links of an object's relocated tree back into the offsets it was stored with, while its model is
// still there, and clears its child word: the tree can then be relocated against another model.
void unrelocateObjectTree(ObjectRecord* obj);
// Takes a dynamic object out of the hierarchy it hangs in.
void unlinkHierarchyNode(ObjectRecord* obj);

struct Vec3;
struct Transform;

// 1 when one of the face's three vertices lies within radius of point (squared distances), else 0.
int faceNearPoint(const ModelRecord* model, const ModelFace* face, const Vec3* point, float radius);
// Sends message to instance, with obj as argument 1 and the face as argument 2, for every face of obj's model
// reachable from node that has a vertex within radius of point; point is relative to the object's position.
void querySphereTree(Addr node, const ObjectRecord* obj, const Vec3* point, float radius, uint16_t instance,
                     uint16_t message);
// out := point in obj's own frame (from its position and its motion block's angles).
Vec3* worldToNodeSpace(Vec3* out, const ObjectRecord* obj, const Vec3* point);
// The rotation of a node's packed pose word; the position is zero.
Transform* poseRotation(Transform* out, uint32_t pose);
