/*
 * Finds the first thing a moving body hits on its way from its previous position to its present
 * one. findContacts clears one shared record, tries the solid dynamic bodies, then the faces in
 * the hexes where the move starts and ends, through a sphere tree where the hex has one and model
 * by model elsewhere. Candidates end in one of two recording functions, which keep the hit nearest
 * the start. The floor, the model under test and the visit stamp are file-level state set before
 * the faces are reached, so queries cannot be nested.
 */
#include "world/contacts.h"

#include <cmath>

#include "render/math3d.h"
#include "world/hex_grid.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"
#include "world/texture_table.h"

// findContacts hands out this same record each time, so a result has to be read before the next
// query clears it.
ContactResult* const contactResult = regionPlace<ContactResult>();
// Extra reach added to the distance tests that select faces; it does not move the contact
// positions.
float stepHeight = 0.0f;

namespace {

// What one query keeps beside the record: its visit stamp, the floor the moving body stands on (never a
// contact), and the model whose faces are being tested.
uint32_t g_stamp = 0;
const ObjectRecord* g_floorObject = nullptr;
Addr g_floorFace = 0;
const ModelRecord* g_model = nullptr;

constexpr int32_t kGeometryOnly = 3;
// Faces whose normal rises at least this much, about 53 degrees of slope or less, are swept as
// floors and the rest as walls or ceilings.
constexpr float kFloorNormalY = 0.6f;
// The edge test yields edge length times distance, so the slack in distance depends on the edge:
// 2.5 units outside an edge 1000 long, 25 outside one 100 long.
constexpr float kFloorEdgeSlack = -2500.0f;

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(float k, const Vec3& v) { return {k * v.x, k * v.y, k * v.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3 positionOf(const ObjectRecord* o) { return {o->x, o->y, o->z}; }
inline Vec3 prevPosOf(const DynamicRecord* d) { return {d->prevPos[0], d->prevPos[1], d->prevPos[2]}; }
inline void setPosition(ObjectRecord* o, const Vec3& p) {
  o->x = p.x;
  o->y = p.y;
  o->z = p.z;
}

inline float collisionRadiusOf(const ObjectRecord* o) {
  const ObjectParams* params = o->params.get();
  return params ? params->collisionRadius : 0.0f;
}
inline const ModelRecord* modelOf(const ObjectRecord* o) {
  const ObjectParams* params = o->params.get();
  return params ? params->model.get() : nullptr;
}
// A motion block whose params were never found moves as one without flags.
inline int32_t flagsOf(const DynamicRecord* d) { return d->params ? d->params->flags : 0; }
// An object without a motion block counts as having no height.
inline float heightOffsetOf(const ObjectRecord* o) {
  const DynamicRecord* d = objectDynamic(o);
  return d ? d->heightOffset : 0.0f;
}

// The reach of a body: its radius, or its half-height when that is larger.
inline float bodySize(float heightOffset, float radius) { return heightOffset < radius ? radius : heightOffset; }

inline double squaredDistance(const Vec3& a, const Vec3& b) {
  // Widened before subtracting, so that close candidates far from the origin are still told apart.
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
               dz = static_cast<double>(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// a and q are relative to the target's position, and resolvedPos is moved back into the world. The
// plane is copied as given, so plane[3] still refers to the target's own frame.
void recordFaceContact(ObjectRecord* target, const ModelFace* face, const Plane& plane, const Vec3& a,
                       const Vec3& q) {
  const double s = squaredDistance(a, q);
  // The strict test keeps the earlier of two equal hits, and its negated form also turns away a
  // distance that is NaN.
  if (!(s < contactResult->getTravelSquared())) return;
  contactResult->object = target;
  contactResult->face = const_cast<ModelFace*>(face);
  contactResult->setTravelSquared(s);
  contactResult->plane[0] = plane.nx;
  contactResult->plane[1] = plane.ny;
  contactResult->plane[2] = plane.nz;
  contactResult->plane[3] = plane.d;
  contactResult->resolvedPos[0] = target->x + q.x;
  contactResult->resolvedPos[1] = target->y + q.y;
  contactResult->resolvedPos[2] = target->z + q.z;
}

// Works in world coordinates throughout, d included. The null face marks a hit on a body's
// cylinder, whose plane is upright.
void recordBodyContact(ObjectRecord* other, const Vec3& start, const Vec3& p, float nx, float nz, float d) {
  const double s = squaredDistance(start, p);
  if (!(s < contactResult->getTravelSquared())) return;
  contactResult->object = other;
  contactResult->face = nullptr;
  contactResult->setTravelSquared(s);
  contactResult->resolvedPos[0] = p.x;
  contactResult->resolvedPos[1] = p.y;
  contactResult->resolvedPos[2] = p.z;
  contactResult->plane[0] = nx;
  contactResult->plane[1] = 0.0f;
  contactResult->plane[2] = nz;
  contactResult->plane[3] = d;
}

// One side of a face: v the corners in the order the triangle tests take them, plane its front. The record
// names face, the real face, whichever side was tested.
void sweepFaceSide(ObjectRecord* mover, ObjectRecord* target, const Vec3& a, const Vec3& b, const Vec3 v[3],
                   const Plane& plane, const ModelFace* face) {
  // da and db are the signed distances of the path's start and end from the plane. A floor is hit
  // where the centre crosses it; any other face keeps the body's cylinder at a distance e. The
  // three tests for such faces may all apply, and the record keeps the result nearest the start.
  const float h = heightOffsetOf(mover);
  const float rc = collisionRadiusOf(mover);
  const Vec3 n{plane.nx, plane.ny, plane.nz};
  const float da = dot(n, a) - plane.d;
  const float db = dot(n, b) - plane.d;
  if (db > da) return;  // the move leaves the plane's front
  const Vec3 D = b - a;
  if (n.y >= kFloorNormalY) {
    if (da > 0.0f && db < 0.0f) {
      // da = 30 and db = -10 give t = 0.75. The crossing point is then raised by the height
      // offset, which puts the body on the floor rather than its centre in it.
      const float t = da / (da - db);
      Vec3 q = a + t * D;
      q.y += h;
      if (floorTriangleTest(v, q.x, q.z)) recordFaceContact(target, face, plane, a, q);
    }
    return;
  }
  // The reach of the upright cylinder towards the plane; a normal longer than 1 must not make it NaN.
  const float side = 1.0f - n.y * n.y;
  // An upright wall gives e = rc and a level ceiling e = h. Between them both count: a normal y of
  // 0.5 with h = 100 and rc = 40 gives about 84.6.
  const float e = h * std::fabs(n.y) + rc * std::sqrt(side > 0.0f ? side : 0.0f);
  if (db - e < 0.0f) {
    // The moment the cylinder first touches: da = 100, db = 20 and e = 40 give t = 0.75, where the
    // centre is 40 away. A start already within e gives no positive t. A move parallel to the
    // plane within e divides a negative number by zero, and minus infinity fails the test as well.
    const float t = (da - e) / (da - db);
    if (t > 0.0f) {
      const Vec3 q = a + t * D;
      if (solidTriangleTest(v, &q, &n)) recordFaceContact(target, face, plane, a, q);
    }
  }
  if (db > 0.0f && db < e) {
    // The end is too close but still in front, so it is pushed out along the normal to the
    // distance e. This also catches a move that began within reach.
    const Vec3 q = b + (e - db) * n;
    if (solidTriangleTest(v, &q, &n)) recordFaceContact(target, face, plane, a, q);
  }
  if (da > 0.0f && db < 0.0f) {
    const float t = da / (da - db);
    // The centre passed through the plane, so the crossing point itself is set back by e. It can
    // lie inside the triangle where the first touch lay outside it.
    const Vec3 q = a + t * D + e * n;
    if (solidTriangleTest(v, &q, &n)) recordFaceContact(target, face, plane, a, q);
  }
}

// Both sides of a two-sided face, the back first; the front alone of any other.
void sweepFaceBothSides(ObjectRecord* mover, ObjectRecord* target, const Vec3& a, const Vec3& b,
                        const ModelFace* face, const FacePlane& fp, const Vec3 v[3]) {
  const Plane front{fp.nx, fp.ny, fp.nz, fp.d};
  if (textureTwoSided(face->texture)) {
    // Seen from behind, normal and distance change sign and two corners swap, so that the triangle
    // tests still find the inside on the positive side.
    const Plane back{-fp.nx, -fp.ny, -fp.nz, -fp.d};
    const Vec3 reversed[3] = {v[0], v[2], v[1]};
    sweepFaceSide(mover, target, a, b, reversed, back, face);
  }
  sweepFaceSide(mover, target, a, b, v, front, face);
}

inline float least(float a, float b, float c) {
  const float ab = a < b ? a : b;
  return ab < c ? ab : c;
}
inline float most(float a, float b, float c) {
  const float ab = a > b ? a : b;
  return ab > c ? ab : c;
}
// The face's box widened by R holds m (strictly, on every axis).
bool boxReaches(const Vec3 v[3], const Vec3& m, float R) {
  return least(v[0].x, v[1].x, v[2].x) - m.x < R && m.x - most(v[0].x, v[1].x, v[2].x) < R &&
         least(v[0].z, v[1].z, v[2].z) - m.z < R && m.z - most(v[0].z, v[1].z, v[2].z) < R &&
         least(v[0].y, v[1].y, v[2].y) - m.y < R && m.y - most(v[0].y, v[1].y, v[2].y) < R;
}

void sweepLeafOnce(SphereLeaf* leaf, ObjectRecord* obj, ObjectRecord* hexRoot, const Vec3* a, const Vec3* b,
                   const Vec3* m, float R) {
  if (leaf->stamp == g_stamp) return;
  // The same leaf can be reached through several lists or branches. It is stamped before testing,
  // so one query tests its face once, whatever the outcome.
  leaf->stamp = g_stamp;
  sweepLeafFace(obj, hexRoot, a, b, leaf->face.get(), m, R);
}

// A link's record is read by the kind it was relocated by when that names the leaf or list area; a node-area
// link lands on a node, whose own kind says its size.
inline uint8_t kindAt(uint8_t linkKind, Addr node) {
  if (!node) return 0;
  return linkKind == kSphereLeaf || linkKind == kSphereList ? linkKind : *toPtr<uint8_t>(node);
}

void walkSweepAs(uint8_t kind, Addr node, ObjectRecord* obj, ObjectRecord* hexRoot, const Vec3* a, const Vec3* b,
                 const Vec3* m, float R) {
  // One branch is followed in the loop; the others recurse.
  while (node) {
    if (kind == kSphereLeaf) {
      sweepLeafOnce(toPtr<SphereLeaf>(node), obj, hexRoot, a, b, m, R);
      return;
    }
    // Lists and nodes place their spheres alike.
    const SphereNode* n = toPtr<SphereNode>(node);
    const double dx = static_cast<double>(m->x) - n->centre[0], dy = static_cast<double>(m->y) - n->centre[1],
                 dz = static_cast<double>(m->z) - n->centre[2];
    // The query sphere around the path's middle and the node's sphere must meet. If not, the whole
    // branch is dropped.
    const double reach = static_cast<double>(R) + n->radius;
    if (reach * reach < dx * dx + dy * dy + dz * dz) return;
    if (kind == kSphereList) {
      const SphereList* list = toPtr<SphereList>(node);
      for (int16_t i = 0; i < list->count; ++i)
        sweepLeafOnce(toPtr<SphereLeaf>(cellU32(list->entries + 4u * static_cast<uint32_t>(i))), obj, hexRoot, a, b,
                      m, R);
      return;
    }
    int next;
    if (kind == kSphereSplit) {
      // s is the distance of the path's middle from the splitting plane. With R = 50, s = 60
      // follows child 0 alone and s = -60 child 2 alone. Between -50 and 50 all three are walked,
      // and child 1 is reached in no other case.
      const float s = n->plane[0] * m->x + n->plane[1] * m->y + n->plane[2] * m->z - n->plane[3];
      if (s > R) {
        next = 0;
      } else if (s < -R) {
        next = 2;
      } else {
        walkSweepAs(kindAt(n->childKind[0], n->child[0]), n->child[0], obj, hexRoot, a, b, m, R);
        walkSweepAs(kindAt(n->childKind[1], n->child[1]), n->child[1], obj, hexRoot, a, b, m, R);
        next = 2;
      }
    } else {
      // A node without a plane cannot rule out a side, so its three children are all walked, the
      // last one by the loop.
      walkSweepAs(kindAt(n->childKind[2], n->child[2]), n->child[2], obj, hexRoot, a, b, m, R);
      walkSweepAs(kindAt(n->childKind[1], n->child[1]), n->child[1], obj, hexRoot, a, b, m, R);
      next = 0;
    }
    node = n->child[next];
    // n still points at the parent here, which holds the kind of the link just followed.
    if (node) kind = kindAt(n->childKind[next], node);
  }
}

}  // namespace

// Looks at x and z alone. The edges run backwards so that an upward face gives positive values
// inside. With the slack, neighbouring triangles overlap slightly, so a point on their seam is not
// missed by both.
bool floorTriangleTest(const Vec3 v[3], float x, float z) {
  const Vec3* edges[3][2] = {{&v[2], &v[1]}, {&v[1], &v[0]}, {&v[0], &v[2]}};
  for (const auto& e : edges) {
    const Vec3& P = *e[0];
    const Vec3& Q = *e[1];
    if (!((Q.z - P.z) * (x - P.x) - (Q.x - P.x) * (z - P.z) > kFloorEdgeSlack)) return false;
  }
  return true;
}

// Strict on each edge, so a point on an edge is outside. Distance along n drops out of the
// product, so a point held off the face is judged by its foot on it; sweepFaceSide relies on this
// for its set-back positions.
bool solidTriangleTest(const Vec3 v[3], const Vec3* q, const Vec3* n) {
  for (int k = 0; k < 3; ++k) {
    const Vec3& P = v[k];
    const Vec3& Q = v[(k + 1) % 3];
    if (!(dot(cross(*q - P, Q - P), *n) > 0.0f)) return false;
  }
  return true;
}

bool faceCorners(const ModelRecord* model, const ModelFace* face, Vec3 out[3]) {
  if (!model || !face || !model->vertices) return false;
  const ModelVertex* vertices = model->vertices.get();
  for (int k = 0; k < 3; ++k) {
    const uint16_t i = face->vertex[k];
    // An index past the vertex array fails the whole face. out may be partly filled by then and
    // must not be used.
    if (i >= model->vertexCount) return false;
    out[k] = {vertices[i].x, vertices[i].y, vertices[i].z};
  }
  return true;
}

// Null for an index outside the plane array; callers skip such a face.
const FacePlane* facePlaneOf(const ModelRecord* model, const ModelFace* face) {
  if (!model || !face || !model->planes || face->plane >= model->planeCount) return nullptr;
  return &model->planes.get()[face->plane];
}

int32_t groupFaces(const ModelRecord* model, const FaceGroup* group, const ModelFace** first) {
  *first = nullptr;
  if (!model || !group || !model->vertices) return 0;
  // The faces lie directly behind the vertices, and that range is what a group's addresses are
  // checked against. The sums are 64-bit so that they cannot wrap around the 32-bit address space.
  const uint64_t begin = uint64_t{model->vertices.addr} + sizeof(ModelVertex) * model->vertexCount;
  const uint64_t end = begin + sizeof(ModelFace) * model->faceCount;
  const uint64_t from = group->firstFace.addr;
  uint64_t to = group->endFace.addr;
  // A start before the array or between two faces rejects the group, whereas an end beyond the
  // array is just cut back.
  if (from < begin || (from - begin) % sizeof(ModelFace) != 0) return 0;
  if (to > end) to = end;
  if (to <= from) return 0;
  *first = group->firstFace.get();
  return static_cast<int32_t>((to - from) / sizeof(ModelFace));
}

Addr sphereTreeRoot(const ObjectRecord* hexRoot) {
  // Only a tree relocated in place behind the record holds addresses.
  if (!hexRoot || !hexRoot->child || hexRoot->child != addrOf(hexRoot) + kObjectTreeOffset) return 0;
  const SphereTreeHeader* tree = toPtr<SphereTreeHeader>(hexRoot->child);
  // The block must be large enough for its root before the root is read. A root that is a bare
  // leaf or list is refused, and so is a split root in a block too small for one.
  if (!tree->nodes || tree->nodeBytes < kSphereNodeBytes) return 0;
  const uint8_t kind = *toPtr<uint8_t>(tree->nodes);
  if (kind == kSphereNode || (kind == kSphereSplit && tree->nodeBytes >= kSplitNodeBytes)) return tree->nodes;
  return 0;
}

// Expects prevPos to hold the start of the move and the object's position its end. No hit shows as
// a null object in the returned record. An object without a motion block gets an empty record.
ContactResult* findContacts(ObjectRecord* obj, int32_t mask) {
  *contactResult = ContactResult{};
  contactResult->setTravelSquared(kNoContactTravel);
  contactResult->mover = obj;
  g_floorObject = nullptr;
  g_floorFace = 0;
  DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn) return contactResult;
  // Set before any sweep, because the face tests compare against it to skip the face the body
  // stands on.
  g_floorObject = dyn->floorObject.get();
  g_floorFace = dyn->floorFace;

  const Vec3 pos = positionOf(obj);
  const Vec3 prev = prevPosOf(dyn);
  const Vec3 d = pos - prev;
  const float L = std::sqrt(dot(d, d));
  const float mx = (prev.x + pos.x) / 2.0f, mz = (prev.z + pos.z) / 2.0f;
  const float radius = collisionRadiusOf(obj);
  // A sphere of this radius around the path's middle covers the whole move: a path of 60 with a
  // body size of 40 and no step height gives 70.
  const float R = L / 2.0f + bodySize(dyn->heightOffset, radius) + stepHeight;
  const float Q = radius * radius + (d.x * d.x + d.z * d.z) / 2.0f;
  const int32_t hexNew = hexIndexAt(pos.x, pos.z);
  const int32_t hexOld = hexIndexAt(prev.x, prev.z);

  // Geometry alone: the body scan would end at the first solid body, before sweeping any.
  Ptr32<ObjectRecord>* bodies = getDynamicObjects();
  for (int32_t i = 0; mask != kGeometryOnly && i < getDynamicObjectCount(); ++i) {
    ObjectRecord* other = bodies[i].get();
    if (!other || other == obj) continue;
    // Squared radii are summed: bodies meet at about 1.41 times their radius, as play is tuned to.
    const float rb = collisionRadiusOf(other);
    const float bx = other->x - mx, bz = other->z - mz;
    // Coarse test around the middle of the path. For a body at rest with radii 30 and 40 the limit
    // is the root of 900 + 1600, which is 50, not 70.
    if (!(rb * rb + Q > bx * bx + bz * bz)) continue;
    const DynamicRecord* od = objectDynamic(other);
    if (od && (flagsOf(od) & kMotionSolid)) sweepBody(obj, other);
  }
  // A body that has not moved can still overlap another body, so this comes after the body scan.
  // Faces need a path and are skipped.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return contactResult;

  // One new stamp serves both hexes, so leaves visited by earlier queries count as unvisited
  // again.
  g_stamp = static_cast<uint32_t>(nextFrameStamp());
  if (hexOld != hexNew) sweepHex(obj, hexOld, R);
  sweepHex(obj, hexNew, R);
  return contactResult;
}

// A hex index outside the grid is skipped without touching the record. In a hex with a sphere tree
// the head's faces alone are tested; otherwise each object in the hex's list is swept with its own
// model.
void sweepHex(ObjectRecord* obj, int32_t hex, float R) {
  if (hex < 0 || hex >= kHexCount) return;
  ObjectRecord* head = hexSlots[hex].head.get();
  const DynamicRecord* dyn = objectDynamic(obj);
  if (!head || !dyn) return;
  const Vec3 pos = positionOf(obj);
  const Vec3 prev = prevPosOf(dyn);
  if (isBspHex(head)) {
    const ModelRecord* model = modelOf(head);
    const Addr root = sphereTreeRoot(head);
    if (!model || !root) return;
    // sweepLeafFace looks its corners and planes up in g_model, so it must be set before the walk.
    g_model = model;
    const Vec3 at = positionOf(head);
    const Vec3 a = prev - at, b = pos - at;
    const Vec3 m = 0.5f * (a + b);
    walkSweep(obj, head, &a, &b, root, &m, R);
    return;
  }
  for (ObjectRecord* q = head; q; q = q->next.get()) {
    if (q == obj) continue;
    const Vec3 at = positionOf(q);
    // The path is shifted into the object's frame but not turned: its angles play no part here.
    const Vec3 a = prev - at, b = pos - at;
    sweepModel(q, obj, &a, &b);
  }
}

void walkSweep(ObjectRecord* obj, ObjectRecord* hexRoot, const Vec3* a, const Vec3* b, Addr node, const Vec3* m,
               float R) {
  if (!node) return;
  // No link leads to the root, so its kind is read from its own first byte.
  walkSweepAs(*toPtr<uint8_t>(node), node, obj, hexRoot, a, b, m, R);
}

void sweepLeafFace(ObjectRecord* obj, ObjectRecord* hexRoot, const Vec3* a, const Vec3* b, const ModelFace* face,
                   const Vec3* m, float R) {
  Vec3 v[3];
  const FacePlane* plane = facePlaneOf(g_model, face);
  if (!plane || !faceCorners(g_model, face, v)) return;
  // The cheap box test comes before the edge and plane work and drops faces the path cannot reach.
  if (!boxReaches(v, *m, R)) return;
  // Object and face must both match. Without this skip the floor underfoot could be reported as an
  // obstacle on each step.
  if (hexRoot == g_floorObject && addrOf(face) == g_floorFace) return;
  sweepFaceBothSides(obj, hexRoot, *a, *b, face, *plane, v);
}

// a and b are the mover's path in the target's frame; the caller has done the shifting and any
// turning. Hits are recorded in that frame too, moved by the target's position, and a caller that
// turned the path must turn them back.
void sweepModel(ObjectRecord* target, ObjectRecord* mover, const Vec3* a, const Vec3* b) {
  const ModelRecord* model = modelOf(target);
  if (!model) return;
  g_model = model;
  const Vec3 m = 0.5f * (*a + *b);
  // Half the path plus the body's size gives the reach around the middle m.
  const Vec3 half = *b - m;
  const float R = bodySize(heightOffsetOf(mover), collisionRadiusOf(mover)) + std::sqrt(dot(half, half));
  const float margin = R + stepHeight;
  const FaceGroup* groups = model->groups.get();
  for (int32_t g = 0; groups && g < model->groupCount; ++g) {
    const ModelFace* first;
    const int32_t count = groupFaces(model, &groups[g], &first);
    for (int32_t i = 0; i < count; ++i) {
      const ModelFace* face = first + i;
      Vec3 v[3];
      const FacePlane* plane = facePlaneOf(model, face);
      if (!plane || !faceCorners(model, face, v)) continue;
      if (!boxReaches(v, m, margin)) continue;
      if (target == g_floorObject && addrOf(face) == g_floorFace) continue;
      sweepFaceBothSides(mover, target, *a, *b, face, *plane, v);
    }
  }
}

// Sweeps one side against the plane the caller gives, without the box test, the floor skip or the
// two-sided case. The corners come from g_model, so a model must have been selected before.
void sweepFace(ObjectRecord* mover, ObjectRecord* target, const Vec3* a, const Vec3* b, const ModelFace* face,
               const Plane* plane) {
  Vec3 v[3];
  if (!plane || !faceCorners(g_model, face, v)) return;
  sweepFaceSide(mover, target, *a, *b, v, *plane, face);
}

// Three cases. When sizes differ, the smaller body is swept as a cylinder against the larger one's
// model, unless the larger is marked cylinder-only. Equal sizes, or that mark, fall through to two
// cylinders. Whichever case applies, the record ends up naming other, with the position where obj
// touches it.
void sweepBody(ObjectRecord* obj, ObjectRecord* other) {
  DynamicRecord* A = objectDynamic(obj);
  const DynamicRecord* B = objectDynamic(other);
  if (!A || !B) return;
  const float radiusA = collisionRadiusOf(obj), radiusB = collisionRadiusOf(other);
  // B's size is judged with the moving body's height offset.
  const float sizeA = bodySize(A->heightOffset, radiusA);
  // With a height offset of 50 and radii 20 and 80 the sizes are 50 and 80, and the mover sweeps
  // B's model.
  const float sizeB = bodySize(A->heightOffset, radiusB);
  const float R = radiusA + radiusB;
  const float H = A->heightOffset + B->heightOffset;
  const Vec3 posA = positionOf(obj), prevA = prevPosOf(A), posB = positionOf(other);

  if (sizeA < sizeB && !(flagsOf(B) & kMotionCylinderOnly)) {
    // The smaller body sweeps the larger one's model, in that body's frame.
    Transform M;
    matrixFromAngles(&M, B->pitch, -B->heading, B->roll);
    // The other body is taken as standing still at its present position. Its place is subtracted
    // first, then the transposed matrix undoes its rotation.
    const Vec3 wa = prevA - posB, wb = posA - posB;
    Vec3 a, b;
    rotateVectorTransposed(&a, &wa, &M);
    rotateVectorTransposed(&b, &wb, &M);
    sweepModel(other, obj, &a, &b);
    // Each body is tried once per query, so finding it in the record means that the sweep above
    // put it there and the result still needs turning back.
    if (contactResult->object.get() == other) {
      const Vec3 local{contactResult->resolvedPos[0] - posB.x, contactResult->resolvedPos[1] - posB.y,
                       contactResult->resolvedPos[2] - posB.z};
      const Vec3 normal{contactResult->plane[0], contactResult->plane[1], contactResult->plane[2]};
      Vec3 world, turned;
      rotateVector(&world, &local, &M);
      rotateVector(&turned, &normal, &M);
      contactResult->resolvedPos[0] = posB.x + world.x;
      contactResult->resolvedPos[1] = posB.y + world.y;
      contactResult->resolvedPos[2] = posB.z + world.z;
      contactResult->plane[0] = turned.x;
      contactResult->plane[1] = turned.y;
      contactResult->plane[2] = turned.z;
    }
    return;
  }

  if (sizeB < sizeA && !(flagsOf(A) & kMotionCylinderOnly)) {
    // The standing body sweeps the moving one's model, in the mover's frame at its start.
    Transform M;
    matrixFromAngles(&M, A->pitch, -A->heading, A->roll);
    // Seen from the mover the other body moves the opposite way: if the mover goes 10 along x, the
    // other comes 10 back.
    const Vec3 wa = posB - prevA, wb = posB - posA;
    Vec3 a, b;
    rotateVectorTransposed(&a, &wa, &M);
    rotateVectorTransposed(&b, &wb, &M);
    // recordFaceContact adds the target's position, and the target is the mover here. It stands at
    // its start during the sweep so that subtracting prevA below gives the local point again, and
    // it is put back at once.
    setPosition(obj, prevA);
    sweepModel(obj, other, &a, &b);
    setPosition(obj, posA);
    if (contactResult->object.get() == obj) {
      // B's centre touches the model at q (in the mover's frame): the mover stands at B's position - M q.
      const Vec3 q{contactResult->resolvedPos[0] - prevA.x, contactResult->resolvedPos[1] - prevA.y,
                   contactResult->resolvedPos[2] - prevA.z};
      const Vec3 normal{contactResult->plane[0], contactResult->plane[1], contactResult->plane[2]};
      Vec3 world, turned;
      rotateVector(&world, &q, &M);
      rotateVector(&turned, &normal, &M);
      contactResult->object = other;
      // The face that was hit belongs to the mover's own model, so it is not reported. The normal
      // is reversed below to point from the other body towards the mover.
      contactResult->face = nullptr;
      contactResult->plane[0] = -turned.x;
      contactResult->plane[1] = -turned.y;
      contactResult->plane[2] = -turned.z;
      contactResult->resolvedPos[0] = posB.x - world.x;
      contactResult->resolvedPos[1] = posB.y - world.y;
      contactResult->resolvedPos[2] = posB.z - world.z;
    }
    return;
  }

  // Two upright cylinders: radii summed in R, half-heights in H.
  const float dx = posA.x - posB.x, dy = posA.y - posB.y, dz = posA.z - posB.z;
  if (dx * dx + dz * dz < R * R && std::fabs(dy) < H) {
    // The end lies inside: pushed out sideways, away from B's axis (or back towards the start when it ends
    // on the axis; nowhere when it started there too).
    float hx = dx, hz = dz;
    if (hx * hx + hz * hz == 0.0f) {
      hx = prevA.x - posB.x;
      hz = prevA.z - posB.z;
    }
    const float len = std::sqrt(hx * hx + hz * hz);
    if (len > 0.0f) {
      const float nx = hx / len, nz = hz / len;
      // The height stays that of the end of the move. An end 30 from the axis with R = 50 is moved
      // out to 50 on the same side.
      const Vec3 p{posB.x + nx * R, posA.y, posB.z + nz * R};
      recordBodyContact(other, prevA, p, nx, nz, nx * p.x + nz * p.z);
    }
  }
  const Vec3 D = posA - prevA;
  Vec3 p;
  const float t = closestPointOnSegment(&p, &prevA, &D, &posB);
  const float alpha = D.x * D.x + D.z * D.z;
  // A straight vertical move has no entry into the circle.
  if (t > 0.0f && alpha > 0.0f && (p.x - posB.x) * (p.x - posB.x) + (p.z - posB.z) * (p.z - posB.z) <= R * R &&
      std::fabs(p.y - posB.y) < H) {
    const Vec3 w = prevA - posB;
    // Solves for where the path meets the circle of radius R around B, seen from above; the
    // smaller root is the entry. A start 100 before the axis with a move of 100 towards it and R =
    // 50 gives alpha = 10000, beta = -20000, gamma = 7500 and te = 0.5.
    const float beta = 2.0f * (D.x * w.x + D.z * w.z);
    const float gamma = w.x * w.x + w.z * w.z - R * R;
    const float delta = beta * beta - 4.0f * alpha * gamma;
    if (delta >= 0.0f) {
      const float te = (-beta - std::sqrt(delta)) / (2.0f * alpha);
      const Vec3 q = prevA + te * D;
      const float hx = q.x - posB.x, hz = q.z - posB.z;
      const float len = std::sqrt(hx * hx + hz * hz);
      // The height is checked again because it was tested at the closest point, and a sloping path
      // may still pass above or below B at the entry.
      if (std::fabs(q.y - posB.y) < H && len > 0.0f) {
        const float nx = hx / len, nz = hz / len;
        recordBodyContact(other, prevA, q, nx, nz, nx * q.x + nz * q.z);
      }
    }
  }
}
