// A restart keeps the level loaded: a model the rpg7 set-up turned stays turned, and the clones that the hexes
// bring in again must not turn it a second time.
#include <string>

#include "hex_fixture.h"
#include "world/level_setup.h"

namespace {

// The controller classifies every object taken in; a hex root's instance places its hex.
const char* const kProgram =
    "class 186 Controller\n  on 3 idle\n  on 346 take\n"
    "class 88 HexRoot\n  on 3 placeRoot\n"
    "method idle\n  coreStubTrue()\n"
    "method take\n  classifyObject(getParamRef(1), 0)\n"
    "method placeRoot\n  attachGenericParams(getObject(getSelf()))\n  loadHexNative(getObject(getSelf()))\n";

class Rpg7Restart : public HexTest {
 protected:
  const char* controllerSource() const override { return kProgram; }
};

// A box with one more vertex, which no face uses, on the z axis.
krs::ParamDesc rpg7Params() {
  krs::Model m = krs::boxModel({-100, -100, -100}, {100, 100, 100});
  m.vertices.push_back({0, 0, 1000});
  return {0, "rpg7_gp", krs::objectParamsPayload(2, 500.0f, 300.0f, m)};
}

std::string loadHex(int32_t h) {
  StderrCapture capture;
  loadHexAsync(h);
  EXPECT_TRUE(waitForLoadedBlock()) << h;
  takeInHexBlock();
  scriptRunFrame();
  return capture.text();
}

}  // namespace

// The clone in hex 12 finds its template's params in the level's global block; after a restart the hex comes
// back and its clone is set up again, the model as the first time.
TEST_F(Rpg7Restart, ARestartLeavesATurnedModelOfTheLevelTurnedOnce) {
  krs::LevelDesc level;
  const Point at = centre(12);
  level.global.params = {rpg7Params()};
  level.hexes[12].params = {gpBlock("hex12_gp", 1, 120000.0f)};
  level.hexes[12].objects = {
      objectDesc(3, "hex12", {at.x, 0, at.z}, 1, 12, krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f))),
      objectDesc(0, "rpg7I1", {at.x, 0, at.z})};
  const std::string out = load(writeLevel(level, "rpg7.krs"));
  ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    loadHex(12);
    ASSERT_TRUE(hexIsLoaded(12));
    const ObjectRecord* rpg = findNamedObject("rpg7I1");
    ASSERT_NE(rpg, nullptr);
    ASSERT_NE(rpg->params.get(), nullptr);
    const ModelVertex& v = rpg->params->model->vertices.get()[8];
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.y, 993.564f, 2e-3f);
    EXPECT_NEAR(v.z, 113.271f, 2e-3f);
    EXPECT_EQ(turnedModelCount(), 1);
    StderrCapture quiet;
    restartLevel();
  }
}
