// Ground and ray queries: the floor under a body (and how hard nearby walls push a probing body away), the floor
// face under a bare point, rays and segments traced by a small probe body through the swept contact query,
// settling a sunken body back onto its floor, and blasts.
//
// Main thread only. The records and stepHeight (world/contacts.h) are shared by every query.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;
struct ModelFace;
struct ContactResult;
struct Vec3;

// A floor found by a query; scripts may read it, so it lies in the script address space.
struct GroundResult {
  float height;                  // the body's base above the floor plane (negative below); kNoGroundHeight: none
  float plane[4];                // the floor's normal x, y, z and d (d in the floor object's own frame)
  Ptr32<ModelFace> face;         // the floor face, or null
  Ptr32<ObjectRecord> object;    // the heavier body or hex root that holds the floor, or null
};
static_assert(sizeof(GroundResult) == 28);
static_assert(offsetof(GroundResult, plane) == 4);
static_assert(offsetof(GroundResult, face) == 20);
static_assert(offsetof(GroundResult, object) == 24);

constexpr float kNoGroundHeight = 2147483648.0f;

// The record every floor query fills, and findGround's best candidate of any height (its height starts at
// -kNoGroundHeight), which stands in when no floor lies within the step window.
extern GroundResult* const groundResult;
extern GroundResult* const fallbackGround;

// The floor under obj among heavier solid bodies and the geometry of its hex, within stepHeight of its base.
// With a probeDepth, steep walls near obj add to its probePush. Returns groundResult (object null: no floor).
GroundResult* findGround(ObjectRecord* obj);
// findGround's sphere-tree walk (p relative to the current hex root) and its test of one face.
void walkGround(Addr node, const Vec3* p, float reach, ObjectRecord* obj);
void testGroundFace(const ModelFace* face, const Vec3* p, float reach, ObjectRecord* obj);

// The floor face of the hex under point that lies nearest above it, or else nearest below it: groundResult
// with height the point's signed distance from the face's plane, or null when there is none (outside the
// grid, not a sphere-tree hex, a root without a tree, no face under the point).
GroundResult* findFloorBelow(const Vec3* point);
void walkFloorBelow(Addr node, const Vec3* q);
void testFaceBelow(const ModelFace* face, const Vec3* q);
// 1 when (x, z) lies on the left of, or on, the edge P->Q in x and z.
int edgeSide(float x, float z, const Vec3* P, const Vec3* Q);

// A probe of radius 1 from point along direction for length (whatever the direction's length), through every
// solid body and the hexes it crosses: contactResult, whose mover is the probe, or null when nothing was hit or
// the direction is zero.
ContactResult* traceRay(const Vec3* point, const Vec3* direction, float length);
// A probe of radius 10 from one point to another (mask as findContacts): contactResult or null; null without a
// query when the two are equal.
ContactResult* traceSegment(const Vec3* from, const Vec3* to, int32_t mask);
// Lifts a body whose base sank below its floor back onto it, or puts a body that passed into hex geometry back
// along its move, one bounding radius short of the contact. Returns groundResult as its floor query left it;
// null, with nothing changed, for an object without a motion block.
GroundResult* settleBody(ObjectRecord* obj);
// Pushes and tells everything within outerRadius of centre: message 137 to the sphere-tree hex root under the
// centre and to each body reached (energy falling off linearly from innerRadius), 439 to instance 0 for a
// toppling body strong enough a blast tips over.
void applyBlast(const Vec3* centre, float energy, float innerRadius, float outerRadius);

// The probe body of rays and segments: one static set of records, filled afresh by each query. It is the mover
// of the contacts these report, and stays valid.
ObjectRecord* queryProbe();

// A hex block is going: contacts and floors recorded on its objects or faces are forgotten (asked before its
// objects leave the world).
void releaseBlockQueries(Addr start, Addr end, int32_t hex);
// The level is going: every recorded contact and floor is forgotten.
void clearQueryResults();
