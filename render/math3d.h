// The shared 3-D maths: vectors, planes, angle rotations and matrices in single precision.
//
// Angles are floats in units of 4096 per turn and go through the one sine table (render/sine_table.h).
// Every function is pure: it reads its arguments (and projectPoint the scene's projection) and writes only its
// out argument. Unless an entry says otherwise an out argument must not be one of the inputs.
#pragma once

#include <cstddef>

#include "render/sine_table.h"

// A point or direction; points are in millimetres, y is up.
struct Vec3 {
  float x, y, z;
};
static_assert(sizeof(Vec3) == 12);

// A point p lies on the plane when n . p = d.
struct Plane {
  float nx, ny, nz, d;
};
static_assert(sizeof(Plane) == 16);

// A row-major 3 x 3 rotation m00, m01, m02, m10 ... m22 followed by a position: twelve floats. Scripts handle
// the same twelve floats as a matrix value.
struct Transform {
  float m[9];
  Vec3 position;
};
static_assert(sizeof(Transform) == 48);
static_assert(offsetof(Transform, position) == 36);

// The number of view planes that transformPlanes turns.
constexpr int kViewPlaneCount = 5;

// out = (-sin h cos p, -sin p, cos h cos p): the forward direction of heading h and pitch p.
Vec3* angleToDirection(Vec3* out, float h, float p);
// out = base + Ry(-h) Rx(p) Rz(r) offset; with p and r both exactly 0.0 the heading-only short form.
Vec3* offsetPointByAngles(Vec3* out, const Vec3* offset, const Vec3* base, float h, float p, float r);
// The parameter t of the point of segment s + t d closest to q, with out = s + t d; -1.0 with out untouched
// when d is zero or t lies outside 0..1.
float closestPointOnSegment(Vec3* out, const Vec3* s, const Vec3* d, const Vec3* q);
// from + (to - from) a b.
float lerpValue(float a, float b, float from, float to);
float reciprocal(float x);
// The plane through a, b, c: n = (a - b) x (c - b) scaled to length 0.999999, d = n . b. Collinear points
// give n = 0 and d = 0.
void planeFromPoints(const Vec3* a, const Vec3* b, const Vec3* c, Plane* out);
// out = M v.
Vec3* rotateVector(Vec3* out, const Vec3* v, const Transform* m);
// out = M (p - position of t).
Vec3* toViewSpace(Vec3* out, const Vec3* p, const Transform* t);
// out = M^T v.
Vec3* rotateVectorTransposed(Vec3* out, const Vec3* v, const Transform* m);
// out = Rx(t) with position (0, 0, 0).
Transform* rotationX(Transform* out, float t);
// Rotation of out = Ry(y) Rx(x) Rz(z); the position is not written.
Transform* matrixFromAngles(Transform* out, float x, float y, float z);
// Rotation of out = Rz(c) Ry(b) Rx(a); the position is not written.
Transform* matrixFromAnglesAlt(Transform* out, float a, float b, float c);
// Rotation of out = B A (the second operand on the left); the position is not written.
Transform* multiplyMatrix(Transform* out, const Transform* a, const Transform* b);
// out = (vx / vz focalX + centreX, vy / vz focalY + centreY, vz) with the scene's projection.
Vec3* projectPoint(Vec3* out, const Vec3* v);
// Rotation of out = Rz(c) Rx(a) Ry(b); position of out = position.
Transform* buildCameraMatrix(Transform* out, const Vec3* position, float a, float b, float c);
// v keeps its value when v . n > 0, else v := (n x v) x n.
void slideVector(Vec3* v, const Vec3* n);
// v := (n x v) x n.
void projectOntoPlane(Vec3* v, const Vec3* n);
float dotProduct(const Vec3* a, const Vec3* b);
// Each of the five out normals = M^T times the in normal; the out distances are left to the caller.
void transformPlanes(Plane* out, const Plane* in, const Transform* m);
