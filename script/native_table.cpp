/*
 * Keeps a function and a name for each native index, filled through registerNative while
 * registerAllNatives runs the subsystems in turn. The first registration of an index stands; a
 * later one is logged, counted and dropped.
 */
#include "script/native_table.h"

#include <cstdio>
#include <cstring>

#include "base/services.h"

NativeFunction nativeTable[kNativeCount + 1];

namespace {
const char* g_nativeNames[kNativeCount];
int g_duplicates = 0;
bool g_registered = false;
}  // namespace

void registerNative(int index, const char* name, NativeFunction fn) {
  if (index < 0 || index >= kNativeCount) {
    debugPrintf("native index %d out of range (%s)", index, name ? name : "");
    return;
  }
  if (nativeTable[index]) {
    debugPrintf("native %d filled twice (%s, %s)", index, g_nativeNames[index], name ? name : "");
    ++g_duplicates;
    return;
  }
  nativeTable[index] = fn;
  g_nativeNames[index] = name;
}

const char* nativeName(int index) {
  return index >= 0 && index < kNativeCount ? g_nativeNames[index] : nullptr;
}

int findNativeByName(const char* name) {
  // When several indexes share a name, the lowest one is found.
  for (int i = 0; i < kNativeCount; ++i)
    if (g_nativeNames[i] && std::strcmp(g_nativeNames[i], name) == 0) return i;
  return -1;
}

int nativeDuplicateCount() { return g_duplicates; }

void registerAllNatives() {
  if (g_registered) return;
  // Set before the calls, so that a nested call returns at once instead of registering everything
  // again.
  g_registered = true;
  registerScriptNatives();
  registerShellNatives();
  registerWorldNatives();
  registerRenderNatives();
  registerCharacterNatives();
  registerSoundNatives();
  registerFrontendNatives();
}
