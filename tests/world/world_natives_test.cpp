#include <cstring>

#include "script/native_table.h"
#include "world/hex_grid.h"
#include "world_fixture.h"

namespace {

void sendWithObject(uint16_t message, const ObjectRecord* obj) {
  setCallArg(addrOf(obj), 1);
  scriptSendMessage(0, message);
}

}  // namespace

// The natives as scripts call them: operands in order, results by their conventions.
TEST_F(WorldTest, NativesDriveTheStoreFromScripts) {
  krs::LevelDesc level;
  level.global.params = {gpBlock("P_gp", 1, 500.0f), gpBlock("Q_gp", 1, 200.0f), gpBlock("X_gp", 1), dpBlock("P_dp")};
  level.global.objects = {objectDesc(0, "P", {0, 0, 0}), objectDesc(0, "Q", {0, 0, 0}),
                          objectDesc(0, "X", {106680, 0, 0})};
  krs::KrsLayout layout;
  const std::string file = writeLevel(level, "natives.krs", &layout);
  // Objects come as argument 1 of the test's messages, or by name.
  loadScript("text levelFile \"" + file + "\"\n" +
             "class 186 Controller\n"
             "  on 3 start\n"
             "  on 500 place\n"
             "  on 501 probe\n"
             "  on 502 unload\n"
             "method start\n"
             "  loadLevel(levelFile) ? next : end\n"
             "  debugPrintString(\"loaded\")\n"
             "method place\n"
             "  debugPrintFloat(\"generic \", attachGenericParams(getParamRef(1)))\n"
             "  sameReference(insertObject(getParamRef(1)), getParamRef(1)) ? next : end\n"
             "  debugPrintString(objectNameRef(getParamRef(1)))\n"
             "method probe\n"
             "  sameReference(spawnObject(findObject(\"P\")), findObject(\"P\")) ? next : end\n"
             "  debugPrintFloat(\"dp \", attachDynParams(findObject(\"P\")))\n"
             "  debugPrintFloat(\"instance \", objectInstance(findObject(\"P\")))\n"
             "  debugPrintFloat(\"old \", swapBodyHeading(findObject(\"P\"), 100))\n"
             "  debugPrintFloat(\"old \", swapBodyHeading(findObject(\"P\"), 7))\n"
             "  setObjectPos(findObject(\"P\"), makeVector(1, 2, 3))\n"
             "  isReferenceSet(findObject(\"nobody\")) ? end : next\n"
             "  freeObject(allocObject())\n"
             "  freeObject(getParamRef(1))\n"
             "  debugPrintFloat(\"hex \", loadHexNative(findObject(\"P\")))\n"
             "  sameReference(removeObject(findObject(\"P\")), getParamRef(2)) ? next : end\n"
             "  clearDynParams(getParamRef(2), 1)\n"
             "  clearDynParams(getParamRef(2), 0)\n"
             "  debugPrintFloat(\"old \", swapBodyHeading(getParamRef(2), 9))\n"
             "method unload\n"
             "  debugPrintFloat(\"freeLevel \", freeLevel())\n");
  {
    StderrCapture capture;
    scriptRunFrame();
    EXPECT_NE(capture.text().find("loaded\n"), std::string::npos) << capture.text();
  }
  ObjectRecord* p = objectAt(layout.global.objects[0]);
  ObjectRecord* q = objectAt(layout.global.objects[1]);
  ObjectRecord* x = objectAt(layout.global.objects[2]);
  {
    StderrCapture capture;
    for (ObjectRecord* o : {p, q, x}) sendWithObject(500, o);
    EXPECT_EQ(capture.text(), "generic 1.000000\nP\ngeneric 1.000000\nQ\ngeneric 1.000000\nX\n");
  }
  // Objects near the origin are parked in a line past the grid's first column; the line only grows.
  EXPECT_FLOAT_EQ(p->x, 101500.0f);
  EXPECT_FLOAT_EQ(q->x, 102700.0f);
  EXPECT_FLOAT_EQ(x->x, 106680.0f);
  EXPECT_EQ(worldFindObject("P"), p);

  {
    // Argument 1: the last pool slot, freed twice (by allocObject's slot and then again); argument 2: P.
    StderrCapture capture;
    setCallArg(addrOf(&objectPool[kObjectPoolSlots - 1].object), 1);
    setCallArg(addrOf(p), 2);
    scriptSendMessage(0, 501);
    const std::string out = capture.text();
    EXPECT_EQ(out,
              "dp 1.000000\ninstance 65535.000000\nold 0.000000\nold 100.000000\n"
              "Attempted to free an object that is already free\nP is already in the world\nhex 0.000000\n"
              "Game Error: ERROR: What the fuck is this for?\nold 0.000000\n");
  }
  EXPECT_EQ(p->dynamic, 0u);
  EXPECT_FLOAT_EQ(p->x, 1.0f);
  EXPECT_FLOAT_EQ(p->y, 2.0f);
  EXPECT_FLOAT_EQ(p->z, 3.0f);
  EXPECT_EQ(getDynamicObjectCount(), 0);  // not listed a second time by loadHexNative: removed once, it is gone
  const DynamicRecord& body = objectPool[1].dynamic;  // the body spawnObject gave P
  EXPECT_EQ(body.params.addr, findParamBlock("P_dp"));
  EXPECT_FLOAT_EQ(body.boundingRadius, 500.0f);
  EXPECT_FLOAT_EQ(body.heading, 7.0f);
  EXPECT_EQ(objectPool[1].params.flags, 27);  // set by spawnObject, before attachDynParams re-pointed the body

  setQuitFlag(0);
  scriptSendMessage(0, 502);
  EXPECT_EQ(levelPath[0], '\0');
  EXPECT_EQ(findParamBlock("P_gp"), 0u);
  EXPECT_EQ(nativeTable[563], nativeTable[307]);
}

// Motion parameters are used in place: a "_dp" payload too short for them is refused, not written past.
TEST_F(WorldTest, ShortMotionParamsAreRefused) {
  krs::LevelDesc level;
  level.global.params = {gpBlock("T_gp", 2), plainBlock("T_dp", 8)};
  level.global.objects = {objectDesc(0, "T", {0, 0, 0})};
  loadScript("class 186 Controller\n"
             "  on 500 bind\n"
             "method bind\n"
             "  attachGenericParams(getParamRef(1))\n"
             "  attachDynParams(getParamRef(1))\n");
  krs::KrsLayout layout;
  load(writeLevel(level, "short.krs", &layout));
  ObjectRecord* t = objectAt(layout.global.objects[0]);
  StderrCapture capture;
  sendWithObject(500, t);
  EXPECT_EQ(capture.text(), "Game Error: ERROR: Corrupted KRS\n");
  ASSERT_NE(objectDynamic(t), nullptr);
  EXPECT_FALSE(objectDynamic(t)->params);
  EXPECT_EQ(objectDynamic(t)->boundingRadius, 0.0f);
}
