#include "world/mission_world.h"

// Filled in with the level set-up and binding tables.
void resetMissionWorld() {}
