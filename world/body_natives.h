// The body natives: scripts drive, push, turn, steer and query dynamic bodies, cast rays and set off blasts.
#pragma once

#include "world/body_drive.h"

// Registers the body natives; called by registerWorldNatives.
void registerBodyNatives();
