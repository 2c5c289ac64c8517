// Engine globals 0 to 95: the cells that scripts reach by id through an operand of kind 3. Most are the
// scripts' own cells; a few hold engine values, and the reference ids answer the record whose address
// another id's cell holds. Ids 96 to 170 are the controllers' (resolveControllerVar, script/resolvers.h).
#pragma once

#include <cstdint>

#include "base/address_space.h"

constexpr uint32_t kEngineGlobalCount = 96;

// Ids with an engine meaning.
constexpr uint32_t kGlobalScopeOverlay = 4;        // the scope overlay table's first entry
constexpr uint32_t kGlobalNotifyCount = 7;         // answered by the notify table's count
constexpr uint32_t kGlobalActiveSquadSlot = 39;    // squad slot (0 to 2) of the member the player controls
constexpr uint32_t kGlobalScriptDataRecords = 44;  // answered by the script data record array itself
constexpr uint32_t kGlobalClockLimit = 49;         // mission clock: limit, start, remaining (ms)
constexpr uint32_t kGlobalClockStart = 50;
constexpr uint32_t kGlobalClockRemaining = 51;
constexpr uint32_t kGlobalClockTextA = 53;         // the two mission clock texts (16 bytes each)
constexpr uint32_t kGlobalClockTextB = 54;
constexpr uint32_t kGlobalProgressSlot = 73;       // current progress slot index
constexpr uint32_t kGlobalProgressMission = 74;    // current progress: mission, phase, rank, flag
constexpr uint32_t kGlobalProgressPhase = 75;
constexpr uint32_t kGlobalProgressRank = 76;
constexpr uint32_t kGlobalProgressFlag = 77;
constexpr uint32_t kGlobalRandomGuardsOn = 84;     // preferences stored by the mission reset
constexpr uint32_t kGlobalTemplateGuardsOn = 85;
constexpr uint32_t kGlobalMissionOne = 86;         // 1.0 at start and after every mission reset
constexpr uint32_t kGlobalMissionNoInstance = 87;  // 65535.0 at start and after every mission reset
constexpr uint32_t kGlobalMissionReset = 92;       // 0.0 at start, 1.0 after every mission reset

// Ids 0 to 95: stores the address the id answers in *out, sets the result register to it and gives 1;
// 0 for any other id.
int resolveEngineGlobal(uint32_t id, Addr* out);

// The cell that id answers, for the engine code that reads or sets it; null for the reference ids, for 44
// (an array, not a cell) and outside 0 to 95. For 53 and 54 it is the first word of their text.
float* engineGlobalCell(uint32_t id);

// The mission reset's part of the globals: the mission's cells back to 0.0 (so that the reference ids 1, 22,
// 24, 26, 32, 56 and 58 give null), 86 and 92 to 1.0, 87 to 65535.0; then 85 and 84 from the guard
// preferences, as floats (a missing value is created with its default).
void resetMissionGlobals();
// Its two shares: the cleared and fixed cells, then the guard preferences. The mission reset empties the
// effect and record pools between them.
void clearMissionGlobals();
void storeGuardPreferences();

// Ids 53 and 54 answer a text of their own: the longest clock text, "35791394:07" and its line feed, takes 13
// bytes with its terminator.
constexpr uint32_t kEngineGlobalTextBytes = 16;
// The text that id 53 or 54 answers; null for every other id.
char* engineGlobalText(uint32_t id);
