#include <gtest/gtest.h>

#include "base/address_space.h"
#include "script/controller_script.h"
#include "shell_script_fixture.h"
#include "support/stderr_capture.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

ObjectRecord* const g_objects = regionPlace<ObjectRecord>(4);

class ControllerObjects : public ShellScriptTest {
 protected:
  // Both controllers drive an object and aim through another; their script instances are set.
  void drive() {
    for (int i = 0; i < kControllerCount; ++i) {
      controllerRecords[i].scriptInstance = 1.0f + i;
      controllerRecords[i].controlledObject = &g_objects[2 * i];
      controllerRecords[i].overrideObject = &g_objects[2 * i + 1];
    }
  }
  void expectNoObjects() {
    for (int i = 0; i < kControllerCount; ++i) {
      EXPECT_EQ(controllerRecords[i].controlledObject, nullptr) << i;
      EXPECT_EQ(controllerRecords[i].overrideObject, nullptr) << i;
      // The rest of the record is the controller script's and stays.
      EXPECT_EQ(controllerRecords[i].scriptInstance, 1.0f + i) << i;
    }
    EXPECT_EQ(getControlledObject(), nullptr);
    EXPECT_EQ(getActiveObject(), nullptr);
  }
};

// The objects a controller points at belong to the level: once it is unloaded they are gone.
TEST_F(ControllerObjects, UnloadingTheLevelForgetsThem) {
  load("class 0 Boot\n  on 3 idle\nmethod idle\n  coreStubTrue()\n");
  drive();
  unloadLevel();
  expectNoObjects();
}

// A program reload unloads the level with the old program.
TEST_F(ControllerObjects, AProgramReloadForgetsThem) {
  const std::string path = (folder_ / "test.ksb").string();
  load("class 0 Boot\n  on 100 reload\nmethod reload\n  loadScript(\"" + path + "\", 0, 0)\n");
  drive();
  {
    StderrCapture quiet;
    scriptSendMessage(0, 100);
    ASSERT_TRUE(isScriptReloadRequested());
    scriptRunFrame();
  }
  EXPECT_FALSE(isScriptReloadRequested());
  EXPECT_TRUE(scriptIsInitialized());
  expectNoObjects();
}

}  // namespace
