// The compiled script file (KSB): its layout, loading and unloading.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "script/resolvers.h"

constexpr uint32_t kKsbVersionStamp = 0x3597DC66;

struct KsbHeader {
  uint32_t unused0;
  uint32_t globalsBytes;  // A
  uint32_t classesBytes;  // B
  uint32_t unused12;
  uint32_t stamp;
};
static_assert(sizeof(KsbHeader) == 20);

struct ScriptClassEntry {
  uint16_t resolver;  // index into the instance-variable resolver table, 0xFFFF none
  uint16_t parent;    // 0xFFFF none
  uint16_t handlerCount;
  uint16_t firstHandler;
};
static_assert(sizeof(ScriptClassEntry) == 8);

struct HandlerEntry {
  uint16_t id;
  uint16_t method;
};
static_assert(sizeof(HandlerEntry) == 4);

struct MethodEntry {
  uint32_t firstLocal;
  uint32_t codeOffset;  // in words from the start of the code area
  uint16_t unused;
  uint16_t frameSize;  // in words
};
static_assert(sizeof(MethodEntry) == 12);

// Loads a compiled script file and creates the first instance of classId bound to object.
int loadScriptProgram(const char* path, uint16_t classId, Addr object);
// Every live instance gets message 4; the level is unloaded; the program's image is freed.
void unloadScriptProgram();

// Byte size of the file, or -1 when it cannot be opened (-84 and its box).
int32_t scriptFileSize(const char* path);
// Reads the file into the image at `image` and locates and validates its sections: -1, or 0 on failure.
int scriptLoadFile(const char* path, Addr image, int32_t size, Addr* globals, Addr* classes, Addr* methods);
// Binds the sections and clears the interpreter and instance state: -1, or 0 when refused.
int scriptInit(Addr globals, Addr classes, Addr methods, Addr globalContext, GlobalResolver globalResolver);
// Whether a program is bound.
bool scriptIsInitialized();
// Marks the program unbound (scriptShutdown does this before the image is freed).
void scriptMarkUninitialized();
