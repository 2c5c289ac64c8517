// The combat animation sequencer: the state and sequence tables that scripts load at start, the splice that
// puts the move from a character's current state into its queued sequence onto its animation stack, the
// per-frame driver that plays the stack and reports a finished sequence by its id as a script message, and the
// natives around them. States and sequences are lists of animation names; a state's first animation is its
// looping one. Every error of this module goes to the "Game Error" box with the "@QV_CMBT: " prefix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct AnimStack;
struct ObjectRecord;

// Entry 0 of each table is never loaded (it holds id 0 and takes part in searches); loads fill 1 to 124.
constexpr int kCmbtTableEntries = 125;
constexpr int32_t kCmbtLastEntry = 124;
// Slot 0 of the pool is never used: 749 names between both tables.
constexpr int kCmbtNamePoolSlots = 750;

// Script messages.
constexpr uint16_t kMessagePostureTurn = 247;  // 1 the turn's state id, 2 the native's value operand

// State ids the sequencer itself knows.
constexpr int32_t kStateStanding = 157;
constexpr int32_t kStateStandingAlt = 163;
constexpr int32_t kStateCrouchedId = 158;
constexpr int32_t kStateProneId = 162;
constexpr int32_t kTurnStandLeft = 238;
constexpr int32_t kTurnStandRight = 239;
constexpr int32_t kTurnProne = 240;
constexpr int32_t kTurnCrouchRight = 241;
constexpr int32_t kTurnCrouchLeft = 242;

struct CmbtEntry {
  int32_t id;     // the state or sequence id, also a script message number
  int32_t id2;    // the same id again
  int32_t count;  // number of animations
  int32_t unused;
  Addr names;     // the entry's first slot in the name pool; count name references follow
};
static_assert(sizeof(CmbtEntry) == 20);
static_assert(offsetof(CmbtEntry, count) == 2 * 4);
static_assert(offsetof(CmbtEntry, names) == 4 * 4);

// The tables, their last-used indexes (the sequence one is what native 276 hands out) and the name pool, in
// the script region.
extern CmbtEntry* const cmbtSequences;  // 125
extern CmbtEntry* const cmbtStates;     // 125
extern int32_t* const cmbtSequenceLast;
extern int32_t* const cmbtStateLast;
extern Addr* const cmbtNamePool;        // 750
// The last pool slot used.
int32_t cmbtNameFill();

// Puts the move from state stateId into sequence sequenceId onto the stack: the state's animations up to the
// first animation the two share (searched from the sequence's end), then the sequence's after it. 1, or 0 with
// the stack untouched when either id is unknown or no shared animation gives a stack of at most 16.
int32_t spliceAnimStack(AnimStack* stack, int32_t stateId, int32_t sequenceId);

// The natives' engine functions. An object without a CharacterData or animation stack, and a null stack or
// record, take no part: the function changes nothing and answers FALSE.
bool playPostureTurn(ObjectRecord* obj, float side, float value);
bool advanceAnimation(ObjectRecord* obj, float turn, Addr ignored, float instance);
bool isFreeAnimation(int32_t id);
bool requestAnimState(ObjectRecord* obj, float id);
bool setQueuedAnimState(ObjectRecord* obj, float id);
bool setQueuedAnimFlag(ObjectRecord* obj, float value);
Addr cmbtSequenceCount();
bool cmbtTransition(AnimStack* stack, int32_t stateId, int32_t sequenceId);
bool cmbtPlayLooped(AnimStack* stack, ObjectRecord* model);
bool cmbtReplaceAfterInterrupt(Addr ignored, AnimStack* stack, int32_t sequenceId, float value);
bool cmbtExitInterrupt(ObjectRecord* model, AnimStack* stack, int32_t id, float value);
bool cmbtClearState(Addr record);

// Empties both tables, the pool and the indexes: the names are texts of the program image, so they go when
// the program is unloaded.
void cmbtClearTables();

// Natives 254, 256, 260, 269 to 271 and 276 to 283.
void registerCombatSequencerNatives();
