// Groups, ID lists and DefCon destinations: the named character groups that group scripts run, the plain lists
// of character IDs that scripts keep, the destination and value that a group or post has for each alert level,
// and the small element natives with which scripts read and write words of any record. Character IDs are
// script instance ids held as floats; the alert levels are the character codes '>', '?' and '@'.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;

// Script messages.
constexpr uint16_t kMessageGroupEvent = 56;        // to every group (native 182)
constexpr uint16_t kMessageReplacedInGroup = 59;   // 1 the group's instance

// A group: a record of the type-18 pool, taken and filled by scripts. Floats unless marked; the other words
// are the group script's own.
constexpr int kCharacterGroupCount = 101;
constexpr float kGroupNoInstance = 65535.0f;

struct CharacterGroup {
  int32_t inUse;
  float kind;          // named groups have kinds 11 to 20
  float busy;          // 0: the group is free
  uint32_t script3;
  Addr name;           // a record whose word 1 is the group's name text
  uint32_t script5;
  Addr members;        // the member array: character IDs
  float memberCount;
  uint32_t script8[7];
  Addr link;
  float groupInstance;  // the group script's instance; 65535 none
  uint32_t script17[5];
};
static_assert(sizeof(CharacterGroup) == 88);
static_assert(offsetof(CharacterGroup, kind) == 1 * 4);
static_assert(offsetof(CharacterGroup, busy) == 2 * 4);
static_assert(offsetof(CharacterGroup, name) == 4 * 4);
static_assert(offsetof(CharacterGroup, members) == 6 * 4);
static_assert(offsetof(CharacterGroup, memberCount) == 7 * 4);
static_assert(offsetof(CharacterGroup, link) == 15 * 4);
static_assert(offsetof(CharacterGroup, groupInstance) == 16 * 4);

// The word of a name record that holds the name's text.
constexpr Addr kGroupNameText = 1 * 4;

// An ID list: any script record with a float array at word 6 and its count at word 7 (a group is one). Lists
// lie in script storage at any byte offset, so their words are read as cells.
struct IdList {
  uint32_t script0[6];
  Addr members;
  float count;
};
static_assert(offsetof(IdList, members) == 6 * 4);
static_assert(offsetof(IdList, count) == 7 * 4);

// One element of a script's array of destinations, counted from 1: a value and an object for each level.
struct DefConDestination {
  float value[3];        // for '>', '?', '@'
  Addr destination[3];   // objects, for '>', '?', '@'
};
static_assert(sizeof(DefConDestination) == 24);
static_assert(offsetof(DefConDestination, destination) == 3 * 4);

// The group record i (0..100) of the pool.
CharacterGroup* characterGroup(int i);
// The first group of kind 11 to 20 whose name is this text, compared byte for byte; null when none.
CharacterGroup* findNamedGroup(const char* name);
// A block is freed (the program's image at an unload): a group whose name record or name text lies in it
// loses its name, which every name search would read there, and one whose member array lies in it loses the
// array, which the replacement search walks.
void forgetGroupLinksInBlock(Addr start, Addr end);

// The natives' engine functions. A list, array, record or object that is null, and a member whose instance has
// no bound record, take no part: a list walk goes on without that member, and a native whose answer needs the
// missing record gives FALSE, 0 or null.
Addr groupNameOfId(float id);
bool eventToAllGroups();
float groupIdOfName(const char* name);
float groupValueOfName(const char* name);
float firstIdleMember(Addr list);
float countGroupLiving(Addr list);
Addr getChildGroup(Addr list, int32_t n);
Addr getObjectLink(Addr record);
float getCharacterId(ObjectRecord* obj);
bool addToIdList(Addr list, float value);
bool removeFromIdList(Addr list, float value);
bool timerMessageToList(Addr list, int32_t message, Addr argument);
bool timerMessageToListAtPost(Addr list, int32_t message);
bool sendEventToList(Addr list, int32_t message);
float getCharacterIdOfInstance(int32_t instance);
float getObjectY(ObjectRecord* obj);
bool setFloatElement(Addr array, int32_t i, float value);
bool setPointerElement(Addr array, int32_t i, Addr reference);
Addr getPointerElement(Addr array, int32_t i);
bool replaceCharacterInParent(float oldId, float newId);
bool copyDefConDestination(Addr array, int32_t i, int32_t target, int32_t source);
bool setDefConDestination(Addr array, int32_t i, int32_t level, float value, Addr destination);
float getDefConValue(Addr element, int32_t level);
Addr getDefConDestination(Addr array, int32_t i, int32_t level);
Addr getVectorElement(Addr array, int32_t i);
float findInList(Addr list, float value);
float getListItem(Addr list, int32_t n);

// Natives 181 to 183, 186, 187, 189 to 200, 204, 206 to 209, 212, 214, 215, 235 to 239, 241 and 242.
void registerGroupNatives();
