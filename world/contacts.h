// Swept contacts: what a body ran into first on its way from its previous position to its current one, and
// where it must stand instead. The body is an upright cylinder (its collision radius, and its height offset as
// half-height); it is swept against the other solid bodies and the geometry of the hexes it moved through.
//
// Main thread only. One record serves every query: a caller reads it before it starts the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/address_space.h"

struct ObjectRecord;
struct ModelRecord;
struct ModelFace;
struct FacePlane;
struct FaceGroup;
struct Vec3;
struct Plane;

// The nearest contact of a query. Scripts read it word by word (message 30 and the ray natives hand it out),
// so it lies in the script address space with this exact layout; travelSquared is a double at byte 4 and is
// reached through its accessors.
struct ContactResult {
  Ptr32<ObjectRecord> object;    // what was hit: a hex root, an object of a hex list or a body; null for none
  uint8_t travelSquared[8];      // double: squared distance from the move's start to the resolved position
  float resolvedPos[3];          // where the moving body stands at the contact, in the world
  float plane[4];                // contact plane: normal x, y, z and d (d in the hit object's own frame)
  Ptr32<ModelFace> face;         // the face hit; null for a body's cylinder
  Ptr32<ObjectRecord> mover;     // the moving object of the query

  double getTravelSquared() const {
    double v;
    std::memcpy(&v, travelSquared, sizeof v);
    return v;
  }
  void setTravelSquared(double v) { std::memcpy(travelSquared, &v, sizeof v); }
};
static_assert(sizeof(ContactResult) == 48);
static_assert(offsetof(ContactResult, object) == 0);
static_assert(offsetof(ContactResult, travelSquared) == 4);
static_assert(offsetof(ContactResult, resolvedPos) == 12);
static_assert(offsetof(ContactResult, plane) == 24);
static_assert(offsetof(ContactResult, face) == 40);
static_assert(offsetof(ContactResult, mover) == 44);

// travelSquared when nothing was hit: 2^63.
constexpr double kNoContactTravel = 9.223372036854775808e18;

// The one record every query fills; its address never changes.
extern ContactResult* const contactResult;

// How far above a floor a body's base may float and still stand on it; the contact query also widens its reach
// by it. Every caller sets it right before its query (motion steps 10 or 300, toppling the height offset, rays
// 1, segments, blasts and settling 10, the floor test of settling 0).
extern float stepHeight;

// Sweeps obj from its motion block's prevPos to its position. mask 0: every solid body and the hex geometry;
// mask 3: the hex geometry alone. The body's own floor face is never a contact. Returns contactResult; its
// travelSquared is kNoContactTravel when nothing was hit. An object without a motion block hits nothing.
ContactResult* findContacts(ObjectRecord* obj, int32_t mask);

// The geometry of hex h, reached within R of the move (h -1, an empty hex and a root without a tree: nothing).
void sweepHex(ObjectRecord* obj, int32_t hex, float R);
// A sphere-tree walk from node over the faces of hexRoot's model; a and b are the move relative to the root,
// m their midpoint. Each leaf is tested once per query (visit stamps); null links and leaves without a face
// are skipped.
void walkSweep(ObjectRecord* obj, ObjectRecord* hexRoot, const Vec3* a, const Vec3* b, Addr node, const Vec3* m,
               float R);
// One face of a tree: box test, the floor left out, both sides of a two-sided face.
void sweepLeafFace(ObjectRecord* obj, ObjectRecord* hexRoot, const Vec3* a, const Vec3* b, const ModelFace* face,
                   const Vec3* m, float R);
// Every face of target's model, mover moving from a to b in target's frame.
void sweepModel(ObjectRecord* target, ObjectRecord* mover, const Vec3* a, const Vec3* b);
// obj moving, other standing: a model sweep in the frame of the smaller of the two, or two cylinders.
void sweepBody(ObjectRecord* obj, ObjectRecord* other);
// One face of the current model with the given plane; a closer contact is recorded.
void sweepFace(ObjectRecord* mover, ObjectRecord* target, const Vec3* a, const Vec3* b, const ModelFace* face,
               const Plane* plane);

// The triangle tests, with v the face's first, second and third corner. A face wound so that
// (v1 - v2) x (v3 - v2) points to its front passes both at its inside.
// Floor test in x and z: each edge v3->v2, v2->v1, v1->v3 may be missed by less than 2500 edge-function units.
bool floorTriangleTest(const Vec3 v[3], float x, float z);
// Test in three dimensions: q lies strictly inside the edges v1->v2, v2->v3, v3->v1 as seen along n.
bool solidTriangleTest(const Vec3 v[3], const Vec3* q, const Vec3* n);

// The face's three corners from model's vertices; false when the model or the face names what is not there.
bool faceCorners(const ModelRecord* model, const ModelFace* face, Vec3 out[3]);
// The face's plane, or null when the model has no such plane.
const FacePlane* facePlaneOf(const ModelRecord* model, const ModelFace* face);
// The faces of a face group that lie in its model's face array: their count, and the first in first.
int32_t groupFaces(const ModelRecord* model, const FaceGroup* group, const ModelFace** first);
// The first node of a sphere-tree hex root's relocated tree, or 0 when it has none that the walks can use.
Addr sphereTreeRoot(const ObjectRecord* hexRoot);
