// Stand-in for the system mouse device: an input object, a mouse device with its data format and
// cooperation level, acquisition, and a state read of relative motion and four buttons.
#pragma once

#include <cstdint>

struct MouseState {
  int32_t dx;
  int32_t dy;
  int32_t dz;
  uint8_t buttons[4];  // bit 0x80 set while the button is down
};
static_assert(sizeof(MouseState) == 16);

enum MouseReadResult { kMouseReadOk = 0, kMouseReadInputLost = 1, kMouseReadFailed = 2 };

// Each step returns 1 on success. A step fails when the step before it has not succeeded.
int inputCreateObject();
int inputCreateMouseDevice();
int mouseSetDataFormat();
// window may be null when there is no real window (headless): the device then reads no motion.
int mouseSetCooperativeLevel(void* window);
int mouseAcquire();
// Gives the device up until the next mouseAcquire: reads report the input lost.
void mouseUnacquire();
int mouseExists();
MouseReadResult mouseGetState(MouseState* state);
void mouseRelease();
int mouseButtonCount();

// Headless input: motion that the next state read adds to the device's own, and button 0 to 3 held down or
// let go from now on (both are read as the device's own are).
void mouseFeedMotion(int32_t dx, int32_t dy);
void mouseFeedButton(int button, int down);

// Tests: make step n (1 object, 2 device, 3 data format, 4 cooperation level) fail; 0 for none.
void mouseFailStepForTest(int step);
// Tests: motion and buttons that the next state read reports (added to what the real device gives).
void mouseInjectForTest(int32_t dx, int32_t dy, uint8_t buttonMask);
