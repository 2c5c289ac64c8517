// The settings store: keys (a root plus a backslash path) holding named, typed values, kept in one text file.
//
// The file is $VANTREL_REGISTRY, else $XDG_CONFIG_HOME/vantrel/registry, else ~/.config/vantrel/registry.
// Every change is written at once to a new file that is then renamed over the old one, so the file on disk is
// always whole. A missing or unreadable file reads as an empty store; a line that cannot be read is skipped, with
// a debug line naming it, and every rewrite keeps it as it was. Key paths and value names match without regard
// to case and keep the case they were created with. Main thread only.
#pragma once

#include <cstdint>
#include <string>

enum class RegistryRoot : uint32_t {
  LocalMachine,
  CurrentUser,
};

enum class RegistryType : uint32_t {
  Untyped,  // bytes with no declared type (the binding maps)
  Text,     // a zero-terminated string; its size counts the terminator
  Bytes,    // a byte blob
  Number,   // a 32-bit number, exactly 4 bytes
};

// Access rights of a key handle, as bit flags.
enum RegistryAccess : uint32_t {
  kRegistryQuery = 1,                   // query values
  kRegistryRead = kRegistryQuery | 2,   // query values and look around the key
  kRegistryWrite = 4,                   // set values and create keys below
};

enum RegistryStatus : int {
  kRegistryOk = 0,
  kRegistryNotFound,      // no such key or value
  kRegistryAccessDenied,  // the handle lacks the right for this operation
  kRegistryBadHandle,     // not an open handle
  kRegistryTooSmall,      // the caller's buffer is smaller than the value; the needed size was reported
  kRegistryBadValue,      // a value that its type cannot hold (a Number that is not 4 bytes)
  kRegistryWriteFailed,   // the file could not be rewritten; nothing was changed
};

// An open key; 0 is never a valid handle.
using RegistryKey = uint32_t;

// Opens an existing key. The root itself is the empty path.
RegistryStatus registryOpenKey(RegistryRoot root, const char* path, uint32_t access, RegistryKey* key);
// Opens a key, creating it and every missing key above it first.
RegistryStatus registryCreateKey(RegistryRoot root, const char* path, uint32_t access, RegistryKey* key);

// Reads a value. type may be null. With data null only the type and size are reported. When *size is smaller
// than the value, *size becomes the needed size and the result is kRegistryTooSmall with data untouched;
// otherwise the data is copied and *size becomes its length. A null or empty name is the key's unnamed value.
RegistryStatus registryQueryValue(RegistryKey key, const char* name, RegistryType* type, void* data,
                                  uint32_t* size);
// Writes a value and the file. Text is stored up to its first zero byte (or size) and always terminated.
RegistryStatus registrySetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                                uint32_t size);

RegistryStatus registryCloseKey(RegistryKey key);

// The file the store is kept in, as the environment names it now ("" when no home folder is known).
std::string registryFilePath();
