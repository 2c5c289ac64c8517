/*
 * Finds the floor under a body or a point, sweeps probe cylinders through the world, settles
 * bodies and spreads blasts. findGround tests the faces of heavier solid bodies close by, then
 * walks the sphere tree of the hex below; the face tests read g_object and g_model, so a query
 * sets what it needs there before it walks. Floors land in groundResult, with fallbackGround as
 * second choice, and contacts in contactResult, until a later query overwrites them. Rays,
 * segments, settling and blasts fill one shared probe body and pass it to findContacts. stepHeight
 * must be set before either kind of query, since both read it.
 */
#include "world/ground_queries.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "render/math3d.h"
#include "script/script_instances.h"
#include "world/contacts.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"

// Filled by findGround and findFloorBelow alike, so a caller has to read it before the next floor
// query. The pointer is const and can be kept; the contents cannot.
GroundResult* const groundResult = regionPlace<GroundResult>();
// The lowest floor under the body, whatever its height. findGround copies it into groundResult
// when the stricter search came up empty.
GroundResult* const fallbackGround = regionPlace<GroundResult>();

namespace {

// The probe of rays, segments, settling and blasts: a body of its own, never in the dynamic array. Its motion
// block does not lie right behind its object record, where a level object keeps its static record.
struct ProbeBody {
  ObjectRecord object;
  ObjectParams params;
  DynamicRecord dynamic;
  DynamicParams motion;
};
ProbeBody* const g_probe = regionPlace<ProbeBody>();

// The centre handed to the scripts that a blast reaches, by address.
Vec3* const g_blastCentre = regionPlace<Vec3>();

// The object whose faces the floor queries are testing, and its model.
ObjectRecord* g_object = nullptr;
// findFloorBelow sets this one alone and leaves g_object as it was, because testFaceBelow does not
// read g_object.
const ModelRecord* g_model = nullptr;

constexpr float kRayProbeSize = 1.0f;
constexpr float kSegmentProbeSize = 10.0f;
constexpr float kRayStepHeight = 1.0f;
constexpr float kSegmentStepHeight = 10.0f;
// A unit normal's y is the cosine of the slope, so 0.5 marks faces steeper than 60 degrees.
constexpr float kWallNormalY = 0.5f;
constexpr float kWallProbeTopMargin = 400.0f;
constexpr float kWallPush = 2048.0f;
constexpr float kFloorNormalY = 0.6f;
// 1 / kFloorNormalY. The two formulas for the base in testGroundFace meet at that slope, so change
// both constants together or the height jumps there.
constexpr float kSteepBaseFactor = 1.6666666f;
constexpr float kBlastWallReach = 3000.0f;
constexpr float kToppleBlast = 5000000.0f;
constexpr float kBlastSpeedLimit = 20000.0f;
constexpr uint16_t kMessageBlast = 137;
constexpr uint16_t kMessageToppleHit = 439;
constexpr uint16_t kControllerInstance = 0;

inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 positionOf(const ObjectRecord* o) { return {o->x, o->y, o->z}; }

inline float collisionRadiusOf(const ObjectRecord* o) {
  const ObjectParams* params = o->params.get();
  return params ? params->collisionRadius : 0.0f;
}
inline const ModelRecord* modelOf(const ObjectRecord* o) {
  const ObjectParams* params = o->params.get();
  return params ? params->model.get() : nullptr;
}
// A motion block whose params were never found counts as flags 0 and mass 0.
inline int32_t flagsOf(const DynamicRecord* d) { return d->params ? d->params->flags : 0; }
inline float massOf(const DynamicRecord* d) { return d->params ? d->params->mass : 0.0f; }
// The larger of the two extents, so a flat wide body and a tall thin one both get a reach that
// covers them.
inline float bodySize(float heightOffset, float radius) { return heightOffset < radius ? radius : heightOffset; }

inline uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
// An instance word as a whole number, low 16 bits: 65535.0 reaches nobody.
inline uint16_t instanceOf(const ObjectRecord* o) { return static_cast<uint16_t>(truncToInt(o->instance)); }

// Copies the plane as it stands in the object's own frame. For a turned body findGround rotates
// the normal afterwards.
void setGround(GroundResult* r, float height, const FacePlane& plane, const ModelFace* face, ObjectRecord* object) {
  r->height = height;
  r->plane[0] = plane.nx;
  r->plane[1] = plane.ny;
  r->plane[2] = plane.nz;
  r->plane[3] = plane.d;
  r->face = const_cast<ModelFace*>(face);
  r->object = object;
}

// The normal is copied out first, since the rotation needs the old x, y and z together.
void turnNormal(GroundResult* r, const Transform& M) {
  const Vec3 n{r->plane[0], r->plane[1], r->plane[2]};
  Vec3 t;
  rotateVector(&t, &n, &M);
  r->plane[0] = t.x;
  r->plane[1] = t.y;
  r->plane[2] = t.z;
}

// The probe, filled afresh: from one point to another, radius and half-height size, no model, flags, floor.
ObjectRecord* fillProbe(const Vec3& from, const Vec3& to, float size) {
  *g_probe = ProbeBody{};
  // The links between the four parts are set again on every fill, because the reset just above has
  // cleared them.
  ObjectRecord& o = g_probe->object;
  o.params = &g_probe->params;
  o.dynamic = addrOf(&g_probe->dynamic);
  // Truncated by instanceOf this gives the number that reaches nobody, so a message sent to the
  // probe has no receiver.
  o.instance = 65535.0f;
  o.x = to.x;
  o.y = to.y;
  o.z = to.z;
  g_probe->params.kind = 2;
  g_probe->params.collisionRadius = size;
  DynamicRecord& d = g_probe->dynamic;
  d.params = &g_probe->motion;
  // findContacts sweeps from prevPos to the position, so the start goes here and the end into x, y
  // and z.
  d.prevPos[0] = from.x;
  d.prevPos[1] = from.y;
  d.prevPos[2] = from.z;
  d.heightOffset = size;
  g_probe->motion.mode = 3;
  return &o;
}

inline bool sameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// As the contact walks: leaf and list links by the kind they were relocated by, node links by the node's own.
inline uint8_t kindAt(uint8_t linkKind, Addr node) {
  // A null link yields 0 without reading the node; the walk it is passed to then ends at once.
  if (!node) return 0;
  return linkKind == kSphereLeaf || linkKind == kSphereList ? linkKind : *toPtr<uint8_t>(node);
}

// Visits the faces near p in x and z. Two children are walked by recursion and the last one by the
// loop. The order matters when two floors are equally high: the tests replace a result for a
// strictly better one, so the face visited first stays.
void walkGroundAs(uint8_t kind, Addr node, const Vec3* p, float reach, ObjectRecord* obj) {
  while (node) {
    if (kind == kSphereLeaf) {
      testGroundFace(toPtr<SphereLeaf>(node)->face.get(), p, reach, obj);
      return;
    }
    // Lists pass through here too, so they must begin with the same centre and radius as a node.
    // Leaves were dealt with above, before this read.
    const SphereNode* n = toPtr<SphereNode>(node);
    const double dx = static_cast<double>(p->x) - n->centre[0], dz = static_cast<double>(p->z) - n->centre[2];
    const double r = static_cast<double>(reach) + n->radius;
    // Height is left out because a floor far below still counts as a fallback. With reach 60 and
    // radius 100, a node is skipped once its centre is more than 160 away in x and z.
    if (r * r < dx * dx + dz * dz) return;
    if (kind == kSphereList) {
      const SphereList* list = toPtr<SphereList>(node);
      for (int16_t i = 0; i < list->count; ++i)
        testGroundFace(toPtr<SphereLeaf>(cellU32(list->entries + 4u * static_cast<uint32_t>(i)))->face.get(), p,
                       reach, obj);
      return;
    }
    // Split nodes go 0, 1, 2 and the others 2, 1, 0.
    const int a = kind == kSphereSplit ? 0 : 2;
    const int c = 2 - a;
    walkGroundAs(kindAt(n->childKind[a], n->child[a]), n->child[a], p, reach, obj);
    walkGroundAs(kindAt(n->childKind[1], n->child[1]), n->child[1], p, reach, obj);
    node = n->child[c];
    if (node) kind = kindAt(n->childKind[c], node);
  }
}

// The same walk for a bare point: no reach is added, so a node is entered when its circle in x and
// z holds q, rim included.
void walkFloorBelowAs(uint8_t kind, Addr node, const Vec3* q) {
  while (node) {
    if (kind == kSphereLeaf) {
      testFaceBelow(toPtr<SphereLeaf>(node)->face.get(), q);
      return;
    }
    const SphereNode* n = toPtr<SphereNode>(node);
    const float dx = q->x - n->centre[0], dz = q->z - n->centre[2];
    if (n->radius * n->radius < dx * dx + dz * dz) return;
    if (kind == kSphereList) {
      const SphereList* list = toPtr<SphereList>(node);
      for (int16_t i = 0; i < list->count; ++i)
        testFaceBelow(toPtr<SphereLeaf>(cellU32(list->entries + 4u * static_cast<uint32_t>(i)))->face.get(), q);
      return;
    }
    // Split nodes: first, third, then on along the second; others: third, second, then on along the first.
    const int first = kind == kSphereSplit ? 0 : 2;
    const int second = kind == kSphereSplit ? 2 : 1;
    const int last = kind == kSphereSplit ? 1 : 0;
    walkFloorBelowAs(kindAt(n->childKind[first], n->child[first]), n->child[first], q);
    walkFloorBelowAs(kindAt(n->childKind[second], n->child[second]), n->child[second], q);
    node = n->child[last];
    if (node) kind = kindAt(n->childKind[last], node);
  }
}

// The wall probe's point-in-triangle test, in the two coordinates that the plane's largest normal axis leaves.
bool wallProbeInside(const Vec3 v[3], const Vec3& n, const Vec3& q) {
  // Dropping the largest axis keeps the projected triangle from collapsing into a line. The caller
  // passes normals with y below 0.5 in size, so for a unit normal that axis is x or z.
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  int dropped;
  if (ax >= ay && ax >= az)
    dropped = 0;
  else if (ay >= az)
    dropped = 1;
  else
    dropped = 2;
  // Which way round the corners run in the projection depends on the dropped axis and the sign of
  // the normal. Swapping first and third corner where needed lets one sign test serve all cases.
  const bool forward = (dropped == 0 && n.x >= 0.0f) || (dropped == 1 && n.y < 0.0f) || (dropped == 2 && n.z >= 0.0f);
  const Vec3 W[3] = {forward ? v[0] : v[2], v[1], forward ? v[2] : v[0]};
  auto u = [dropped](const Vec3& p) { return dropped == 0 ? p.y : p.x; };
  auto w = [dropped](const Vec3& p) { return dropped == 2 ? p.y : p.z; };
  for (int k = 0; k < 3; ++k) {
    const Vec3& P = W[k];
    const Vec3& Q = W[(k + 1) % 3];
    // For normal (0, 0, 1), corners (0,0), (0,10), (10,0) and q (2,2) in x and y, the three edges
    // give 20, 60 and 20: inside. A point on an edge gives 0 and counts as inside; a NaN counts as
    // outside.
    if (!((w(Q) - w(P)) * (u(q) - u(P)) - (u(Q) - u(P)) * (w(q) - w(P)) >= 0.0f)) return false;
  }
  return true;
}

inline float minOf(float a, float b, float c) {
  const float ab = a < b ? a : b;
  return ab < c ? ab : c;
}
inline float maxOf(float a, float b, float c) {
  const float ab = a > b ? a : b;
  return ab > c ? ab : c;
}

// A blast reached obj at index i; a handler may have taken it out of the dynamic array since.
inline bool stillListed(int32_t i, const ObjectRecord* obj) {
  // The bound is checked before the entry is read. A body that has moved to another index counts
  // as gone too.
  return i < getDynamicObjectCount() && getDynamicObjects()[i].get() == obj;
}

// Arguments are 32-bit words, so the floats travel as raw bits and the centre as an address. The
// centre is rewritten for each message, so what one handler stores there does not reach the next.
void sendBlast(const ObjectRecord* to, float energy, const Vec3& centre, float inner) {
  *g_blastCentre = centre;
  setCallArg(floatBits(energy), 1);
  setCallArg(addrOf(g_blastCentre), 2);
  setCallArg(floatBits(inner), 3);
  scriptSendMessage(instanceOf(to), kMessageBlast);
}

}  // namespace

// Returns groundResult even when nothing was found; its face is null then. The height is the gap
// between the body's base and the floor, negative when the base has sunk in.
GroundResult* findGround(ObjectRecord* obj) {
  groundResult->object = nullptr;
  groundResult->face = nullptr;
  groundResult->height = kNoGroundHeight;
  fallbackGround->object = nullptr;
  fallbackGround->face = nullptr;
  fallbackGround->height = -kNoGroundHeight;
  DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn) return groundResult;
  const float radius = collisionRadiusOf(obj);
  const float reach = stepHeight + bodySize(dyn->heightOffset, radius);
  const float mass = massOf(dyn);

  Ptr32<ObjectRecord>* bodies = getDynamicObjects();
  for (int32_t i = 0; i < getDynamicObjectCount(); ++i) {
    ObjectRecord* other = bodies[i].get();
    if (!other || other == obj) continue;
    // Squared radii are summed, as in the contact query.
    const float rb = collisionRadiusOf(other);
    const Vec3 d = positionOf(obj) - positionOf(other);
    // Radii 30 and 40 give 2500, so the centres must be closer than 50 in x and z, not 70. The
    // height difference plays no part.
    if (!(radius * radius + rb * rb > d.x * d.x + d.z * d.z)) continue;
    const DynamicRecord* od = objectDynamic(other);
    // The carrier must be strictly heavier, so of two bodies with equal mass neither is a floor
    // for the other.
    if (!od || !(flagsOf(od) & kMotionSolid) || !(massOf(od) > mass)) continue;
    const ModelRecord* model = modelOf(other);
    if (!model) continue;
    Transform M;
    // The body's faces are stored unturned, so the offset is turned into its frame by the
    // transposed matrix and the normals come back out by M.
    matrixFromAngles(&M, od->pitch, -od->heading, od->roll);
    Vec3 p;
    rotateVectorTransposed(&p, &d, &M);
    g_object = other;
    g_model = model;
    const FaceGroup* groups = model->groups.get();
    for (int32_t g = 0; groups && g < model->groupCount; ++g) {
      const ModelFace* first;
      const int32_t count = groupFaces(model, &groups[g], &first);
      for (int32_t k = 0; k < count; ++k) testGroundFace(first + k, &p, reach, obj);
    }
    // Normals back into the world; d stays in the body's frame.
    if (groundResult->object.get() == other) turnNormal(groundResult, M);
    // Both records are checked, since one body may supply the nearest floor and the lowest one
    // from different faces.
    if (fallbackGround->object.get() == other) turnNormal(fallbackGround, M);
  }

  const int32_t h = hexIndexAt(obj->x, obj->z);
  ObjectRecord* root = h >= 0 ? hexSlots[h].head.get() : nullptr;
  if (isBspHex(root)) {
    const Addr node = sphereTreeRoot(root);
    const ModelRecord* model = modelOf(root);
    if (node && model) {
      // A hex root is taken as unrotated: subtracting its position is enough, and its normals need
      // no turning.
      const Vec3 p = positionOf(obj) - positionOf(root);
      g_object = root;
      g_model = model;
      // probeDepth widens the walk so that walls within pushing distance are reached, not just the
      // floor under the body.
      walkGroundAs(*toPtr<uint8_t>(node), node, &p, reach + dyn->probeDepth, obj);
    }
    // The fallback may lie far below the base or above the body's origin. A face in the result is
    // therefore no proof that the body stands on it; the height tells.
    if (!groundResult->face && fallbackGround->face) *groundResult = *fallbackGround;
  }
  return groundResult;
}

// For a node that comes without a link kind: the kind is read from its first byte. The faces are
// tested against g_object and g_model as last set.
void walkGround(Addr node, const Vec3* p, float reach, ObjectRecord* obj) {
  if (!node) return;
  walkGroundAs(*toPtr<uint8_t>(node), node, p, reach, obj);
}

// p is the body's origin in the frame of g_object. One face can do two things here: push a probing
// body away and serve as a floor.
void testGroundFace(const ModelFace* face, const Vec3* p, float reach, ObjectRecord* obj) {
  DynamicRecord* dyn = objectDynamic(obj);
  const FacePlane* plane = facePlaneOf(g_model, face);
  Vec3 v[3];
  if (!dyn || !plane || !faceCorners(g_model, face, v)) return;
  const Vec3 n{plane->nx, plane->ny, plane->nz};
  const float h = dyn->heightOffset;
  const float depth = dyn->probeDepth;
  // Without a probe depth, upright and downward faces have no use here.
  if (!(n.y > 0.0f || depth > 0.0f)) return;
  if (!(minOf(v[0].x, v[1].x, v[2].x) - p->x < reach && p->x - maxOf(v[0].x, v[1].x, v[2].x) < reach &&
        minOf(v[0].z, v[1].z, v[2].z) - p->z < reach && p->z - maxOf(v[0].z, v[1].z, v[2].z) < reach))
    return;

  if (depth > 0.0f && std::fabs(n.y) < kWallNormalY) {
    // A steep wall near a probing body pushes it away, the harder the nearer.
    const float dist = dot(n, *p) - plane->d;
    const float lowest = minOf(v[0].y, v[1].y, v[2].y), highest = maxOf(v[0].y, v[1].y, v[2].y);
    // The body must be in front of the wall and overlap it in height, and the wall must rise more
    // than 400 above the body's base. With a top at 1000, a base at 700 is not pushed and one at
    // 500 is.
    if (dist > 0.0f && p->y - h < highest - kWallProbeTopMargin && p->y + h > lowest) {
      const Vec3 q{p->x - dist * n.x, p->y - dist * n.y, p->z - dist * n.z};
      if (wallProbeInside(v, n, q) && dist < depth) {
        // The push grows linearly from 0 at depth to 2048 at the wall: depth 200 and distance 50
        // give 0.75 * 2048 = 1536. Pushes from several walls add up in probePush, which findGround
        // does not clear.
        const float k = (depth - dist) / depth * kWallPush;
        dyn->probePush[0] += k * n.x;
        dyn->probePush[1] += k * n.y;
        dyn->probePush[2] += k * n.z;
      }
    }
  }

  // A steep wall that leans back still has a small upward normal and goes through the floor test
  // as well.
  if (n.y > 0.0f) {
    if (!floorTriangleTest(v, p->x, p->z)) return;
    // How far below its origin the body's base meets a floor of this slope.
    const float r = n.y > kFloorNormalY ? h / n.y : h * kSteepBaseFactor;
    // The bracketed quotient is the floor's height at the body's x and z, from the plane equation
    // solved for y. With r 125, p at 130 and the floor at 0, the gap is 5.
    const float hgt = (p->y - r) - (plane->d - n.x * p->x - n.z * p->z) / n.y;
    // The lower bound -r means the floor must lie below the body's origin. Among those left the
    // smallest gap wins, which for equal slopes is the highest floor.
    if (hgt < stepHeight && hgt > -r && hgt < groundResult->height) setGround(groundResult, hgt, *plane, face, g_object);
    // No limits here, and the comparison is reversed: the largest gap wins.
    if (hgt > fallbackGround->height) setGround(fallbackGround, hgt, *plane, face, g_object);
  }
}

// Null when the point's hex offers no floor, though groundResult has been reset by then.
// fallbackGround is left alone.
GroundResult* findFloorBelow(const Vec3* point) {
  groundResult->height = kNoGroundHeight;
  groundResult->object = nullptr;
  groundResult->face = nullptr;
  const int32_t h = hexIndexAt(point->x, point->z);
  ObjectRecord* root = h >= 0 ? hexSlots[h].head.get() : nullptr;
  if (!isBspHex(root)) return nullptr;
  const Addr node = sphereTreeRoot(root);
  const ModelRecord* model = modelOf(root);
  if (!node || !model) return nullptr;
  const Vec3 q = *point - positionOf(root);
  g_model = model;
  walkFloorBelowAs(*toPtr<uint8_t>(node), node, &q);
  if (!groundResult->face) return nullptr;
  // Set after the walk, because testFaceBelow does not know the root and hands the old object
  // through.
  groundResult->object = root;
  return groundResult;
}

void walkFloorBelow(Addr node, const Vec3* q) {
  if (!node) return;
  walkFloorBelowAs(*toPtr<uint8_t>(node), node, q);
}

void testFaceBelow(const ModelFace* face, const Vec3* q) {
  const FacePlane* plane = facePlaneOf(g_model, face);
  Vec3 v[3];
  if (!plane || !faceCorners(g_model, face, v) || !(plane->ny > 0.0f)) return;
  if (!(minOf(v[0].x, v[1].x, v[2].x) <= q->x && q->x <= maxOf(v[0].x, v[1].x, v[2].x) &&
        minOf(v[0].z, v[1].z, v[2].z) <= q->z && q->z <= maxOf(v[0].z, v[1].z, v[2].z)))
    return;
  // Distance along the normal, not straight down: 10 above a floor whose normal y is 0.8 gives 8.
  const float F = plane->nx * q->x + plane->ny * q->y + plane->nz * q->z - plane->d;
  if (!(F < groundResult->height)) return;
  // The edges run third, second, first corner, as in the floor test of findGround, but without its
  // tolerance. Reversing the order would turn every sign round.
  if (!edgeSide(q->x, q->z, &v[2], &v[1]) || !edgeSide(q->x, q->z, &v[1], &v[0]) ||
      !edgeSide(q->x, q->z, &v[0], &v[2]))
    return;
  setGround(groundResult, F, *plane, face, groundResult->object.get());
}

// 1 when (x, z) is on the inner side of the edge from P to Q or on its line. For P (0,0) and Q
// (0,10) in x and z, x = 5 gives 50 and passes, x = -5 gives -50 and fails.
int edgeSide(float x, float z, const Vec3* P, const Vec3* Q) {
  return (Q->z - P->z) * (x - P->x) - (Q->x - P->x) * (z - P->z) >= 0.0f ? 1 : 0;
}

ContactResult* traceRay(const Vec3* point, const Vec3* direction, float length) {
  stepHeight = kRayStepHeight;
  const float len = std::sqrt(dot(*direction, *direction));
  if (!(len > 0.0f)) return nullptr;
  // The direction need not have unit length: (0, 0, 2) with length 100 gives k 50 and an end 100
  // further along z.
  const float k = length / len;
  const Vec3 end{point->x + direction->x * k, point->y + direction->y * k, point->z + direction->z * k};
  ContactResult* hit = findContacts(fillProbe(*point, end, kRayProbeSize), 0);
  // findContacts returns the shared record on a miss too, so the travel value is what tells a hit.
  return hit->getTravelSquared() != kNoContactTravel ? hit : nullptr;
}

ContactResult* traceSegment(const Vec3* from, const Vec3* to, int32_t mask) {
  stepHeight = kSegmentStepHeight;
  // Without a move there is no sweep, and contactResult still holds the query before this one.
  if (sameVec(*from, *to)) return nullptr;
  ContactResult* hit = findContacts(fillProbe(*from, *to, kSegmentProbeSize), mask);
  return hit->getTravelSquared() != kNoContactTravel ? hit : nullptr;
}

// Tries to lift a sunken body onto its floor first; failing that, checks whether the body's move
// passed through hex geometry and pulls it back. The result describes the floor as found before
// either correction.
GroundResult* settleBody(ObjectRecord* obj) {
  DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn) return nullptr;
  stepHeight = 0.0f;
  // Cleared up front, so a caller that looks at it afterwards finds no object when neither sweep
  // ran.
  contactResult->object = nullptr;
  GroundResult* g = findGround(obj);
  const Vec3 prev{dyn->prevPos[0], dyn->prevPos[1], dyn->prevPos[2]};

  // With half-height 100 and a flat floor at 0, a body at 40 has height -60, so k is 60 and the
  // body ends at 100 with its base on the floor.
  const float k = -g->height;
  if (g->object && k > 0.0f) {
    // Sunk below the floor: lifted by k unless hex geometry lies on the way from where it came.
    stepHeight = kSegmentStepHeight;
    const Vec3 lifted{obj->x, obj->y + k, obj->z};
    bool blocked = false;
    if (!sameVec(prev, lifted)) blocked = findContacts(fillProbe(prev, lifted, kSegmentProbeSize), 3)->object != nullptr;
    if (!blocked) {
      obj->y += k;
      return g;
    }
  }

  stepHeight = kSegmentStepHeight;
  const Vec3 pos = positionOf(obj);
  if (sameVec(prev, pos)) return g;
  // Reached when no lift was due or the lift was blocked. The thin probe stands in for the body,
  // and mask 3 keeps other bodies out of it.
  const ContactResult* hit = findContacts(fillProbe(prev, pos, kSegmentProbeSize), 3);
  if (hit->object) {
    // Back along the move, one bounding radius short of the contact; with no way back, at the contact.
    const Vec3 at{hit->resolvedPos[0], hit->resolvedPos[1], hit->resolvedPos[2]};
    const Vec3 e = pos - at;
    const float len = std::sqrt(dot(e, e));
    const float back = obj->params ? obj->params->boundingRadius : 0.0f;
    if (len > 0.0f) {
      // For a move along x from 0 to 100 with the contact at 60 and radius 20, e is 40 long and
      // the body is put at 60 - 20 = 40.
      obj->x = at.x - e.x / len * back;
      obj->y = at.y - e.y / len * back;
      obj->z = at.z - e.z / len * back;
    } else {
      obj->x = at.x;
      obj->y = at.y;
      obj->z = at.z;
    }
  }
  return g;
}

void applyBlast(const Vec3* centre, float energy, float innerRadius, float outerRadius) {
  const Vec3 c = *centre;
  const int32_t h = hexIndexAt(c.x, c.z);
  const ObjectRecord* root = h >= 0 ? hexSlots[h].head.get() : nullptr;
  // The hex root gets the full energy, with no test of distance or line of sight.
  if (isBspHex(root) && root->instance != 0.0f) sendBlast(root, energy, c, innerRadius);

  // Handlers may add and remove bodies: the count is read afresh every time.
  for (int32_t i = 0; i < getDynamicObjectCount(); ++i) {
    ObjectRecord* obj = getDynamicObjects()[i].get();
    DynamicRecord* dyn = objectDynamic(obj);
    if (!dyn) continue;
    const Vec3 d = positionOf(obj) - c;
    const float d2 = dot(d, d);
    if (!(d2 < outerRadius * outerRadius)) continue;
    const float dist = std::sqrt(d2);
    // A body exactly at the centre has no direction to be pushed in, and the push below divides by
    // dist.
    if (!(dist > 0.0f)) continue;

    // Line of sight: a wall or another body between them shields bodies beyond 3000.
    stepHeight = kSegmentStepHeight;
    const ObjectRecord* between = findContacts(fillProbe(positionOf(obj), c, kSegmentProbeSize), 0)->object.get();
    // The sweep starts at the body itself, so the contact can be that same body; it must not
    // shield itself.
    if (between == obj) between = nullptr;
    if (between && dist > kBlastWallReach) continue;

    // Full energy up to the inner radius, then a linear fall to 0 at the outer one: energy 1000,
    // radii 100 and 300 and distance 200 give 500. The range test above keeps dist below the outer
    // radius, so the divisor is positive here.
    const float f = dist > innerRadius ? energy * (1.0f - (dist - innerRadius) / (outerRadius - innerRadius)) : energy;
    if (flagsOf(dyn) & kMotionTopples) {
      // A toppling body below the threshold gets neither push nor message.
      if (f < kToppleBlast) continue;
      // The params are present here: a block without them has flags 0 and does not enter this
      // branch.
      dyn->params->flags |= kMotionMoving;
      setCallArg(addrOf(obj), 1);
      scriptSendMessage(kControllerInstance, kMessageToppleHit);
      // The handler may have removed the body or changed its motion block, so both are looked up
      // again before use.
      if (!stillListed(i, obj) || !(dyn = objectDynamic(obj))) continue;
    }
    const float mass = massOf(dyn);
    if (mass != 0.0f) {
      // Dividing by dist turns d into a direction. With f 1000, mass 10 and d (30, 40, 0), k is
      // 100 / 50 = 2 and x gains 60; the vertical share is dropped.
      const float k = std::fmin(f / mass, kBlastSpeedLimit) / dist;
      dyn->velocity[0] += d.x * k;
      dyn->velocity[2] += d.z * k;
    }
    // Sent after the push, so the handler already sees the new velocity. Bodies of mass 0 get the
    // message without a push.
    sendBlast(obj, f, c, innerRadius);
  }
}

// The same record each time, holding the move of the latest ray, segment, settling or blast sweep.
ObjectRecord* queryProbe() { return &g_probe->object; }

// Drops references into the memory block from start up to, but not including, end, so that the
// shared records keep no pointers into it.
void releaseBlockQueries(Addr start, Addr end, int32_t hex) {
  auto inBlock = [&](Addr a) { return a >= start && a < end; };
  ContactResult* c = contactResult;
  // The face is tested on its own, so a contact is also dropped when its object stays but its face
  // lies in the block.
  if (worldObjectOfBlock(c->object.get(), start, end, hex) || inBlock(c->face.addr)) {
    c->object = nullptr;
    c->face = nullptr;
    c->setTravelSquared(kNoContactTravel);
  }
  // The mover alone going away leaves the contact itself valid.
  if (worldObjectOfBlock(c->mover.get(), start, end, hex)) c->mover = nullptr;
  for (GroundResult* g : {groundResult, fallbackGround}) {
    if (worldObjectOfBlock(g->object.get(), start, end, hex) || inBlock(g->face.addr)) {
      g->object = nullptr;
      g->face = nullptr;
      // Each record returns to its own start value: groundResult looks for the smallest height,
      // fallbackGround for the largest.
      g->height = g == groundResult ? kNoGroundHeight : -kNoGroundHeight;
    }
  }
}

void clearQueryResults() {
  *contactResult = ContactResult{};
  // The zeroed record would read as a contact at distance 0, so the no-contact value has to follow
  // the reset.
  contactResult->setTravelSquared(kNoContactTravel);
  for (GroundResult* g : {groundResult, fallbackGround}) *g = GroundResult{};
  groundResult->height = kNoGroundHeight;
  fallbackGround->height = -kNoGroundHeight;
}
