/*
 * Vector, plane and rotation arithmetic for placing, viewing and projecting things. A matrix is
 * nine floats stored row by row and multiplies a column vector; for a pure rotation the transposed
 * product undoes the plain one. The rotation builders write through setRotation, and
 * buildCameraMatrix chains three of them with multiplyMatrix. A Transform's position is separate:
 * toViewSpace subtracts it, while the rotateVector pair ignores it.
 */
#include "render/math3d.h"

#include <cmath>

#include "render/scene.h"

namespace {

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline Vec3 mul(const float* m, const Vec3& v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Uses the columns of m where mul uses its rows, which turns a vector back without building an
// inverse.
inline Vec3 mulTransposed(const float* m, const Vec3& v) {
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// Leaves out's position alone; the single-axis builders zero it themselves, while matrixFromAngles
// and matrixFromAnglesAlt keep what was there.
void setRotation(Transform* out, float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                 float m21, float m22) {
  const float m[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
  for (int i = 0; i < 9; ++i) out->m[i] = m[i];
}

void rotationY(Transform* out, float t) {
  const float c = cosAngle(t), s = sinAngle(t);
  setRotation(out, c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c);
  out->position = {0.0f, 0.0f, 0.0f};
}

void rotationZ(Transform* out, float t) {
  const float c = cosAngle(t), s = sinAngle(t);
  setRotation(out, c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
  out->position = {0.0f, 0.0f, 0.0f};
}

}  // namespace

// Zero angles give (0, 0, 1), and a positive sine of p points towards negative y. The result has
// unit length, as cp scales both horizontal parts.
Vec3* angleToDirection(Vec3* out, float h, float p) {
  const float cp = cosAngle(p);
  *out = {-sinAngle(h) * cp, -sinAngle(p), cosAngle(h) * cp};
  return out;
}

Vec3* offsetPointByAngles(Vec3* out, const Vec3* offset, const Vec3* base, float h, float p, float r) {
  // Copied first, so out may be the same vector as offset or base.
  const Vec3 v = *offset, b = *base;
  // Heading alone needs no matrix; the result equals the general path with p and r at 0, where h
  // is negated to turn the same way.
  if (p == 0.0f && r == 0.0f) {
    const float c = cosAngle(h), s = sinAngle(h);
    *out = {b.x + (v.x * c - v.z * s), b.y + v.y, b.z + (v.x * s + v.z * c)};
    return out;
  }
  Transform m;
  matrixFromAngles(&m, p, -h, r);
  const Vec3 t = mul(m.m, v);
  *out = {b.x + t.x, b.y + t.y, b.z + t.z};
  return out;
}

// Does not clamp to the ends: a zero-length segment or a foot outside it returns -1 and leaves out
// unwritten. With s at the origin, d (10, 0, 0) and q (4, 3, 0), t is 40/100 and out is (4, 0, 0).
float closestPointOnSegment(Vec3* out, const Vec3* s, const Vec3* d, const Vec3* q) {
  const float dd = dotProduct(d, d);
  if (dd == 0.0f) return -1.0f;
  const Vec3 w = sub(*q, *s);
  const float t = dotProduct(&w, d) / dd;
  // A NaN t is outside 0..1 as well.
  if (!(t >= 0.0f && t <= 1.0f)) return -1.0f;
  *out = {s->x + t * d->x, s->y + t * d->y, s->z + t * d->z};
  return t;
}

// The fraction is a times b, so b can be the reciprocal of a's range: a 5, b 0.1, from 10 and to
// 20 give 15. Fractions outside 0 to 1 run past the ends.
float lerpValue(float a, float b, float from, float to) { return from + (to - from) * a * b; }

float reciprocal(float x) { return 1.0f / x; }

// The normal is (a - b) x (c - b), so the order of the points sets its side: (1, 0, 0), the origin
// and (0, 1, 0) face positive z. Points on one line give a zero normal and a d of 0.
void planeFromPoints(const Vec3* a, const Vec3* b, const Vec3* c, Plane* out) {
  Vec3 n = cross(sub(*a, *b), sub(*c, *b));
  const float len = std::sqrt(dotProduct(&n, &n));
  if (len > 0.0f) {
    // Just short of unit length, so that rounding never makes the normal longer than 1.
    const float k = 0.999999f / len;
    n = {n.x * k, n.y * k, n.z * k};
  }
  // Taken after the scaling, so that n.p - d is the signed distance from the plane, and zero at b.
  const float d = dotProduct(&n, b);
  *out = {n.x, n.y, n.z, d};
}

Vec3* rotateVector(Vec3* out, const Vec3* v, const Transform* m) {
  *out = mul(m->m, *v);
  return out;
}

Vec3* toViewSpace(Vec3* out, const Vec3* p, const Transform* t) {
  *out = mul(t->m, sub(*p, t->position));
  return out;
}

Vec3* rotateVectorTransposed(Vec3* out, const Vec3* v, const Transform* m) {
  *out = mulTransposed(m->m, *v);
  return out;
}

Transform* rotationX(Transform* out, float t) {
  const float c = cosAngle(t), s = sinAngle(t);
  setRotation(out, 1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c);
  out->position = {0.0f, 0.0f, 0.0f};
  return out;
}

// Equals Y times X times Z: a vector is turned about z first, then x, then y.
Transform* matrixFromAngles(Transform* out, float x, float y, float z) {
  const float sx = sinAngle(x), cx = cosAngle(x);
  const float sy = sinAngle(y), cy = cosAngle(y);
  const float sz = sinAngle(z), cz = cosAngle(z);
  setRotation(out, sz * sy * sx + cz * cy, cz * sy * sx - sz * cy, sy * cx,  //
              sz * cx, cz * cx, -sx,                                       //
              sz * cy * sx - cz * sy, cz * cy * sx + sz * sy, cy * cx);
  return out;
}

// Here the order is x first, then y, then z, so the two builders differ as soon as more than one
// angle is set.
Transform* matrixFromAnglesAlt(Transform* out, float a, float b, float c) {
  const float sa = sinAngle(a), ca = cosAngle(a);
  const float sb = sinAngle(b), cb = cosAngle(b);
  const float sc = sinAngle(c), cc = cosAngle(c);
  setRotation(out, cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sc * sa,  //
              sc * cb, sc * sb * sa + cc * ca, sc * sb * ca - cc * sa,     //
              -sb, cb * sa, cb * ca);
  return out;
}

// The product is b times a: applied to a vector, a acts first. Collected in r so that out may be a
// or b; out's position is not touched.
Transform* multiplyMatrix(Transform* out, const Transform* a, const Transform* b) {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = b->m[3 * i] * a->m[j] + b->m[3 * i + 1] * a->m[3 + j] + b->m[3 * i + 2] * a->m[6 + j];
  for (int i = 0; i < 9; ++i) out->m[i] = r[i];
  return out;
}

// Keeps the depth in out's z. An x of 50 at depth 100 with focalX 320 and centreX 320 lands at
// 480. The caller must rule out a z of 0.
Vec3* projectPoint(Vec3* out, const Vec3* v) {
  const float w = 1.0f / v->z;
  *out = {w * v->x * projection.focalX + projection.centreX, w * v->y * projection.focalY + projection.centreY,
          v->z};
  return out;
}

Transform* buildCameraMatrix(Transform* out, const Vec3* position, float a, float b, float c) {
  const Vec3 pos = *position;
  Transform rx, ry, rz, tmp;
  rotationX(&rx, a);
  rotationY(&ry, b);
  rotationZ(&rz, c);
  // Turns about y first, then x, then z, the reverse of matrixFromAngles, as suits a matrix
  // leading from world to view.
  multiplyMatrix(&tmp, &ry, &rx);
  multiplyMatrix(out, &tmp, &rz);
  out->position = pos;
  return out;
}

void slideVector(Vec3* v, const Vec3* n) {
  // A vector already leaving the surface is kept. One heading in loses that part: (3, -2, 0)
  // against (0, 1, 0) becomes (3, 0, 0).
  if (dotProduct(v, n) > 0.0f) return;
  projectOntoPlane(v, n);
}

// Equals v times n.n minus n times n.v, so n must have unit length or the result is scaled by its
// squared length.
void projectOntoPlane(Vec3* v, const Vec3* n) { *v = cross(cross(*n, *v), *n); }

float dotProduct(const Vec3* a, const Vec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Turns only the normals; the d of each out plane stays as the caller left it.
void transformPlanes(Plane* out, const Plane* in, const Transform* m) {
  for (int k = 0; k < kViewPlaneCount; ++k) {
    const Vec3 n = mulTransposed(m->m, {in[k].nx, in[k].ny, in[k].nz});
    out[k].nx = n.x;
    out[k].ny = n.y;
    out[k].nz = n.z;
  }
}
