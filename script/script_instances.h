// Script instances: the instance table, handler search, messages, states, creation and destruction, and the
// per-frame phases of the runtime.
#pragma once

#include <cstdint>

#include "base/address_space.h"

constexpr int kMaxInstances = 2560;
constexpr uint16_t kNoInstance = 0xFFFF;
constexpr uint16_t kNoClass = 0xFFFF;
constexpr uint16_t kNoHandler = 0xFFFF;
constexpr uint16_t kStateDying = 1;

constexpr uint16_t kMessageCreated = 3;
constexpr uint16_t kMessageDestroyed = 4;

struct ScriptInstance {
  uint16_t classId;       // 0xFFFF: a free slot
  uint16_t state;         // 0 created, 1 dying, else the current state id
  uint32_t handler;       // low 16 bits: the current state's handler, 0xFFFF none
  uint16_t handlerClass;  // the class whose handler map holds that handler
  uint16_t pad;
  Addr object;  // the bound engine record, null when none
};
static_assert(sizeof(ScriptInstance) == 16);

extern ScriptInstance* const scriptInstances;  // 2560 slots, in the script address space

// Handler search: the class's sorted ids, then its ancestors. classWord ends at the owning class.
uint16_t findHandler(uint16_t* classWord, uint16_t id);

// The built-ins' bodies, shared with the engine side. Ids are checked: 2560 or more, or a free slot, is none.
bool sendMessage(uint16_t instance, uint16_t message);
void callSuper(uint16_t message);
int setState(uint16_t instance, uint16_t state);  // 1 when set
uint16_t createInstance(uint16_t classId, uint16_t startState, Addr object, Addr* outState);
int destroyInstance(uint16_t instance);  // -1, or 0 on error

// Engine side.
uint16_t scriptCreateInstance(uint16_t classId, Addr object, Addr* outState);
uint16_t scriptCreateInstanceInState(uint16_t classId, uint16_t startState, Addr object, Addr* outState);
int scriptDestroyInstance(uint16_t instance);
void scriptSendMessage(uint16_t instance, uint16_t message);
void setCallArg(uint32_t value, int n);
void setFrameArg(uint32_t value, int n);
void setStateDirect(uint16_t instance, uint16_t state);
Addr getInstanceObject(uint16_t instance);
uint16_t getInstanceState(int instance);
uint16_t getInstanceClass(int instance);
uint16_t currentScriptClass();
int32_t scriptRunFrame();
void scriptShutdown();
uint16_t allocInstanceSlot(uint16_t classId, uint16_t state, uint16_t handlerClass, uint16_t handler, Addr object);
void freeInstanceSlot(uint16_t slot);

// Whether an id names a live slot.
bool isLiveInstance(uint32_t instance);
// Clears the instance table, pending starts, kill list and reload request (the solo instance survives).
void resetInstances();
uint16_t getSoloInstance();
void setSoloInstance(uint16_t instance);
uint16_t highestUsedInstance();
uint16_t liveInstanceCount();
// Asks for a program reload at the end of this script frame; 0 when the path is too long.
int requestScriptReload(const char* path, uint16_t classId, Addr object);
bool isScriptReloadRequested();

// Fills natives 0 to 18.
void registerBuiltinNatives();
