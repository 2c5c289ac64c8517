// pc-rw's pass of the main loop: the display kit's event batch, its scan codes and its close request.

#include "base/frame_state.h"
#include "platform/mgl/mgl_events.h"
#include "shell/input_devices.h"
#include "shell/main_loop.h"

namespace {

void (*g_keyEventSink)(uint32_t, int) = queueKeyEvent;

void onWindowClosed() { frameState.quitFlag = 1; }

}  // namespace

void queueKeyEvent(uint32_t scanCode, int down) { queueVirtualKeyEvent(virtualKeyOfScanCode(scanCode), down); }

// Takes up to 10 platform events; key downs and ups become input events, repeats and the rest are dropped.
int takePlatformEvents() {
  int taken = 0;
  MglEvent event;
  while (taken < 10 && mglEventPending() && mglTakeEvent(&event)) {
    ++taken;
    uint32_t scan = (event.message >> 8) & 0xFF;
    if (event.what & kMglKeyUp)
      g_keyEventSink(scan, 0);
    else if (event.what & kMglKeyDown)
      g_keyEventSink(scan, 1);
  }
  return taken;
}

void runMainLoopPass() {
  beginMainLoopPass();
  takePlatformEvents();
  finishMainLoopPass();
}

void runMainLoop() {
  // Again here: the display kit may have put its own handlers in place while it opened.
  installQuitSignals();
  mglSetCloseHandler(onWindowClosed);
  while (frameState.quitFlag != 1) runMainLoopPass();
}

void setKeyEventSinkForTest(void (*sink)(uint32_t, int)) { g_keyEventSink = sink ? sink : queueKeyEvent; }
