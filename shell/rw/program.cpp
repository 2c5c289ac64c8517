// Start-up and shutdown of pc-rw.

#include "base/services.h"
#include "platform/input/headless_input.h"
#include "platform/input/mouse_device.h"
#include "platform/mgl/mgl_events.h"
#include "platform/win/random.h"
#include "platform/win/win.h"
#include "render/scene.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "shell/controllers.h"
#include "shell/input_devices.h"
#include "shell/main_loop.h"
#include "shell/startup.h"
#include "world/level_file.h"
#include "world/object_store.h"

int loadGame() {
  debugPrint("Loading game...");
  winShowCursor(false);
  initScene();
  // Comes after initScene because the cooperation level is set on the main window.
  setMouseCooperation();
  resetWorld();
  resetGameState();
  loadScriptProgram("startup.ksb", 186, 0);
  levelPath[0] = '\0';
  openPrefsKey();
  debugPrint("Game loaded.");
  return 1;
}

void shutdownGame() {
  // Scripts are unloaded first, while the scene and the preferences key are still open.
  unloadScriptProgram();
  shutdownScene();
  closePrefsKey();
  winShowCursor(true);
  freeLevelGlobalBlock();
}

int runProgram() {
  // From the very start, so that a signal during start-up still ends the program through its shutdown.
  installQuitSignals();
  registerAllNatives();
  mglRegisterInstance(nullptr);
  seedRandom(winTickCount());
  createMouseDevice();
  headlessInputStart();
  // The binding maps are filled before the main loop takes its first key event.
  setDefaultKeyMap();
  setDefaultPadMap();
  setDefaultMouseMap();
  loadGame();
  runMainLoop();
  // Written before shutdown, so that the time shutdown takes does not lower the measured rate.
  writeFrameRateFile();
  shutdownGame();
  // Undoes createMouseDevice, which ran outside loadGame, and so is not part of shutdownGame.
  mouseRelease();
  return programExitStatus();
}
