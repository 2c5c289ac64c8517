// pc-glide's window and entry point: its window class and desktop-sized window, the window procedure (keys,
// focus, mouse buttons, close), its key entry, and its start-up, main loop and shutdown.

#include "render/glide/pc_glide_main.h"

#include "base/frame_state.h"
#include "base/services.h"
#include "platform/input/headless_input.h"
#include "platform/input/mouse_device.h"
#include "platform/win/random.h"
#include "platform/win/win.h"
#include "platform/win/window.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "script/controller_script.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "shell/input_devices.h"
#include "shell/main_loop.h"
#include "shell/startup.h"
#include "world/level_file.h"
#include "world/object_store.h"

int32_t gameLoadedFlag = 0;

namespace {

constexpr char kNote[] = "Press CTRL-F9 to toggle display on/off";
constexpr uint16_t kFocusLostMessage = 373;
constexpr uint16_t kFocusRegainedMessage = 374;
constexpr uint16_t kFocusLossMessage = 363;
constexpr int kMessagesPerPass = 10;

void* g_instance = nullptr;
void* g_mainWindow = nullptr;

// Red on black, centred in the window; drawn afresh for every message while the window lacks the focus.
void paintNote(void* window) {
  if (!winBeginPaint(window)) return;
  int32_t clientWidth = 0, clientHeight = 0, textWidth = 0, textHeight = 0;
  winClientSize(window, &clientWidth, &clientHeight);
  winTextExtent(kNote, &textWidth, &textHeight);
  winTextOut(window, (clientWidth - textWidth) / 2, (clientHeight - textHeight) / 2, kNote, 0xFF0000, 0x000000);
  winEndPaint(window);
}

// The note goes when the window is active again, and the frames show instead.
void windowActive(void* window) {
  windowInactive = 0;
  winInvalidate(window);
}

}  // namespace

void* mainWindow() { return g_mainWindow; }

void notifyFocus(int lost) {
  if (!gameLoadedFlag) return;
  scriptSendMessage(0, lost ? kFocusLostMessage : kFocusRegainedMessage);
}

void clearHeldControl() { controllerRecords[0].holdFlags &= ~kHoldAction23; }

void queueKeyEvent(uint32_t virtualKey, int down) { queueVirtualKeyEvent(virtualKey, down); }

intptr_t windowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (windowInactive) paintNote(window);
  switch (message) {
    case kWinCreate:
      return 0;
    case kWinDestroy:
      mouseRelease();
      winPostQuitMessage(0);
      frameState.quitFlag = 1;
      return 0;
    case kWinSetFocus:
      windowActive(window);
      notifyFocus(0);
      clearHeldControl();
      mouseAcquire();
      return 0;
    case kWinKillFocus:
      notifyFocus(1);
      windowInactive = 1;
      scriptSendMessage(0, kFocusLossMessage);
      mouseUnacquire();
      return 0;
    case kWinClose:
      // The window stays; the loop ends after its current pass.
      frameState.quitFlag = 1;
      return 0;
    case kWinKeyDown:
    case kWinSysKeyDown:
      queueKeyEvent(static_cast<uint32_t>(wParam), 1);
      return 0;
    case kWinKeyUp:
    case kWinSysKeyUp:
      queueKeyEvent(static_cast<uint32_t>(wParam), 0);
      return 0;
    case kWinSysCommand:
      // Only switching windows goes on to the desktop; no other system command (a close among them) arises.
      if (wParam == kWinSysNextWindow || wParam == kWinSysPrevWindow)
        return winDefaultWindowProc(window, message, wParam, lParam);
      return 0;
    case kWinLButtonUp:
    case kWinRButtonUp:
      windowActive(window);
      return 0;
    case kWinMouseMove:
    case kWinLButtonDown:
    case kWinRButtonDown:
      return 0;
    default:
      if (message >= kWinUser) return 0;
      return winDefaultWindowProc(window, message, wParam, lParam);
  }
}

// A movie ends at a key press; the press is taken, the other messages wait for the main loop.
int takeKeyPressDuringMovie() {
  WinMessage message;
  return winTakeMessage(kWinKeyDown, &message);
}

int runMessageBatch(int32_t* quitCode) {
  WinMessage message;
  for (int taken = 0; taken < kMessagesPerPass && winPeekMessage(&message); ++taken) {
    if (message.message == kWinQuit) {
      if (quitCode) *quitCode = static_cast<int32_t>(message.wParam);
      return 1;
    }
    // Caps Lock held at start is looked at once, when the key map exists: at the first message dispatched.
    queueCapsLockOnce();
    winDispatchMessage(&message);
  }
  return 0;
}

int loadGame() {
  debugPrint("Loading game...");
  initScene();
  resetWorld();
  resetGameState();
  loadScriptProgram("startup.ksb", 186, 0);
  levelPath[0] = '\0';
  openPrefsKey();
  debugPrint("Game loaded.");
  gameLoadedFlag = 1;
  return 1;
}

void shutdownGame() {
  unloadScriptProgram();
  shutdownScene();
  closePrefsKey();
  freeLevelGlobalBlock();
}

int WinMain(void* instance, void* previousInstance, const char*, int) {
  g_instance = instance;
  if (previousInstance) {
    winMessageBox(nullptr, "APPLICATION IS RUNNING", "ERROR");
    return 0;
  }
  const WinWindowClass windowClass = {0x1023, windowProc, instance, "Vantrel", "Vantrel", "Vantrel"};
  if (!winRegisterClass(&windowClass)) return 0;
  int screenWidth = 0, screenHeight = 0;
  winScreenSize(&screenWidth, &screenHeight);
  g_mainWindow = winCreateWindow("Vantrel", "Vantrel", 8, 0, 0, screenWidth, screenHeight, instance);
  winShowWindow(g_mainWindow);

  // From here on, so that a signal during start-up still ends the program through its shutdown.
  installQuitSignals();
  registerAllNatives();
  seedRandom(winTickCount());
  createMouseDevice();
  setMouseCooperation();
  headlessInputSetWindowFeed(winFeedKey, winFeedClose);
  headlessInputStart();
  setDefaultKeyMap();
  setDefaultPadMap();
  setDefaultMouseMap();
  loadGame();

  int32_t quitCode = 0;
  bool quitByMessage = false;
  while (frameState.quitFlag != 1) {
    beginMainLoopPass();
    if (runMessageBatch(&quitCode)) {
      quitByMessage = true;
      break;
    }
    finishMainLoopPass();
  }
  writeFrameRateFile();
  shutdownGame();
  winDestroyWindow(g_mainWindow);
  g_mainWindow = nullptr;
  const int status = programExitStatus();
  return status == 0 && quitByMessage ? quitCode : status;
}

void resetGlideProgramForTest() {
  winResetWindowsForTest();
  g_instance = nullptr;
  g_mainWindow = nullptr;
  gameLoadedFlag = 0;
  windowInactive = 0;
}

#ifndef VANTREL_WITHOUT_PROCESS_ENTRY
int main() { return WinMain(nullptr, nullptr, "", 1); }
#endif
