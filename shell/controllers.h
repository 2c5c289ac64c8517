// The player controllers: input dispatch and the messages the shell sends to the controller script.
#pragma once

#include <cstdint>

#include "shell/address_space.h"

struct InputEvent;

void dispatchInput(InputEvent* events, int32_t count);
void postFrameMessage();
void postObjectCreated(Addr object);
void resetGameState();
