/*
 * Checks the angle, matrix, vector and plane routines against references worked out here. Angles
 * count 4096 to a turn. rx, ry and rz write single rotations and product multiplies them, so each
 * expected matrix spells out the order in which a builder combines its turns. The references read
 * the same sine table as the code under test, so those comparisons check composition, and the
 * table has its own test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/math3d.h"
#include "render/scene.h"

namespace {

// Suits matrix elements, which stay within 1; points in the thousands need about 1e-3, as
// neighbouring floats near 3000 are already 0.00024 apart.
constexpr float kTol = 1e-5f;

// Elementary rotations written out from their rows, with sines read from the table, as references.
Transform rx(float t) {
  const float c = cosAngle(t), s = sinAngle(t);
  return {{1, 0, 0, 0, c, -s, 0, s, c}, {0, 0, 0}};
}
Transform ry(float t) {
  const float c = cosAngle(t), s = sinAngle(t);
  return {{c, 0, s, 0, 1, 0, -s, 0, c}, {0, 0, 0}};
}
Transform rz(float t) {
  const float c = cosAngle(t), s = sinAngle(t);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}, {0, 0, 0}};
}
// p * q by the textbook rule (p on the left).
Transform product(const Transform& p, const Transform& q) {
  // Must start at zero, because the loop adds into each element; the position stays zero and is
  // not part of the product.
  Transform r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[3 * i + j] += p.m[3 * i + k] * q.m[3 * k + j];
  return r;
}

// Compares the nine matrix elements only, since the references carry no position.
void expectRotation(const Transform& got, const Transform& want) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], kTol) << "element " << i;
}

// A tolerance of 0 demands exact equality, which suits values that must be copied or left
// untouched.
void expectVec(const Vec3& got, float x, float y, float z, float tol = kTol) {
  EXPECT_NEAR(got.x, x, tol);
  EXPECT_NEAR(got.y, y, tol);
  EXPECT_NEAR(got.z, z, tol);
}

}  // namespace

TEST(Math3d, SineTableIndexRules) {
  struct Case {
    bool cosine;
    float angle;
    int entry;
  };
  // The angle is cut toward zero and then wrapped: sine of -0.5 reads entry 0, and -1 reads 4095.
  // Cosine adds its quarter turn of 1024 before the cut, so -0.5 becomes 1023.5 and reads 1023;
  // cutting first would give 1024.
  const Case cases[] = {
      {false, -1.0f, 4095}, {false, 4096.7f, 0}, {false, -0.5f, 0},   {true, 3072.0f, 0},
      {true, -0.5f, 1023},  {true, -1.0f, 1023}, {true, 1023.6f, 2047}, {false, 1024.0f, 1024},
  };
  for (const Case& c : cases) {
    const float got = c.cosine ? cosAngle(c.angle) : sinAngle(c.angle);
    EXPECT_EQ(got, sineTable[c.entry]) << (c.cosine ? "cos " : "sin ") << c.angle;
  }
  EXPECT_EQ(sineTable[1024], 1.0f);
  EXPECT_EQ(sineTable[2048], 0.0f);
  EXPECT_EQ(sineTable[3072], -1.0f);
  EXPECT_EQ(sineTable[1], 0.001534f);  // rounded to six decimals
}

TEST(Math3d, ForwardDirectionOfHeadingAndPitch) {
  struct Case {
    float h, p, x, y, z;
  };
  const float r = std::sqrt(0.5f);
  // Heading 0 looks along +z and a positive heading turns toward -x, while a positive pitch points
  // down to -y. With both at 512, x is -r * r = -0.5.
  const Case cases[] = {
      {0, 0, 0, 0, 1},       {1024, 0, -1, 0, 0}, {0, 1024, 0, -1, 0},  {2048, 0, 0, 0, -1},
      {-1024, 0, 1, 0, 0},   {512, 0, -r, 0, r},  {512, 512, -0.5f, -r, 0.5f},
  };
  for (const Case& c : cases) {
    Vec3 out{9, 9, 9};
    EXPECT_EQ(angleToDirection(&out, c.h, c.p), &out);
    expectVec(out, c.x, c.y, c.z);
  }
  // The forward vector (0, 0, 1) turned by the object's rotation is its direction.
  for (float h : {0.0f, 300.0f, 1500.0f, 3900.0f})
    for (float p : {0.0f, 200.0f, -700.0f}) {
      Transform m;
      // The heading is negated because ry(t) turns +z toward +x, the opposite way to a heading.
      // The pitch keeps its sign.
      matrixFromAngles(&m, p, -h, 0.0f);
      Vec3 dir, fwd;
      const Vec3 z{0, 0, 1};
      angleToDirection(&dir, h, p);
      rotateVector(&fwd, &z, &m);
      expectVec(fwd, dir.x, dir.y, dir.z);
    }
}

TEST(Math3d, MatrixBuildersMatchTheirElementaryProducts) {
  const float triples[][3] = {{0, 0, 0}, {100, 200, 300}, {-512, 1024, 3000}, {4095.5f, -3.7f, 777}};
  for (const auto& t : triples) {
    const float a = t[0], b = t[1], c = t[2];
    Transform m;
    // Vectors are columns, so the rightmost factor acts first: here c about z, then a about x,
    // then b about y.
    matrixFromAngles(&m, a, b, c);
    expectRotation(m, product(product(ry(b), rx(a)), rz(c)));
    matrixFromAnglesAlt(&m, a, b, c);
    expectRotation(m, product(product(rz(c), ry(b)), rx(a)));
    const Vec3 pos{1, 2, 3};
    // Uses the reverse order of matrixFromAngles, the order an inverse needs, and stores the
    // position unrotated.
    buildCameraMatrix(&m, &pos, a, b, c);
    expectRotation(m, product(rz(c), product(rx(a), ry(b))));
    expectVec(m.position, 1, 2, 3, 0);
    // The second operand goes on the left.
    const Transform x = rx(a), y = ry(b);
    multiplyMatrix(&m, &x, &y);
    expectRotation(m, product(y, x));
  }
  Transform m;
  // Filled with 7 so that any element rotationX fails to write shows up.
  for (float& f : m.m) f = 7;
  m.position = {7, 7, 7};
  rotationX(&m, 300);
  expectRotation(m, rx(300));
  expectVec(m.position, 0, 0, 0, 0);
  matrixFromAngles(&m, 1, 2, 3);
  expectVec(m.position, 0, 0, 0, 0);  // only the rotation is written
}

TEST(Math3d, RotateAndViewSpace) {
  Transform m;
  matrixFromAngles(&m, 100, 700, -250);
  // A position that rotateVector must ignore: a is expected without it.
  m.position = {10, 20, 30};
  const Vec3 v{3, -4, 5};
  Vec3 a, b, back;
  rotateVector(&a, &v, &m);
  expectVec(a, m.m[0] * 3 - m.m[1] * 4 + m.m[2] * 5, m.m[3] * 3 - m.m[4] * 4 + m.m[5] * 5,
            m.m[6] * 3 - m.m[7] * 4 + m.m[8] * 5);
  rotateVectorTransposed(&back, &a, &m);  // a rotation's transpose undoes it
  expectVec(back, 3, -4, 5, 1e-4f);
  // This is the position plus v, so toViewSpace, which subtracts the position before rotating,
  // must arrive at a again.
  const Vec3 p{13, 16, 35};
  toViewSpace(&b, &p, &m);
  expectVec(b, a.x, a.y, a.z);

  // The projection is shared by the whole program, so it is put back straight after the call.
  const Projection saved = projection;
  projection.focalX = 414.83f;
  projection.focalY = -414.83f;
  projection.centreX = 319.5f;
  projection.centreY = 239.5f;
  Vec3 s;
  // x is 100 / 200 = 0.5 of the focal length, y is -50 / 200 = -0.25 of it, and depth passes
  // through unchanged.
  const Vec3 view{100, -50, 200};
  projectPoint(&s, &view);
  projection = saved;
  expectVec(s, 0.5f * 414.83f + 319.5f, -0.25f * -414.83f + 239.5f, 200, 1e-3f);
}

TEST(Math3d, OffsetPointByAngles) {
  const Vec3 v{100, 50, -30}, base{1000, 2000, 3000};
  for (float h : {0.0f, 512.0f, 1024.0f, 3000.0f}) {
    Vec3 shortForm, general;
    // The expected point is v turned by the negated heading, then added to base.
    offsetPointByAngles(&shortForm, &v, &base, h, 0.0f, 0.0f);
    Transform m;
    matrixFromAngles(&m, 0.0f, -h, 0.0f);
    Vec3 t;
    rotateVector(&t, &v, &m);
    expectVec(shortForm, base.x + t.x, base.y + t.y, base.z + t.z, 1e-3f);
    // A roll too small to change the table entry takes the general path and gives the same point.
    offsetPointByAngles(&general, &v, &base, h, 0.0f, 0.25f);
    expectVec(general, shortForm.x, shortForm.y, shortForm.z, 1e-3f);
  }
  Vec3 out;
  offsetPointByAngles(&out, &v, &base, 800, 300, -100);
  Transform m;
  matrixFromAngles(&m, 300, -800, -100);
  Vec3 t;
  rotateVector(&t, &v, &m);
  expectVec(out, base.x + t.x, base.y + t.y, base.z + t.z, 1e-3f);
}

TEST(Math3d, ClosestPointOnSegment) {
  const Vec3 s{0, 0, 0}, d{10, 0, 0};
  struct Case {
    Vec3 q;
    float t;
  };
  // The fraction along the segment is q projected onto it: x = 4 of 10 gives 0.4. Both ends count
  // as inside; -0.1 and 10.5 fall outside, which returns -1 and writes no point.
  const Case cases[] = {{{0, 5, 0}, 0.0f}, {{10, -5, 3}, 1.0f}, {{4, 9, 9}, 0.4f}, {{-0.1f, 0, 0}, -1.0f},
                        {{10.5f, 0, 0}, -1.0f}};
  for (const Case& c : cases) {
    Vec3 out{-7, -7, -7};
    EXPECT_NEAR(closestPointOnSegment(&out, &s, &d, &c.q), c.t, 1e-6f);
    if (c.t < 0)
      expectVec(out, -7, -7, -7, 0);  // untouched
    else
      expectVec(out, 10 * c.t, 0, 0);
  }
  Vec3 out{-7, -7, -7};
  // A segment without length has no fraction to give, so it reports -1 as well.
  const Vec3 zero{0, 0, 0}, q{1, 1, 1};
  EXPECT_EQ(closestPointOnSegment(&out, &s, &zero, &q), -1.0f);
  expectVec(out, -7, -7, -7, 0);
}

TEST(Math3d, PlaneFromPoints) {
  Plane p{9, 9, 9, 9};
  const Vec3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
  planeFromPoints(&o, &x, &y, &p);
  EXPECT_NEAR(p.nx, 0, 1e-7f);
  EXPECT_NEAR(p.ny, 0, 1e-7f);
  // Points running anticlockwise as seen from +z give a normal toward -z, so the order of the
  // points decides the side. Its length stays just under 1.
  EXPECT_NEAR(p.nz, -0.999999f, 1e-7f);
  EXPECT_LT(std::fabs(p.nz), 1.0f);
  EXPECT_EQ(p.d, 0.0f);

  const Vec3 a{0, 0, 5}, b{1, 0, 5}, c{0, 1, 5};
  planeFromPoints(&a, &b, &c, &p);
  // d is the normal dotted with a point of the plane, not the negative of that: -0.999999 * 5.
  EXPECT_NEAR(p.d, -0.999999f * 5, 1e-5f);

  // Points on one line span no plane; the result is all zeros, overwriting the previous plane.
  const Vec3 l0{1, 1, 1}, l1{2, 2, 2}, l2{5, 5, 5};
  planeFromPoints(&l0, &l1, &l2, &p);
  EXPECT_EQ(p.nx, 0.0f);
  EXPECT_EQ(p.ny, 0.0f);
  EXPECT_EQ(p.nz, 0.0f);
  EXPECT_EQ(p.d, 0.0f);
}

TEST(Math3d, SlideAndProjectOntoPlane) {
  const Vec3 n{0, 1, 0};
  Vec3 leaving{3, 2, 1};
  slideVector(&leaving, &n);
  expectVec(leaving, 3, 2, 1, 0);
  Vec3 along{3, 0, 1};
  slideVector(&along, &n);
  expectVec(along, 3, 0, 1);
  // Only motion against the normal is removed: v . n is -2 here, while the vector with +2 above
  // stays as it was.
  Vec3 into{3, -2, 1};
  slideVector(&into, &n);
  expectVec(into, 3, 0, 1);
  Vec3 up{3, 2, 1};
  projectOntoPlane(&up, &n);  // unconditional
  expectVec(up, 3, 0, 1);
  // A normal that is not unit length scales by n . n.
  const Vec3 n2{0, 2, 0};
  Vec3 w{1, -1, 0};
  projectOntoPlane(&w, &n2);
  // The result is v (n . n) - n (v . n): (4, -4, 0) plus (0, 4, 0).
  expectVec(w, 4, 0, 0);
}

TEST(Math3d, TransformPlanesLeavesDistances) {
  Plane in[kViewPlaneCount], out[kViewPlaneCount];
  for (int k = 0; k < kViewPlaneCount; ++k) {
    in[k] = {k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f, 5.0f};
    out[k] = {0, 0, 0, -3.0f};
  }
  Transform m;
  matrixFromAngles(&m, 200, 900, 50);
  // Only the normals are turned, by the transposed matrix; each d already in the output must
  // survive, here -3 rather than the input's 5.
  transformPlanes(out, in, &m);
  for (int k = 0; k < kViewPlaneCount; ++k) {
    Vec3 want;
    const Vec3 n{in[k].nx, in[k].ny, in[k].nz};
    rotateVectorTransposed(&want, &n, &m);
    expectVec({out[k].nx, out[k].ny, out[k].nz}, want.x, want.y, want.z, 0);
    EXPECT_EQ(out[k].d, -3.0f);
  }
  // 15 lies a quarter of the way from 10 to 30, and 0.5 * 0.5 is that quarter.
  EXPECT_FLOAT_EQ(lerpValue(0.5f, 0.5f, 10.0f, 30.0f), 15.0f);
  EXPECT_FLOAT_EQ(reciprocal(4.0f), 0.25f);
}
