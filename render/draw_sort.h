// Drawing of world objects by sort type: culling against the view planes, back faces, and the far-to-near
// order of what is kept.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct ModelRecord;
struct ObjectRecord;
struct TextureRecord;
struct Vec3;
struct ViewContext;

// Plane bits handed down with every draw call: bits 0-4 the planes passed so far (top, right, bottom, left,
// far), bits 8-12 the planes the sphere still straddles.
constexpr int32_t kPlanesToTest = 0x1F00;
constexpr int32_t kPlanesInside = 0x1F;
constexpr int32_t kPlanesOutside = 0x2000;

// One entry of a draw order: a face group or an object record, and its plane bits.
struct SortEntry {
  Addr item;
  int32_t bits;
};
static_assert(sizeof(SortEntry) == 8);

// Every view context's part of the draw order lies in this one buffer; a nested context's part starts behind
// the entries its parent used.
constexpr int kSortEntryCount = 556;
extern SortEntry sortEntryBuffer[kSortEntryCount];

// One byte per face plane of the model being drawn whole: 1 when the eye lies in front of the plane.
constexpr int kPlaneFacingBytes = 2000;
extern uint8_t planeFacingTable[kPlaneFacingBytes];

// Sort type 0, and type 1 without children.
void drawModel(ViewContext* ctx, int32_t bits);
// Sort type 1: the objects of a child list, each in its own context.
void drawHierarchy(ObjectRecord* firstChild, ViewContext* ctx, int32_t bits);
// Sort type 3: a sphere-tree model.
void drawBspModel(ViewContext* ctx, int32_t bits);
// Sort type 5: a node model.
void drawNodeModel(ViewContext* ctx, int32_t bits);
// Sort type 6: a camera-facing sprite.
void drawSprite(ViewContext* ctx, int32_t bits);
// The sprite's five screen points, as both back ends' drawSprite build them: the centre (model vertex 0,
// projected) and the four corners around it, half model vertex 1's x across, turned by the object's roll; and
// the centre's view-space position. False when the model lacks the centre and four corners.
bool spriteCorners(const ViewContext* ctx, float at[5][2], Vec3* centreView);
// The union of the four corners' screen outcodes into *any; true when all four lie outside one side.
bool spriteOutside(const float at[5][2], int32_t* any);
// The texture of the sprite model's first face; null for none.
TextureRecord* spriteTexture(const ModelRecord* model);

struct FaceGroup;
struct ModelFace;
struct TreeNode;

// Squared eye distances of the sort in progress, one per entry; one sort never holds more.
constexpr int kSortMaxEntries = 500;
extern double sortDistances[kSortMaxEntries];

struct TextureRecord;
// The texture record of a texture number; null for none or a number beyond the table.
TextureRecord* textureOf(uint16_t texture);

// Draws ctx's object by its sort type (0 model, 1 hierarchy, 3 sphere tree, 5 node model, 6 sprite).
void drawObjectBySort(ViewContext* ctx, int32_t bits);
// A sphere in the object's coordinates against ctx's view planes that bits straddles: the new plane bits, or
// kPlanesOutside when it lies wholly behind one of them.
int32_t cullSphereInContext(const ViewContext* ctx, const Vec3* centre, float radius, int32_t bits);
// The four side planes pass through ctx's eye, the far plane through its first far corner.
void updateViewPlaneDistances(ViewContext* ctx);
// Ascending by distance over entries 1..n (stored from index 0); callers draw from the last entry back.
void heapSortFaces(SortEntry* entries, double* distances, int32_t n);
void siftDown(int32_t i, int32_t n, SortEntry* entries);
// 1 when the face is drawn from ctx's eye: a two-sided texture, or the eye strictly in front of its plane.
int faceVisible(const ModelFace* face, const ViewContext* ctx);

void drawModelSorted(ViewContext* ctx);
void drawGroupInside(const FaceGroup* group, ViewContext* ctx);
void drawGroupClipped(const FaceGroup* group, ViewContext* ctx, int32_t bits);
void drawSphereTreeClipped(Addr node, ViewContext* ctx, int32_t bits);
void drawSphereTreeInside(Addr node, ViewContext* ctx);
// The context behind ctx for one node of a node model, after the owner script has posed it; null when the
// contexts or camera slots run out.
ViewContext* beginNodeView(ViewContext* ctx, TreeNode* node, int32_t bits, ObjectRecord* object);
void drawNodeTree(ViewContext* ctx, TreeNode* node, int32_t bits, ObjectRecord* object);
