// The player controllers: input dispatch and the messages the shell sends to the controller script.
#pragma once

#include <cstdint>

#include "shell/address_space.h"

struct InputEvent;

// Two floats in the script address space (engine global 138); the second is the controller script's instance
// id, 0 until a script writes it.
extern float* const controllerScriptBlock;
uint16_t controllerScriptInstance();

void dispatchInput(InputEvent* events, int32_t count);
// Message 72 to the controller script, once per unpaused frame.
void postFrameMessage();
// Argument 1 := the object record; message 346 to the controller script.
void postObjectCreated(Addr object);
void resetGameState();
