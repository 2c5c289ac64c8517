// What hexes leave behind when they unload, when the level changes, and when a read is overtaken by the window.
#include <chrono>
#include <thread>
#include <vector>

#include "characters/character_records.h"
#include "characters/path_network.h"
#include "script/pools.h"
#include "shell/controllers.h"
#include "sound/sound_layer.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "world/node_tree.h"
#include "hex_fixture.h"

namespace {

// Every object taken in gets its params and is placed; class 200 stands for a script bound to a hex root.
const char* kController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
class 187 Probe
  on 500 markNothing
class 200 HexRoot
  on 430 gone
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method markNothing
  debugPrintFloat("mark ", attachHexMark(findObject("nobody")))
method gone
  debugPrintString("gone")
)";

krs::ObjectDesc hexRoot(int32_t h) {
  const Point c = centre(h);
  return objectDesc(3, "hex" + std::to_string(h), {c.x, 0, c.z}, 1, h,
                    krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f)));
}

krs::BlockDesc hexBlock(int32_t h) {
  krs::BlockDesc block;
  block.params = {gpBlock("hex" + std::to_string(h) + "_gp", 1, 120000.0f)};
  block.objects = {hexRoot(h)};
  return block;
}

std::vector<krs::Vec3f> placementsIn(int32_t h, int n) {
  const Point c = centre(h);
  std::vector<krs::Vec3f> out;
  for (int i = 0; i < n; ++i) out.push_back({c.x + 10.0f * i, 0, c.z});
  return out;
}

class HexLifecycle : public HexTest {
 protected:
  const char* controllerSource() const override { return kController; }

  void loadLevelOf(const krs::LevelDesc& level) {
    const std::string out = load(writeLevel(level, "life.krs", &layout_));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  }

  // Reads one hex and takes it in as the frame does; what went to standard error meanwhile.
  static std::string loadHex(int32_t h) {
    StderrCapture capture;
    loadHexAsync(h);
    EXPECT_TRUE(waitForBlock()) << h;
    takeInHexBlock();
    return capture.text();
  }

  static int32_t freeSlots() {
    int32_t n = 0;
    for (ObjectRecord* o = objectPool[0].object.next.get(); o && n <= kObjectPoolSlots; o = o->next.get()) ++n;
    return n;
  }

  // The payload address of param record k of hex h, where its block now lies.
  Addr hexPayload(int32_t h, size_t k) const {
    const krs::BlockLayout& b = layout_.hexes.at(h);
    return hexSlots[h].buffer + (b.params[k].offset - b.offset) + krs::kParamPayloadOffset;
  }
};

// Every list an object can hang in, for walking.
std::vector<ObjectRecord*> objectsInTheWorld() {
  std::vector<ObjectRecord*> out;
  for (int32_t i = 0; i < getDynamicObjectCount(); ++i) out.push_back(getDynamicObjects()[i].get());
  for (ObjectRecord* o = toPtr<ObjectRecord>(worldRoot->child); o; o = o->next.get()) out.push_back(o);
  for (int h = 0; h < kHexCount; ++h)
    for (ObjectRecord* o = hexSlots[h].head.get(); o; o = o->next.get()) out.push_back(o);
  return out;
}

}  // namespace

// Hex 12 brings a dynamic crate, a rock that lies over hex 70, and 700 clones of a template of the level; all of
// them take pool slots (clones their own and a motion block, the crate a motion block).
TEST_F(HexLifecycle, UnloadedHexTakesItsObjectsAndGivesBackTheirSlots) {
  krs::LevelDesc level;
  const Point far = centre(60);
  level.global.params = {gpBlock("T_gp", 2)};
  level.global.objects = {objectDesc(0, "T", {far.x, 0, far.z})};
  krs::BlockDesc& b12 = level.hexes[12];
  b12 = hexBlock(12);
  const Point rockAt = centre(70);
  b12.params.push_back(gpBlock("crate_gp", 2));
  b12.params.push_back(gpBlock("rock_gp", 1));
  b12.params.push_back({6, "Tclones", krs::clonePayload("T", placementsIn(12, 700))});
  b12.objects.push_back(objectDesc(0, "crate", {centre(12).x, 0, centre(12).z}));
  b12.objects.push_back(objectDesc(0, "rock", {rockAt.x, 0, rockAt.z}));
  level.hexes[13] = hexBlock(13);
  loadLevelOf(level);
  ASSERT_EQ(getDynamicObjectCount(), 1);
  const int32_t freeBefore = freeSlots();

  std::string out = loadHex(12);
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out.substr(0, 400);
  ASSERT_EQ(getDynamicObjectCount(), 1 + 700 + 1);
  ASSERT_EQ(freeSlots(), freeBefore - 2 * 700 - 1);
  ASSERT_TRUE(hexSlots[70].head);
  const Addr buffer = hexSlots[12].buffer;
  const Addr bufferEnd = buffer + static_cast<Addr>(hexBuffers[0].size);
  ASSERT_EQ(buffer, hexBuffers[0].data);
  // The template last touched and stood on the crate.
  ObjectRecord* crate = worldFindObject("crate");
  DynamicRecord* templateBody = objectDynamic(worldFindObject("T"));
  ASSERT_TRUE(crate && templateBody);
  templateBody->contactObject = crate;
  templateBody->floorObject = crate;
  templateBody->floorFace = crate->params->model->groups->firstFace.addr;

  unloadHex(12);
  EXPECT_FALSE(templateBody->contactObject);
  EXPECT_FALSE(templateBody->floorObject);
  EXPECT_EQ(templateBody->floorFace, 0u);
  out = loadHex(13);  // into the buffer hex 12 left
  ASSERT_EQ(hexSlots[13].buffer, buffer);
  EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
  ASSERT_EQ(getDynamicObjectCount(), 1);
  EXPECT_STREQ(getDynamicObjects()[0]->name, "T");
  EXPECT_FALSE(hexSlots[70].head);
  for (ObjectRecord* o : objectsInTheWorld()) {
    const Addr a = addrOf(o);
    if (a >= buffer && a < bufferEnd) {
      EXPECT_STREQ(o->name, "hex13");  // what the buffer holds now
    }
    EXPECT_NE(std::strncmp(o->name, "TI", 2), 0) << "clone " << o->name << " left behind";
  }
  EXPECT_EQ(freeSlots(), freeBefore);

  // Reloading again and again never runs the pool or the dynamic array dry.
  unloadHex(13);
  for (int i = 0; i < 3; ++i) {
    out = loadHex(12);
    EXPECT_EQ(out.find("Game Error"), std::string::npos) << i << " " << out.substr(0, 400);
    EXPECT_EQ(getDynamicObjectCount(), 702) << i;
    unloadHex(12);
    EXPECT_EQ(getDynamicObjectCount(), 1) << i;
    EXPECT_EQ(freeSlots(), freeBefore) << i;
  }
}

// A block taken in whose hex root never came (none in it) still goes when every hex is unloaded and its buffer
// is released: its entries and objects with it.
TEST_F(HexLifecycle, UnloadingAllTakesBlocksWithoutARoot) {
  krs::LevelDesc level;
  const Point rockAt = centre(70);
  level.hexes[12].params = {gpBlock("rock_gp", 1)};
  level.hexes[12].objects = {objectDesc(0, "rock", {rockAt.x, 0, rockAt.z})};
  loadLevelOf(level);
  loadHex(12);
  ASSERT_NE(findParamBlock("rock_gp"), 0u);
  ASSERT_TRUE(hexSlots[70].head);
  {
    StderrCapture quiet;
    unloadAllHexes();
  }
  EXPECT_EQ(findParamBlock("rock_gp"), 0u);
  EXPECT_FALSE(hexSlots[70].head);
  EXPECT_EQ(worldFindObject("rock"), nullptr);
}

// Paths and DCN groups belong to the level: records of them in a hex block are skipped, the rest still read.
TEST_F(HexLifecycle, PathAndDcnRecordsAreReadOnlyFromTheGlobalBlock) {
  krs::LevelDesc level;
  level.global.params = {{5, "gpath", krs::pathPayload("patrol_g", {{1, 2, 3}, {4, 5, 6}})}};
  krs::BlockDesc& b12 = level.hexes[12];
  b12 = hexBlock(12);
  b12.params.push_back({5, "hpath", krs::pathPayload("patrol_h", {{7, 8, 9}})});
  b12.params.push_back({7, "hdcn", krs::dcnPayload("dcn0", {"govak74"}, {{}})});
  b12.params.push_back(dpBlock("after_dp"));
  loadLevelOf(level);
  ASSERT_EQ(pathCount(), 1);
  for (int i = 0; i < 2; ++i) {
    const std::string out = loadHex(12);
    EXPECT_EQ(out, std::string(i == 0 ? "malloc hex\n" : "") +
                       "Path record hpath in hex 12 is ignored\nDCN record hdcn in hex 12 is ignored\n");
    EXPECT_EQ(pathCount(), 1) << i;
    EXPECT_STREQ(pathTable[0].name, "patrol_g");
    EXPECT_EQ(hexIsLoaded(12), 1);
    EXPECT_NE(findParamBlock("after_dp"), 0u);
    unloadHex(12);
  }
}

// Hexes that the window wants again after everything was unloaded or the level changed are queued and loaded.
TEST_F(HexLifecycle, WindowForgetsGoneHexesAndFreesEveryBuffer) {
  krs::LevelDesc level;
  for (int h : {0, 1, 12, 13, 25}) level.hexes[h] = hexBlock(h);
  const std::string file = writeLevel(level, "life.krs", &layout_);
  ASSERT_EQ(load(file).find("Game Error"), std::string::npos);

  // The game-state reset names no hex: hex 0 is queued with the rest.
  stand(40, 5000, 5000);
  {
    StderrCapture quiet;
    updateHexWindow(40);
  }
  resetHexWindow();
  expectWindow(-1, -1, -1);
  for (int32_t q : hexWindow.loadQueue) EXPECT_EQ(q, -1);
  stand(12, -50000, -5000);
  ASSERT_EQ(updateHexWindow(12), 3);
  expectWindow(12, 1, 0);
  streamQueue();
  for (int h : {0, 1, 12}) ASSERT_EQ(hexIsLoaded(h), 1) << h;

  // A level change, with hex 0 loaded: the same window comes back whole in three free buffers.
  unloadLevel();
  expectWindow(-1, -1, -1);
  for (const HexBuffer& b : hexBuffers) EXPECT_EQ(b.data, 0u);
  load(file);
  ASSERT_EQ(updateHexWindow(12), 3);
  std::string out = streamQueue();
  EXPECT_EQ(out.find("No free hex buffer"), std::string::npos) << out;
  for (int h : {0, 1, 12}) EXPECT_EQ(hexIsLoaded(h), 1) << h;

  // Everything unloaded but hex 0, which stays in the window: the others are queued again.
  {
    StderrCapture quiet;
    unloadAllHexes();
  }
  expectWindow(-1, -1, 0);
  EXPECT_EQ(hexWindow.queueCount, 0);
  ASSERT_EQ(updateHexWindow(12), 2);
  out = streamQueue();
  EXPECT_EQ(out.find("Game Error"), std::string::npos) << out;
  for (int h : {0, 1, 12}) EXPECT_EQ(hexIsLoaded(h), 1) << h;
}

// A hex whose read was still running when it left the window is not placed: its buffer serves the new window.
TEST_F(HexLifecycle, ReadThatLeftTheWindowIsDropped) {
  krs::LevelDesc level;
  for (int h : {12, 13, 14, 15, 25, 27}) level.hexes[h] = hexBlock(h);
  loadLevelOf(level);
  stand(13, 5000, -5000);
  {
    StderrCapture quiet;
    ASSERT_EQ(updateHexWindow(13), 3);
    expectWindow(13, 12, 25);
    for (int i = 0; i < 2; ++i) {
      loadNextHex();
      ASSERT_TRUE(waitForBlock());
      takeInHexBlock();
    }
    loadNextHex();  // hex 25's read starts
    ASSERT_EQ(hexWindow.queueCount, 0);
  }
  const Addr buffer25 = hexSlots[25].buffer;

  stand(14, 5000, 5000);
  ASSERT_EQ(updateHexWindow(14), 3);
  expectWindow(14, 15, 27);
  ASSERT_TRUE(waitForBlock());
  takeInHexBlock();
  EXPECT_EQ(hexIsLoaded(25), 0);
  EXPECT_FALSE(hexSlots[25].head);
  EXPECT_EQ(findParamBlock("hex25_gp"), 0u);
  for (const HexBuffer& b : hexBuffers) {
    if (b.data == buffer25) {
      EXPECT_LT(b.size, 0);
    }
  }

  const std::string out = streamQueue();
  EXPECT_EQ(out.find("No free hex buffer"), std::string::npos) << out;
  for (int h : {14, 15, 27}) EXPECT_EQ(hexIsLoaded(h), 1) << h;
  for (int h : {12, 13, 25}) EXPECT_EQ(hexIsLoaded(h), 0) << h;
}

// Setting up one object twice lists it once; a failed find names no hex to mark.
TEST_F(HexLifecycle, NoSecondEntryAndNoMarkForNothing) {
  krs::LevelDesc level;
  level.global.params = {gpBlock("box_gp", 2)};
  loadLevelOf(level);
  ObjectRecord* box = objectPoolAlloc();
  std::strcpy(box->name, "box");
  box->params = toPtr<ObjectParams>(findParamBlock("box_gp"));
  {
    StderrCapture capture;
    worldInsertObject(box);
    worldInsertObject(box);
    EXPECT_EQ(capture.text(), "box is already in the world\n");
  }
  EXPECT_EQ(getDynamicObjectCount(), 1);
  EXPECT_EQ(worldRemoveObject(box), 1);
  EXPECT_EQ(getDynamicObjectCount(), 0);

  // Slots of hexes that are not loaded have no head: a null root must match none of them.
  hexSetMark(nullptr, 0x10000);
  for (int h = 0; h < kHexCount; ++h) EXPECT_EQ(hexSlots[h].mark, 0u) << h;
  hexSlots[5].mark = 0x20000;
  EXPECT_EQ(hexTakeMark(nullptr), 0u);
  EXPECT_EQ(hexSlots[5].mark, 0x20000u);
  hexSlots[5].mark = 0;

  const uint16_t probe = scriptCreateInstance(187, 0, nullptr);
  StderrCapture capture;
  scriptSendMessage(probe, 500);
  EXPECT_EQ(capture.text(), "mark 0.000000\n");
  for (int i = 0; i < kHexMarkCount; ++i) EXPECT_EQ(hexMarks[i].inUse, 0.0f) << i;
}

// Hex 13 holds clones of a template of hex 12 and two node models that take hex 12's params (a static one, and
// a dynamic one that gets a copy of them). When hex 12 goes they take hex 25's entries of the same names (renamed
// by the collision); when those go too they have none, and they find hex 12's again when it comes back.
TEST_F(HexLifecycle, ObjectsWhoseParamsLieInAGoneHexLookThemUpAgain) {
  krs::LevelDesc level;
  for (int h : {12, 25}) {
    krs::BlockDesc& b = level.hexes[h];
    b = hexBlock(h);
    b.params.push_back(gpBlock("T_gp", 2));    // param 1
    b.params.push_back(gpBlock("man_gp", 1));  // param 2
    b.params.push_back(gpBlock("dog_gp", 2));  // param 3
    b.params.push_back(dpBlock("TI1_dp"));     // param 4
  }
  level.hexes[12].objects.push_back(objectDesc(0, "T", {centre(12).x, 0, centre(12).z}));
  krs::BlockDesc& b13 = level.hexes[13];
  b13 = hexBlock(13);
  b13.params.push_back({6, "Tclones", krs::clonePayload("T", placementsIn(13, 2))});
  krs::TreeNodeDesc tree;
  tree.firstGroup = 0;
  tree.endGroup = 1;
  tree.name = "body";
  b13.objects.push_back(objectDesc(5, "man", {centre(100).x, 0, centre(100).z}, 0, 0, krs::nodeTreeBytes(tree)));
  b13.objects.push_back(objectDesc(5, "dog", {centre(101).x, 0, centre(101).z}, 0, 0, krs::nodeTreeBytes(tree)));
  loadLevelOf(level);
  for (int h : {12, 25, 13}) {
    const std::string out = loadHex(h);
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << h << " " << out;
  }
  ObjectRecord* clones[2] = {worldFindObject("TI1"), worldFindObject("TI2")};
  ObjectRecord* man = worldFindObject("man");
  ObjectRecord* dog = worldFindObject("dog");
  ASSERT_TRUE(clones[0] && clones[1] && man && dog);
  ASSERT_EQ(clones[0]->params.addr, hexPayload(12, 1));
  ASSERT_EQ(man->params.addr, hexPayload(12, 2));
  ObjectParams* dogCopy = dog->params.get();
  ASSERT_EQ(addrOf(dogCopy), addrOf(&cloneParamsArray[0]));
  DynamicRecord* motion = objectDynamic(clones[0]);
  ASSERT_TRUE(motion);
  motion->params = toPtr<DynamicParams>(findParamBlock("TI1_dp"));  // as native 292 binds it
  ASSERT_EQ(motion->params.addr, hexPayload(12, 4));
  auto modelOf = [](Addr params) { return toPtr<ObjectParams>(params)->model; };
  auto firstGroupOf = [](const ObjectRecord* o) { return toPtr<TreeNode>(o->child)->firstGroup.addr; };
  ASSERT_EQ(firstGroupOf(man), modelOf(hexPayload(12, 2))->groups.addr);

  unloadHex(12);
  for (ObjectRecord* c : clones) EXPECT_EQ(c->params.addr, hexPayload(25, 1)) << c->name;
  EXPECT_EQ(motion->params.addr, hexPayload(25, 4));
  EXPECT_EQ(man->params.addr, hexPayload(25, 2));
  ASSERT_EQ(man->child, addrOf(man) + kObjectTreeOffset);
  EXPECT_EQ(firstGroupOf(man), modelOf(hexPayload(25, 2))->groups.addr);
  EXPECT_EQ(toPtr<TreeNode>(man->child)->endGroup.addr, modelOf(hexPayload(25, 2))->groups.addr + sizeof(FaceGroup));
  EXPECT_EQ(dog->params.get(), dogCopy);
  EXPECT_EQ(dogCopy->model, modelOf(hexPayload(25, 3)));
  EXPECT_EQ(firstGroupOf(dog), modelOf(hexPayload(25, 3))->groups.addr);

  // No entry of those names left: no params, so nothing reads the gone blocks; the clones stay listed, and a
  // static object without params can still be taken out of its list.
  unloadHex(25);
  for (ObjectRecord* c : clones) EXPECT_FALSE(c->params) << c->name;
  EXPECT_FALSE(motion->params);
  EXPECT_FALSE(man->params);
  EXPECT_EQ(man->child, 0u);
  EXPECT_FALSE(dog->params);
  EXPECT_FALSE(dogCopy->model);
  EXPECT_EQ(getDynamicObjectCount(), 2);
  ASSERT_EQ(hexSlots[100].head.get(), man);
  EXPECT_EQ(worldRemoveObject(man), 1);
  EXPECT_FALSE(hexSlots[100].head);

  loadHex(12);
  for (ObjectRecord* c : clones) EXPECT_EQ(c->params.addr, hexPayload(12, 1)) << c->name;
  EXPECT_EQ(man->params.addr, hexPayload(12, 2));
  ASSERT_EQ(man->child, addrOf(man) + kObjectTreeOffset);
  EXPECT_EQ(firstGroupOf(man), modelOf(hexPayload(12, 2))->groups.addr);
  EXPECT_EQ(dog->params.get(), dogCopy);
  EXPECT_EQ(dogCopy->model, modelOf(hexPayload(12, 3)));
  EXPECT_EQ(firstGroupOf(dog), modelOf(hexPayload(12, 3))->groups.addr);
}

// The instance word of a root comes from the level file: only an instance bound to the root hears of the unload.
TEST_F(HexLifecycle, UnloadEndsOnlyTheRootsOwnInstance) {
  krs::LevelDesc level;
  level.hexes[12] = hexBlock(12);
  loadLevelOf(level);
  ObjectRecord* other = objectPoolAlloc();
  enum Word { kController, kOtherObjects, kRootsOwn };
  for (Word word : {kController, kOtherObjects, kRootsOwn}) {
    loadHex(12);
    ObjectRecord* root = hexSlots[12].head.get();
    ASSERT_TRUE(isBspHex(root));
    uint16_t instance = 0;
    if (word == kOtherObjects) instance = scriptCreateInstance(200, addrOf(other), nullptr);
    if (word == kRootsOwn) instance = scriptCreateInstance(200, addrOf(root), nullptr);
    root->instance = instance;
    StderrCapture capture;
    unloadHex(12);
    scriptRunFrame();
    EXPECT_EQ(capture.text(), word == kRootsOwn ? "gone\n" : "") << word;
    EXPECT_EQ(isLiveInstance(instance), word != kRootsOwn) << word;
    EXPECT_FALSE(hexSlots[12].head);
    if (word == kOtherObjects) scriptDestroyInstance(instance);
  }
  EXPECT_TRUE(isLiveInstance(0));
}

// The player's body, the sound listener, a sound that follows an object, a character record and a squad member
// can all be objects of a hex: when the hex goes they let go of them, and keep what lies elsewhere.
TEST_F(HexLifecycle, ControllersSoundsAndCharactersLetGoOfAGoneHexsObjects) {
  krs::LevelDesc level;
  level.hexes[12] = hexBlock(12);
  level.hexes[12].params.push_back(gpBlock("crate_gp", 2));
  level.hexes[12].objects.push_back(objectDesc(0, "crate", {centre(12).x, 0, centre(12).z}));
  loadLevelOf(level);
  const std::string out = loadHex(12);
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  ObjectRecord* crate = worldFindObject("crate");
  ASSERT_TRUE(crate);

  controllerRecords[0].controlledObject = crate;
  controllerRecords[1].overrideObject = crate;
  controllerRecords[1].controlledObject = player_;
  setSoundListenerObject(crate);
  const int32_t onCrate = takeSoundPosition(), onPlayer = takeSoundPosition();
  ASSERT_GE(onCrate, 0);
  ASSERT_GE(onPlayer, 0);
  soundPositions[onCrate].object = crate;
  soundPositions[onPlayer].object = player_;
  CharacterData* character = toPtr<CharacterData>(nativeTypePool(kNativeTypeCharacterData)->base);
  character->object = crate;
  squadTable->members[0] = crate;
  squadTable->members[1] = player_;

  unloadHex(12);
  EXPECT_FALSE(controllerRecords[0].controlledObject);
  EXPECT_FALSE(controllerRecords[1].overrideObject);
  EXPECT_EQ(controllerRecords[1].controlledObject.get(), player_);
  EXPECT_EQ(soundListener(), nullptr);
  EXPECT_EQ(soundPositions[onCrate].inUse, 0);
  EXPECT_EQ(soundPositions[onPlayer].inUse, 1);
  EXPECT_FALSE(character->object);
  EXPECT_FALSE(squadTable->members[0]);
  EXPECT_EQ(squadTable->members[1].get(), player_);
  soundPositions[onPlayer] = SoundPosition{};
  *squadTable = SquadTable{};
}

// A hex entry whose block the file does not hold (a length past its end, or a negative offset) is never read:
// no buffer is made for it and the loader stays free.
TEST_F(HexLifecycle, HexEntriesOutsideTheFileAreNotRead) {
  krs::LevelDesc level;
  level.hexes[12] = hexBlock(12);
  level.hexes[13] = hexBlock(13);
  krs::Bytes bytes = krs::buildKrs(level, &layout_);
  // Entry 1 + h of the header: offset at byte 12, length at byte 16 of the 20-byte entry.
  auto put = [&](int32_t h, int at, int32_t v) { std::memcpy(&bytes[12 + 20 * (1 + h) + at], &v, 4); };
  put(12, 16, 0x7FFF0000);
  put(13, 12, -4096);
  const std::string out = load(writeBytes(bytes, "outside.krs"));
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  for (int32_t h : {12, 13}) {
    StderrCapture capture;
    loadHexAsync(h);
    EXPECT_NE(capture.text().find("Hex " + std::to_string(h) + " lies outside the level file"), std::string::npos);
    EXPECT_EQ(hexSlots[h].buffer, 0u);
    EXPECT_EQ(isLoadPending(), 0);
  }
}
