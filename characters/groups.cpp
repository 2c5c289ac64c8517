/*
 * Carries out the script natives that search the group pool, edit and walk ID lists, send messages
 * to list members and address elements of script arrays. Script storage is reached through cell
 * reads and writes at computed addresses, while group records are used directly as structs. An ID
 * taken from a list is truncated to an instance number, and where more than its number is needed
 * it is followed to the record bound to that instance. Most natives take fixed arguments through
 * plainNative, but two take a varying number and move the script cursor themselves. Lists, arrays
 * and groups belong to the scripts, so what is shared between calls is the pool and the script
 * storage itself.
 */
#include "characters/groups.h"

#include <bit>
#include <cstring>

#include "base/services.h"
#include "characters/character_records.h"
#include "characters/dcn_points.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/script_instances.h"
#include "script/timers.h"
#include "world/object_store.h"

namespace {

// Both natives that write destinations report a bad level with this text, and both that read them
// use the next one.
constexpr const char* kSetDefConError = "Error in setDefConDestination";
constexpr const char* kGetDefConError = "Error in getDefConDestination";
constexpr const char* kNotInParent = "Couldn't find character ID in parent list";

// The word of an instance's bound record that 197 takes the member's object from.
constexpr Addr kBoundRecordObject = 15 * 4;
// The word of an instance's bound record that 189 and 190 read.
constexpr Addr kBoundRecordWord2 = 2 * 4;

// Call arguments are raw 32-bit words, so a float is handed over as its bit pattern: 1.0 goes as
// 0x3F800000, not as 1.
inline uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// An ID as the instance a message or timer goes to: its whole part, as sends take it.
inline uint16_t instanceBits(float id) { return static_cast<uint16_t>(truncToInt(id)); }

// The record bound to the instance that an ID names; 0 for an ID outside the instance table.
Addr boundRecordOf(float id) {
  // The range is tested before the ID is narrowed to 16 bits; otherwise -1 would turn into
  // instance 65535.
  const int32_t instance = truncToInt(id);
  return instance >= 0 && instance < kMaxInstances ? getInstanceObject(static_cast<uint16_t>(instance)) : 0;
}

// ---- ID lists: the array at word 6, its float count at word 7 ----

inline Addr listMembers(Addr list) { return cellU32(list + offsetof(IdList, members)); }
// The count is kept as a float, so adding and removing step it by 1.0 directly, and walks use the
// truncated form below.
inline float listCountValue(Addr list) { return cellF32(list + offsetof(IdList, count)); }
inline int32_t listCount(Addr list) { return truncToInt(listCountValue(list)); }
inline Addr memberCell(Addr members, int32_t k) { return members + 4 * static_cast<Addr>(k); }
inline float memberAt(Addr members, int32_t k) { return cellF32(memberCell(members, k)); }

// The list's array when the list and the array are there.
Addr membersOf(Addr list) { return list ? listMembers(list) : 0; }

// Arrays in script storage have no size the engine knows; an index below their first element is still
// outside, and is refused with a line.
bool inArray(const char* native, int32_t index) {
  // Natives that count from 1 pass i - 1, so the printed index counts from 0: asking for element 0
  // prints -1.
  if (index >= 0) return true;
  debugPrintf("%s: index %d is outside its array", native, static_cast<int>(index));
  return false;
}

// ---- DefCon destinations ----

// The slot of an alert level: '>' 0, '?' 1, '@' 2; -1 for any other.
int32_t defConSlot(int32_t level) { return level >= '>' && level <= '@' ? level - '>' : -1; }

// Element i (counted from 1) of a script's array of destinations, or 0.
Addr defConElement(const char* native, Addr array, int32_t i) {
  // A null array is refused first and without a debug line. Elements are 24 bytes, so i = 2 gives
  // array + 24.
  if (!array || !inArray(native, i - 1)) return 0;
  return array + static_cast<Addr>(sizeof(DefConDestination)) * static_cast<Addr>(i - 1);
}
// The three values come first and the three destinations after them: for '@', slot 2, the value is
// at byte 8 and the destination at byte 20. The slot must be 0 to 2, since -1 would address the
// word before.
inline Addr defConValue(Addr element, int32_t slot) {
  return element + offsetof(DefConDestination, value) + 4 * static_cast<Addr>(slot);
}
inline Addr defConDestination(Addr element, int32_t slot) {
  return element + offsetof(DefConDestination, destination) + 4 * static_cast<Addr>(slot);
}

}  // namespace

// The index is not checked, so callers keep it below kCharacterGroupCount. The step between
// records is the pool's own record size.
CharacterGroup* characterGroup(int i) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeCharacterGroup);
  return toPtr<CharacterGroup>(pool->base + static_cast<Addr>(i * pool->recordSize));
}

// The kind is a float tested against a half-open range, so 20.5 still counts as a named kind and
// 21.0 does not. The inUse word plays no part; a record qualifies by its kind and a name whose
// text is there. Of two groups with the same name, the lower index wins.
CharacterGroup* findNamedGroup(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    CharacterGroup* g = characterGroup(i);
    if (!(g->kind >= 11.0f && g->kind < 21.0f) || !g->name) continue;
    const char* text = toPtr<const char>(cellU32(g->name + kGroupNameText));
    if (text && std::strcmp(text, name) == 0) return g;
  }
  return nullptr;
}

void forgetGroupLinksInBlock(Addr start, Addr end) {
  // The start belongs to the block and the end does not.
  auto inBlock = [&](Addr a) { return a >= start && a < end; };
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    CharacterGroup* g = characterGroup(i);
    // The name record is tested first, so its text word is read only when the record itself lies
    // outside the block. Either hit drops the whole name link.
    if (g->name && (inBlock(g->name) || inBlock(cellU32(g->name + kGroupNameText)))) g->name = 0;
    // The member count stays as it was; replaceCharacterInParent skips a group with no array
    // before it looks at the count.
    if (inBlock(g->members)) g->members = 0;
  }
}

Addr groupNameOfId(float id) {
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    const CharacterGroup* g = characterGroup(i);
    // IDs are compared as floats, exactly, with no truncation. The first taken group with this ID
    // decides the answer, even when it has no name and the result is 0.
    if (!g->inUse || g->groupInstance != id) continue;
    return g->name ? cellU32(g->name + kGroupNameText) : 0;
  }
  return 0;
}

bool eventToAllGroups() {
  // Every record, taken or not: a zeroed one addresses instance 0.
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    const float instance = characterGroup(i)->groupInstance;
    if (instance != kGroupNoInstance) scriptSendMessage(instanceBits(instance), kMessageGroupEvent);
  }
  // The result is FALSE however many messages were sent.
  return false;
}

// -1.0 means that no group has the name; a named group without an instance gives its stored
// 65535.0 instead.
float groupIdOfName(const char* name) {
  const CharacterGroup* g = findNamedGroup(name);
  return g ? g->groupInstance : -1.0f;
}

// 0.0 means a free group, so an unknown name is told apart by -1.0.
float groupValueOfName(const char* name) {
  const CharacterGroup* g = findNamedGroup(name);
  return g ? g->busy : -1.0f;
}

// A member is idle when word 2 of its bound record is exactly 0.0. The answer is the member's ID,
// not its position, and 0.0 when none is idle.
float firstIdleMember(Addr list) {
  const Addr members = membersOf(list);
  if (!members) return 0.0f;
  const int32_t count = listCount(list);
  for (int32_t k = 0; k < count; ++k) {
    const float id = memberAt(members, k);
    const Addr rec = boundRecordOf(id);
    if (rec && cellF32(rec + kBoundRecordWord2) == 0.0f) return id;
  }
  return 0.0f;
}

float countGroupLiving(Addr list) {
  const Addr members = membersOf(list);
  if (!members) return 0.0f;
  const int32_t count = listCount(list);
  float living = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    const Addr rec = boundRecordOf(memberAt(members, k));
    // Each member adds 1 minus the whole part of its word 2, so words 0, 1 and 0 give 1 + 0 + 1 =
    // 2. A fraction below 1 is cut off and still counts as a full 1.
    if (rec) living += 1.0f - static_cast<float>(truncToInt(cellF32(rec + kBoundRecordWord2)));
  }
  return living;
}

// Takes the nth ID of the list, counted from 1, and looks for the group record with that instance.
// When n is beyond the count, the ID stays -1.0 and the pool is still searched for that value. The
// match goes by instance alone, and the result is the record's address.
Addr getChildGroup(Addr list, int32_t n) {
  if (!list || n < 1) return 0;
  const int32_t count = listCount(list);
  float id = -1.0f;
  if (n <= count) {
    const Addr members = listMembers(list);
    if (!members) return 0;
    id = memberAt(members, n - 1);
  }
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    CharacterGroup* g = characterGroup(i);
    if (g->groupInstance == id) return addrOf(g);
  }
  return 0;
}

// Word 15 is where a group record keeps its link and where timerMessageToListAtPost finds a
// member's object.
Addr getObjectLink(Addr record) { return record ? cellU32(record + 15 * 4) : 0; }

float getCharacterId(ObjectRecord* obj) {
  const CharacterData* c = characterDataOf(obj);
  return c && c->ai ? c->ai->characterIdValue : 0.0f;
}

// The new value goes to the index equal to the old count: with a count of 2 it is written at byte
// 8 of the array and the count becomes 3. Duplicates are not looked for, so adding an ID twice
// makes two entries.
bool addToIdList(Addr list, float value) {
  const Addr members = membersOf(list);
  if (!members) return false;
  // The script sizes the array; the count is not checked against it.
  setCellF32(memberCell(members, listCount(list)), value);
  setCellF32(list + offsetof(IdList, count), listCountValue(list) + 1.0f);
  return true;
}

// Removes the first match only and does not keep the order, because the last entry fills the hole:
// taking 5 out of 5, 7, 9 leaves 9, 7. The result is TRUE even when the value was not in the list.
bool removeFromIdList(Addr list, float value) {
  const Addr members = membersOf(list);
  if (!members) return false;
  const int32_t count = listCount(list);
  for (int32_t k = 0; k < count; ++k) {
    if (memberAt(members, k) != value) continue;
    // The last entry moves as a raw word. When the match is itself the last one, lowering the
    // count is enough.
    if (k != count - 1) setCellU32(memberCell(members, k), cellU32(memberCell(members, count - 1)));
    setCellF32(list + offsetof(IdList, count), listCountValue(list) - 1.0f);
    break;
  }
  return true;
}

// Every member gets the same argument word, and none is skipped for lacking a bound record, unlike
// in timerMessageToListAtPost.
bool timerMessageToList(Addr list, int32_t message, Addr argument) {
  const Addr members = membersOf(list);
  if (!members) return false;
  const int32_t count = listCount(list);
  for (int32_t k = 0; k < count; ++k)
    addTimerMessage(instanceBits(memberAt(members, k)), static_cast<uint16_t>(message), 0.0f, argument, 0);
  return true;
}

bool timerMessageToListAtPost(Addr list, int32_t message) {
  const Addr members = membersOf(list);
  if (!members) return false;
  const int32_t count = listCount(list);
  for (int32_t k = 0; k < count; ++k) {
    const float id = memberAt(members, k);
    const Addr rec = boundRecordOf(id);
    // Two links can be missing here: the instance may have no bound record, or the record's object
    // word may be 0. Such a member gets no message.
    const ObjectRecord* obj = rec ? toPtr<ObjectRecord>(cellU32(rec + kBoundRecordObject)) : nullptr;
    if (!obj) continue;
    // A claimed point's coordinates are in units of 1024 mm, an object's position in millimetres.
    const DcnPoint* point = dcnPointOfObject(obj);
    // The argument is an address, not the coordinates themselves: that of the point the object has
    // claimed, or else that of its own x.
    const Addr post = point ? addrOf(point) : addrOf(&obj->x);
    addTimerMessage(instanceBits(id), static_cast<uint16_t>(message), 0.0f, post, 0);
  }
  return true;
}

// Members that a handler appends are reached in the same walk, and a shortened list ends it early.
// The result stays TRUE even if the array disappears on the way.
bool sendEventToList(Addr list, int32_t message) {
  if (!membersOf(list)) return false;
  // A handler may change the list: each step reads it again.
  for (int32_t k = 0; k < listCount(list); ++k) {
    const Addr members = listMembers(list);
    if (!members) break;
    scriptSendMessage(instanceBits(memberAt(members, k)), static_cast<uint16_t>(message));
  }
  return true;
}

float getCharacterIdOfInstance(int32_t instance) {
  if (instance < 0 || instance >= kMaxInstances) return 0.0f;
  return getCharacterId(toPtr<ObjectRecord>(getInstanceObject(static_cast<uint16_t>(instance))));
}

float getObjectY(ObjectRecord* obj) { return obj ? obj->y : 0.0f; }

// Counts from 0, unlike the vector and destination natives. Four native numbers share this
// function, so the debug line names setFloatElement for all of them.
bool setFloatElement(Addr array, int32_t i, float value) {
  if (!array || !inArray("setFloatElement", i)) return false;
  setCellF32(array + 4 * static_cast<Addr>(i), value);
  return true;
}

bool setPointerElement(Addr array, int32_t i, Addr reference) {
  if (!array || !inArray("setPointerElement", i)) return false;
  setCellU32(array + 4 * static_cast<Addr>(i), reference);
  return true;
}

// 0 stands for a null array, a refused index and an element that holds 0 alike.
Addr getPointerElement(Addr array, int32_t i) {
  if (!array || !inArray("getPointerElement", i)) return 0;
  return cellU32(array + 4 * static_cast<Addr>(i));
}

// Replaces the first occurrence in the first group in use that lists the old ID, then tells the
// new member which group it has joined. Later occurrences stay. The result is TRUE in every case;
// a miss shows only as a debug line.
bool replaceCharacterInParent(float oldId, float newId) {
  for (int i = 0; i < kCharacterGroupCount; ++i) {
    const CharacterGroup* g = characterGroup(i);
    if (!g->inUse || !g->members) continue;
    const int32_t count = truncToInt(g->memberCount);
    for (int32_t k = 0; k < count; ++k) {
      if (memberAt(g->members, k) != oldId) continue;
      setCellF32(memberCell(g->members, k), newId);
      // The argument must be set before the message is sent, as the new member's handler reads the
      // group's instance from it.
      setCallArg(floatBits(g->groupInstance), 1);
      scriptSendMessage(instanceBits(newId), kMessageReplacedInGroup);
      return true;
    }
  }
  debugPrint(kNotInParent);
  return true;
}

// Copies within one element, from one level to another: target '@' and source '>' copy word 0 to
// word 2 and word 3 to word 5. Both levels are checked before the array is looked at.
bool copyDefConDestination(Addr array, int32_t i, int32_t target, int32_t source) {
  const int32_t to = defConSlot(target);
  if (to < 0) fatalMessage(kSetDefConError);
  const int32_t from = defConSlot(source);
  if (from < 0) fatalMessage(kSetDefConError);
  const Addr element = defConElement("copyDefConDestination", array, i);
  if (!element) return false;
  // This test matters if fatalMessage returns: a slot of -1 must not be used to form an address.
  if (to >= 0 && from >= 0) {
    setCellU32(defConValue(element, to), cellU32(defConValue(element, from)));
    setCellU32(defConDestination(element, to), cellU32(defConDestination(element, from)));
  }
  return true;
}

// Level '?' writes words 1 and 4 of the element. With a bad level nothing is written, though the
// result is still TRUE if fatalMessage returns and the element exists.
bool setDefConDestination(Addr array, int32_t i, int32_t level, float value, Addr destination) {
  const int32_t slot = defConSlot(level);
  if (slot < 0) fatalMessage(kSetDefConError);
  const Addr element = defConElement("setDefConDestination", array, i);
  if (!element) return false;
  if (slot >= 0) {
    setCellF32(defConValue(element, slot), value);
    setCellU32(defConDestination(element, slot), destination);
  }
  return true;
}

// Takes the address of the element itself, where the other destination natives take an array and
// an index. -1.0 stands for a missing element or a bad level.
float getDefConValue(Addr element, int32_t level) {
  const int32_t slot = defConSlot(level);
  if (slot < 0) fatalMessage(kGetDefConError);
  return slot >= 0 && element ? cellF32(defConValue(element, slot)) : -1.0f;
}

Addr getDefConDestination(Addr array, int32_t i, int32_t level) {
  const int32_t slot = defConSlot(level);
  if (slot < 0) fatalMessage(kGetDefConError);
  const Addr element = defConElement("getDefConDestination", array, i);
  return slot >= 0 && element ? cellU32(defConDestination(element, slot)) : 0;
}

// Gives the address of a 12-byte element, room for three floats, and not its contents: i = 3 gives
// array + 24.
Addr getVectorElement(Addr array, int32_t i) {
  if (!array || !inArray("getVectorElement", i - 1)) return 0;
  return array + 12 * static_cast<Addr>(i - 1);
}

// The position counts from 0, while getListItem counts from 1, so a result of 0 is read back with
// n = 1. Of equal entries the first is reported, and -1.0 means none.
float findInList(Addr list, float value) {
  const Addr members = membersOf(list);
  if (!members) return -1.0f;
  const int32_t count = listCount(list);
  for (int32_t k = 0; k < count; ++k)
    if (memberAt(members, k) == value) return static_cast<float>(k);
  return -1.0f;
}

float getListItem(Addr list, int32_t n) {
  const Addr members = membersOf(list);
  if (!members || n < 1 || n > listCount(list)) return -1.0f;
  return memberAt(members, n - 1);
}

namespace {

// n, then n names: for the names in order, the first that names a free group gives its instance. Every name
// is read, also those after the one found; each is read through one slot.
Addr firstFreeGroupId(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t n = operandInt(slot, 0);
  float found = -1.0f;
  bool searching = true;
  for (int32_t i = 0; i < n; ++i) {
    const Addr next = resolveOperand(&slot[1], tempTop, cursor);
    // An evaluation that takes no cell means the code has run out: the rest is not there to read.
    if (next == cursor) break;
    cursor = next;
    // Reading goes on after a find so that the cursor ends behind the last name; stopping early
    // would make the script resume in the middle of its operands.
    if (!searching) continue;
    // Only the first group with a name is considered. If that one is busy, the search moves on to
    // the next name.
    const CharacterGroup* g = findNamedGroup(toPtr<const char>(slot[1]));
    if (g && g->busy == 0.0f) {
      found = g->groupInstance;
      searching = false;
    }
  }
  returnValue(slot, tempTop, found);
  return cursor;
}

// object, n, then n values: TRUE when the character's word 21 equals one of them. All n are read and
// compared, however many.
Addr matchesAnyValue(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const CharacterData* c = characterDataOf(toPtr<ObjectRecord>(slot[0]));
  const int32_t n = operandInt(slot, 1);
  bool match = false;
  for (int32_t i = 0; i < n; ++i) {
    const Addr next = resolveOperand(&slot[2], tempTop, cursor);
    if (next == cursor) break;
    cursor = next;
    // Without character data the values are still read to move the cursor, and the result is
    // FALSE, as it is for n = 0.
    if (c && operandFloat(slot, 2) == c->script21) match = true;
  }
  returnBool(slot, tempTop, match);
  return cursor;
}

}  // namespace

// The plainNative entries have a fixed argument list. 186 and 204 are registered directly because
// their operand count is itself an operand, so they evaluate their operands and return the new
// cursor.
void registerGroupNatives() {
  registerNative(181, "groupNameOfId", plainNative<groupNameOfId>);
  registerNative(182, "eventToAllGroups", plainNative<eventToAllGroups>);
  registerNative(183, "groupIdOfName", plainNative<groupIdOfName>);
  registerNative(186, "firstFreeGroupId", firstFreeGroupId);
  registerNative(187, "groupValueOfName", plainNative<groupValueOfName>);
  registerNative(189, "firstIdleMember", plainNative<firstIdleMember>);
  registerNative(190, "countGroupLiving", plainNative<countGroupLiving>);
  registerNative(191, "getChildGroup", plainNative<getChildGroup>);
  registerNative(192, "getObjectLink", plainNative<getObjectLink>);
  registerNative(193, "getCharacterId", plainNative<getCharacterId>);
  registerNative(194, "addToIdList", plainNative<addToIdList>);
  registerNative(195, "removeFromIdList", plainNative<removeFromIdList>);
  registerNative(196, "timerMessageToList", plainNative<timerMessageToList>);
  registerNative(197, "timerMessageToListAtPost", plainNative<timerMessageToListAtPost>);
  registerNative(198, "sendEventToList", plainNative<sendEventToList>);
  registerNative(199, "getCharacterIdOfInstance", plainNative<getCharacterIdOfInstance>);
  registerNative(200, "getObjectY", plainNative<getObjectY>);
  registerNative(204, "matchesAnyValue", matchesAnyValue);
  registerNative(206, "setFloatElement", plainNative<setFloatElement>);
  registerNative(207, "setPointerElement", plainNative<setPointerElement>);
  registerNative(208, "getPointerElement", plainNative<getPointerElement>);
  // 209, 212 and 214 run the same function as 206; only the registered names differ.
  registerNative(209, "setFloatElement2", plainNative<setFloatElement>);
  registerNative(212, "setFloatElement3", plainNative<setFloatElement>);
  registerNative(214, "setFloatElement4", plainNative<setFloatElement>);
  registerNative(215, "replaceCharacterInParent", plainNative<replaceCharacterInParent>);
  registerNative(235, "copyDefConDestination", plainNative<copyDefConDestination>);
  registerNative(236, "setDefConDestination", plainNative<setDefConDestination>);
  registerNative(237, "getDefConValue", plainNative<getDefConValue>);
  registerNative(238, "getDefConDestination", plainNative<getDefConDestination>);
  registerNative(239, "getVectorElement", plainNative<getVectorElement>);
  registerNative(241, "findInList", plainNative<findInList>);
  registerNative(242, "getListItem", plainNative<getListItem>);
}
