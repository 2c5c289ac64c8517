/*
 * Builds small level files in memory, loads them through the engine's loader and checks the error
 * text, the param block table, the object pool and the addresses inside the loaded block. Most
 * tests go from a LevelDesc through writeLevel to load, whose returned text holds what the load
 * reported. Some patch the built bytes at offsets taken from the writer's layout, others call the
 * registration functions directly. A second load adds to the first, so tests that need a fresh
 * level in between call unloadLevel.
 */
#include <atomic>
#include <cstring>

#include "world/hex_grid.h"
#include "world/node_tree.h"
#include "world_fixture.h"

namespace {

using krs::Bytes;
using krs::LevelDesc;

// Only the start of the message is given, so a find matches whatever text follows it.
constexpr const char* kCorrupted = "Game Error: ERROR: Corrupted KRS";

// The one plain block, a_dp, is the probe: whether it is registered shows if the loader got past
// the header.
LevelDesc headerOnly(int32_t version, int32_t platform, int32_t blockCount) {
  LevelDesc level;
  level.version = version;
  level.platform = platform;
  level.blockCount = blockCount;
  level.global.params.push_back(dpBlock("a_dp"));
  return level;
}

// Instance 0 reports every param record it is told about.
const char* kParamReporter =
    "class 186 Controller\n"
    "  on 372 paramSeen\n"
    "method paramSeen\n"
    "  debugPrintString(\"message 372\")\n";

}  // namespace

// The rows break fewer fields one after the other, which pins the order: platform 2 is reported
// although version and count are wrong too, then the version ahead of the count, then the count
// alone. Platform 7 gets past the platform check.
TEST_F(WorldTest, HeaderChecksStopTheLoadInTheirOrder) {
  struct Case {
    int32_t version, platform, blockCount;
    const char* message;
  } cases[] = {
      {23, 2, 144, "Game Error: ERROR: Not a PC KRS"},
      {23, 0, 144, "Game Error: ERROR: Wrong KRS version"},
      {24, 7, 144, "Game Error: ERROR: Somebody changed the size of the hex array.. this breaks the krs"},
  };
  for (const Case& c : cases) {
    const std::string out = load(writeLevel(headerOnly(c.version, c.platform, c.blockCount)));
    EXPECT_EQ(countOf(out, "Game Error"), 1u) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("Global block length"), std::string::npos) << out;
    EXPECT_EQ(findParamBlock("a_dp"), 0u);
    EXPECT_EQ(levelPath[0], '\0');
  }
  // 145 blocks are the global one and 144 hexes. The same platform 7 that came with a bad count
  // above now loads, so the count was the only thing wrong there.
  const std::string out = load(writeLevel(headerOnly(24, 7, 145)));
  EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
  EXPECT_NE(findParamBlock("a_dp"), 0u);
}

TEST_F(WorldTest, GlobalBlockIsRoundedUpToWholeSteps) {
  // One plain record: 12 header bytes, the payload, "pad" and its terminator.
  struct Case {
    // The payload sizes subtract the 16 bytes of header and name, so the records are 1184 and 1185
    // bytes long. With the file's 12 byte header and 145 entries of 20 bytes, 2912 in all, the
    // first comes to exactly 4096; one byte more goes up a whole 2048 step to 6144.
    size_t payload;
    const char* line;
  } cases[] = {{1184 - 16, "Global block length is: 4096 bytes"}, {1185 - 16, "Global block length is: 6144 bytes"}};
  for (const Case& c : cases) {
    unloadLevel();
    LevelDesc level;
    level.global.params.push_back({2, "pad", Bytes(c.payload, 1), false});
    const std::string out = load(writeLevel(level));
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
  }
}

// A wrong total is found only after the records have been walked. By then both blocks have been
// announced through message 372, and they stay registered despite the error.
TEST_F(WorldTest, LengthMismatchIsReportedAfterTheWalk) {
  loadScript(kParamReporter);
  LevelDesc level;
  level.global.params = {dpBlock("a_dp"), dpBlock("b_dp")};
  level.globalLengthAdjust = 1;
  level.padding = 1;
  const std::string out = load(writeLevel(level));
  EXPECT_EQ(countOf(out, "message 372\n"), 2u) << out;
  ASSERT_NE(out.find(kCorrupted), std::string::npos) << out;
  // Compares the error with the last announcement, so an error raised between the two records
  // would fail here.
  EXPECT_GT(out.find(kCorrupted), out.rfind("message 372")) << out;
  EXPECT_NE(findParamBlock("b_dp"), 0u);
}

// Offsets stored in the file must become addresses inside the loaded block itself. The expected
// values are worked out from the record sizes, and after_dp behind the tree shows that the walk
// found the next record.
TEST_F(WorldTest, ModelsAndAnimationTreesAreRelocatedInPlace) {
  krs::AnimNodeDesc root;
  root.frames = {1, 2};
  root.rootTrack = {7, 8};
  krs::AnimNodeDesc child, sibling;
  child.frames = {3};
  sibling.frames = {4, 5, 6};
  root.children = {child, sibling};
  LevelDesc level;
  level.global.params = {gpBlock("box_gp", 1), {3, "walk", krs::animTreePayload(root)}, dpBlock("after_dp")};
  krs::KrsLayout layout;
  const std::string out = load(writeLevel(level, "level.krs", &layout));
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;

  const ObjectParams* params = toPtr<ObjectParams>(findParamBlock("box_gp"));
  ASSERT_TRUE(params);
  // The model follows the 32 byte ObjectParams. Behind its 28 byte header come 8 vertices of 24
  // bytes, 12 faces of 12, 6 planes of 16 and one group of 28, so the first face is at model + 220
  // and the first plane at model + 364.
  const Addr model = addrOf(params) + 32;
  const ModelRecord* m = params->model.get();
  EXPECT_EQ(params->model.addr, model);
  EXPECT_EQ(m->vertices.addr, model + 28);
  const Addr faces = model + 28 + 24 * 8;
  EXPECT_EQ(m->planes.addr, faces + 12 * 12);
  EXPECT_EQ(m->groups.addr, m->planes.addr + 16 * 6);
  EXPECT_EQ(m->groupsEnd.addr, m->groups.addr + 28);
  EXPECT_EQ(m->groups->firstFace.addr, faces);
  EXPECT_EQ(m->groups->endFace.addr, faces + 12 * 12);

  // The tree is registered at payload + 16; the walk goes on behind the record's whole length.
  const Addr walk = findParamBlock("walk");
  EXPECT_EQ(walk, addrOf(globalBlock()) + layout.global.params[1].offset + krs::kParamPayloadOffset + 16);
  const AnimNode* r = toPtr<AnimNode>(walk);
  // The root takes a 20 byte header, 8 bytes for two frames and 8 for two track values, which puts
  // its first child at 36. The child has one frame and no track, 24 bytes, so its sibling starts
  // at 60.
  EXPECT_EQ(r->frames, walk + 20);
  EXPECT_EQ(r->rootTrack, walk + 20 + 8);
  const AnimNode* c = toPtr<AnimNode>(r->firstChild);
  ASSERT_TRUE(c);
  EXPECT_EQ(r->firstChild, walk + 36);
  EXPECT_EQ(c->frames, r->firstChild + 20);
  // An absent track or sibling has to stay 0 and must not be turned into an address, or code
  // testing for null would follow it.
  EXPECT_EQ(c->rootTrack, 0u);
  EXPECT_EQ(c->nextSibling, walk + 36 + 24);
  EXPECT_EQ(toPtr<AnimNode>(c->nextSibling)->frameCount, 3);
  EXPECT_EQ(r->nextSibling, 0u);
  EXPECT_NE(findParamBlock("after_dp"), 0u);
}

TEST_F(WorldTest, ClonePlacementsMakeRaisedPoolObjects) {
  // The template: a dynamic object standing 250 above its lowest point.
  ObjectRecord* t = objectPoolAlloc();
  std::strcpy(t->name, "T");
  auto* params = static_cast<ObjectParams*>(Safe_alloc(32));
  params->kind = 2;
  t->params = params;
  // Clones are raised by the template's heightOffset: the first placement has y = 2 and must end
  // up at 252.
  objectDynamic(t)->heightOffset = 250.0f;
  worldInsertObject(t);

  LevelDesc level;
  ObjectRecord* longT = objectPoolAlloc();
  std::strcpy(longT->name, "ABCDEFGHIJKLMNOPQR");
  longT->params = params;
  worldInsertObject(longT);
  // Covers a clone record with no placements, one with three, and one whose template name leaves
  // too little room for the suffix.
  level.global.params = {{6, "none", krs::clonePayload("T", {})},
                         {6, "three", krs::clonePayload("T", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})},
                         {6, "long", krs::clonePayload("ABCDEFGHIJKLMNOPQR", {{0, 0, 0}})}};
  const std::string out = load(writeLevel(level));
  EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
  EXPECT_NE(findParamBlock("none"), 0u);
  const Addr three = findParamBlock("three");
  ASSERT_NE(three, 0u);
  // The word at 36 is relocated to point at the placements, which begin 48 bytes into the payload.
  EXPECT_EQ(cellU32(three + 36), three + 48);
  // The templates took slots 1 and 2; the clones follow in order.
  const char* names[] = {"TI1", "TI2", "TI3"};
  for (int j = 0; j < 3; ++j) {
    const ObjectRecord& c = objectPool[3 + j].object;
    EXPECT_STREQ(c.name, names[j]);
    // Clones share the template's params by pointer, while the height offset is checked in each
    // clone's own dynamic part.
    EXPECT_EQ(c.params.get(), params);
    EXPECT_FLOAT_EQ(c.x, 1.0f + 3 * j);
    EXPECT_FLOAT_EQ(c.y, 2.0f + 3 * j + 250.0f);
    EXPECT_FLOAT_EQ(c.z, 3.0f + 3 * j);
    EXPECT_FLOAT_EQ(objectDynamic(&c)->heightOffset, 250.0f);
    EXPECT_EQ(objectDynamic(&c)->params->mode, 3);
  }
  // The template name has 18 characters, so adding I1 makes 20 and the digit is lost.
  EXPECT_STREQ(objectPool[6].object.name, "ABCDEFGHIJKLMNOPQRI");  // "%sI%d" cut to 19 characters
  // Three clones of T and one of the long name fill slots 3 to 6. An empty slot 7 shows that the
  // record without placements made no object.
  EXPECT_EQ(objectPool[7].object.name[0], '\0');
  Safe_free(params);
}

TEST_F(WorldTest, CollidingNamesAreRenamedAndTheFirstKeepsTheName) {
  // Names and data live in the script address space, as level data does.
  char* mem = static_cast<char*>(Safe_alloc(256));
  const char* n = std::strcpy(mem, "N_gp");
  const char* longName = std::strcpy(mem + 16, "ABCDEFGHIJKLMNOP_gp");
  // Four different addresses stand for four data blocks. Their contents don't matter here, as a
  // collision depends on the name being taken by other data.
  const Addr data[4] = {addrOf(mem + 64), addrOf(mem + 68), addrOf(mem + 72), addrOf(mem + 76)};
  registerParamBlock(n, data[0], -1);
  StderrCapture capture;
  registerParamBlock(n, data[1], -1);
  registerParamBlock(n, data[2], -1);
  registerParamBlock(n, data[0], -1);  // same data: no collision
  registerParamBlock(longName, data[3], -1);
  registerParamBlock(longName, data[0], -1);
  const std::string out = capture.text();
  EXPECT_EQ(findParamBlock("N_gp"), data[0]);
  EXPECT_EQ(findParamBlock("N1_gp"), data[1]);
  EXPECT_EQ(findParamBlock("N2_gp"), data[2]);
  // The number goes in ahead of the _gp ending, and the result is cut to 19 characters, which
  // costs the final p.
  EXPECT_EQ(findParamBlock("ABCDEFGHIJKLMNOP1_g"), data[0]);
  EXPECT_STREQ(n, "N_gp");  // renamed names never overwrite the level's own text
  // The three are data[1] and data[2] under N_gp and data[0] under the long name. Registering
  // data[0] again as N_gp adds nothing to the output.
  EXPECT_EQ(countOf(out, "Name collision! Object name:\n"), 3u) << out;
  EXPECT_NE(out.find("Name collision! Object name:\nN_gp\nNamed changed to:\nN1_gp\n"), std::string::npos) << out;
  int sameNameEntries = 0;
  // The data is compared first, so the name of an unused entry is not read.
  for (int i = 0; i < kParamBlockEntries; ++i)
    if (paramBlockTable[i].data == data[0] && !std::strcmp(toPtr<char>(paramBlockTable[i].name), "N_gp"))
      ++sameNameEntries;
  // Repeating a registration takes a second entry instead of reusing the first, so repeats use up
  // the table.
  EXPECT_EQ(sameNameEntries, 2);

  // With the table full, the collision is still told before the registration is refused.
  clearParamBlockTable();
  // The same name with the same data fills the table without a collision, since each call takes a
  // new entry.
  for (int i = 0; i < kParamBlockEntries; ++i) registerParamBlock(n, data[0], -1);
  StderrCapture full;
  registerParamBlock(n, data[1], -1);
  EXPECT_EQ(full.text(), "Name collision! Object name:\nN_gp\nNamed changed to:\nN1_gp\n"
                         "Game Error: ERROR: Out of param blocks\n");
  EXPECT_EQ(findParamBlock("N1_gp"), 0u);
  clearParamBlockTable();
  Safe_free(mem);
}

TEST_F(WorldTest, UnregisteringAnOwnerClearsOnlyItsEntries) {
  char* mem = static_cast<char*>(Safe_alloc(64));
  // The last argument is the owner: -1 for the level's own blocks, otherwise the index of a hex.
  registerParamBlock(std::strcpy(mem, "level_dp"), addrOf(mem + 48), -1);
  registerParamBlock(std::strcpy(mem + 16, "h5_dp"), addrOf(mem + 52), 5);
  registerParamBlock(std::strcpy(mem + 32, "h6_dp"), addrOf(mem + 56), 6);
  unregisterParamBlocks(5);
  EXPECT_EQ(findParamBlock("h5_dp"), 0u);
  EXPECT_NE(findParamBlock("h6_dp"), 0u);
  EXPECT_NE(findParamBlock("level_dp"), 0u);
  // The owner column has to be reset together with the entry, or a later block in that slot could
  // be dropped as if it belonged to hex 5.
  for (int i = 0; i < kParamBlockEntries; ++i) EXPECT_NE(paramBlockOwner[i], 5);
  clearParamBlockTable();
  Safe_free(mem);
}

TEST_F(WorldTest, ObjectOfAHexPrefersItsOwnHexsRenamedParams) {
  LevelDesc level;
  level.global.params = {gpBlock("crate_gp", 1)};
  // Both blocks are named crate_gp. The global one is registered first, so the hex's copy becomes
  // crate1_gp, and the radius of 777 tells which of the two the object was given.
  level.hexes[7].params = {gpBlock("crate_gp", 1, 777.0f)};
  level.hexes[7].objects.push_back(objectDesc(0, "crate", {1000, 0, 1000}));
  krs::KrsLayout layout;
  load(writeLevel(level, "level.krs", &layout));
  // Take hex 7's block in as the frame does: its own copy, registered with the hex as owner.
  const krs::BlockLayout& hex = layout.hexes.at(7);
  auto* buffer = static_cast<uint8_t*>(Safe_alloc(static_cast<int32_t>(hex.length)));
  FILE* f = std::fopen(path("level.krs").c_str(), "rb");
  std::fseek(f, hex.offset, SEEK_SET);
  ASSERT_EQ(std::fread(buffer, 1, hex.length, f), hex.length);
  std::fclose(f);
  // Entry 0 is the global block, so hex 7 is entry 8.
  const BlockEntry& entry = levelBlockEntries()[1 + 7];
  StderrCapture capture;
  // The param walk returns how many bytes it used, which is where the object records begin. The
  // object walk carries on from there and must finish exactly at the block's length.
  const int32_t consumed = loadParamBlocks(addrOf(buffer), &entry, 7);
  EXPECT_EQ(postBlockObjects(addrOf(buffer), entry.length, consumed, entry.objectCount), entry.length);
  EXPECT_NE(capture.text().find("crate1_gp"), std::string::npos);
  // An object record starts with a 4 byte length word, and the object image comes after it.
  ObjectRecord* crate = reinterpret_cast<ObjectRecord*>(buffer + consumed + 4);
  loadGenericParams(crate);
  EXPECT_FLOAT_EQ(crate->params->boundingRadius, 777.0f);
  // Unregister before freeing: the table entries point into this buffer and would be left
  // dangling.
  unregisterParamBlocks(7);
  Safe_free(buffer);
}

TEST_F(WorldTest, SecondLevelFileAddsItsBlocksButHexesStayOnTheFirst) {
  LevelDesc first, second;
  first.global.params = {dpBlock("one_dp")};
  second.global.params = {dpBlock("two_dp")};
  load(writeLevel(first, "first.krs"));
  // Kept to compare the pointer itself: the second load must leave the first file's entry table in
  // place, because hex offsets are only valid in the file they came from.
  BlockEntry* entries = levelBlockEntries();
  load(writeLevel(second, "second.krs"));
  EXPECT_EQ(std::string(levelPath), path("first.krs"));
  EXPECT_EQ(levelBlockEntries(), entries);
  EXPECT_NE(findParamBlock("one_dp"), 0u);
  EXPECT_NE(findParamBlock("two_dp"), 0u);
  // A single unload clears the path, the entry table and the first file's blocks, even after two
  // loads.
  unloadLevel();
  EXPECT_EQ(levelPath[0], '\0');
  EXPECT_EQ(findParamBlock("one_dp"), 0u);
  EXPECT_EQ(levelBlockEntries(), nullptr);
}

TEST_F(WorldTest, OverlongLevelPathIsRefused) {
  // The name is padded until the full path has 64 characters, so it would need 65 bytes with its
  // terminator.
  const std::string name(64 - path("").size(), 'x');
  const std::string file = writeLevel(headerOnly(24, 0, 145), name);
  ASSERT_EQ(file.size(), 64u);
  const std::string out = load(file);
  EXPECT_NE(out.find("Level path too long"), std::string::npos) << out;
  EXPECT_EQ(findParamBlock("a_dp"), 0u);
  EXPECT_EQ(levelPath[0], '\0');
}

// Each corruption of a sound level stops the walk of its block before the bad record is used.
TEST_F(WorldTest, CorruptLevelDataIsRefusedBeforeUse) {
  krs::AnimNodeDesc anim;
  anim.frames = {1};
  anim.children.resize(1);
  anim.children[0].frames = {2};
  krs::TreeNodeDesc node;
  node.endGroup = 1;
  node.name = "root";
  node.children.resize(1);
  node.children[0].name = "arm";
  // The tree gets a second node, linked from the first as child 1 with kind 8, so that the cases
  // below have a link between nodes to damage.
  krs::SphereTreeDesc sphere = krs::sphereTreeOver(12, 1000.0f);
  krs::SphereNodeDesc inner;
  inner.childKind = {1, 0, 0};
  inner.child = {0, -1, -1};
  sphere.nodes.push_back(inner);
  sphere.nodes[0].childKind[1] = 8;
  sphere.nodes[0].child[1] = 1;

  LevelDesc level;
  level.global.params = {gpBlock("box_gp", 1),
                         {3, "anim", krs::animTreePayload(anim)},
                         {5, "path", krs::pathPayload("patrol_1", {{1, 2, 3}, {4, 5, 6}})},
                         {7, "dcn", krs::dcnPayload("dcn0", {"govak74"}, {{}})},
                         {6, "clones", krs::clonePayload("nobody", {{1, 2, 3}})},
                         dpBlock("last_dp")};
  // One object with a node tree, one with a sphere tree and a plain one, which the record length
  // and name cases damage.
  level.global.objects = {objectDesc(5, "robot", {0, 0, 0}, 0, 0, krs::nodeTreeBytes(node)),
                          objectDesc(3, "hex0", {0, 0, 0}, 1, 0, krs::sphereTreeBytes(sphere)),
                          objectDesc(0, "crate", {0, 0, 0})};
  krs::KrsLayout lay;
  const Bytes sound = krs::buildKrs(level, &lay);
  const auto& p = lay.global.params;
  const auto& o = lay.global.objects;
  // Each param payload starts 12 bytes into its record, and the model another 32 bytes in, behind
  // the ObjectParams.
  const uint32_t model = p[0].offset + 12 + 32;
  const uint32_t faces = model + 28 + 24 * 8;
  const uint32_t groups = faces + 12 * 12 + 16 * 6;
  const uint32_t animRoot = p[1].offset + 12 + 16;
  const uint32_t robotTree = o[0].offset + krs::kObjectTreeOffset;
  const uint32_t sphereTree = o[1].offset + krs::kObjectTreeOffset;
  const uint32_t sphereNodes = sphereTree + 32;
  // Two nodes of 32 bytes and twelve leaves of 16 come before the lists.
  const uint32_t sphereLists = sphereNodes + 64 + 16 * 12;

  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t value;
    bool u16;
    // Null marks damage in an object record. Param records are walked before objects, so there all
    // of them are registered before the load stops.
    const char* firstMissing;  // the first param record that must not be registered, or null
  } cases[] = {
      {"record length past the block", p[5].offset + 4, 100000, false, "last_dp"},
      {"negative record length", p[5].offset + 4, 0xFFFFFFF0u, false, "last_dp"},
      {"name offset outside the block", p[5].offset + 8, 0x7FFFFF00u, false, "last_dp"},
      {"vertex count past the payload", model + 20, 5000, true, "box_gp"},
      {"face vertex index past the vertices", faces + 4, 8, true, "box_gp"},
      {"face plane index past the planes", faces + 12 + 2, 6, true, "box_gp"},
      {"group start off a face boundary", groups + 16, faces - p[0].offset - 12 - 32 + 6, false, "box_gp"},
      {"group end past the faces", groups + 20, 28 + 24 * 8 + 12 * 13, false, "box_gp"},
      {"animation link outside the payload", animRoot + 16, 4000, false, "anim"},
      {"animation node reached twice", animRoot + 20 + 4 + 12, 20 + 4, false, "anim"},
      {"animation frame count past the payload", animRoot, 1000, false, "anim"},
      {"path point count past the payload", p[2].offset + 12 + 16, 3, false, "path"},
      {"DCN point count past its array", p[3].offset + 12 + 168, 1025, false, "dcn"},
      {"negative DCN point count", p[3].offset + 12 + 168, 0xFFFFFFFFu, false, "dcn"},
      {"clone count past the payload", p[4].offset + 12 + 40, 2, false, "clones"},
      {"object record past the block", o[2].offset, 4000, false, nullptr},
      {"object record shorter than its static record", o[2].offset, 64, false, nullptr},
      {"object name without terminator", o[2].offset + 4 + 36, 0x41414141u, false, nullptr},
      {"node tree link outside the record", robotTree + 28, 4000, false, nullptr},
      {"node tree node reached twice", robotTree + 40 + 24, 40, false, nullptr},
      {"sphere tree counts past the record", sphereTree + 4, 5000, false, nullptr},
      {"sphere node link into the middle of a node", sphereNodes + 24, 8, false, nullptr},
      {"sphere nodes in a cycle", sphereNodes + 32 + 20, 0, false, nullptr},
      {"sphere list entries past the entry array", sphereLists + 20, 4, false, nullptr},
      {"sphere entry off a leaf boundary", sphereLists + 24 + 4, 17, false, nullptr},
  };
  // The sound file first: no error, every record registered.
  {
    const std::string out = load(writeBytes(sound));
    EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
    EXPECT_NE(findParamBlock("last_dp"), 0u);
  }
  // Many values are the first one out of range: vertex index 8 of 8, plane index 6 of 6, a third
  // path point of two. Links are offsets from the start of their tree, so the value 24 makes the
  // animation child at 24 its own successor, and 40 does the same to the node tree's child.
  for (const Case& c : cases) {
    unloadLevel();
    Bytes bad = sound;
    const std::string what = c.what;
    // The inner node's first child becomes the outer node.
    if (what == "sphere nodes in a cycle") bad[sphereNodes + 32 + 1] = 8;
    // The name field is 20 bytes. This fills the last 16 and the common write below the first 4,
    // leaving no zero byte to end the name.
    if (what == "object name without terminator")
      for (uint32_t i = 4; i < 20; i += 4) krs::putU32(bad, c.offset + i, c.value);
    if (c.u16)
      krs::putU16(bad, c.offset, static_cast<uint16_t>(c.value));
    else
      krs::putU32(bad, c.offset, c.value);
    const std::string out = load(writeBytes(bad));
    EXPECT_EQ(countOf(out, kCorrupted), 1u) << c.what << "\n" << out;
    if (c.firstMissing) {
      EXPECT_EQ(findParamBlock(c.firstMissing), 0u) << c.what;
      // The walk must stop at the bad record: last_dp is sound in most of these cases, yet it
      // comes later and must not be registered.
      EXPECT_EQ(findParamBlock("last_dp"), 0u) << c.what;
    } else {
      EXPECT_NE(findParamBlock("last_dp"), 0u) << c.what;
    }
  }
  // A file shorter than its global block claims is refused before anything is read from it.
  unloadLevel();
  // The global block is the last thing in this file, so dropping 8 bytes cuts into its end. The
  // first record, box_gp, is still whole, and its absence shows that the size is checked ahead of
  // the walk.
  Bytes truncated(sound.begin(), sound.end() - 8);
  const std::string out = load(writeBytes(truncated));
  EXPECT_EQ(countOf(out, kCorrupted), 1u) << out;
  EXPECT_EQ(findParamBlock("box_gp"), 0u);
}

// Unloading waits for a read in flight and drops a block that was read but not taken in.
TEST_F(WorldTest, UnloadWaitsForTheLoaderAndDropsItsBlock) {
  // Static, because a lambda used as a plain function pointer can't capture a local; reset below
  // so that a repeated run starts from 0.
  static std::atomic<int> served{0};
  served = 0;
  const std::string file = writeLevel(headerOnly(24, 0, 145));
  load(file);
  char* buffer = static_cast<char*>(Safe_alloc(64));
  // Reads the first 16 bytes of the level file. The callback marks the load as done, and nothing
  // here takes the block in, which is the state that unloading has to clear.
  const LoadRequest request{levelPath, 0, 16, buffer, 3, [](LoadRequest*) {
                              served = 1;
                              setLoadDone(1);
                            }};
  setLoadArmed(1);
  startBackgroundLoad(&request);
  unloadLevel();
  // Checked straight after the unload with no wait in the test, so unloadLevel itself has to wait
  // for the callback.
  EXPECT_EQ(served.load(), 1);
  EXPECT_EQ(isLoadPending(), 0);
  EXPECT_EQ(isLoadDone(), 0);
  // The file's first word is its version, so 24 shows that the read really finished. The buffer
  // still belongs to the test, which frees it.
  EXPECT_EQ(loadI32(buffer), 24);
  Safe_free(buffer);
}

// The link words of a stored object image are file values, never addresses: they reach scripts cleared.
TEST_F(WorldTest, ObjectImagesReachScriptsWithoutFileLinks) {
  LevelDesc level;
  level.global.params = {gpBlock("box_gp", 1)};
  // An object with params of its own and one of another kind, so that clearing is checked for
  // both.
  level.global.objects = {objectDesc(0, "box", {1000, 0, 1000}), objectDesc(1, "group", {0, 0, 0})};
  krs::KrsLayout lay;
  Bytes bytes = krs::buildKrs(level, &lay);
  // Fills four link words of each stored image with a value that is not null; the extra 4 skips
  // the record's length word.
  for (const krs::RecordSpan& o : lay.global.objects)
    for (uint32_t word : {1u, 2u, 3u, 8u}) krs::putU32(bytes, o.offset + 4 + 4 * word, 0xDEADBEE0u);
  const std::string out = load(writeBytes(bytes));
  EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
  for (const krs::RecordSpan& o : lay.global.objects) {
    const ObjectRecord* obj = objectAt(o);
    EXPECT_FALSE(obj->next);
    EXPECT_EQ(obj->child, 0u);
    EXPECT_FALSE(obj->params);
    EXPECT_EQ(obj->dynamic, 0u);
  }
  // With its links cleared, the image can be put into the world and found by name.
  ObjectRecord* box = objectAt(lay.global.objects[0]);
  worldInsertObject(box);
  EXPECT_EQ(worldFindObject("box"), box);
}
