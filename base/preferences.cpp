#include "base/preferences.h"

#include <cstring>

#include "base/services.h"
#include "platform/registry/registry.h"

namespace {

// Kept from loadGame to shutdownGame; used for nothing but its own closing.
RegistryKey g_prefsKey = 0;

}  // namespace

int openPrefsKey() {
  closePrefsKey();
  if (registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryQuery, &g_prefsKey) == kRegistryOk)
    return 1;
  return registryCreateKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryWrite, &g_prefsKey) == kRegistryOk
             ? 1
             : 0;
}

int32_t readPref(const char* name, int32_t defaultValue) {
  RegistryKey key = 0;
  if (registryOpenKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryRead, &key) == kRegistryOk) {
    // Zeroed first: a value shorter than 4 bytes must not leave stale bytes in the result.
    uint8_t buffer[4] = {0, 0, 0, 0};
    uint32_t size = sizeof buffer;
    RegistryStatus status = registryQueryValue(key, name, nullptr, buffer, &size);
    registryCloseKey(key);
    if (status == kRegistryOk) {
      int32_t value;
      std::memcpy(&value, buffer, 4);
      return value;
    }
  }
  // Missing key or value, or one that does not fit: store the default so that the next read finds it.
  if (registryCreateKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryWrite, &key) == kRegistryOk) {
    registrySetValue(key, name, RegistryType::Number, &defaultValue, 4);
    registryCloseKey(key);
  }
  return defaultValue;
}

int writePref(const char* name, int32_t value) {
  RegistryKey key = 0;
  if (registryCreateKey(RegistryRoot::LocalMachine, kPrefsKeyPath, kRegistryWrite, &key) != kRegistryOk) return 1;
  registrySetValue(key, name, RegistryType::Number, &value, 4);
  registryCloseKey(key);
  return 0;
}

void closePrefsKey() {
  if (g_prefsKey) registryCloseKey(g_prefsKey);
  g_prefsKey = 0;
}
