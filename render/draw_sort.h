// Drawing of world objects by sort type: culling against the view planes, back faces, and the far-to-near
// order of what is kept.
#pragma once

#include <cstdint>

#include "shell/address_space.h"

struct ObjectRecord;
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
