// The native table: every native the scripts can call, by index. Each subsystem fills its own indexes from
// one registration function of its own; registerAllNatives calls them all once at start.
#pragma once

#include <cstdint>

#include "base/address_space.h"

// slot: the native's own operand slots (slot[0] first; each receives an Addr). tempTop: the address of the
// temporaries pointer. cursor: the address of the native's own code cell. Returns the code position of the
// first cell of the native's whole expression.
using NativeFunction = Addr (*)(Addr* slot, Addr* tempTop, Addr cursor);

constexpr int kNativeCount = 633;

// 633 entries and a null end.
extern NativeFunction nativeTable[kNativeCount + 1];

// Fills one index with its name; a second fill of the same index is refused with a debug line.
void registerNative(int index, const char* name, NativeFunction fn);
// The registered name of an index, or null.
const char* nativeName(int index);
// The index of a registered name, or -1.
int findNativeByName(const char* name);
// Calls every subsystem's registration function once; later calls do nothing.
void registerAllNatives();
// How many registrations were refused because the index was already filled.
int nativeDuplicateCount();

// One registration function per subsystem.
void registerScriptNatives();
void registerShellNatives();
void registerWorldNatives();
void registerRenderNatives();
void registerCharacterNatives();
void registerSoundNatives();
void registerFrontendNatives();
