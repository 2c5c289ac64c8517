// Level set-up: what the controller script's take-in handler turns each level object into. The classifier and
// the two per-level binding tables give objects script classes by fragments of their names; weapons are placed
// and kept by name; objects can be parked out of the world and brought back; a level can be restarted and the
// game paused.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;

constexpr int kReserveTableSize = 64;
constexpr int kNamedObjectTableSize = 32;
// Models that the rpg7 set-up has turned: one entry a distinct model.
constexpr int kTurnedModelCapacity = 64;

// Parked objects, out of the world until a script takes them back; null entries are empty.
extern Ptr32<ObjectRecord> reserveTable[kReserveTableSize];
// Weapons placed by the classifier and objects registered by scripts, found by exact name.
extern Ptr32<ObjectRecord> namedObjectTable[kNamedObjectTableSize];

// Script messages.
constexpr uint16_t kMessageUnparked = 7;      // to the unparked object's instance
constexpr uint16_t kMessageJoinsGroup = 57;   // 1 the joining character's instance id

// The game-state reset that ends a restart. It belongs to the shell above the world, which sets it when it
// registers its natives; while it is unset a restart clears the world alone.
extern void (*restartGameReset)();

// Stores obj in the first empty entry of the named-object table; a full table takes nothing.
void addNamedObject(ObjectRecord* obj);
// Engine global 39, the player's squad slot, truncated toward zero.
int32_t getWorldValue();

// The binding tables, for the matcher.
enum BindingTable { kClassifyTable, kLevel1Table, kLevel4Table };
// The index of the first row of the table whose fragment lies anywhere in the name (case-sensitive, read
// within its 20 bytes), or -1 when none does.
int32_t findBindingRow(BindingTable table, const char* name);

// The natives' engine functions. A null object does nothing.
ObjectRecord* parkObject(ObjectRecord* obj);
ObjectRecord* unparkObject(Addr position);
bool bindLevel4Object(ObjectRecord* obj);
bool registerNamedObject(ObjectRecord* obj);
ObjectRecord* findNamedObject(const char* name);
bool bindLevel1Object(ObjectRecord* obj, Addr cell);
bool classifyObject(ObjectRecord* obj, Addr cell);
void restartLevel();
void setPaused(int32_t value);

// Empties the reserve and named-object tables (the mission reset's share). The record of turned models stays:
// a restart keeps the level, whose turned models must not turn again when their objects are set up anew.
void clearReserveAndNamedTables();
// The same and the record of turned models: the level's blocks are gone.
void clearLevelSetupTables();
// A hex block goes: entries naming its objects (worldObjectOfBlock) and turned models lying in [start, end)
// are dropped, before its buffer is read again.
void forgetLevelSetupObjectsOfBlock(Addr start, Addr end, int32_t hex);
// How many models the rpg7 set-up has turned (tests).
int32_t turnedModelCount();

// Natives 79, 80, 127, 131, 133, 174, 348, 364 and 377.
void registerLevelSetupNatives();
