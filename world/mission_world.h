// The mission world: what a level restart and a new game put back to its starting state.
#pragma once

// Empties the script-visible pools and the per-mission tables of every subsystem, clears the mission's
// engine globals and reads the guard preferences.
void resetMissionWorld();
// The mission reset's share of the character and AI records: every native record pool but type 270 (the
// obstacle list and the animation stack claims with them), the squad table and the vector list, then the
// DCN groups and object list.
void resetNativeRecordPools();
