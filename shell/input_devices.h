// Keyboard, joystick and mouse input: input events, the event queue and the binding maps.
#pragma once

#include <cstdint>

struct InputEvent {
  uint32_t unused[2];
  uint32_t actionCode;
  uint32_t state;  // 1 pressed, 0 released
  uint32_t time;   // game clock when queued
};
static_assert(sizeof(InputEvent) == 20);

constexpr int kInputQueueSize = 100;

struct InputEventQueue {
  InputEvent events[kInputQueueSize];
  int32_t count;
};

// The one queue of the main loop.
extern InputEventQueue inputQueue;

extern uint32_t KeyMap[256];
extern uint32_t PadMap[32];
extern uint32_t MouseMap[4];

void queueKeyEvent(uint32_t scanCode, int down);
void pollJoystick();
void setDefaultKeyMap();
void setDefaultPadMap();
// Acquires the mouse device when there is one.
void acquireMouse();
