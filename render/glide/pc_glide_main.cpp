// pc-glide's window and entry point.

#include "base/services.h"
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
  initScene();
  resetWorld();
  resetGameState();
  loadScriptProgram("startup.ksb", 186, 0);
  levelPath[0] = '\0';
  openPrefsKey();
  debugPrint("Game loaded.");
  return 1;
}

void shutdownGame() {
  unloadScriptProgram();
  shutdownScene();
  closePrefsKey();
  freeLevelGlobalBlock();
}

void queueKeyEvent(uint32_t virtualKey, int down) { queueVirtualKeyEvent(virtualKey, down); }

int runProgram() {
  installQuitSignals();
  registerAllNatives();
  seedRandom(winTickCount());
  createMouseDevice();
  setMouseCooperation();
  setDefaultKeyMap();
  setDefaultPadMap();
  setDefaultMouseMap();
  loadGame();
  while (frameState.quitFlag != 1) {
    beginMainLoopPass();
    finishMainLoopPass();
  }
  writeFrameRateFile();
  shutdownGame();
  return programExitStatus();
}

#ifndef VANTREL_WITHOUT_PROCESS_ENTRY
int main() { return runProgram(); }
#endif
