// The player controllers: input dispatch into their records, mouse speed and aiming, hold latches.
#pragma once

#include <cstdint>

#include "script/controller_script.h"

struct InputEvent;
struct ObjectRecord;

void dispatchInput(InputEvent* events, int32_t count);
void applyControlEvents(InputEvent* events, int32_t count, uint32_t* holdFlags);
void postMouseMotion(int controller, float fx, float fy);
void resetGameState();

const char* getMouseSpeedText();
const char* getAimingInvertedText();

// The next controller record, made ready; null once both are handed out.
ControllerRecord* newController();
int32_t controllerCount();
// 1 when mouseSpeed moved by n and stays within 1 to 50 (and was stored), else 0.
int changeMouseSpeed(int32_t n);
void toggleAimingInverted();
// By the script instance id of a controller.
void clearHoldLatch(float instance);
int isHoldLatched(float instance);
