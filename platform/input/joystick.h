// Stand-in for the system joystick: the position of stick 1 or 2 (x and y in 0..65535, centre 32767) with
// 32 buttons, and the stick's button count. Backed by the host's game controllers when there are any.
#pragma once

#include <cstdint>

struct JoystickPosition {
  uint32_t x;        // 0 left .. 65535 right
  uint32_t y;        // 0 up .. 65535 down
  uint32_t buttons;  // bit b set while button b + 1 is down
};

// Reads stick 1 or 2; 1 with the position, or 0 when there is no such stick.
int joystickReadPosition(int stick, JoystickPosition* position);
// The stick's button count (at most 32); 1 with the count, or 0 when there is no such stick.
int joystickReadButtonCount(int stick, uint32_t* count);

// Headless input: stick 1 or 2 is a fed stick, present with 32 buttons, centred and with no button down, read in
// place of the host's stick of that number until joystickDetachFed. Its axes are given as the host's game
// controllers give them (-32768 .. 32767, 0 centred) and read through the same conversion; buttons 0 to 31.
void joystickAttachFed(int stick);
void joystickFeedAxes(int stick, int32_t x, int32_t y);
void joystickFeedButton(int stick, int button, int down);
void joystickDetachFed();

// Tests: stick 1 or 2 reads as present with this position and button count, or as absent (present 0),
// whatever the host has. joystickClearForTest gives both sticks back to the host.
void joystickSetForTest(int stick, int present, JoystickPosition position, uint32_t buttonCount);
void joystickClearForTest();
