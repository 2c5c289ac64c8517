// Sprite effects: registration and its refusals, spawning, the update's clock, texture frames, colours,
// corners and drift, release and respawn, the natives, and what hex and level unloads leave in the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/frame_state.h"
#include "characters/effects.h"
#include "render/math3d.h"
#include "script/interpreter.h"
#include "support/loader_wait.h"
#include "tests/world/world_fixture.h"
#include "world/hex_grid.h"
#include "world/hex_streaming.h"
#include "world/hex_take_in.h"
#include "world/texture_table.h"

namespace {

const char* kController = R"(
class 186 Controller
  on 3 idle
  on 346 objectCreated
  on 500 natives
  on 501 others
method idle
  coreStubTrue()
method objectCreated
  attachGenericParams(getParamRef(1))
  loadHexNative(getParamRef(1))
method natives
  debugPrintFloat("registered ", registerEffect(getParamRef(1)))
  debugPrintFloat("again ", registerEffect(getParamRef(1)))
  debugPrintName(spawnEffect(makeVector(1, 2, 3), makeVector(1000, 0, -2000)))
  debugPrintName(spawnEffect(makeVector(1, 2, 3), makeVector(0, 0, 0)))
  debugPrintFloat("colours ", setEffectColours(getParamRef(1), 1, 10, 20, 30, 40, 50, 300))
  debugPrintFloat("colours2 ", setEffectColours2(getParamRef(1), 0, 1, 2, 3, 4, 5, 6))
  debugPrintFloat("size ", setEffectSize(getParamRef(1), 100, 200))
  debugPrintFloat("texture ", setEffectTexture(getParamRef(1), "smoke", 1, 5))
  debugPrintFloat("duration ", setEffectDuration(getParamRef(1), 1000))
  debugPrintFloat("update ", updateEffect(getParamRef(1)))
  debugPrintFloat("flat ", updateEffectFlat(getParamRef(1)))
  debugPrintFloat("blended ", getEffectSize(getParamRef(1)))
method others
  debugPrintFloat("release ", releaseEffect(getParamRef(1)))
  debugPrintFloat("size of another ", getEffectSize(getParamRef(1)))
)";

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kEffectKinds = 3;

float sinOf(double a) { return static_cast<float>(std::sin(2.0 * M_PI * a / 4096.0)); }
float cosOf(double a) { return static_cast<float>(std::cos(2.0 * M_PI * a / 4096.0)); }

class Effects : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    loadScript(kController);
    resetEffects();
    resetTextureTable();
    resetFrameState();
    // Each kind has a sprite model of its own, so that an update shows in its vertices alone.
    krs::LevelDesc level;
    for (int i = 0; i < kEffectKinds; ++i)
      level.global.params.push_back({0, "fx" + std::to_string(i) + "_gp",
                                     krs::objectParamsPayload(2, 77.0f, 55.0f, krs::spriteModel(10.0f))});
    krs::Model four = krs::spriteModel(10.0f);
    four.vertices.pop_back();
    four.faces.resize(2);  // the faces that reach vertex 4 go with it
    four.groups[0].endFace = 2;
    level.global.params.push_back({0, "four_gp", krs::objectParamsPayload(2, 77.0f, 55.0f, four)});
    level.global.params.push_back(gpBlock("rock_gp", 1));
    level.global.objects.push_back(objectDesc(0, "rock", {0, 0, 0}));
    const std::string out = load(writeLevel(level, "fx.krs", &layout_));
    ASSERT_EQ(out.find("Game Error"), std::string::npos) << out;
  }
  void TearDown() override {
    resetEffects();
    resetTextureTable();
    resetFrameState();
    WorldTest::TearDown();
  }

  // A pool object with the params of gp, in the world.
  static ObjectRecord* poolObject(const std::string& gp) {
    ObjectRecord* obj = objectPoolAlloc();
    std::snprintf(obj->name, sizeof obj->name, "%s", gp.c_str());
    obj->params = toPtr<ObjectParams>(findParamBlock(gp.c_str()));
    obj->instance = 65535.0f;
    EXPECT_TRUE(obj->params) << gp;
    return obj;
  }
  // Registered and spawned at the origin without drift: an effect of kind i ready to be set up.
  static ObjectRecord* spawned(int kind = 0) {
    ObjectRecord* obj = poolObject("fx" + std::to_string(kind) + "_gp");
    EXPECT_TRUE(registerEffect(obj));
    const Vec3 zero{0, 0, 0};
    EXPECT_EQ(spawnEffect(&zero, &zero), obj);
    return obj;
  }
  static ModelVertex* vertices(const ObjectRecord* obj) { return obj->params->model->vertices.get(); }
  static uint16_t faceTexture(const ObjectRecord* obj, int k) {
    return obj->params->model->groups->firstFace.get()[k].texture;
  }
  // Texture names the table holds at the given numbers.
  static void nameTextures(const std::vector<std::pair<int, const char*>>& names) {
    for (const auto& [n, name] : names) {
      textureNameTable[n].inUse = 1;
      std::snprintf(textureNameTable[n].name.get(), kTextureNameSize, "%s", name);
    }
  }
  static void frame(int32_t ms) {
    frameState.frameMs = ms;
    frameState.frameSeconds = static_cast<float>(ms) * 0.001f;
  }

  krs::KrsLayout layout_;
};

TEST_F(Effects, RegistrationMakesASpriteWithTheSharedParamsAndItsOwnRecord) {
  ObjectRecord* objs[kEffectKinds];
  for (int i = 0; i < kEffectKinds; ++i) {
    objs[i] = poolObject("fx" + std::to_string(i) + "_gp");
    objectDynamic(objs[i])->data = 1234;
    ASSERT_TRUE(registerEffect(objs[i]));
  }
  EXPECT_EQ(effectPool->count, kEffectKinds);
  for (int i = 0; i < kEffectKinds; ++i) {
    SCOPED_TRACE(i);
    const DynamicRecord* dyn = objectDynamic(objs[i]);
    EXPECT_EQ(objs[i]->sortType, 6);
    EXPECT_EQ(objs[i]->params->collisionRadius, 0.0f);
    EXPECT_EQ(effectPool->objects[i].get(), objs[i]);
    EXPECT_EQ(dyn->data, addrOf(&effectRecords[i]));
    EXPECT_EQ(effectRecordOf(objs[i]), &effectRecords[i]);
    EXPECT_EQ(dyn->params.get(), effectDynamicParams);
  }
  EXPECT_EQ(effectDynamicParams->mode, 3);
}

// Refused, with a line and FALSE, and nothing written: no object, a level object without a motion block of
// its own (its record would land in level data), an object without params, one already registered.
TEST_F(Effects, RegistrationRefusesWhatCannotCarryARecord) {
  ObjectRecord* rock = objectAt(layout_.global.objects[0]);
  ASSERT_EQ(objectDynamic(rock), nullptr);
  ObjectRecord* bare = objectPoolAlloc();
  std::snprintf(bare->name, sizeof bare->name, "bare");
  ObjectRecord* twice = poolObject("fx0_gp");
  ASSERT_TRUE(registerEffect(twice));
  const int32_t rockSort = rock->sortType;
  struct Case {
    ObjectRecord* obj;
    const char* line;
  } cases[] = {{nullptr, "Effect object has no motion block: \n"},
               {rock, "Effect object has no motion block: rock\n"},
               {bare, "Effect object has no params: bare\n"},
               {twice, "Effect object is already registered: fx0_gp\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StderrCapture capture;
    EXPECT_FALSE(registerEffect(c.obj));
    EXPECT_EQ(capture.text(), c.line);
  }
  EXPECT_EQ(effectPool->count, 1);
  EXPECT_EQ(rock->sortType, rockSort);
  EXPECT_EQ(bare->sortType, 0);
  EXPECT_EQ(objectDynamic(bare)->data, 0u);
}

TEST_F(Effects, A257thRegistrationFindsThePoolFull) {
  for (int i = 0; i < kEffectCount; ++i) ASSERT_TRUE(registerEffect(poolObject("fx0_gp")));
  ObjectRecord* extra = poolObject("fx1_gp");
  StderrCapture capture;
  EXPECT_FALSE(registerEffect(extra));
  EXPECT_EQ(capture.text(), "Effect pool is full\n");
  EXPECT_EQ(effectPool->count, kEffectCount);
  EXPECT_EQ(extra->sortType, 0);
  EXPECT_EQ(objectDynamic(extra)->data, 0u);
}

// Three registered, four spawns: the three in registration order, at the position with the velocity as the
// drift, the record zeroed but for those, then null.
TEST_F(Effects, SpawningHandsOutIdleEffectsInOrderThenNull) {
  ObjectRecord* objs[kEffectKinds];
  for (int i = 0; i < kEffectKinds; ++i) {
    objs[i] = poolObject("fx" + std::to_string(i) + "_gp");
    ASSERT_TRUE(registerEffect(objs[i]));
    effectRecords[i].duration = 99.0f;
    std::memcpy(effectRecords[i].baseName, "old", 4);
    objectDynamic(objs[i])->velocity[1] = 5.0f;
  }
  for (int i = 0; i < kEffectKinds; ++i) {
    SCOPED_TRACE(i);
    const Vec3 at{10.0f * i, 20, 30}, drift{1, 2, 3.0f * i};
    ASSERT_EQ(spawnEffect(&at, &drift), objs[i]);
    EXPECT_EQ(objs[i]->x, 10.0f * i);
    EXPECT_EQ(objs[i]->z, 30.0f);
    EXPECT_EQ(objectDynamic(objs[i])->velocity[1], 0.0f);
    EXPECT_EQ(objs[i]->params->boundingRadius, 0.0f);
    EffectRecord expected{};
    expected.inUse = 1;
    expected.velocity[0] = 1;
    expected.velocity[1] = 2;
    expected.velocity[2] = 3.0f * i;
    EXPECT_EQ(std::memcmp(&effectRecords[i], &expected, sizeof expected), 0);
  }
  const Vec3 at{7, 7, 7};
  EXPECT_EQ(spawnEffect(&at, &at), nullptr);
  EXPECT_EQ(objs[0]->x, 0.0f);
}

// Before a duration is set, an update stays at the start: elapsed 0, the first frame, the start colours and
// size, on every face and group.
TEST_F(Effects, RightAfterASpawnAnUpdateShowsTheStart) {
  nameTextures({{4, "smoke1"}, {5, "smoke2"}});
  ObjectRecord* fx = spawned();
  setEffectTexture(fx, "smoke", 1, 5);
  setEffectColours(fx, 0, 10, 20, 30, 200, 200, 200);
  setEffectColours(fx, 1, 40, 50, 60, 200, 200, 200);
  setEffectSize(fx, 30, 90);
  frame(40);
  EXPECT_EQ(updateEffect(fx), 0.0f);
  const EffectRecord* e = effectRecordOf(fx);
  EXPECT_EQ(e->elapsed, 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(faceTexture(fx, k), 4);
  EXPECT_EQ(fx->params->model->groups->value, 4);
  const ModelVertex* v = vertices(fx);
  EXPECT_EQ((std::vector<int>{v[0].red, v[0].green, v[0].blue, v[1].red, v[1].green, v[1].blue}),
            (std::vector<int>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(v[1].x, 30.0f);
  EXPECT_EQ(getEffectSize(fx), 30.0f);
}

// Duration 1000, frames 1 to 5: at 500 ms frame 3, past the end the clock stops at 1000 and the frame stays 5.
// A name the table lacks puts texture 0 on the faces.
TEST_F(Effects, TextureFramesStepWithTheClockAndStopAtTheLast) {
  nameTextures({{11, "smoke1"}, {13, "smoke3"}, {15, "smoke5"}});
  ObjectRecord* fx = spawned();
  setEffectTexture(fx, "smoke", 1, 5);
  setEffectDuration(fx, 1000);
  const EffectRecord* e = effectRecordOf(fx);
  EXPECT_EQ(e->invDuration, 0.001f);
  frame(50);
  for (int i = 0; i < 10; ++i) updateEffect(fx);
  EXPECT_EQ(e->elapsed, 500.0f);
  EXPECT_EQ(faceTexture(fx, 0), 13);
  updateEffect(fx);  // frame 3.2, still 3
  EXPECT_EQ(faceTexture(fx, 3), 13);
  for (int i = 0; i < 19; ++i) updateEffect(fx);
  EXPECT_EQ(e->elapsed, 1000.0f);
  EXPECT_EQ(faceTexture(fx, 0), 15);
  setEffectTexture(fx, "fire", 1, 5);
  updateEffect(fx);
  EXPECT_EQ(faceTexture(fx, 0), 0);
}

// Half way through, each channel of each key is half way between its start and its end; the plain update
// leaves the corners 2 to 4 alone, the flat one gives them vertex 1's whole colour word.
TEST_F(Effects, ColoursBlendPerKeyAndTheFlatUpdateCopiesVertexOne) {
  ObjectRecord* fx = spawned();
  setEffectColours(fx, 0, 0, 100, 200, 200, 0, 100);
  setEffectColours(fx, 1, 50, 60, 70, 150, 160, 171);
  setEffectDuration(fx, 1024);
  ModelVertex* v = vertices(fx);
  for (int k = 2; k < 5; ++k) v[k].unused = 9;
  v[1].unused = 3;
  frame(64);
  for (int i = 0; i < 8; ++i) updateEffect(fx);
  EXPECT_EQ((std::vector<int>{v[0].red, v[0].green, v[0].blue, v[1].red, v[1].green, v[1].blue}),
            (std::vector<int>{100, 50, 150, 100, 110, 120}));
  for (int k = 2; k < 5; ++k) EXPECT_EQ((std::vector<int>{v[k].red, v[k].unused}), (std::vector<int>{255, 9}));

  updateEffectFlat(fx);  // t = 0.5625
  EXPECT_EQ((std::vector<int>{v[1].red, v[1].green, v[1].blue}), (std::vector<int>{106, 116, 126}));
  for (int k = 2; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::memcmp(&v[k].red, &v[1].red, 4), 0);
  }
  EXPECT_EQ(v[0].red, 112);
}

// The corners turn with the heading by offsets of 90, 180 and 270 angle units; z stays. The bounding radius
// follows the size and the position drifts by the velocity over the frame's seconds.
TEST_F(Effects, CornersTurnWithTheHeadingAndTheEffectDrifts) {
  // Heading 0 puts vertex 1 at (10, 0), heading 1024 at (0, 10).
  for (const float heading : {0.0f, 1024.0f, -300.0f}) {
    SCOPED_TRACE(heading);
    resetEffects();
    ObjectRecord* fx = spawned();
    objectDynamic(fx)->heading = heading;
    setEffectSize(fx, 10, 10);
    ModelVertex* v = vertices(fx);
    for (int k = 0; k < 5; ++k) v[k].z = 4.0f + k;
    frame(20);
    updateEffect(fx);
    const double a = heading;
    const float want[4][2] = {{10 * cosOf(a), 10 * sinOf(a)},
                              {-10 * cosOf(a + 90), 10 * sinOf(a + 90)},
                              {-10 * cosOf(a + 180), -10 * sinOf(a + 180)},
                              {10 * cosOf(a + 270), -10 * sinOf(a + 270)}};
    for (int k = 1; k < 5; ++k) {
      EXPECT_NEAR(v[k].x, want[k - 1][0], 1e-4) << k;
      EXPECT_NEAR(v[k].y, want[k - 1][1], 1e-4) << k;
      EXPECT_EQ(v[k].z, 4.0f + k);
    }
    EXPECT_EQ(fx->params->boundingRadius, 10.0f);
    objectPoolFree(fx);
  }

  resetEffects();
  ObjectRecord* fx = spawned(1);
  const Vec3 at{100, 200, 300}, drift{1000, 0, -500};
  releaseEffect(fx);
  ASSERT_EQ(spawnEffect(&at, &drift), fx);
  frame(50);
  updateEffect(fx);
  updateEffect(fx);
  EXPECT_FLOAT_EQ(fx->x, 200.0f);
  EXPECT_FLOAT_EQ(fx->y, 200.0f);
  EXPECT_FLOAT_EQ(fx->z, 250.0f);
}

TEST_F(Effects, ReleaseParksAtTheOriginAndTheNextSpawnStartsAfresh) {
  ObjectRecord* first = spawned(0);
  ObjectRecord* second = spawned(1);
  const Vec3 at{5, 6, 7}, drift{1, 1, 1};
  setEffectDuration(first, 400);
  setEffectSize(first, 3, 4);
  first->x = 900.0f;
  releaseEffect(first);
  EXPECT_EQ(effectRecordOf(first)->inUse, 0);
  EXPECT_EQ(first->x, 0.0f);
  EXPECT_EQ(first->z, 0.0f);
  EXPECT_EQ(effectRecordOf(first)->duration, 400.0f);
  ASSERT_EQ(spawnEffect(&at, &drift), first);
  EXPECT_EQ(effectRecordOf(first)->duration, 0.0f);
  EXPECT_EQ(effectRecordOf(first)->sizeEnd, 0.0f);
  EXPECT_EQ(first->y, 6.0f);
  EXPECT_EQ(spawnEffect(&at, &drift), nullptr);
  EXPECT_EQ(effectRecordOf(second)->inUse, 1);
}

// The effect natives on an object that is not one of the registered records do nothing: no record at all,
// another record, an address inside an effect record, one past the last.
TEST_F(Effects, NativesActOnlyOnEffectRecords) {
  ObjectRecord* fx = spawned();
  ObjectRecord* other = poolObject("fx1_gp");
  nameTextures({{3, "smoke1"}});
  frame(50);
  const Addr notEffects[] = {0, addrOf(effectDynamicParams), addrOf(&effectRecords[0]) + 4,
                             addrOf(&effectRecords[kEffectCount])};
  for (Addr data : notEffects) {
    SCOPED_TRACE(data);
    objectDynamic(other)->data = data;
    std::vector<uint8_t> model(reinterpret_cast<uint8_t*>(vertices(other)),
                               reinterpret_cast<uint8_t*>(vertices(other)) + 5 * sizeof(ModelVertex));
    std::vector<uint8_t> records(reinterpret_cast<uint8_t*>(effectRecords),
                                 reinterpret_cast<uint8_t*>(effectRecords) + 2 * sizeof(EffectRecord));
    other->x = 1.0f;
    setEffectColours(other, 0, 1, 2, 3, 4, 5, 6);
    setEffectSize(other, 7, 8);
    setEffectTexture(other, "smoke", 1, 1);
    setEffectDuration(other, 10);
    EXPECT_EQ(updateEffect(other), 0.0f);
    EXPECT_EQ(updateEffectFlat(other), 0.0f);
    EXPECT_EQ(getEffectSize(other), 0.0f);
    releaseEffect(other);
    EXPECT_EQ(other->x, 1.0f);
    EXPECT_EQ(faceTexture(other, 0), 0xFFFF);
    EXPECT_EQ(std::memcmp(model.data(), vertices(other), model.size()), 0);
    EXPECT_EQ(std::memcmp(records.data(), effectRecords, records.size()), 0);
  }
  EXPECT_EQ(effectRecordOf(fx)->inUse, 1);
}

// Keys other than 0 and 1 would reach the end colours and the sizes behind them: they write nothing.
TEST_F(Effects, ColourKeysOutsideZeroAndOneWriteNothing) {
  ObjectRecord* fx = spawned();
  setEffectSize(fx, 5, 6);
  const EffectRecord before = *effectRecordOf(fx);
  for (int32_t key : {2, 3, 4, -1, static_cast<int32_t>(0x80000000)}) {
    SCOPED_TRACE(key);
    setEffectColours(fx, key, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(std::memcmp(effectRecordOf(fx), &before, sizeof before), 0);
  }
  setEffectColours(fx, 1, 257, -1, 3.9f, 4, 5, 6);
  EXPECT_EQ((std::vector<int>{fx->sortType, effectRecordOf(fx)->startColour[1].red,
                              effectRecordOf(fx)->startColour[1].green, effectRecordOf(fx)->startColour[1].blue}),
            (std::vector<int>{6, 1, 255, 3}));
}

// A model of four vertices is no sprite: the vertex steps are left out, the rest of the update runs.
TEST_F(Effects, AModelWithoutFiveVerticesKeepsItsVertices) {
  nameTextures({{6, "smoke1"}});
  ObjectRecord* fx = poolObject("four_gp");
  ASSERT_TRUE(registerEffect(fx));
  const Vec3 zero{0, 0, 0}, drift{0, 1000, 0};
  ASSERT_EQ(spawnEffect(&zero, &drift), fx);
  setEffectTexture(fx, "smoke", 1, 1);
  setEffectSize(fx, 40, 40);
  setEffectColours(fx, 0, 1, 2, 3, 1, 2, 3);
  const ModelVertex* v = vertices(fx);
  const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(v),
                                    reinterpret_cast<const uint8_t*>(v) + 4 * sizeof(ModelVertex));
  frame(50);
  updateEffectFlat(fx);
  EXPECT_EQ(std::memcmp(before.data(), v, before.size()), 0);
  EXPECT_EQ(faceTexture(fx, 0), 6);
  EXPECT_EQ(fx->params->boundingRadius, 40.0f);
  EXPECT_FLOAT_EQ(fx->y, 50.0f);
}

// The stem keeps at most 7 characters; one that a script wrote into all 8 bytes is read within them, not on
// into the next record.
TEST_F(Effects, TheTextureStemIsReadWithinItsEightBytes) {
  nameTextures({{7, "abcdefg3"}, {8, "abcdefgh3"}, {9, "smokest1"}});
  ObjectRecord* fx = spawned();
  setEffectTexture(fx, "smokestack", 1, 1);
  EXPECT_STREQ(effectRecordOf(fx)->baseName, "smokest");
  frame(20);
  updateEffect(fx);
  EXPECT_EQ(faceTexture(fx, 0), 9);

  setEffectTexture(fx, "", 3, 3);
  std::memcpy(effectRecordOf(fx)->baseName, "abcdefgh", 8);  // as a script writes it, word by word
  updateEffect(fx);
  EXPECT_EQ(faceTexture(fx, 0), 7);
}

// A duration not above 0, or NaN, holds the effect at its start: no NaN size, corner or position, whether the
// duration came through the native or a script wrote it into the record.
TEST_F(Effects, ADurationNotAboveZeroHoldsTheStart) {
  struct Case {
    float duration;
    bool throughNative;
  } cases[] = {{0.0f, true}, {-250.0f, true}, {kNaN, true}, {kNaN, false}, {0.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + (c.throughNative ? " native" : " written"));
    resetEffects();
    ObjectRecord* fx = spawned();
    const Vec3 at{0, 0, 0}, drift{100, 0, 0};
    releaseEffect(fx);
    ASSERT_EQ(spawnEffect(&at, &drift), fx);
    setEffectSize(fx, 20, 80);
    setEffectColours(fx, 0, 10, 10, 10, 250, 250, 250);
    if (c.throughNative) {
      setEffectDuration(fx, c.duration);
    } else {
      effectRecordOf(fx)->duration = c.duration;
      effectRecordOf(fx)->invDuration = 1.0f / c.duration;
    }
    frame(50);
    for (int i = 0; i < 3; ++i) updateEffect(fx);
    EXPECT_EQ(getEffectSize(fx), 20.0f);
    EXPECT_EQ(vertices(fx)[1].x, 20.0f);
    EXPECT_EQ(vertices(fx)[0].red, 10);
    EXPECT_EQ(fx->params->boundingRadius, 20.0f);
    EXPECT_FLOAT_EQ(fx->x, 15.0f);
    objectPoolFree(fx);
  }
}

TEST_F(Effects, TheMissionResetEmptiesThePoolAndEveryRecord) {
  spawned(0);
  spawned(1);
  std::memset(&effectRecords[kEffectCount - 1], 0x5A, sizeof(EffectRecord));
  effectDynamicParams->flags = 7;
  resetEffects();
  EXPECT_EQ(effectPool->count, 0);
  const std::vector<uint8_t> zeros(sizeof(EffectRecord) * kEffectCount, 0);
  EXPECT_EQ(std::memcmp(effectRecords, zeros.data(), zeros.size()), 0);
  EXPECT_EQ(std::memcmp(effectPool, zeros.data(), sizeof(EffectPool)), 0);
  EXPECT_EQ(std::memcmp(effectDynamicParams, zeros.data(), sizeof(DynamicParams)), 0);
  const Vec3 zero{0, 0, 0};
  EXPECT_EQ(spawnEffect(&zero, &zero), nullptr);
}

// The natives by name, operands in order: registration and its refusal, spawn and the null when none is
// idle, colours of both natives (each number's low byte), size, texture, duration, the updates, the size.
TEST_F(Effects, TheNativesReachTheRecordThroughTheirOperands) {
  nameTextures({{21, "smoke1"}});
  ObjectRecord* fx = poolObject("fx0_gp");
  frame(100);
  setCallArg(addrOf(fx), 1);
  StderrCapture capture;
  scriptSendMessage(0, 500);
  EXPECT_EQ(capture.text(),
            "registered 1.000000\n"
            "Effect object is already registered: fx0_gp\n"
            "again 0.000000\n"
            "fx0_gp\n"
            "\n"
            "colours 1.000000\n"
            "colours2 1.000000\n"
            "size 1.000000\n"
            "texture 1.000000\n"
            "duration 1.000000\n"
            "update 0.000000\n"
            "flat 0.000000\n"
            "blended 120.000000\n");
  const EffectRecord* e = effectRecordOf(fx);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ((std::vector<int>{e->startColour[1].red, e->startColour[1].green, e->startColour[1].blue,
                              e->endColour[1].red, e->endColour[1].green, e->endColour[1].blue}),
            (std::vector<int>{10, 20, 30, 40, 50, 44}));
  EXPECT_EQ((std::vector<int>{e->startColour[0].red, e->endColour[0].blue}), (std::vector<int>{1, 6}));
  EXPECT_STREQ(e->baseName, "smoke");
  EXPECT_EQ(e->frameEnd, 5.0f);
  EXPECT_EQ(e->elapsed, 200.0f);
  EXPECT_FLOAT_EQ(fx->x, 201.0f);
  EXPECT_FLOAT_EQ(fx->z, -397.0f);

  setCallArg(addrOf(fx), 1);
  {
    StderrCapture second;
    scriptSendMessage(0, 501);
    EXPECT_EQ(second.text(), "release 1.000000\nsize of another 120.000000\n");
  }
  EXPECT_EQ(e->inUse, 0);
  EXPECT_EQ(fx->x, 0.0f);
  setCallArg(0, 1);
  StderrCapture third;
  scriptSendMessage(0, 501);
  EXPECT_EQ(third.text(), "release 1.000000\nsize of another 0.000000\n");
}

// A hex unload takes its objects out of the pool, leaving gaps that spawning skips; the next block that fills
// the buffer is never handed out as an effect. A level unload leaves every entry a gap.
TEST_F(Effects, UnloadsLeaveGapsThatSpawningSkips) {
  unloadLevel();
  krs::LevelDesc level;
  level.global.params = {{0, "fxg_gp", krs::objectParamsPayload(2, 10, 10, krs::spriteModel(10.0f))}};
  const auto hexBlock = [](int32_t h, const std::string& name) {
    const Point c = centre(h);
    krs::BlockDesc b;
    b.params = {gpBlock("hex" + std::to_string(h) + "_gp", 1, 120000.0f),
                {0, name + "_gp", krs::objectParamsPayload(2, 10, 10, krs::spriteModel(10.0f))}};
    b.objects = {objectDesc(3, "hex" + std::to_string(h), {c.x, 0, c.z}, 1, h,
                            krs::sphereTreeBytes(krs::sphereTreeOver(12, 1e5f))),
                 objectDesc(0, name, {c.x, 0, c.z})};
    return b;
  };
  level.hexes[12] = hexBlock(12, "puff");
  level.hexes[13] = hexBlock(13, "spark");
  ASSERT_EQ(load(writeLevel(level, "hexes.krs")).find("Game Error"), std::string::npos);
  const auto takeIn = [](int32_t h) {
    StderrCapture quiet;
    loadHexAsync(h);
    ASSERT_TRUE(waitForLoadedBlock());
    takeInHexBlock();
    ASSERT_EQ(hexIsLoaded(h), 1);
  };
  takeIn(12);
  ObjectRecord* puff = worldFindObject("puff");
  ASSERT_TRUE(puff && objectDynamic(puff));
  ObjectRecord* kept = poolObject("fxg_gp");
  ASSERT_TRUE(registerEffect(puff));
  ASSERT_TRUE(registerEffect(kept));
  const Addr buffer = hexSlots[12].buffer;
  {
    StderrCapture quiet;
    unloadHex(12);
  }
  EXPECT_EQ(effectPool->objects[0].get(), nullptr);
  EXPECT_EQ(effectPool->objects[1].get(), kept);
  EXPECT_EQ(effectPool->count, 2);

  takeIn(13);
  ASSERT_EQ(hexSlots[13].buffer, buffer);
  const Vec3 at{1, 2, 3};
  EXPECT_EQ(spawnEffect(&at, &at), kept);
  EXPECT_EQ(spawnEffect(&at, &at), nullptr);
  ObjectRecord* next = poolObject("fxg_gp");
  ASSERT_TRUE(registerEffect(next));
  EXPECT_EQ(effectPool->objects[2].get(), next);
  EXPECT_EQ(objectDynamic(next)->data, addrOf(&effectRecords[2]));

  {
    StderrCapture quiet;
    unloadAllHexes();
    unloadLevel();
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(effectPool->objects[i].get(), nullptr) << i;
  EXPECT_EQ(spawnEffect(&at, &at), nullptr);
  // The level took every effect with it: the next level's register from entry 0.
  EXPECT_EQ(effectPool->count, 0);
}

}  // namespace
