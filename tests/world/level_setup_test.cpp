// Level set-up: the classifier and the level binding tables, weapons and dots placed from a level, the reserve
// and named-object tables, what they keep when blocks go, restart and pause.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/frame_state.h"
#include "characters/groups.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "script/engine_globals.h"
#include "script/interpreter.h"
#include "shell/main_loop.h"
#include "world/level_setup.h"
#include "hex_fixture.h"

namespace {

const int kClasses[] = {10,  12,  17,  26,  29,  32,  35,  39,  42,  86,  88,  96,  104, 105, 106, 107, 123, 124, 125, 126,
                        127, 128, 180, 192, 193, 194, 195, 208, 209, 220, 227, 228, 229, 232, 238, 240, 243, 279};

// Every class the tables bind exists; class 88 places its hex root once placeRoots is set; class 300 stands for
// a group's script. The controller classifies every object taken in; cell is the first global, placeRoots the
// second.
std::string program() {
  std::string s = "global cell\nglobal placeRoots\n"
                  "class 186 Controller\n  on 3 idle\n  on 7 controllerUnparked\n  on 72 tick\n  on 346 take\n"
                  "  on 500 natives\n  on 501 pause\n  on 502 unpause\n";
  for (int c : kClasses)
    s += "class " + std::to_string(c) + " C" + std::to_string(c) + "\n  on 3 " + (c == 88 ? "placeRoot" : "idle") +
         "\n  on 7 unparked\n";
  s += "class 300 Tango\n  on 3 idle\n  on 57 joined\n"
       "method idle\n  coreStubTrue()\n"
       "method take\n  classifyObject(getParamRef(1), cell)\n"
       "method placeRoot\n  placeRoots ? next : end\n"
       "  attachGenericParams(getObject(getSelf()))\n  loadHexNative(getObject(getSelf()))\n"
       "method unparked\n  debugPrintFloat(\"unparked \", getSelf())\n"
       "method controllerUnparked\n  debugPrintString(\"controller unparked\")\n"
       "method tick\n  debugPrintString(\"tick\")\n"
       "method joined\n  debugPrintFloat(\"joined \", getParam(1))\n  debugPrintFloat(\"by \", getSelf())\n"
       "method pause\n  debugPrintFloat(\"paused \", setPaused(1.9))\n"
       "method unpause\n  setPaused(0)\n"
       // Argument 1 an object, 2 another one.
       "method natives\n"
       "  debugPrintString(objectNameRef(parkObject(getParamRef(1))))\n"
       "  debugPrintString(objectNameRef(unparkObject(makeVector(1, 2, 3))))\n"
       "  debugPrintFloat(\"registered \", registerNamedObject(getParamRef(2)))\n"
       "  debugPrintString(objectNameRef(findNamedObject(\"hex38o\")))\n"
       "  debugPrintFloat(\"level 4 \", bindLevel4Object(getParamRef(1)))\n"
       "  debugPrintFloat(\"level 1 \", bindLevel1Object(getParamRef(2), cell))\n"
       "  debugPrintFloat(\"classified \", classifyObject(getParamRef(1), cell))\n";
  return s;
}

const std::string kNoParams = "Game Error: ERROR: The params should have been loaded already\n";

class LevelSetup : public HexTest {
 protected:
  const char* controllerSource() const override {
    static const std::string source = program();
    return source.c_str();
  }
  void SetUp() override {
    HexTest::SetUp();
    clearLevelSetupTables();
  }
  void TearDown() override {
    clearLevelSetupTables();
    HexTest::TearDown();
  }

  static Addr cellGlobal() { return scriptLayout.valueArea; }
  static void setPlaceRoots(bool on) { setCellF32(scriptLayout.valueArea + 4, on ? 1.0f : 0.0f); }

  static ObjectRecord* named(const char* name) {
    ObjectRecord* obj = objectPoolAlloc();
    std::snprintf(obj->name, sizeof obj->name, "%s", name);
    obj->instance = 65535.0f;
    return obj;
  }

  void loadLevelOf(const krs::LevelDesc& level) {
    const std::string out = load(writeLevel(level, "setup.krs", &layout_));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  }

  static std::string loadHex(int32_t h) {
    StderrCapture capture;
    loadHexAsync(h);
    EXPECT_TRUE(waitForBlock()) << h;
    takeInHexBlock();
    scriptRunFrame();
    return capture.text();
  }

  // Object k of hex h's block, where the block now lies.
  ObjectRecord* hexObject(int32_t h, size_t k) const {
    const krs::BlockLayout& b = layout_.hexes.at(h);
    return toPtr<ObjectRecord>(hexSlots[h].buffer + (b.objects[k].offset - b.offset) + krs::kObjectImageOffset);
  }

  static bool isDynamic(const ObjectRecord* obj) {
    for (int32_t i = 0; i < getDynamicObjectCount(); ++i)
      if (getDynamicObjects()[i].get() == obj) return true;
    return false;
  }
};

// A box with one more vertex, which no face uses, on the z axis.
krs::Model weaponModel() {
  krs::Model m = krs::boxModel({-100, -100, -100}, {100, 100, 100});
  m.vertices.push_back({0, 0, 1000});
  return m;
}
krs::ParamDesc weaponParams(const std::string& name, int32_t kind) {
  return {0, name, krs::objectParamsPayload(kind, 500.0f, 300.0f, weaponModel())};
}
const ModelVertex& turnedVertex(const ObjectRecord* obj) { return obj->params->model->vertices.get()[8]; }

void expectTurned(const ModelVertex& v) {
  EXPECT_NEAR(v.x, 0.0f, 1e-3f);
  EXPECT_NEAR(v.y, 993.564f, 2e-3f);
  EXPECT_NEAR(v.z, 113.271f, 2e-3f);
}

enum Call { kClassify, kLevel1, kLevel4 };

struct Case {
  Call call;
  const char* name;
  int32_t classId;  // -1: no instance
  int32_t state;    // -1: the class's own start
  bool result = true;
  bool cell = false;  // the cell ends up holding the object
  std::string out = "";
};

}  // namespace

// Each fragment of the three tables, and the pairs whose order decides: the first row whose fragment lies
// anywhere in the name wins.
TEST_F(LevelSetup, TablesBindByTheFirstFragmentFound) {
  const std::vector<Case> cases = {
      {kClassify, "sky1", -1, -1},
      {kClassify, "pnvg1", 209, -1},        {kClassify, "parmour1", 209, -1},    {kClassify, "pammobox1", 209, -1},
      {kClassify, "pmedkit1", 209, -1},     {kClassify, "psatchel1", 209, -1},   {kClassify, "pfraggren1", 209, -1},
      {kClassify, "pthermgren1", 209, -1},  {kClassify, "phegren1", 209, -1},    {kClassify, "pclaymore1", 209, -1},
      {kClassify, "sprite1", 240, -1},      {kClassify, "hexcap", 88, -1},       {kClassify, "shrapnel1", 227, -1},
      {kClassify, "vdeb1", 229, -1},        {kClassify, "grenade1", 42, -1},     {kClassify, "egren1", 42, -1},
      {kClassify, "xegren2", 42, -1},       {kClassify, "egren3", 42, -1},       {kClassify, "egren4", 42, -1},
      {kClassify, "egren5", 42, -1},        {kClassify, "egren6", 42, -1},       {kClassify, "egren7", 42, -1},
      {kClassify, "egren8", 42, -1},        {kClassify, "egren9", 42, -1},       {kClassify, "hegren1", 42, -1},
      {kClassify, "copter1", 39, -1},       {kClassify, "boobysm1", 17, 50},     {kClassify, "boobym1", 17, 51},
      {kClassify, "boobyl1", 17, 52},       {kClassify, "boobytr1", 17, 53},
      {kClassify, "dot1", -1, -1, true, true, kNoParams},
      {kClassify, "target1", -1, -1, true, false, "Ignoring target object in krs\n"},
      {kClassify, "infared1", -1, -1},      {kClassify, "acog1", -1, -1},        {kClassify, "thermal1", -1, -1},
      {kClassify, "sniper1", -1, -1},       {kClassify, "fraggren", 42, -1},     {kClassify, "smokegren", 10, -1},
      {kClassify, "thermgren", 243, -1},    {kClassify, "hegren", 86, -1},       {kClassify, "at4gren2", 232, -1},
      {kClassify, "m203gren1", 180, -1},    {kClassify, "phospgren", 208, -1},   {kClassify, "satchel1", 220, -1},
      {kClassify, "claymore1", 26, -1},
      {kClassify, "rpg7", -1, -1, true, false, kNoParams},   {kClassify, "at4", -1, -1, true, false, kNoParams},
      {kClassify, "ak47", -1, -1, true, false, kNoParams},   {kClassify, "ar15", -1, -1, true, false, kNoParams},
      {kClassify, "g11", -1, -1, true, false, kNoParams},    {kClassify, "m960a", -1, -1, true, false, kNoParams},
      {kClassify, "rpk", -1, -1, true, false, kNoParams},    {kClassify, "m60", -1, -1, true, false, kNoParams},
      {kClassify, "m249", -1, -1, true, false, kNoParams},   {kClassify, "bmp50", -1, -1, true, false, kNoParams},
      {kClassify, "spas15", -1, -1, true, false, kNoParams}, {kClassify, "m203", -1, -1, true, false, kNoParams},
      {kClassify, "ssg", -1, -1, true, false, kNoParams},    {kClassify, "m4", -1, -1, true, false, kNoParams},
      {kClassify, "font1", -1, -1},         {kClassify, "crate9", 32, -1},

      {kLevel4, "cactusI2", 96, -1},        {kLevel4, "cactus1", 32, -1},        {kLevel4, "l4treeI2", 96, -1},
      {kLevel4, "l4tree1", 32, -1},         {kLevel4, "sageI2", 96, 409},        {kLevel4, "sage1", 32, -1},
      {kLevel4, "hex27o", 123, -1},         {kLevel4, "hex38o", 124, -1},        {kLevel4, "hex39o", 125, -1},
      {kLevel4, "hex60o", 126, -1},         {kLevel4, "hex73o", 127, -1},        {kLevel4, "hex74o", 128, -1},
      {kLevel4, "l4gm203", 193, 123},       {kLevel4, "l4gm60", 194, 123},       {kLevel4, "l4gg11", 192, 123},
      {kLevel4, "l4em960", 195, 123},       {kLevel4, "l4eg11", 192, 123},       {kLevel4, "crate9", -1, -1, false},

      {kLevel1, "datam", 29, -1},           {kLevel1, "hex29o", 105, -1},        {kLevel1, "hex53o", 107, -1},
      {kLevel1, "hex38o", 106, -1, true, true},                                  {kLevel1, "hex28o", 104, -1},
      {kLevel1, "l1truck1", 279, 122},      {kLevel1, "bigtreeI4", 96, -1},      {kLevel1, "bigtree1", 32, -1},
      {kLevel1, "medtreeI4", 96, 409},      {kLevel1, "medtree1", 32, -1},       {kLevel1, "smtreeI2", 96, 409},
      {kLevel1, "smtree1", 32, -1},         {kLevel1, "firI2", 96, 409},         {kLevel1, "fir1", 32, -1},
      {kLevel1, "smfirI2", 96, 409},        {kLevel1, "smfir2", 32, -1},         {kLevel1, "burntreeI2", 96, 409},
      {kLevel1, "burntree1", 32, -1},       {kLevel1, "l1deb1I2", 96, 409},      {kLevel1, "l1deb1", 32, -1},
      {kLevel1, "l1deb2I2", 96, 409},       {kLevel1, "l1deb2", 32, -1},         {kLevel1, "l1deb3I2", 96, 409},
      {kLevel1, "l1deb3", 32, -1},          {kLevel1, "l1deb4I2", 96, 409},      {kLevel1, "l1deb4", 32, -1},
      {kLevel1, "l1gak74", 238, 123},       {kLevel1, "l1grpk", 238, 123},       {kLevel1, "l1eak74", 35, 123},
      {kLevel1, "l1erpk", 35, 123},         {kLevel1, "l1door1", 12, -1},        {kLevel1, "crate9", -1, -1, false},
  };
  const Addr cell = regionAlloc(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRecord* obj = named(c.name);
    setCellU32(cell, 0);
    const uint16_t liveBefore = liveInstanceCount();
    bool result = false;
    StderrCapture capture;
    if (c.call == kClassify) result = classifyObject(obj, cell);
    if (c.call == kLevel1) result = bindLevel1Object(obj, cell);
    if (c.call == kLevel4) result = bindLevel4Object(obj);
    scriptRunFrame();
    const std::string out = capture.text();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(cellU32(cell), c.cell ? addrOf(obj) : 0u);
    if (c.classId < 0) {
      EXPECT_EQ(liveInstanceCount(), liveBefore);
      EXPECT_EQ(findNamedObject(c.name), nullptr);  // a weapon without params is not kept
      continue;
    }
    ASSERT_EQ(liveInstanceCount(), liveBefore + 1);
    const uint16_t made = highestUsedInstance();
    EXPECT_EQ(getInstanceClass(made), c.classId);
    EXPECT_EQ(getInstanceState(made), c.state < 0 ? 0 : c.state);
    EXPECT_EQ(getInstanceObject(made), addrOf(obj));
  }
  regionFree(cell);

  // The two that are moved, and the sky class a program may give.
  ObjectRecord* datam = named("datam");
  ObjectRecord* truck = named("l1truck1");
  bindLevel1Object(datam, 0);
  bindLevel1Object(truck, 0);
  EXPECT_EQ(datam->x, 451610.0f);
  EXPECT_EQ(datam->y, 79149.0f);
  EXPECT_EQ(datam->z, 855699.0f);
  EXPECT_EQ(truck->x, 753073.0f);
  EXPECT_EQ(truck->y, 103180.0f);
  EXPECT_EQ(truck->z, 451385.0f);
}

// Scripts reach the natives with their operands in order.
TEST_F(LevelSetup, NativesFromScripts) {
  ObjectRecord* crate = named("crate");
  ObjectRecord* hex = named("hex38o");
  setCallArg(addrOf(crate), 1);
  setCallArg(addrOf(hex), 2);
  StderrCapture capture;
  scriptSendMessage(0, 500);
  EXPECT_EQ(capture.text(), "crate\ncrate\nregistered 0.000000\nhex38o\nlevel 4 0.000000\nlevel 1 1.000000\n"
                            "classified 1.000000\n");
  EXPECT_EQ(crate->x, 1.0f);
  EXPECT_EQ(crate->z, 3.0f);
  EXPECT_EQ(cellU32(cellGlobal()), addrOf(hex));
  EXPECT_EQ(getInstanceClass(highestUsedInstance()), 32);
  EXPECT_EQ(getInstanceClass(highestUsedInstance() - 1), 106);
}

// Names are read within their 20 bytes: a record without a terminator matches nothing beyond them.
TEST_F(LevelSetup, NamesWithoutATerminatorEndAtTwentyBytes) {
  ObjectRecord* obj = objectPoolAlloc();
  std::memcpy(obj->name, "aaaaaaaaaaaaaaaaaaah", 20);
  std::memcpy(&obj->instance, "ex\0", 4);  // read on, the name would hold "hex"
  EXPECT_EQ(findBindingRow(kClassifyTable, obj->name), -1);
  ObjectRecord* tree = objectPoolAlloc();
  std::memcpy(tree->name, "bbbbbbbbbbbbbbbbbfir", 20);
  std::memcpy(&tree->instance, "I\0\0", 4);  // read on: "firI", a clone's row
  EXPECT_EQ(findBindingRow(kLevel1Table, tree->name), findBindingRow(kLevel1Table, "fir"));
  classifyObject(obj, 0);
  EXPECT_EQ(getInstanceClass(highestUsedInstance()), 32);
  addNamedObject(obj);
  EXPECT_EQ(findNamedObject("aaaaaaaaaaaaaaaaaaah"), obj);
  EXPECT_EQ(findNamedObject("aaaaaaaaaaaaaaaaaaahex"), nullptr);
}

// A weapon placed from the level is dynamic and kept by name, with no instance; the rpg7's model turns once
// however many objects share it; a dot is neither moving nor solid and lands in the cell.
TEST_F(LevelSetup, WeaponsAndDotsAreSetUpFromTheLevel) {
  krs::LevelDesc level;
  const Point at = centre(5);
  level.global.params = {weaponParams("m203_gp", 1), weaponParams("rpg7_gp", 2), weaponParams("dot3_gp", 1)};
  level.global.objects = {objectDesc(0, "m203", {at.x, 0, at.z}), objectDesc(0, "rpg7I1", {at.x, 0, at.z}),
                          objectDesc(0, "rpg7I2", {at.x, 0, at.z}), objectDesc(0, "dot3", {at.x, 0, at.z})};
  const uint16_t liveBefore = liveInstanceCount();
  loadLevelOf(level);
  EXPECT_EQ(liveInstanceCount(), liveBefore);
  ObjectRecord* m203 = objectAt(layout_.global.objects[0]);
  ObjectRecord* rpgA = objectAt(layout_.global.objects[1]);
  ObjectRecord* rpgB = objectAt(layout_.global.objects[2]);
  ObjectRecord* dot = objectAt(layout_.global.objects[3]);

  EXPECT_TRUE(isDynamic(m203));
  EXPECT_EQ(m203->params->kind, 2);
  EXPECT_EQ(findNamedObject("m203"), m203);
  EXPECT_EQ(findNamedObject("rpg7I2"), rpgB);

  ASSERT_EQ(rpgA->params.get(), rpgB->params.get());
  expectTurned(turnedVertex(rpgA));
  EXPECT_EQ(turnedModelCount(), 1);

  // Parking neither takes an object out of the world nor puts it back.
  const int32_t dynamicCount = getDynamicObjectCount();
  parkObject(m203);
  EXPECT_TRUE(isDynamic(m203));
  const Addr position = regionAlloc(12);
  EXPECT_EQ(unparkObject(position), m203);
  regionFree(position);
  EXPECT_EQ(getDynamicObjectCount(), dynamicCount);

  EXPECT_TRUE(isDynamic(dot));
  EXPECT_EQ(objectDynamic(dot)->params->flags, 0x0A);  // 27 without moving and solid
  EXPECT_EQ(cellU32(cellGlobal()), addrOf(dot));
  EXPECT_EQ(findNamedObject("dot3"), nullptr);
}

// A hex going takes with it what the tables keep of its objects and models: parked and named objects of the
// block are dropped, the others stay, and the rpg7 of the reloaded block turns afresh.
TEST_F(LevelSetup, AnUnloadedHexLeavesTheTablesAndItsRpg7TurnsAgainWhenReloaded) {
  krs::LevelDesc level;
  const Point at = centre(12);
  level.global.params = {gpBlock("keep_gp", 1)};
  level.global.objects = {objectDesc(0, "keep", {centre(5).x, 0, centre(5).z})};
  krs::BlockDesc& b = level.hexes[12];
  b.params = {gpBlock("hex12_gp", 1, 120000.0f), weaponParams("rpg7x_gp", 2), gpBlock("crate_gp", 1)};
  b.objects = {objectDesc(3, "hex12", {at.x, 0, at.z}, 1, 12, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f))),
               objectDesc(0, "rpg7x", {at.x, 0, at.z}), objectDesc(0, "crate", {at.x + 10, 0, at.z})};
  setPlaceRoots(true);
  loadLevelOf(level);
  ObjectRecord* keep = objectAt(layout_.global.objects[0]);
  loadHex(12);
  ASSERT_TRUE(hexIsLoaded(12));
  ObjectRecord* rpg = findNamedObject("rpg7x");
  ASSERT_NE(rpg, nullptr);
  expectTurned(turnedVertex(rpg));
  ObjectRecord* crate = hexObject(12, 2);
  ASSERT_EQ(std::string(crate->name), "crate");
  parkObject(crate);
  parkObject(keep);
  addNamedObject(keep);

  {
    StderrCapture quiet;
    unloadHex(12);
  }
  EXPECT_EQ(reserveTable[0].get(), nullptr);
  EXPECT_EQ(reserveTable[1].get(), keep);
  EXPECT_EQ(findNamedObject("rpg7x"), nullptr);
  EXPECT_EQ(findNamedObject("keep"), keep);
  EXPECT_EQ(turnedModelCount(), 0);

  loadHex(12);
  ASSERT_TRUE(hexIsLoaded(12));
  ObjectRecord* again = findNamedObject("rpg7x");
  ASSERT_NE(again, nullptr);
  expectTurned(turnedVertex(again));
  EXPECT_EQ(turnedModelCount(), 1);

  // The level going empties all of it.
  unloadLevel();
  for (const auto& entry : reserveTable) EXPECT_EQ(entry.get(), nullptr);
  for (const auto& entry : namedObjectTable) EXPECT_EQ(entry.get(), nullptr);
  EXPECT_EQ(turnedModelCount(), 0);
}

// A null object, or a null cell, is left alone.
TEST_F(LevelSetup, NullOperandsDoNothing) {
  const uint16_t liveBefore = liveInstanceCount();
  EXPECT_TRUE(classifyObject(nullptr, 0));
  EXPECT_FALSE(bindLevel1Object(nullptr, 0));
  EXPECT_FALSE(bindLevel4Object(nullptr));
  EXPECT_EQ(liveInstanceCount(), liveBefore);
  EXPECT_TRUE(bindLevel1Object(named("hex38o"), 0));
  StderrCapture capture;
  EXPECT_TRUE(classifyObject(named("dot4"), 0));
  EXPECT_EQ(capture.text(), kNoParams);
}

// Weapon and dot set-up stop when no params were found: the steps after them read the params.
TEST_F(LevelSetup, SetUpWithoutParamsStops) {
  for (const char* name : {"ak47", "rpg7", "dot9"}) {
    SCOPED_TRACE(name);
    ObjectRecord* obj = named(name);
    const int32_t dynamicBefore = getDynamicObjectCount();
    StderrCapture capture;
    EXPECT_TRUE(classifyObject(obj, 0));
    EXPECT_EQ(capture.text(), kNoParams);
    EXPECT_EQ(obj->params.get(), nullptr);
    EXPECT_EQ(getDynamicObjectCount(), dynamicBefore);
    EXPECT_EQ(findNamedObject(name), nullptr);
  }
  EXPECT_EQ(turnedModelCount(), 0);
}

// The "tango" group that a truck's driver joins is the first named group of a kind from 11 to 20.
TEST_F(LevelSetup, TruckJoinsTheFirstTangoGroupOfAGroupKind) {
  const Addr record = regionAlloc(16);
  setCellU32(record + kGroupNameText, record + 8);
  std::memcpy(toPtr<char>(record + 8), "tango", 6);
  const uint16_t wrongKind = scriptCreateInstance(300, 0, nullptr);
  const uint16_t right = scriptCreateInstance(300, 0, nullptr);
  CharacterGroup* a = characterGroup(0);
  CharacterGroup* unnamed = characterGroup(1);
  CharacterGroup* b = characterGroup(2);
  *a = CharacterGroup{};
  a->kind = 21.0f;
  a->name = record;
  a->groupInstance = wrongKind;
  *unnamed = CharacterGroup{};
  unnamed->kind = 11.0f;
  unnamed->groupInstance = wrongKind;
  *b = CharacterGroup{};
  b->kind = 11.0f;
  b->name = record;
  b->groupInstance = right;

  StderrCapture capture;
  EXPECT_TRUE(bindLevel1Object(named("l1truck1"), 0));
  const uint16_t driver = highestUsedInstance();
  EXPECT_EQ(getInstanceClass(driver), 279);
  EXPECT_EQ(capture.text(), "joined " + std::to_string(driver) + ".000000\nby " + std::to_string(right) + ".000000\n");
  *a = CharacterGroup{};
  *unnamed = CharacterGroup{};
  *b = CharacterGroup{};
  regionFree(record);
}

// Parking fills the first empty entry, the last one over and over once the others are taken; unparking takes
// the first, places it and tells its instance, if it has a live one.
TEST_F(LevelSetup, ParkAndUnpark) {
  const Addr params = regionAlloc(sizeof(ObjectParams));
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < 65; ++i) {
    objects.push_back(named(("parked" + std::to_string(i)).c_str()));
    objects.back()->params = toPtr<ObjectParams>(params);
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(parkObject(objects[i]), objects[i]);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(reserveTable[i].get(), objects[i]);
  EXPECT_EQ(parkObject(objects[64]), objects[64]);
  EXPECT_EQ(reserveTable[63].get(), objects[64]);
  EXPECT_EQ(reserveTable[62].get(), objects[62]);
  EXPECT_EQ(parkObject(nullptr), nullptr);
  EXPECT_EQ(reserveTable[63].get(), objects[64]);

  const uint16_t instance = scriptCreateInstance(32, addrOf(objects[1]), nullptr);
  objects[1]->instance = static_cast<float>(instance);
  objects[2]->instance = std::numeric_limits<float>::quiet_NaN();
  objects[3]->params = nullptr;
  const Addr position = regionAlloc(12);
  setCellF32(position, 10.0f);
  setCellF32(position + 4, 20.0f);
  setCellF32(position + 8, 30.0f);
  StderrCapture capture;
  for (int i = 0; i < 4; ++i) {
    toPtr<ObjectParams>(params)->collisionRadius = 0.0f;
    ObjectRecord* taken = unparkObject(position);
    ASSERT_EQ(taken, objects[i]);
    EXPECT_EQ(reserveTable[i].get(), nullptr);
    EXPECT_EQ(taken->x, 10.0f);
    EXPECT_EQ(taken->y, 20.0f);
    EXPECT_EQ(taken->z, 30.0f);
    EXPECT_EQ(toPtr<ObjectParams>(params)->collisionRadius, i == 3 ? 0.0f : 100.0f);
  }
  EXPECT_EQ(capture.text(), "unparked " + std::to_string(instance) + ".000000\n");
  // The table only stores and takes: a re-parked object fills the first gap.
  EXPECT_EQ(parkObject(objects[0]), objects[0]);
  EXPECT_EQ(reserveTable[0].get(), objects[0]);
  for (int i = 0; i < 61; ++i) EXPECT_NE(unparkObject(position), nullptr);
  EXPECT_EQ(unparkObject(position), nullptr);
  regionFree(position);
  regionFree(params);
}

// The named-object table takes 32 objects, found by exact name; the clearing function empties every table.
TEST_F(LevelSetup, NamedObjectsAndClearing) {
  std::vector<ObjectRecord*> objects;
  for (int i = 0; i < 33; ++i) {
    objects.push_back(named(("w" + std::to_string(i)).c_str()));
    EXPECT_FALSE(registerNamedObject(objects.back()));
  }
  registerNamedObject(nullptr);
  EXPECT_EQ(findNamedObject("w31"), objects[31]);
  EXPECT_EQ(findNamedObject("w32"), nullptr);  // a full table takes nothing
  EXPECT_EQ(findNamedObject("w3"), objects[3]);
  EXPECT_EQ(findNamedObject("W3"), nullptr);
  EXPECT_EQ(findNamedObject(nullptr), nullptr);
  parkObject(objects[0]);

  krs::LevelDesc level;
  level.global.params = {weaponParams("rpg7_gp", 2)};
  level.global.objects = {objectDesc(0, "rpg7", {centre(5).x, 0, centre(5).z})};
  loadLevelOf(level);
  ASSERT_EQ(turnedModelCount(), 1);
  clearLevelSetupTables();
  for (const auto& entry : reserveTable) EXPECT_EQ(entry.get(), nullptr);
  for (const auto& entry : namedObjectTable) EXPECT_EQ(entry.get(), nullptr);
  EXPECT_EQ(turnedModelCount(), 0);
}

// Engine global 39 truncated.
TEST_F(LevelSetup, WorldValueIsGlobal39Truncated) {
  for (const auto& [value, expected] : std::vector<std::pair<float, int32_t>>{{2.9f, 2}, {-1.5f, -1}, {0.0f, 0}}) {
    *engineGlobalCell(39) = value;
    EXPECT_EQ(getWorldValue(), expected);
  }
  *engineGlobalCell(39) = 0.0f;
}

// A restart clears the glyphs and lights, unloads the hexes, runs the weather step a program gives and resets
// the game state.
TEST_F(LevelSetup, RestartClearsTheWorldAndResetsTheGame) {
  krs::LevelDesc level;
  const Point at = centre(12);
  level.hexes[12].params = {gpBlock("hex12_gp", 1, 120000.0f)};
  level.hexes[12].objects = {
      objectDesc(3, "hex12", {at.x, 0, at.z}, 1, 12, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f)))};
  setPlaceRoots(true);
  loadLevelOf(level);
  loadHex(12);
  ASSERT_TRUE(hexIsLoaded(12));
  addOverlayGlyph(nullptr, RenderColour{}, 0, 0, 8);
  LightRecord light{};
  ASSERT_EQ(lightAdd(&light), 0);
  controllerRecords[1].scriptInstance = 3.0f;
  {
    StderrCapture quiet;
    restartLevel();
  }
  EXPECT_EQ(glyphQueue.glyphCount, 0);
  EXPECT_EQ(lightGet(0)->inUse, 0u);
  EXPECT_FALSE(hexIsLoaded(12));
  EXPECT_EQ(controllerRecords[1].scriptInstance, 0.0f);  // the game-state reset's
}

// While paused the frame sends no message 72 and the game clock stands.
TEST_F(LevelSetup, PausedFramesSendNoPhysicsMessage) {
  resetMainLoopForTest();
  {
    StderrCapture capture;
    runGameFrame(nullptr, 0, 1000);
    EXPECT_NE(capture.text().find("tick"), std::string::npos);
  }
  const int32_t clock = getFrameClock();
  {
    StderrCapture capture;
    scriptSendMessage(0, 501);
    EXPECT_EQ(capture.text(), "paused 1.000000\n");
  }
  EXPECT_EQ(frameState.pauseFlag, 1);
  {
    StderrCapture capture;
    runGameFrame(nullptr, 0, 1040);
    EXPECT_EQ(capture.text().find("tick"), std::string::npos) << capture.text();
  }
  EXPECT_EQ(getFrameClock(), clock);
  scriptSendMessage(0, 502);
  {
    StderrCapture capture;
    runGameFrame(nullptr, 0, 1080);
    EXPECT_NE(capture.text().find("tick"), std::string::npos);
  }
  resetMainLoopForTest();
}
