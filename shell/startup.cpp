// The mouse device's steps of start-up, shared by both programs.

#include "shell/startup.h"

#include "base/services.h"
#include "platform/input/mouse_device.h"

namespace {

// Whether the mouse device exists with its data format set, so that its cooperation level can be set once the
// main window exists.
bool g_mouseFormatSet = false;

}  // namespace

void createMouseDevice() {
  g_mouseFormatSet = false;
  if (!inputCreateObject()) {
    debugPrint("Couldn't create DirectInputObject");
    return;
  }
  if (!inputCreateMouseDevice()) {
    debugPrint("Couldn't create DirectInputDeviceMouse");
    return;
  }
  if (!mouseSetDataFormat()) {
    debugPrint("DirectInputDeviceMouse->SetDataFormat failed");
    // A device without its data format cannot be read: the game goes on without a mouse.
    mouseRelease();
    return;
  }
  g_mouseFormatSet = true;
}

void setMouseCooperation() {
  if (g_mouseFormatSet && !mouseSetCooperativeLevel(getWindowHandle()))
    debugPrint("DirectInputDeviceMouse->SetCooperativeLevel failed");
}
