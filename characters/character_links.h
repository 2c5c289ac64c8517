// The small natives over a character's further records: its linked record (mode-10 characters), the word
// pairs of its AI data, the squad's letter ring and the vector list. A record missing anywhere along the way
// gives the native's "none" answer and changes nothing.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "characters/character_records.h"

bool isKind2Class10(ObjectRecord* obj);
float getNestedDataValue(ObjectRecord* obj);
// The outs receive two words of the record that the AI data's pair word references; TRUE.
void getRecordPairA(ObjectRecord* obj, Addr out1, Addr out2);  // words 16, 19
void getRecordPairB(ObjectRecord* obj, Addr out1, Addr out2);  // words 14, 18
void getRecordPairC(ObjectRecord* obj, Addr out1, Addr out2);  // words 15, 20
// Object index of letter-ring row row; null for a row other than 0 or an index outside 0..2.
Addr getLetterRingEntry(int32_t row, int32_t index);
bool isClass10Flagged(ObjectRecord* obj);
float getClass10Factor(ObjectRecord* obj);
void clearClass10Factor(ObjectRecord* obj);
void clearClass10Flag(ObjectRecord* obj);
int32_t letterRingIndexOf(ObjectRecord* obj);
// Appends the object to the row of the name's first letter and closes the ring; a letter other than A, an
// empty name or a full row changes nothing.
void addToLetterRing(const char* name, ObjectRecord* obj);

void registerCharacterLinkNatives();
