/*
 * Runs small script programs against the camera, light and scene natives, then checks both what
 * the script saw and what changed in the renderer's globals. A test supplies only a method body;
 * the fixture wraps it in a class, assembles it, writes it to a temporary file, loads it and
 * starts it with message 500. Debug prints come back as captured standard error. In these bodies a
 * false answer usually branches to the end, so a final printed word proves that the calls before
 * it answered true.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "base/address_space.h"
#include "base/services.h"
#include "render/camera_records.h"
#include "render/lights.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "render/vertex_setup.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// Each test gets an initialised scene and a folder of its own. The tests still share process-wide
// globals such as visionMode and lightRecords, so they set the ones they depend on.
class ViewNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-view-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // Set before initScene, so that anything looked up through this variable from then on lands in
    // the test's own folder.
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    setQuitFlag(0);
    ASSERT_EQ(initScene(), 1);
  }
  void TearDown() override {
    // The script program goes first, while the scene its natives act on still exists; the folder
    // goes last.
    unloadScriptProgram();
    shutdownScene();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // Loads a program whose instance 0 runs body on message 500. Loading empties the lights and unloading the
  // world's objects, so a test prepares them after load and looks at them before the next load.
  void load(const std::string& body) {
    // Tests call this in loops, so the program of the previous round has to go before the next is
    // loaded.
    unloadScriptProgram();
    const std::string source = "class 0 View\n  on 3 start\n  on 500 body\nmethod start\n  getParam(0)\n"
                               "method body\n" + body;
    const KsbAssembly program = assemble(source);
    // ASSERT macros need a function returning void, which is why load returns nothing and run is a
    // separate step on top of it.
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / "view.ksb";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before loadScriptProgram opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    // Loading and the first frame must be silent; whatever send captures later then comes from the
    // body alone.
    StderrCapture capture;
    loadScriptProgram(path.c_str(), 0, 0);
    scriptRunFrame();
    ASSERT_EQ(capture.text(), "");
  }
  // Sends message 500 with the given call arguments 1, 2, ...; gives what went to standard error meanwhile.
  std::string send(std::initializer_list<Addr> args = {}) {
    StderrCapture capture;
    // Numbering starts at 1 to match getParamRef(1) in the bodies.
    int n = 1;
    for (Addr a : args) setCallArg(a, n++);
    scriptSendMessage(0, 500);
    return capture.text();
  }
  // For bodies that need no lights or world objects prepared between loading and running; other
  // tests call load and send themselves.
  std::string run(const std::string& body, std::initializer_list<Addr> args = {}) {
    load(body);
    return send(args);
  }

  std::filesystem::path folder_;
};

// The cast to a signed 32-bit value matches how the script prints an integer cell: an address with
// the top bit set, such as 0x80000000, appears as -2147483648.
std::string addrText(const void* p) { return std::to_string(static_cast<int32_t>(addrOf(p))); }

TEST_F(ViewNatives, CameraPositionTargetAnglesAndMode) {
  const std::string out = run(
      "  setCameraPosition(makeVector(1, 2, 3)) ? next : end\n"
      "  setCameraTarget(makeVector(-4, 5.5, 6)) ? next : end\n"
      "  setCameraAngles(100, 200.5, 300) ? next : end\n"
      "  debugPrintString(\"set\")\n");
  // The word is printed only if all three setters answered true.
  EXPECT_EQ(out, "set\n");
  EXPECT_FLOAT_EQ(cameraPosition.x, 1.0f);
  EXPECT_FLOAT_EQ(cameraPosition.z, 3.0f);
  EXPECT_FLOAT_EQ(cameraTarget.x, -4.0f);
  EXPECT_FLOAT_EQ(cameraTarget.y, 5.5f);
  // Heading, pitch, roll from the script; stored as pitch, heading, roll.
  EXPECT_FLOAT_EQ(cameraAngles[0], 200.5f);
  EXPECT_FLOAT_EQ(cameraAngles[1], 100.0f);
  EXPECT_FLOAT_EQ(cameraAngles[2], 300.0f);

  // The mode is cut towards zero and is itself the answer: 2.7 gives 2, -1.5 gives -1 rather than
  // -2, and 0.5 gives 0, which the script takes as false.
  struct Case {
    const char* n;
    int32_t lookAt;
    const char* out;
  } cases[] = {
      {"2.7", 2, "2.000000\ntrue\n"}, {"0.5", 0, "0.000000\nfalse\n"}, {"-1.5", -1, "-1.000000\ntrue\n"}};
  for (const Case& c : cases) {
    // A value no case expects, so that the 0 stored for 0.5 can be told from a call that stored
    // nothing.
    lookAtMode = 99;
    // Each body calls the native twice, once to print its answer and once to branch on it; both
    // calls store the same mode.
    const std::string text = run(std::string("  debugPrintFloat(\"\", setCameraMode(") + c.n + "))\n" +
                                 "  setCameraMode(" + c.n + ") ? yes : no\n"
                                 "no: debugPrintString(\"false\") ? end : end\n"
                                 "yes: debugPrintString(\"true\")\n");
    EXPECT_EQ(text, c.out) << c.n;
    EXPECT_EQ(lookAtMode, c.lookAt) << c.n;
  }
}

// The scripts' modes 3 and 4 are swapped internally; textures go off for modes 1 to 3 only in colour mode 1.
TEST_F(ViewNatives, VisionModesAndTextures) {
  // Neither 0 nor 1, so a case expecting it proves that texturesEnabled was not written.
  constexpr int32_t kUntouched = 7;
  // Script mode 4 turns textures off in either colour mode and mode 0 turns them on. Modes 5 and
  // -1 are out of range: they leave the preset vision mode 9 in place, yet the native still
  // answers true.
  struct Case {
    int32_t colorMode;
    const char* m;
    int32_t vision;
    int32_t textures;
  } cases[] = {
      {0, "0", 0, 1},          {0, "1", 1, kUntouched}, {0, "2", 2, kUntouched}, {0, "2.9", 2, kUntouched},
      {0, "3", 4, kUntouched}, {0, "4", 3, 0},          {0, "5", 9, kUntouched}, {0, "-1", 9, kUntouched},
      {1, "1", 1, 0},          {1, "2", 2, 0},          {1, "3", 4, 0},          {1, "4", 3, 0},
      {1, "0", 0, 1},
  };
  for (const Case& c : cases) {
    // The preference has to be stored before the body runs, because the outcome for modes 1 to 3
    // depends on it.
    writePref("ColorMode", c.colorMode);
    visionMode = 9;
    texturesEnabled = kUntouched;
    const std::string out = run(std::string("  setVisionMode(") + c.m + ") ? next : end\n  debugPrintString(\"ok\")\n");
    EXPECT_EQ(out, "ok\n") << c.colorMode << " " << c.m;
    EXPECT_EQ(visionMode, c.vision) << c.colorMode << " " << c.m;
    EXPECT_EQ(texturesEnabled, c.textures) << c.colorMode << " " << c.m;
  }
}

// Description record fields: 2 radius, 3-5 colour, 6 the answered index.
float* makeLightDescription(float radius, float r, float g, float b) {
  // Region memory has an Addr, which is what a script argument carries.
  float* desc = toPtr<float>(regionAlloc(7 * sizeof(float)));
  // The closing 99 is no index a light can get, so a test can see that the native wrote its answer
  // there.
  const float fields[7] = {11.0f, 12.0f, radius, r, g, b, 99.0f};
  std::memcpy(desc, fields, sizeof fields);
  return desc;
}

TEST_F(ViewNatives, LightNatives) {
  float* desc = makeLightDescription(5000.0f, 256.0f, 255.9f, -1.0f);
  // Slots are followed through the body: the adds take 0, 1 and 2, then light 1 is moved, light 2
  // recoloured and light 0 removed. Fractions in an index are dropped, so 2.9 means 2, 0.7 means 0
  // and 1.5 means 1. The last add then finds slot 0 free.
  const std::string out = run(
      // Index 0 answers 0.0: the light is added, the statement counts as false.
      "  addLight(makeVector(10, 20, 30), getParamRef(1)) ? end : next\n"
      "  debugPrintFloat(\"second \", addLight(makeVector(1, 1, 1), getParamRef(1)))\n"
      "  debugPrintFloat(\"timed \", addTimedLight(makeVector(4, 5, 6), 1, 2, 300, 800, 250))\n"
      "  moveLight(1, makeVector(-1, -2, -3)) ? next : end\n"
      "  setLightColor(2.9, 9, 8, 7) ? next : end\n"
      "  removeLight(0.7) ? next : end\n"
      "  debugPrintIntCell(\"record \", getLightRecord(1.5))\n"
      "  debugPrintFloat(\"reused \", addTimedLight(makeVector(0, 0, 0), 0, 0, 0, 10, -1))\n",
      {addrOf(desc)});
  EXPECT_EQ(out, "second 1.000000\ntimed 2.000000\nrecord " + addrText(&lightRecords[1]) + "\nreused 0.000000\n");
  // Both adds used the same description, so the second index, 1, has replaced the first, 0.
  EXPECT_FLOAT_EQ(desc[6], 1.0f);

  const LightRecord& first = lightRecords[1];
  EXPECT_EQ(first.inUse, 1u);
  EXPECT_FLOAT_EQ(first.x, -1.0f);
  EXPECT_FLOAT_EQ(first.z, -3.0f);
  EXPECT_FLOAT_EQ(first.radius, 5000.0f);
  EXPECT_FLOAT_EQ(first.timer, kLightPermanent);
  // 256 keeps the byte 0, 255.9 the byte 255, -1 the byte 255.
  EXPECT_EQ(first.colour.red, 0);
  EXPECT_EQ(first.colour.green, 255);
  EXPECT_EQ(first.colour.blue, 255);

  const LightRecord& timed = lightRecords[2];
  EXPECT_FLOAT_EQ(timed.y, 5.0f);
  EXPECT_FLOAT_EQ(timed.radius, 800.0f);
  EXPECT_FLOAT_EQ(timed.timer, 250.0f);
  // The colour given by setLightColor, which replaced the 1, 2, 300 passed on creation.
  EXPECT_EQ(timed.colour.red, 9);
  EXPECT_EQ(timed.colour.green, 8);
  EXPECT_EQ(timed.colour.blue, 7);

  EXPECT_EQ(lightRecords[0].inUse, 1u);  // freed, then taken by the last timed light
  EXPECT_FLOAT_EQ(lightRecords[0].radius, 10.0f);
  // A duration of -1 ends up as the permanent timer, as for lights added from a description.
  EXPECT_FLOAT_EQ(lightRecords[0].timer, kLightPermanent);
  // Slot 3 stays free because the last light reused slot 0 instead of going behind the others.
  EXPECT_EQ(lightRecords[3].inUse, 0u);
}

TEST_F(ViewNatives, AddingBeyondThirtyTwoLightsFails) {
  // Loaded before the slots are filled, since loading would empty them again.
  load("  debugPrintFloat(\"k \", addLight(makeVector(0, 0, 0), getParamRef(1)))\n"
       "  debugPrintFloat(\"t \", addTimedLight(makeVector(0, 0, 0), 1, 2, 3, 4, 5))\n");
  const LightRecord light{};
  // The returned index is checked on every round, which also shows that slots are handed out in
  // ascending order.
  for (int i = 0; i < kLightCount; ++i) ASSERT_EQ(lightAdd(&light), i);
  float* desc = makeLightDescription(100.0f, 1.0f, 2.0f, 3.0f);
  const std::string full = "Attempted to add too many lights to the world.\n";
  EXPECT_EQ(send({addrOf(desc)}), full + "k -1.000000\n" + full + "t -1.000000\n");
  // A full light table is reported but does not ask the program to quit.
  EXPECT_EQ(getQuitFlag(), 0);
  EXPECT_FLOAT_EQ(desc[6], -1.0f);
}

// Each channel loses the low byte of d but stops at 20.
TEST_F(ViewNatives, DimLight) {
  // For 300 the low byte is 300 - 256 = 44: 100 becomes 56, 64 becomes exactly 20, and 63 would
  // become 19 but is held at 20. The floor also raises darker channels, so 10 becomes 20 even when
  // d is 0.
  struct Case {
    const char* d;
    RenderColour before, after;
  } cases[] = {
      {"0", {10, 20, 200, 0}, {20, 20, 200, 0}},
      {"300", {100, 64, 63, 0}, {56, 20, 20, 0}},  // as 44
      {"15", {30, 35, 36, 0}, {20, 20, 21, 0}},
      {"-1", {255, 254, 0, 0}, {20, 20, 20, 0}},     // as 255
      {"256.9", {77, 0, 255, 0}, {77, 20, 255, 0}},  // as 0
  };
  for (const Case& c : cases) {
    load(std::string("  dimLight(1.5, ") + c.d + ") ? next : end\n  debugPrintString(\"ok\")\n");
    LightRecord light{};
    light.colour = c.before;
    ASSERT_EQ(lightAdd(&light), 0);
    // Two equal lights are added and only index 1.5, cut to 1, is dimmed; light 0 has to keep its
    // colour.
    ASSERT_EQ(lightAdd(&light), 1);
    EXPECT_EQ(send(), "ok\n") << c.d;
    const RenderColour got = lightRecords[1].colour;
    EXPECT_EQ(got.red, c.after.red) << c.d;
    EXPECT_EQ(got.green, c.after.green) << c.d;
    EXPECT_EQ(got.blue, c.after.blue) << c.d;
    EXPECT_EQ(lightRecords[0].colour.red, c.before.red) << c.d;
  }
  // An index outside the lights dims nothing.
  EXPECT_EQ(run("  dimLight(32, 10) ? next : end\n  dimLight(-1, 10) ? next : end\n  debugPrintString(\"ok\")\n"),
            "ok\n");
}

TEST_F(ViewNatives, NewCameraTakesTwoRecordsUntilReset) {
  load("  newCamera(getParamRef(1)) ? yes : no\n"
       "no: debugPrintString(\"null\") ? end : end\n"
       "yes: debugPrintName(getParamRef(1))\n");
  // Both resets come after load and before the allocations, so the objects come from an emptied
  // world and both camera records are free.
  resetWorld();
  resetCameraRecords();
  ObjectRecord* objects[3];
  for (ObjectRecord*& o : objects) {
    o = objectPoolAlloc();
    ASSERT_NE(o, nullptr);
    std::snprintf(o->name, sizeof o->name, "guard");
  }
  // The third object gets parameters and data of its own, so that a refused call can be shown to
  // leave them, and the name, as they were.
  ObjectParams* ownParams = toPtr<ObjectParams>(regionAlloc(sizeof(ObjectParams)));
  objects[2]->params = ownParams;
  objectDynamic(objects[2])->data = 0x12345;
  std::memset(cameraRecords[1].data, 0xAB, sizeof cameraRecords[1].data);  // taken records are zeroed

  // One loaded program serves all the sends; each success takes the next free record and names the
  // object after its number.
  EXPECT_EQ(send({addrOf(objects[0])}), "camera0\n");
  EXPECT_EQ(send({addrOf(objects[1])}), "camera1\n");
  EXPECT_EQ(send({addrOf(objects[2])}), "null\n");
  EXPECT_EQ(cameraParams->kind, 2);
  for (int i = 0; i < 2; ++i) {
    // The cameras share one parameter block, while each object's data slot holds the address of
    // its own record.
    EXPECT_EQ(objects[i]->params.get(), cameraParams);
    EXPECT_EQ(objectDynamic(objects[i])->data, addrOf(&cameraRecords[i]));
    EXPECT_EQ(cameraRecords[i].inUse, 1u);
  }
  for (uint32_t w : cameraRecords[1].data) EXPECT_EQ(w, 0u);
  EXPECT_STREQ(objects[2]->name, "guard");
  EXPECT_EQ(objects[2]->params.get(), ownParams);
  EXPECT_EQ(objectDynamic(objects[2])->data, 0x12345u);

  // The mission reset frees both records.
  resetCameraRecords();
  // After the reset, numbering starts again at record 0, and the object refused earlier is now
  // accepted.
  EXPECT_EQ(send({addrOf(objects[2])}), "camera0\n");
  EXPECT_EQ(objectDynamic(objects[2])->data, addrOf(&cameraRecords[0]));
  EXPECT_EQ(cameraRecords[1].inUse, 0u);

  // An object without a motion block has no data slot to take a record.
  ObjectRecord* still = objectPoolAlloc();
  ASSERT_NE(still, nullptr);
  still->dynamic = 0;
  std::snprintf(still->name, sizeof still->name, "rock");
  // Record 1 is still free here, so the null answer is due to the absent motion block and not to a
  // lack of records.
  EXPECT_EQ(send({addrOf(still)}), "null\n");
  EXPECT_STREQ(still->name, "rock");
  EXPECT_EQ(cameraRecords[1].inUse, 0u);
}

TEST_F(ViewNatives, ViewAndSceneSettings) {
  // The later figures rest on this starting value: the script's number is a percentage of 682, so
  // 50 gives 341 and 100 restores 682.
  ASSERT_FLOAT_EQ(getViewport()->fieldOfView, 682.0f);
  const float startFocal = projection.focalX;
  const std::string out = run(
      "  setFieldOfView(50) ? next : end\n"
      "  setFarDistance(1234.5) ? next : end\n"
      "  setRenderEnabled(0.9) ? next : end\n"
      "  setClearColorAndFog(256, 255.9, -1, 0.5) ? next : end\n"
      "  setGamma(3) ? next : end\n"
      "  setWeatherReference(makeVector(7, 8, 9)) ? next : end\n"
      "  debugPrintString(getFrameStats())\n"
      "  debugPrintIntCell(\"\", getFrameStats())\n");
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(out.rfind("GFX: ", 0), 0u) << out;
  // The native's answer is the address of messageBuffer itself, so the text lasts only until that
  // buffer is written again.
  EXPECT_NE(out.find("\n" + addrText(messageBuffer) + "\n"), std::string::npos) << out;
  EXPECT_FLOAT_EQ(getViewport()->fieldOfView, 341.0f);
  EXPECT_GT(projection.focalX, startFocal * 1.5f);  // a narrower view has the longer focal length
  EXPECT_FLOAT_EQ(projection.farDistance, 1234.5f);
  // 0.9 is cut to 0, which switches rendering off.
  EXPECT_EQ(renderEnabled, 0);
  EXPECT_EQ(clearColour.red, 0);
  EXPECT_EQ(clearColour.green, 255);
  EXPECT_EQ(clearColour.blue, 255);
  EXPECT_FLOAT_EQ(weatherReference.x, 7.0f);
  EXPECT_FLOAT_EQ(weatherReference.z, 9.0f);

  // A second program starts from the settings the first one left, so returning to 682 and the old
  // focal length is the native's doing.
  EXPECT_EQ(run("  setFieldOfView(100) ? next : end\n  setRenderEnabled(2) ? next : end\n"
                "  debugPrintString(\"ok\")\n"),
            "ok\n");
  EXPECT_EQ(getViewport()->fieldOfView, 682.0f);
  EXPECT_FLOAT_EQ(projection.focalX, startFocal);
  // The number is stored as given, not reduced to 1.
  EXPECT_EQ(renderEnabled, 2);
}

// This program has no weather field; the natives answer TRUE and leave the enclosing expression's operands
// where they are (the count is evaluated, not left for add to read).
TEST_F(ViewNatives, WeatherNativesOnlyAnswerTrue) {
  // TRUE counts as 1 in the sums: 1 + 2, 1 + 3 and 1 + 10. A 40 left behind by setWeatherCount
  // would show up in the last one.
  EXPECT_EQ(run("  debugPrintFloat(\"\", add(setWeatherPresetA(), 2))\n"
                "  debugPrintFloat(\"\", add(setWeatherPresetB(), 3))\n"
                "  debugPrintFloat(\"\", add(setWeatherCount(40), 10))\n"),
            "3.000000\n4.000000\n11.000000\n");
}

}  // namespace
