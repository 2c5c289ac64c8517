#include "shell/input_devices.h"

#include "platform/input/mouse_device.h"

InputEventQueue inputQueue;
uint32_t KeyMap[256];
uint32_t PadMap[32];
uint32_t MouseMap[4];

void queueKeyEvent(uint32_t, int) {}
void pollJoystick() {}
void setDefaultKeyMap() {}
void setDefaultPadMap() {}

void acquireMouse() {
  if (mouseExists()) mouseAcquire();
}
