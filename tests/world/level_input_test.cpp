// Level data as corrupted files give it, found by the level file's fuzz target: each case is a value read
// from a file that once made the engine misbehave.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/math3d.h"
#include "world/hex_grid.h"
#include "world/node_tree.h"
#include "world_fixture.h"

// A position far outside the grid, or not a number at all, lies in no hex; the grid's own edges still
// place as they did.
TEST(LevelInput, FarAndUndefinedPositionsLieInNoHex) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, z;
    int32_t hex;
  } cases[] = {
      {0, -1e30f, -1}, {0, -4e9f, -1},  {0, -inf, -1},     {0, nan, -1},         {1e30f, 0, -1},
      {-1e30f, 0, -1}, {inf, -inf, -1}, {nan, nan, -1},    {-1e30f, -1e30f, -1}, {1e30f, 1e30f, -1},
      {0, -200000, 0}, {0, 0, 0},       {1760220, 1016263.53125f, 137},
  };
  for (const Case& c : cases) EXPECT_EQ(hexIndexAt(c.x, c.z), c.hex) << c.x << ", " << c.z;
}

// A sphere tree whose first node is of no known kind passes the tree check (which, like the relocation,
// reads nodes up to the first it does not know) but is not relocated: its links are still file values, and
// a query reaching every face follows none of them.
TEST_F(WorldTest, SphereQueryStopsAtANodeOfUnknownKind) {
  loadScript("class 186 Controller\n  on 3 idle\n  on 600 hit\nmethod idle\n  coreStubTrue()\n"
             "method hit\n  debugPrintString(\"hit\")\n");
  krs::SphereTreeDesc tree;
  krs::SphereNodeDesc unknown;
  unknown.kind = 0;
  unknown.childKind = {8, 1, 4};
  unknown.radius = 1e5f;
  tree.nodes = {unknown};
  tree.leafFaces = {0};
  tree.lists = {{{0}, {0, 0, 0}, 1e5f}};
  krs::LevelDesc level;
  level.global.params = {gpBlock("hex0_gp", 1)};
  level.global.objects = {objectDesc(3, "hex0", {0, 0, 0}, 1, 0, krs::sphereTreeBytes(tree))};
  krs::KrsLayout layout;
  const std::string out = load(writeLevel(level, "unknown.krs", &layout));
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  ObjectRecord* hex = objectAt(layout.global.objects[0]);
  std::string relocated;
  {
    StderrCapture capture;
    loadGenericParams(hex);
    relocated = capture.text();
  }
  EXPECT_NE(relocated.find("unknown node type"), std::string::npos) << relocated;
  ASSERT_EQ(hex->child, addrOf(hex) + kObjectTreeOffset);
  const SphereTreeHeader* h = toPtr<SphereTreeHeader>(hex->child);
  EXPECT_EQ(toPtr<SphereNode>(h->nodes)->child[0], kSphereNoLink);
  const Vec3 origin{0, 0, 0};
  StderrCapture capture;
  querySphereTree(h->nodes, hex, &origin, 1e30f, 0, 600);
  EXPECT_EQ(capture.text().find("hit"), std::string::npos) << capture.text();
}

namespace {

krs::Bytes words(std::initializer_list<std::pair<uint32_t, uint32_t>> at, size_t bytes) {
  krs::Bytes b(bytes, 0);
  for (auto [offset, value] : at) krs::putU32(b, offset, value);
  return b;
}

}  // namespace

// Trees whose nodes share words: relocation adds to or rewrites a node's words in place, so a word of two
// nodes would be relocated twice, and a link that read 0 when checked could read as an address after. Such a
// level is refused as corrupt before anything of the tree is relocated.
TEST_F(WorldTest, NodeTreeWhoseNodesOverlapIsRefused) {
  // The root (at 0) leads to a node at 40, which leads to one at 76 and to one at 16 that lies over the end
  // of the root and the start of the node at 40.
  const krs::Bytes nodeTree = words({{4, 28}, {28, 40}, {64, 76}, {68, 16}, {76, 28}, {80, 28}}, 112);
  krs::LevelDesc level;
  level.global.params = {gpBlock("robot_gp", 1)};
  level.global.objects = {objectDesc(5, "robot", {0, 0, 0}, 0, 0, nodeTree)};
  krs::KrsLayout layout;
  const std::string out = load(writeLevel(level, "nodes.krs", &layout));
  EXPECT_NE(out.find("Game Error: ERROR: Corrupted KRS"), std::string::npos) << out;
  // Not handed on, nor relocated when the object is given its params anyway.
  ObjectRecord* robot = objectAt(layout.global.objects[0]);
  StderrCapture capture;
  loadGenericParams(robot);
  EXPECT_NE(capture.text().find("ERROR: Corrupted KRS"), std::string::npos) << capture.text();
  EXPECT_EQ(robot->child, 0u);
}

TEST_F(WorldTest, AnimationTreeWhoseNodesOverlapIsRefused) {
  // The root leads to a node at 40, which leads to one at 32 whose sibling word is the frames word of the
  // node at 40: written with an address when that node is relocated, then followed.
  krs::Bytes anim(16, 0);
  const krs::Bytes nodes = words({{16, 40}, {56, 32}}, 60);
  anim.insert(anim.end(), nodes.begin(), nodes.end());
  krs::LevelDesc level;
  level.global.params = {gpBlock("robot_gp", 1), {3, "walk", anim}, dpBlock("after_dp")};
  const std::string out = load(writeLevel(level, "anim.krs"));
  EXPECT_NE(out.find("Game Error: ERROR: Corrupted KRS"), std::string::npos) << out;
  EXPECT_EQ(findParamBlock("walk"), 0u);
  EXPECT_EQ(findParamBlock("after_dp"), 0u);
}

// Walks read each sphere-tree record by its own kind byte, starting at the first record after the header.
// A tree with no record there, or whose links reach a leaf or list that says it is something else, would be
// walked as something it is not, through words that were never relocated or lie outside the tree: refused.
// A tree of one leaf, without nodes, is walked as that leaf.
TEST_F(WorldTest, SphereTreesWhoseRecordsAWalkWouldMisreadAreRefused) {
  krs::SphereTreeDesc tree;
  krs::SphereNodeDesc root;
  root.childKind = {1, 4, 0};
  root.child = {0, 0, -1};
  root.radius = 1e5f;
  tree.nodes = {root};
  tree.leafFaces = {0};
  tree.lists = {{{0}, {0, 0, 0}, 1e5f}};
  const krs::Bytes sound = krs::sphereTreeBytes(tree);
  constexpr uint32_t kLeaf = 32 + 32, kList = kLeaf + 16;  // the one node, then the leaf, then the list
  krs::Bytes leafSaysNode = sound, listSaysLeaf = sound;
  leafSaysNode[kLeaf] = 8;
  listSaysLeaf[kList] = 1;
  krs::SphereTreeDesc oneLeaf;
  oneLeaf.leafFaces = {0};
  struct Case {
    const char* what;
    krs::Bytes tree;
    bool refused;
  } cases[] = {
      {"header only", krs::sphereTreeBytes(krs::SphereTreeDesc{}), true},
      {"leaf that says node", leafSaysNode, true},
      {"list that says leaf", listSaysLeaf, true},
      {"sound", sound, false},
      {"one leaf", krs::sphereTreeBytes(oneLeaf), false},
  };
  loadScript("class 186 Controller\n  on 3 idle\n  on 600 hit\nmethod idle\n  coreStubTrue()\n"
             "method hit\n  debugPrintString(\"hit\")\n");
  for (const Case& c : cases) {
    krs::LevelDesc level;
    level.global.params = {gpBlock("hex0_gp", 1)};
    level.global.objects = {objectDesc(3, "hex0", {0, 0, 0}, 1, 0, c.tree)};
    krs::KrsLayout layout;
    const std::string out = load(writeLevel(level, "tree.krs", &layout));
    EXPECT_EQ(out.find("Game Error: ERROR: Corrupted KRS") != std::string::npos, c.refused) << c.what << "\n" << out;
    if (!c.refused) {
      ObjectRecord* hex = objectAt(layout.global.objects[0]);
      loadGenericParams(hex);
      ASSERT_EQ(hex->child, addrOf(hex) + kObjectTreeOffset) << c.what;
      const Vec3 origin{0, 0, 0};
      StderrCapture capture;
      querySphereTree(toPtr<SphereTreeHeader>(hex->child)->nodes, hex, &origin, 1e30f, 0, 600);
      EXPECT_NE(capture.text().find("hit"), std::string::npos) << c.what;
    }
    unloadLevel();
  }
}
