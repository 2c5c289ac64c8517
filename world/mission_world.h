// The mission world: what a level restart and a new game put back to its starting state.
#pragma once

// Empties the script-visible pools, clears the mission's engine globals and reads the guard preferences.
void resetMissionWorld();
