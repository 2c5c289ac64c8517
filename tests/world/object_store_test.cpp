/*
 * Exercises the world's object store against a small level that is built and loaded anew for each
 * fixture test. A test usually picks a level object by index, binds its params with
 * loadGenericParams, then inserts, places, converts or removes it and inspects the pool, the
 * dynamic object list and the hex lists. Binding comes before placing, because the kind in the
 * params decides whether an object is treated as static or dynamic. These structures are global,
 * so expectations such as objectPool[1] rely on starting from a fresh world. The last test covers
 * the hex grid's geometry and needs no level.
 */
#include <cstring>
#include <vector>

#include "world/hex_grid.h"
#include "world/node_tree.h"
#include "world_fixture.h"

namespace {

using krs::LevelDesc;

// hexIndexAt maps this point to 12, so static objects standing here end up in hexSlots[12].
constexpr float kHex12X = 160020.0f, kHex12Z = 92387.59375f;

// A level whose objects cover the kinds the store treats differently.
enum { kSI1, kSI2, kHex12, kRobot, kTI2, kBadRobot, kQ };

class ObjectStore : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    krs::TreeNodeDesc root;
    root.endGroup = 1;
    root.name = "body";
    root.children.resize(2);
    root.children[0].name = "head";
    // An empty group range, 1 to 1, in a model with one group: it is valid, and its start
    // relocates to just past that group.
    root.children[0].firstGroup = root.children[0].endGroup = 1;
    root.children[1].name = "tail";
    krs::TreeNodeDesc bad = root;
    bad.children[1].endGroup = 5;  // past the model's one group

    LevelDesc level;
    // The second argument is the kind: 1 is static, 2 dynamic. Q gets no block on purpose, and TI2
    // has to fall back to T_gp.
    level.global.params = {gpBlock("S_gp", 1), gpBlock("T_gp", 2, 400.0f), gpBlock("R_gp", 2),
                           gpBlock("B_gp", 1), gpBlock("hex12_gp", 1, 120000.0f)};
    // Keep this order in step with the enum above, since object() uses those values as indices
    // into the written layout.
    level.global.objects = {
        objectDesc(0, "SI1", {kHex12X, 0, kHex12Z}),
        objectDesc(0, "SI2", {kHex12X + 10, 0, kHex12Z}),
        objectDesc(3, "hex12", {kHex12X, 0, kHex12Z}, 1, 12, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f))),
        objectDesc(5, "R", {0, 0, 0}, 0, 0, krs::nodeTreeBytes(root)),
        objectDesc(0, "TI2", {0, 0, 0}),
        objectDesc(5, "B", {0, 0, 0}, 0, 0, krs::nodeTreeBytes(bad)),
        objectDesc(0, "Q", {0, 0, 0}),
    };
    // The bad tree does not disturb loading: node trees are checked when loadGenericParams binds
    // the object, so no error may appear yet.
    const std::string out = load(writeLevel(level, "world.krs", &layout_));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  }
  ObjectRecord* object(int i) { return objectAt(layout_.global.objects[i]); }
  static ObjectParams* params(const char* name) { return toPtr<ObjectParams>(findParamBlock(name)); }
  // A pool object with the given params, named.
  static ObjectRecord* poolObject(const char* name, ObjectParams* p) {
    // Sets the params link by hand, so loadGenericParams is not involved. The caller still has to
    // insert the object into the world.
    ObjectRecord* obj = objectPoolAlloc();
    std::strcpy(obj->name, name);
    obj->params = p;
    return obj;
  }
  krs::KrsLayout layout_;
};

}  // namespace

// Slot 0 serves as the head of the free list and is not handed out, so the first object taken from
// a fresh pool is slot 1.
TEST_F(ObjectStore, PoolGivesExactly4095Objects) {
  for (int i = 0; i < 4095; ++i) ASSERT_NE(objectPoolAlloc(), nullptr) << i;
  StderrCapture capture;
  EXPECT_EQ(objectPoolAlloc(), nullptr);
  EXPECT_NE(capture.text().find("Game Error: Ran out of dynamic objects!"), std::string::npos);
}

TEST_F(ObjectStore, RetakenSlotIsZeroedButKeepsItsParamsLink) {
  ObjectRecord* a = objectPoolAlloc();
  DynamicRecord* dyn = objectDynamic(a);
  // A pool slot holds the 60-byte object record with its motion record directly behind it.
  ASSERT_EQ(addrOf(dyn), addrOf(a) + 60);
  auto* dp = toPtr<DynamicParams>(findParamBlock("S_gp"));
  dyn->params = dp;
  dyn->heading = 77.0f;
  dyn->heightOffset = 5.0f;
  a->x = 3.0f;
  std::strcpy(a->name, "old");
  objectPoolFree(a);
  ObjectRecord* b = objectPoolAlloc();
  // The free list hands back the slot freed last, which lets the test look at the same memory
  // again.
  ASSERT_EQ(b, a);
  EXPECT_EQ(b->x, 0.0f);
  EXPECT_EQ(b->name[0], '\0');
  EXPECT_EQ(objectDynamic(b), dyn);
  EXPECT_EQ(dyn->params.get(), dp);
  EXPECT_EQ(dyn->heading, 0.0f);
  EXPECT_EQ(dyn->heightOffset, 0.0f);
}

TEST_F(ObjectStore, FreeRefusesForeignRecordsAndSecondFrees) {
  ObjectRecord* a = objectPoolAlloc();
  StderrCapture capture;
  // Three records that must be refused: the world root, an object inside the level block, and the
  // pool's own list head.
  objectPoolFree(worldRoot);
  objectPoolFree(object(kSI1));
  objectPoolFree(&objectPool[0].object);
  objectPoolFree(a);
  objectPoolFree(a);
  const std::string out = capture.text();
  EXPECT_EQ(countOf(out, "Attempted to free an object that is not in the pool\n"), 3u) << out;
  EXPECT_EQ(countOf(out, "Attempted to free an object that is already free\n"), 1u) << out;
  // The free list still holds each slot once.
  int n = 0;
  // The bound of 5000 ends the loop even if a double free had tied the list into a ring.
  while (n < 5000 && objectPool[0].object.next) {
    ASSERT_NE(objectPoolAlloc(), nullptr);
    ++n;
  }
  EXPECT_EQ(n, 4095);
}

TEST_F(ObjectStore, RemovingADynamicObjectKeepsTheOthersInOrder) {
  ObjectParams* t = params("T_gp");
  ObjectRecord* a = poolObject("a", t);
  ObjectRecord* b = poolObject("b", t);
  ObjectRecord* c = poolObject("c", t);
  for (ObjectRecord* o : {a, b, c}) worldInsertObject(o);
  // Taking out the first of three tells shifting from swapping: filling the gap with the last
  // entry would leave c, b instead of b, c.
  EXPECT_EQ(worldRemoveObject(a), 1);
  ASSERT_EQ(getDynamicObjectCount(), 2);
  EXPECT_EQ(getDynamicObjects()[0].get(), b);
  EXPECT_EQ(getDynamicObjects()[1].get(), c);
  StderrCapture capture;
  EXPECT_EQ(worldRemoveObject(a), 0);
  EXPECT_NE(capture.text().find("Attempted to remove a non-existant object\n"), std::string::npos);
  EXPECT_EQ(getDynamicObjectCount(), 2);
}

TEST_F(ObjectStore, GenericParamsBindByNameAndConvertDynamicKinds) {
  // A static object: its own static record.
  ObjectRecord* s = object(kSI1);
  EXPECT_EQ(loadGenericParams(s), 1.0f);
  EXPECT_EQ(s->params.get(), params("S_gp"));
  // The dynamic field is a plain address and is set for static objects too; here it points at the
  // static record right behind the object.
  EXPECT_EQ(s->dynamic, addrOf(s) + 60);

  // A clone name without its own block falls back to its template's; dynamic params give it a pool body.
  ObjectRecord* t = object(kTI2);
  // Plants a stale list link, so that the check at the end of this block shows binding clears it.
  t->next = worldRoot;
  loadGenericParams(t);
  EXPECT_EQ(t->params.get(), params("T_gp"));
  EXPECT_EQ(t->params->collisionRadius, 0.0f);
  EXPECT_EQ(objectDynamic(t), &objectPool[1].dynamic);
  const DynamicRecord* dyn = objectDynamic(t);
  EXPECT_EQ(dyn->params->mode, 3);
  EXPECT_EQ(dyn->params->flags, 0);
  // The round trip through int shows that the heading is a whole number; the next line bounds it
  // to 0 to 32767.
  EXPECT_EQ(dyn->heading, static_cast<float>(static_cast<int>(dyn->heading)));
  EXPECT_TRUE(dyn->heading >= 0.0f && dyn->heading <= 32767.0f);
  EXPECT_FALSE(t->next);

  // A node model with dynamic params gets a static copy of them and its tree relocated, once.
  ObjectRecord* r = object(kRobot);
  loadGenericParams(r);
  ASSERT_EQ(cloneParamsCount(), 1);
  EXPECT_EQ(addrOf(r->params.get()), addrOf(&cloneParamsArray[0]));
  EXPECT_EQ(r->params->kind, 1);
  // The block in the level keeps its dynamic kind. Only the copy is static, and both share one
  // model.
  EXPECT_EQ(params("R_gp")->kind, 2);
  EXPECT_EQ(r->params->model, params("R_gp")->model);
  EXPECT_EQ(r->dynamic, addrOf(r) + 60);
  // The tree starts 8 bytes after the static record does: 60 + 8 = 68.
  const Addr tree = addrOf(r) + 68;
  ASSERT_EQ(r->child, tree);
  const Addr groups = r->params->model->groups.addr;
  const TreeNode* body = toPtr<TreeNode>(tree);
  EXPECT_EQ(body->firstGroup.addr, groups);
  // Group indices become addresses in steps of 28 bytes, so the body's range 0 to 1 turns into
  // groups and groups + 28.
  EXPECT_EQ(body->endGroup.addr, groups + 28);
  const TreeNode* head = toPtr<TreeNode>(body->firstChild);
  ASSERT_EQ(body->firstChild, tree + 40);
  EXPECT_STREQ(reinterpret_cast<const char*>(head) + 32, "head");
  EXPECT_EQ(head->firstGroup.addr, groups + 28);
  ASSERT_NE(head->nextSibling, 0u);
  EXPECT_STREQ(toPtr<const char>(head->nextSibling + 32), "tail");
  EXPECT_EQ(toPtr<TreeNode>(head->nextSibling)->firstGroup.addr, groups);
  // Copied by value before the second bind: relocating twice would add the base address again and
  // show up as a difference.
  const TreeNode before = *head;
  loadGenericParams(r);
  EXPECT_EQ(head->firstGroup.addr, before.firstGroup.addr);
  EXPECT_EQ(head->nextSibling, before.nextSibling);
  EXPECT_EQ(body->firstChild, tree + 40);

  // A hex root's sphere tree: areas, leaves on the model's faces, entries on the leaves.
  ObjectRecord* h = object(kHex12);
  loadGenericParams(h);
  const Addr sphere = addrOf(h) + 68;
  ASSERT_EQ(h->child, sphere);
  const SphereTreeHeader* hdr = toPtr<SphereTreeHeader>(sphere);
  // The parts follow each other: a 32-byte header, one 32-byte node, 12 leaves of 16 bytes, one
  // 24-byte list, then the entries. From the header, leaves start at 64, lists at 64 + 192 = 256
  // and entries at 280.
  EXPECT_EQ(hdr->nodes, sphere + 32);
  EXPECT_EQ(hdr->leaves, sphere + 32 + 32);
  EXPECT_EQ(hdr->lists, hdr->leaves + 16 * 12);
  EXPECT_EQ(hdr->entries, hdr->lists + 24);
  const Addr firstFace = h->params->model->groups->firstFace.addr;
  // Leaf 5 names face 5, and faces take 12 bytes, so its link is firstFace + 60.
  EXPECT_EQ(toPtr<SphereLeaf>(hdr->leaves + 16 * 5)->face.addr, firstFace + 12 * 5);
  EXPECT_EQ(toPtr<SphereNode>(hdr->nodes)->child[0], hdr->lists);
  // An absent child stays 0 and is not turned into an address.
  EXPECT_EQ(toPtr<SphereNode>(hdr->nodes)->child[1], 0u);
  EXPECT_EQ(toPtr<SphereList>(hdr->lists)->entries, hdr->entries);
  EXPECT_EQ(cellU32(hdr->entries + 4 * 3), hdr->leaves + 16 * 3);
  EXPECT_EQ(isBspHex(h), 1);
}

TEST_F(ObjectStore, GenericParamsFailuresAreReported) {
  StderrCapture capture;
  loadGenericParams(object(kQ));
  // This object does find its block, B_gp; what fails is its tail node, whose range ends at 5 in a
  // model with one group.
  ObjectRecord* bad = object(kBadRobot);
  loadGenericParams(bad);
  const std::string out = capture.text();
  EXPECT_NE(out.find("Game Error: ERROR: The params should have been loaded already"), std::string::npos) << out;
  EXPECT_FALSE(object(kQ)->params);
  // A tree whose group range leaves the model is not relocated.
  EXPECT_NE(out.find("Game Error: ERROR: Corrupted KRS"), std::string::npos) << out;
  EXPECT_EQ(bad->child, 0u);
}

TEST_F(ObjectStore, PlacingHexRootsAndOtherObjects) {
  ObjectRecord* root = object(kHex12);
  ObjectRecord* s = object(kSI1);
  ObjectRecord* t = object(kTI2);
  // Placing reads the kind from the params, so all three are bound first.
  for (ObjectRecord* o : {root, s, t}) loadGenericParams(o);

  // A dynamic object goes into the dynamic list and yields 0, while placing a hex root yields 1.
  EXPECT_EQ(placeHexObject(t), 0.0f);
  EXPECT_EQ(getDynamicObjectCount(), 1);
  EXPECT_EQ(placeHexObject(root), 1.0f);
  EXPECT_EQ(hexSlots[12].head.get(), root);
  EXPECT_EQ(toPtr<ObjectRecord>(worldRoot->child), root);

  StderrCapture capture;
  // The result is 1 even though the object is refused, so the message and the empty next link are
  // what prove the refusal.
  EXPECT_EQ(placeHexObject(s), 1.0f);  // a static object cannot join a sphere-tree hex
  placeHexObject(root);  // reported; the root is not linked in a second time
  EXPECT_EQ(toPtr<ObjectRecord>(worldRoot->child), root);
  EXPECT_FALSE(root->next);
  // Removing a root returns 0 even when it works. The two calls differ in that only the second
  // reports an error, hence the count of one below.
  EXPECT_EQ(worldRemoveObject(root), 0);
  EXPECT_EQ(worldRemoveObject(root), 0);
  // An index the store must reject before using it: placing yields 0 and the message names the
  // hex.
  toPtr<StaticRecord>(root->dynamic)->hexIndex = 144;
  EXPECT_EQ(placeHexObject(root), 0.0f);
  const std::string out = capture.text();
  EXPECT_NE(out.find("SI1\nGame Error: ERROR: Cant insert objects into 3dbsp yet"), std::string::npos) << out;
  EXPECT_NE(out.find("Game Error: ERROR: Loading hex when it is allready loaded!"), std::string::npos) << out;
  EXPECT_EQ(countOf(out, "Game Error: Trying to remove a hex that isnt in the world."), 1u) << out;
  EXPECT_NE(out.find("names hex 144"), std::string::npos) << out;
  EXPECT_EQ(s->next.get(), nullptr);
  EXPECT_EQ(worldRoot->child, 0u);
}

TEST_F(ObjectStore, StaticObjectsLeaveTheirHexList) {
  ObjectRecord* a = object(kSI1);
  ObjectRecord* b = object(kSI2);
  loadGenericParams(a);
  loadGenericParams(b);
  worldInsertObject(a);
  worldInsertObject(b);
  // Insertion puts the newcomer at the head, so the list reads b, a. Removing a then tests
  // unlinking from the tail, and removing b tests emptying the list.
  ASSERT_EQ(hexSlots[12].head.get(), b);
  ASSERT_EQ(b->next.get(), a);
  EXPECT_EQ(worldRemoveObject(a), 1);
  EXPECT_EQ(hexSlots[12].head.get(), b);
  EXPECT_FALSE(b->next);
  EXPECT_EQ(worldRemoveObject(b), 1);
  EXPECT_FALSE(hexSlots[12].head);
}

TEST_F(ObjectStore, FindLooksAtDynamicObjectsFirstThenHexes) {
  // The hex12 record is in the loaded level but has not been placed, and the search sees only what
  // is in the world.
  EXPECT_EQ(worldFindObject("hex12"), nullptr);
  ObjectRecord* s = object(kSI1);
  loadGenericParams(s);
  worldInsertObject(s);
  EXPECT_EQ(worldFindObject("SI1"), s);
  EXPECT_EQ(worldFindObject("hex12"), s);  // hex 12's head, whatever its name
  EXPECT_EQ(worldFindObject("SI"), nullptr);
  // Both objects are now called SI1, so the result shows which list is searched first.
  ObjectRecord* d = poolObject("SI1", params("T_gp"));
  worldInsertObject(d);
  EXPECT_EQ(worldFindObject("SI1"), d);
}

// A static record is no motion block: nothing that writes one may reach it through the object.
TEST_F(ObjectStore, StaticRecordsAreNoMotionBlocks) {
  ObjectRecord* a = object(kSI1);
  ObjectRecord* b = object(kSI2);
  loadGenericParams(a);
  loadGenericParams(b);
  // The object's address field is not zero here, yet objectDynamic gives null because it points at
  // a static record.
  EXPECT_EQ(objectDynamic(a), nullptr);
  EXPECT_EQ(objectDynamic(worldRoot), nullptr);
  worldInsertObject(a);
  worldMakeDynamic(a);  // b shares the params, so it counts as dynamic, but keeps its static record
  EXPECT_EQ(objectDynamic(a), &objectPool[1].dynamic);
  EXPECT_EQ(b->params->kind, 2);
  EXPECT_EQ(objectDynamic(b), nullptr);
  // What lies behind b's record (its static record, then the next object record) stays as it was.
  const uint8_t* behind = reinterpret_cast<const uint8_t*>(b) + 60;
  const std::vector<uint8_t> before(behind, behind + sizeof(DynamicRecord));
  calcHeightOffset(b);
  EXPECT_EQ(std::vector<uint8_t>(behind, behind + sizeof(DynamicRecord)), before);
}

// Object params come only from an object-params record; any other payload is raw file data.
TEST_F(ObjectStore, GenericParamsOfAnotherRecordTypeAreRefused) {
  // Drops the level that SetUp loaded before another one is loaded.
  unloadLevel();
  LevelDesc level;
  level.global.params = {plainBlock("W_gp", 64, 1)};
  level.global.objects = {objectDesc(0, "W", {0, 0, 0})};
  krs::KrsLayout lay;
  load(writeLevel(level, "plain.krs", &lay));
  ObjectRecord* w = objectAt(lay.global.objects[0]);
  StderrCapture capture;
  // The name lookup from W to W_gp succeeds, so the refusal comes from the record's type.
  loadGenericParams(w);
  EXPECT_NE(capture.text().find("Game Error: ERROR: Corrupted KRS"), std::string::npos);
  EXPECT_FALSE(w->params);
}

TEST_F(ObjectStore, MakingSharedParamsDynamicTurnsEveryUserDynamic) {
  ObjectRecord* a = object(kSI1);
  ObjectRecord* b = object(kSI2);
  loadGenericParams(a);
  loadGenericParams(b);
  worldInsertObject(a);
  worldInsertObject(b);
  // Object a moves from the hex list to the dynamic list and gets a pool body; the kind changes in
  // the shared block, which b uses too.
  worldMakeDynamic(a);
  EXPECT_EQ(params("S_gp")->kind, 2);
  ASSERT_EQ(getDynamicObjectCount(), 1);
  EXPECT_EQ(getDynamicObjects()[0].get(), a);
  EXPECT_EQ(objectDynamic(a), &objectPool[1].dynamic);
  EXPECT_FLOAT_EQ(objectDynamic(a)->heightOffset, 250.0f);
  EXPECT_EQ(objectDynamic(a)->params->flags, 27);
  EXPECT_EQ(hexSlots[12].head.get(), b);  // the other user stays where it is
  EXPECT_EQ(b->params->kind, 2);
  worldMakeDynamic(b);  // already dynamic: nothing happens
  // b's kind is dynamic by now although it never entered the dynamic list, so the kind alone makes
  // the call do nothing.
  EXPECT_EQ(getDynamicObjectCount(), 1);
}

// Indices run 12 to a column. Columns are 160020 apart in x, rows 184775.1875 in z, and odd
// columns sit half a row higher. For x = 1760220 the column is 11, and z = 1016263.53125 less
// 92387.59375 is 5 rows, giving 11 * 12 + 5 = 137. Points off the grid give -1.
TEST(HexGrid, HexIndexAtFollowsTheSlantedEdges) {
  struct Case {
    float x, z;
    int32_t hex;
  } cases[] = {
      {0, 0, 0},          {160020, 92387.59375f, 12}, {0, 184775.1875f, 1}, {2000000, 0, -1},
      {-100000, 0, 0},    {100000, -50000, -1},       {100000, 50000, 12},  {0, -200000, 0},
      {0, -400000, -1},   {1600200, 1847751.875f, 130}, {1760220, 1016263.53125f, 137},
  };
  for (const Case& c : cases) EXPECT_EQ(hexIndexAt(c.x, c.z), c.hex) << c.x << ", " << c.z;
}
