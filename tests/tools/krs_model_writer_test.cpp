// The level writer's models made face by face, its sphere trees and their text description.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "render/math3d.h"
#include "tools/fixtures/krs_writer.h"
#include "world/contacts.h"

namespace {

krs::Vec3f corner(const krs::Model& m, const krs::Face& f, int k) {
  const krs::Vertex& v = m.vertices.at(f.vertex[k]);
  return {v.x, v.y, v.z};
}
krs::Vec3f minus(krs::Vec3f a, krs::Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
krs::Vec3f cross(krs::Vec3f a, krs::Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(krs::Vec3f a, krs::Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Every face of m: its own plane of unit normal along (V1 - V2) x (V3 - V2) through V2, its vertices its own,
// and the engine's tests take its centroid as inside.
void expectSoundFaces(const krs::Model& m) {
  for (size_t i = 0; i < m.faces.size(); ++i) {
    SCOPED_TRACE(i);
    const krs::Face& f = m.faces[i];
    const krs::Plane& p = m.planes.at(f.plane);
    const krs::Vec3f v1 = corner(m, f, 0), v2 = corner(m, f, 1), v3 = corner(m, f, 2);
    const krs::Vec3f n{p.nx, p.ny, p.nz};
    EXPECT_NEAR(dot(n, n), 1.0f, 1e-5);
    EXPECT_GT(dot(cross(minus(v1, v2), minus(v3, v2)), n), 0.0f);
    EXPECT_NEAR(dot(n, v2), p.d, 1e-3 * (1 + std::fabs(p.d)));
    const Vec3 c[3] = {{v1.x, v1.y, v1.z}, {v2.x, v2.y, v2.z}, {v3.x, v3.y, v3.z}};
    const Vec3 centroid{(v1.x + v2.x + v3.x) / 3, (v1.y + v2.y + v3.y) / 3, (v1.z + v2.z + v3.z) / 3};
    const Vec3 normal{p.nx, p.ny, p.nz};
    EXPECT_TRUE(solidTriangleTest(c, &centroid, &normal));
    if (p.ny > 0) {
      EXPECT_TRUE(floorTriangleTest(c, centroid.x, centroid.z));
    }
  }
}

}  // namespace

// A face from three points faces the front it is given, whichever order the points come in; three points on a
// line, or a front in the face's plane, add nothing.
TEST(KrsModelWriter, FacesAreWoundToTheirFront) {
  krs::Model m;
  ASSERT_TRUE(krs::addTriangle(m, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {0, 1, 0}, 12));
  ASSERT_TRUE(krs::addTriangle(m, {0, 0, 0}, {0, 0, 1000}, {1000, 0, 0}, {0, 1, 0}));
  ASSERT_TRUE(krs::addTriangle(m, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {0.1f, -1, 0}));
  ASSERT_TRUE(krs::addTriangle(m, {5, 0, 7}, {5, 300, 7}, {900, 0, 100}, {-1, 0, 9}));
  ASSERT_EQ(m.faces.size(), 4u);
  EXPECT_EQ(m.vertices.size(), 12u);
  EXPECT_EQ(m.planes.size(), 4u);
  EXPECT_EQ(m.faces[0].texture, 12);
  EXPECT_EQ(m.faces[1].texture, 0xFFFF);
  EXPECT_FLOAT_EQ(m.planes[0].ny, 1.0f);
  EXPECT_FLOAT_EQ(m.planes[1].ny, 1.0f);
  EXPECT_FLOAT_EQ(m.planes[2].ny, -1.0f);
  EXPECT_GT(m.planes[3].nx * -1 + m.planes[3].nz * 9, 0.0f);
  expectSoundFaces(m);

  EXPECT_FALSE(krs::addTriangle(m, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 0}));
  EXPECT_FALSE(krs::addTriangle(m, {0, 0, 0}, {1000, 0, 0}, {0, 0, 1000}, {1, 0, 0}));
  EXPECT_FALSE(krs::addQuad(m, {0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {20, 0, 20}, {0, 1, 0}));  // its second half
  EXPECT_EQ(m.faces.size(), 4u);
  EXPECT_EQ(m.vertices.size(), 12u);
  EXPECT_EQ(m.planes.size(), 4u);
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0].endFace, 4);
}

// Boxes face out, floors and ramps up, walls to their front; faces go into the group begun last, whose
// sphere holds every vertex of its faces.
TEST(KrsModelWriter, ShapesFaceTheirWayInGroups) {
  krs::Model m;
  krs::beginGroup(m, 3);
  ASSERT_TRUE(krs::addBox(m, {-100, 0, -50}, {100, 200, 50}));
  krs::beginGroup(m, 9);
  ASSERT_TRUE(krs::addFloor(m, -1000, -1000, 1000, 1000, 20));
  ASSERT_TRUE(krs::addRamp(m, 0, 0, 1000, 1000, 0, 750));
  ASSERT_TRUE(krs::addWall(m, 0, 0, 1000, 1000, 0, 500, 1, -1, 5));
  EXPECT_FALSE(krs::addBox(m, {0, 0, 0}, {10, 0, 10}));
  ASSERT_EQ(m.faces.size(), 12u + 2 + 2 + 2);
  expectSoundFaces(m);
  for (int i = 0; i < 12; ++i) {
    const krs::Face& f = m.faces[i];
    krs::Vec3f c = corner(m, f, 0);
    c = {c.x + corner(m, f, 1).x + corner(m, f, 2).x, c.y + corner(m, f, 1).y + corner(m, f, 2).y,
         c.z + corner(m, f, 1).z + corner(m, f, 2).z};
    const krs::Vec3f out{c.x / 3, c.y / 3 - 100, c.z / 3};
    const krs::Plane& p = m.planes[f.plane];
    EXPECT_GT(p.nx * out.x + p.ny * out.y + p.nz * out.z, 0.0f) << i;
  }
  EXPECT_FLOAT_EQ(m.planes[m.faces[12].plane].ny, 1.0f);
  EXPECT_FLOAT_EQ(m.planes[m.faces[14].plane].ny, 0.8f);
  EXPECT_FLOAT_EQ(m.planes[m.faces[14].plane].nz, -0.6f);
  const krs::Plane& wall = m.planes[m.faces[16].plane];
  EXPECT_NEAR(wall.nx, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(wall.nz, -std::sqrt(0.5f), 1e-6);
  EXPECT_EQ(m.faces[17].texture, 5);

  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groups[0].value, 3);
  EXPECT_EQ(m.groups[0].firstFace, 0);
  EXPECT_EQ(m.groups[0].endFace, 12);
  EXPECT_EQ(m.groups[1].value, 9);
  EXPECT_EQ(m.groups[1].endFace, 18);
  for (const krs::Group& g : m.groups)
    for (int32_t f = g.firstFace; f < g.endFace; ++f)
      for (int k = 0; k < 3; ++k) {
        const krs::Vec3f d = minus(corner(m, m.faces[f], k), g.centre);
        EXPECT_LE(std::sqrt(dot(d, d)), g.radius) << f;
      }
  EXPECT_NEAR(m.groups[0].radius, std::sqrt(100.0f * 100 + 100 * 100 + 50 * 50), 1e-3);
}

// A built tree reaches every face, each through one shared leaf; each sphere holds the faces under it; a split
// keeps what lies in front of its plane under its first child, what lies behind under its third and what lies
// in it under its second; no node lies deeper than the depth asked for.
TEST(KrsModelWriter, SphereTreesHoldTheirFaces) {
  krs::Model m;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 10; ++j)
      ASSERT_TRUE(krs::addFloor(m, i * 500.0f, j * 500.0f, i * 500.0f + 500, j * 500.0f + 500, (i * j) % 7 * 10.0f));
  ASSERT_TRUE(krs::addWall(m, 0, 2000, 10000, 2000, 0, 1000, 0, 1));  // across many cuts
  for (bool splits : {true, false}) {
    for (int depth : {0, 1, 5}) {
      SCOPED_TRACE(depth + 10 * splits);
      const krs::SphereTreeDesc t = krs::buildSphereTree(m, depth, splits);
      ASSERT_FALSE(t.nodes.empty());
      ASSERT_EQ(t.leafFaces.size(), m.faces.size());
      for (size_t i = 0; i < t.leafFaces.size(); ++i) EXPECT_EQ(t.leafFaces[i], static_cast<int32_t>(i));
      std::set<int32_t> reached;
      int deepest = 0;
      // Faces under a link, and checks along the way.
      std::function<std::set<int32_t>(uint8_t, int32_t, int)> under = [&](uint8_t kind, int32_t index, int level) {
        std::set<int32_t> faces;
        if (index < 0) return faces;
        krs::Vec3f c;
        float r;
        if (kind == 4) {
          const krs::SphereListDesc& l = t.lists.at(index);
          faces.insert(l.leaves.begin(), l.leaves.end());
          c = l.centre;
          r = l.radius;
        } else {
          const krs::SphereNodeDesc& n = t.nodes.at(index);
          EXPECT_EQ(n.kind, index == 0 && (depth == 0) ? 8 : (splits ? 2 : 8));
          deepest = std::max(deepest, level + 1);
          std::set<int32_t> parts[3];
          for (int k = 0; k < 3; ++k) {
            parts[k] = under(n.childKind[k], n.child[k], level + 1);
            faces.insert(parts[k].begin(), parts[k].end());
          }
          if (n.kind == 2) {
            auto side = [&](int32_t f, bool front) {
              for (int v = 0; v < 3; ++v) {
                const krs::Vec3f p = corner(m, m.faces[f], v);
                const float s = n.plane.nx * p.x + n.plane.ny * p.y + n.plane.nz * p.z - n.plane.d;
                if (front ? s > 0 : s < 0) return true;
              }
              return false;
            };
            // A face reaching both sides of the cut is under both; one in the cut's plane under the middle.
            for (int32_t f : faces) {
              EXPECT_EQ(parts[0].count(f) == 1, side(f, true)) << f;
              EXPECT_EQ(parts[2].count(f) == 1, side(f, false)) << f;
              EXPECT_EQ(parts[1].count(f) == 1, !side(f, true) && !side(f, false)) << f;
            }
          }
          c = n.centre;
          r = n.radius;
        }
        for (int32_t f : faces)
          for (int v = 0; v < 3; ++v) {
            const krs::Vec3f d = minus(corner(m, m.faces[f], v), c);
            EXPECT_LE(std::sqrt(dot(d, d)), r * (1 + 1e-6f));
          }
        return faces;
      };
      reached = under(t.nodes[0].kind, 0, 0);
      EXPECT_EQ(reached.size(), m.faces.size());
      EXPECT_LE(deepest, std::max(depth, 1));
      if (depth == 5) {
        EXPECT_GT(t.lists.size(), 16u);
      }
      if (depth == 0) {
        EXPECT_EQ(t.lists.size(), 1u);
      }
    }
  }
}

// The text description gains models made of shapes, trees built over them and an object's instance id;
// mistakes name their line.
TEST(KrsModelWriter, TextDescribesModelsTreesAndInstances) {
  krs::LevelDesc level;
  std::string error;
  ASSERT_TRUE(krs::parseLevelText("gp ground_gp 1 150000 0 model\n"
                                  "  group 4\n"
                                  "  floor -1000 -1000 1000 1000 0\n"
                                  "  texture 7\n"
                                  "  wall -1000 500 1000 500 0 300 0 -1\n"
                                  "  group 5\n"
                                  "  ramp 0 0 100 100 0 75\n"
                                  "  tri 0 0 0 1 0 0 0 0 1 0 1 0\n"
                                  "  quad 0 0 0 1 0 0 1 0 1 0 0 1 0 -1 0\n"
                                  "  box 0 0 0 1 1 1\n"
                                  "end\n"
                                  "object hex0 3 0 0 0 hexroot 0 tree ground_gp 3 instance 12\n"
                                  "object hex1 3 0 0 0 hexroot 1 plaintree ground_gp 0\n",
                                  &level, &error))
      << error;
  ASSERT_EQ(level.global.params.size(), 1u);
  const krs::Bytes& payload = level.global.params[0].payload;
  const uint32_t model = 32;
  EXPECT_EQ(krs::getU32(payload, 0), 1u);
  const uint32_t counts = krs::getU32(payload, model + 20);  // vertex and face counts
  const uint32_t faces = 2 + 2 + 2 + 1 + 2 + 12;
  EXPECT_EQ(counts & 0xFFFF, 3 * faces);
  EXPECT_EQ(counts >> 16, faces);
  const uint32_t groups = model + 28 + 24 * 3 * faces + 12 * faces + 16 * faces;
  EXPECT_EQ(krs::getU32(payload, groups + 24), 4u);
  EXPECT_EQ(krs::getU32(payload, groups + 28 + 24), 5u);
  const uint32_t textures = model + 28 + 24 * 3 * faces;
  EXPECT_EQ(payload[textures] | payload[textures + 1] << 8, 0xFFFF);
  EXPECT_EQ(payload[textures + 12 * 2] | payload[textures + 12 * 2 + 1] << 8, 7);
  ASSERT_EQ(level.global.objects.size(), 2u);
  EXPECT_EQ(level.global.objects[0].instance, 12.0f);
  EXPECT_EQ(level.global.objects[1].instance, 65535.0f);
  EXPECT_GT(level.global.objects[0].tree.size(), level.global.objects[1].tree.size());

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"gp g 1 0 0 model\n  floor 0 0 1 1\nend\n", "line 2: floor X0 Z0 X1 Z1 Y (with room inside)"},
      {"gp g 1 0 0 model\n  tri 0 0 0 1 1 1 2 2 2 0 1 0\nend\n",
       "line 2: tri has no front: its points lie on a line or the front lies in its plane"},
      {"gp g 1 0 0 model\n  sphere 1\n", "line 2: unknown item sphere in model g"},
      {"gp g 1 0 0 model\n  group 1\n", "line 2: model g has no end"},
      {"gp g 1 0 0 model\nend\nobject o 3 0 0 0 tree g\n", "line 3: tree needs the name of a gp block above and a depth"},
      {"object o 0 0 0 0 instance\n", "line 1: instance needs a script instance id"},
      {"gp g 1 0 0 model\n  texture 70000\nend\n", "line 2: texture NUMBER (0 to 65535)"},
  };
  for (const Case& c : cases) {
    krs::LevelDesc bad;
    EXPECT_FALSE(krs::parseLevelText(c.text, &bad, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}
