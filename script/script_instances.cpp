/*
 * Keeps script instances in a fixed table of slots and drives them once per frame. Creation fills
 * a slot and queues a start, and destruction only marks and queues the instance, so slots are
 * freed at the end of a frame or at shutdown. scriptRunFrame serves the starts, then the state
 * methods, then the deaths, then a requested reload, and handlers may add to both queues while
 * these phases run. A slot's handlerClass and handler normally name its state method. Sends and
 * super calls borrow that pair while their own handler runs and then put it back.
 */
#include "script/script_instances.h"

#include <cstdio>
#include <cstring>

#include "base/services.h"
#include "script/interpreter.h"
#include "script/kri_errors.h"
#include "script/ksb_file.h"

ScriptInstance* const scriptInstances = regionPlace<ScriptInstance>(kMaxInstances);

namespace {

struct PendingStart {
  uint16_t instance;
  uint16_t state;  // 0xFFFF: no start state
};

PendingStart g_pending[kMaxInstances];
int g_pendingCount = 0;
int g_pendingCursor = -1;  // the entry the start phase is serving, -1 outside it

// Each queued instance appears here once, with g_onKillList holding the matching flag so
// membership needs no search.
uint16_t g_killList[kMaxInstances];
int g_killCount = 0;
int g_killCursor = -1;
bool g_onKillList[kMaxInstances];

// The highest live slot, or kNoInstance when none is live. Scans stop here, so allocation and
// freeing must both keep it exact. Free slots may lie below it.
uint16_t g_highest = kNoInstance;
uint16_t g_live = 0;
uint16_t g_solo = kNoInstance;  // survives a program reload

constexpr int kReloadPathSize = 256;
char g_reloadPath[kReloadPathSize];
uint16_t g_reloadClass = kNoClass;
Addr g_reloadObject = 0;
bool g_reloadRequested = false;

// 1 when a frame may start, 0 while one is running. A handler that calls scriptRunFrame again gets
// -1 at once, and the queues are not walked twice.
int32_t g_runGuard = 1;

// The two values scriptSendMessage hands to the send as its operands.
float* const g_sendArgs = regionPlace<float>(2);

void clearSlot(ScriptInstance& s) {
  s.classId = kNoClass;
  s.state = 0xFFFF;
  s.handler = kNoHandler;
  s.handlerClass = kNoClass;
  s.object = 0;
}

// The constant exists for its initializer, which marks every slot free before any instance is
// made. It must stay below scriptInstances, because objects in one source file are initialized in
// order.
const bool g_tableCleared = [] {
  for (int i = 0; i < kMaxInstances; ++i) clearSlot(scriptInstances[i]);
  return true;
}();

// Entries are 8 bytes apart, so class 3 is read at classTable + 24. There is no range check here:
// callers first make sure that cls is below classCount.
inline ScriptClassEntry classEntry(uint32_t cls) {
  ScriptClassEntry e;
  std::memcpy(&e, g_regionBase + scriptLayout.classTable + 8u * cls, sizeof e);
  return e;
}

// A full list can only hold entries already served or dropped: those are removed.
void compactPending() {
  // Unserved entries move to the front and the cursor goes back to -1, so the start loop's
  // increment lands on the first of them. With cursor 2, count 5 and entry 3 dropped, entry 4
  // moves to 0, the count becomes 1 and the loop goes on at 0.
  int w = 0;
  for (int r = g_pendingCursor + 1; r < g_pendingCount; ++r)
    if (g_pending[r].instance != kNoInstance) g_pending[w++] = g_pending[r];
  g_pendingCount = w;
  if (g_pendingCursor >= 0) g_pendingCursor = -1;
}

void compactKillList() {
  int w = 0;
  for (int r = g_killCursor + 1; r < g_killCount; ++r)
    if (g_killList[r] != kNoInstance) g_killList[w++] = g_killList[r];
  g_killCount = w;
  if (g_killCursor >= 0) g_killCursor = -1;
}

// After a handler: the saved fields come back unless the handler moved the instance into another state;
// a handler that destroyed its instance leaves its state method as it was.
void restoreAfterHandler(ScriptInstance& s, uint16_t savedClass, uint32_t savedHandler, uint16_t savedState) {
  if (s.classId == kNoClass) return;
  // An instance in state 4 whose handler calls setState with 9 keeps the new method. If the state
  // is still 4 afterwards, the saved pair returns.
  if (s.state == savedState || s.state == kStateDying) {
    s.handlerClass = savedClass;
    s.handler = savedHandler;
  }
}

}  // namespace

bool isLiveInstance(uint32_t instance) {
  return instance < static_cast<uint32_t>(kMaxInstances) && scriptInstances[instance].classId != kNoClass;
}

// Looks for id in the class at *classWord, then in its parents, and leaves *classWord at the last
// class searched. The result is an index within that class's own handlers, not within the whole
// map. Ids 0 to 2 have no handler.
uint16_t findHandler(uint16_t* classWord, uint16_t id) {
  const ScriptLayout& L = scriptLayout;
  // The step limit ends the walk with kNoHandler even if the parent links form a loop.
  for (uint32_t steps = 0; steps <= L.classCount; ++steps) {
    const uint16_t cls = *classWord;
    if (cls == kNoClass || cls >= L.classCount || id <= 2) return kNoHandler;
    const ScriptClassEntry ce = classEntry(cls);
    const uint32_t n = ce.handlerCount;
    if (n > 0) {
      const uint8_t* e = g_regionBase + L.handlerMap + 4u * ce.firstHandler;
      auto idAt = [e](uint32_t i) { return loadU16(e + 4u * i); };
      // Binary search, which needs each class's ids in ascending order. Both ends are tested first
      // because the loop stops once lo and hi are neighbours without looking at them again. For
      // ids 3, 5, 8, 12, 20 and a wanted 12, mid starts at 2, 8 is too small, lo becomes 2, mid
      // becomes 3 and 3 is returned.
      uint32_t mid = n / 2, hi = n - 1, lo = 0;
      if (idAt(0) == id) return 0;
      if (idAt(hi) == id) return static_cast<uint16_t>(hi);
      for (;;) {
        const uint16_t v = idAt(mid);
        if (v > id) {
          hi = mid;
          mid = (lo + mid) / 2;
        } else if (v < id) {
          lo = mid;
          mid = (hi + mid) / 2;
        } else {
          return static_cast<uint16_t>(mid);
        }
        if (hi - lo <= 1) break;
      }
    }
    // Set for each class searched without a match, so the error is recorded even when a parent
    // then supplies the handler.
    scriptSetLastError(kKriUnknownClassState);
    if (ce.parent == kNoClass) return kNoHandler;
    *classWord = ce.parent;
  }
  return kNoHandler;
}

// Runs the handler at once, inside the caller. handlerClass is set to the class that supplied it,
// which may be a parent, because callSuper starts from there. The result is false when no class in
// the chain handles the message.
bool sendMessage(uint16_t instance, uint16_t message) {
  if (!isLiveInstance(instance) || message == 0xFFFF) return false;
  ScriptInstance& s = scriptInstances[instance];
  const uint16_t savedClass = s.handlerClass;
  const uint32_t savedHandler = s.handler;
  const uint16_t savedState = s.state;
  uint16_t cls = s.classId;
  const uint16_t h = findHandler(&cls, message);
  s.handlerClass = cls;
  s.handler = h;
  if (h != kNoHandler) runHandlerMethod(instance, cls, h);
  restoreAfterHandler(s, savedClass, savedHandler, savedState);
  return h != kNoHandler;
}

void callSuper(uint16_t message) {
  if (frameDepth < 0) return;
  const uint16_t instance = callFrames[frameDepth].instance;
  if (!isLiveInstance(instance)) return;
  ScriptInstance& s = scriptInstances[instance];
  if (s.handlerClass >= scriptLayout.classCount) return;
  // The search starts above the class that owns the running handler, not above the instance's own
  // class. Otherwise a parent's handler making its own super call would find itself again.
  uint16_t cls = classEntry(s.handlerClass).parent;
  if (cls == kNoClass) return;
  const uint16_t h = findHandler(&cls, message);
  if (h == kNoHandler) return;
  const uint16_t savedClass = s.handlerClass;
  const uint32_t savedHandler = s.handler;
  const uint16_t savedState = s.state;
  s.handlerClass = cls;
  s.handler = h;
  runHandlerMethod(instance, cls, h);
  restoreAfterHandler(s, savedClass, savedHandler, savedState);
}

// The state is stored and 1 returned even when no class has a method for it. The handler is then
// kNoHandler, and the frame passes over the instance until another state is set.
int setState(uint16_t instance, uint16_t state) {
  if (!isLiveInstance(instance) || state == 0xFFFF) return 0;
  ScriptInstance& s = scriptInstances[instance];
  uint16_t cls = s.classId;
  const uint16_t h = findHandler(&cls, state);
  s.handlerClass = cls;
  s.state = state;
  s.handler = h;
  return 1;
}

void setStateDirect(uint16_t instance, uint16_t state) {
  if (!isLiveInstance(instance)) {
    debugPrint("Tried to setStateDirect on invalid instance");
    return;
  }
  setState(instance, state);
}

uint16_t allocInstanceSlot(uint16_t classId, uint16_t state, uint16_t handlerClass, uint16_t handler, Addr object) {
  uint32_t slot = 0;
  // The lowest free slot is reused before the table grows. With g_highest at 4 and slot 2 free, 2
  // is taken; with no gap, slot 5 is taken and g_highest becomes 5.
  const uint32_t top = g_highest == kNoInstance ? 0 : g_highest + 1u;
  while (slot < top && scriptInstances[slot].classId != kNoClass) ++slot;
  if (slot >= static_cast<uint32_t>(kMaxInstances)) return kNoInstance;
  if (slot == top) g_highest = static_cast<uint16_t>(slot);
  ScriptInstance& s = scriptInstances[slot];
  s.classId = classId;
  s.state = state;
  s.handler = handler;
  s.handlerClass = handlerClass;
  s.object = object;
  ++g_live;
  return static_cast<uint16_t>(slot);
}

void freeInstanceSlot(uint16_t slot) {
  if (!isLiveInstance(slot)) return;
  if (slot == g_highest) {
    // Freeing the top slot skips the gaps beneath it: with 0, 1 and 4 live, freeing 4 brings
    // g_highest down to 1.
    int below = slot - 1;
    while (below >= 0 && scriptInstances[below].classId == kNoClass) --below;
    g_highest = below < 0 ? kNoInstance : static_cast<uint16_t>(below);
  }
  --g_live;
  clearSlot(scriptInstances[slot]);
  // A reused slot must never inherit the old instance's start or death.
  for (int i = 0; i < g_pendingCount; ++i)
    if (g_pending[i].instance == slot) g_pending[i].instance = kNoInstance;
  if (g_onKillList[slot]) {
    for (int i = 0; i < g_killCount; ++i)
      if (g_killList[i] == slot) g_killList[i] = kNoInstance;
    g_onKillList[slot] = false;
  }
}

// The new instance has state 0 and no handler, so no state method runs for it before its queued
// start is served. outState receives the address of the slot's state word, and only on success.
uint16_t createInstance(uint16_t classId, uint16_t startState, Addr object, Addr* outState) {
  if (!scriptIsInitialized()) {
    scriptRaiseError(kKriNotInitialized);
    return kNoInstance;
  }
  if (classId == kNoClass) return kNoInstance;
  if (g_live >= kMaxInstances) {
    scriptRaiseError(kKriTooManyInstances);
    return kNoInstance;
  }
  // A class beyond the program's table has no entry to read.
  if (classId >= scriptLayout.classCount) {
    scriptRaiseError(kKriInvalidClass);
    return kNoInstance;
  }
  if (classEntry(classId).handlerCount == 0) {
    std::snprintf(messageBuffer, kMessageBufferSize, "Class %d missing from KSM!", classId);
    fatalMessage(messageBuffer);
  }
  const uint16_t slot = allocInstanceSlot(classId, 0, classId, kNoHandler, object);
  if (slot == kNoInstance) return kNoInstance;
  // A live instance has at most one start waiting, and the new one has none yet, so compacting a
  // full list always makes room.
  if (g_pendingCount >= kMaxInstances) compactPending();
  g_pending[g_pendingCount++] = {slot, startState};
  if (outState) *outState = addrOf(&scriptInstances[slot].state);
  return slot;
}

uint16_t scriptCreateInstance(uint16_t classId, Addr object, Addr* outState) {
  return createInstance(classId, 0xFFFF, object, outState);
}

uint16_t scriptCreateInstanceInState(uint16_t classId, uint16_t startState, Addr object, Addr* outState) {
  return createInstance(classId, startState, object, outState);
}

int destroyInstance(uint16_t instance) {
  if (!scriptIsInitialized()) {
    scriptRaiseError(kKriNotInitialized);
    return 0;
  }
  if (!isLiveInstance(instance)) {
    scriptRaiseError(kKriInvalidInstance);
    return 0;
  }
  if (g_onKillList[instance]) return -1;  // already dying: it dies once
  // The handler pair is left alone, so a state method still due in this frame runs before the
  // instance is freed.
  scriptInstances[instance].state = kStateDying;
  if (g_killCount >= kMaxInstances) compactKillList();
  g_killList[g_killCount++] = instance;
  g_onKillList[instance] = true;
  return -1;
}

int scriptDestroyInstance(uint16_t instance) { return destroyInstance(instance); }

void scriptSendMessage(uint16_t instance, uint16_t message) {
  // An id that names no live instance is none: nothing is sent and nothing is written.
  if (!scriptIsInitialized() || !isLiveInstance(instance)) return;
  // As from a script: the two ids sit in the first operand slots and the result goes to a fresh temporary.
  g_sendArgs[0] = static_cast<float>(instance);
  g_sendArgs[1] = static_cast<float>(message);
  slotWindow[0] = addrOf(&g_sendArgs[0]);
  slotWindow[1] = addrOf(&g_sendArgs[1]);
  Addr* const slot = slotWindow;
  const bool found = sendMessage(instance, message);
  Addr temporaries = freshTemporaries();
  returnValue(slot, &temporaries, found ? 1.0f : 0.0f);
}

// Fills a parameter of the frame one above the current one, ready for the next call: at depth 2 it
// writes to frame 3. setFrameArg writes to the current frame instead.
void setCallArg(uint32_t value, int n) {
  const int frame = frameDepth + 1;
  if (n < 0 || n >= kParamSlotCount || frame >= kCallFrameCount) return;
  callFrames[frame].params[n] = value;
}

void setFrameArg(uint32_t value, int n) {
  if (n < 0 || n >= kParamSlotCount || frameDepth < 0) return;
  callFrames[frameDepth].params[n] = value;
}

Addr getInstanceObject(uint16_t instance) {
  return instance < kMaxInstances ? scriptInstances[instance].object : 0;
}

uint16_t getInstanceState(int instance) {
  // Free slots up to g_highest need no separate test, since clearSlot left 0xFFFF in their state.
  if (instance < 0 || g_highest == kNoInstance || instance > g_highest) return 0xFFFF;
  return scriptInstances[instance].state;
}

uint16_t getInstanceClass(int instance) {
  if (instance < 0 || g_highest == kNoInstance || instance > g_highest) return kNoClass;
  return scriptInstances[instance].classId;
}

uint16_t currentScriptClass() { return currentClass; }
uint16_t getSoloInstance() { return g_solo; }
void setSoloInstance(uint16_t instance) { g_solo = isLiveInstance(instance) ? instance : kNoInstance; }
uint16_t highestUsedInstance() { return g_highest; }
uint16_t liveInstanceCount() { return g_live; }

// Only records the request; scriptRunFrame acts on it after the deaths. A later request in the
// same frame replaces an earlier one, and a null path counts as an empty one.
int requestScriptReload(const char* path, uint16_t classId, Addr object) {
  if (!path) path = "";
  if (std::strlen(path) >= kReloadPathSize) {
    debugPrint("loadScript: path longer than 255 characters, reload refused");
    return 0;
  }
  std::memset(g_reloadPath, 0, sizeof g_reloadPath);
  std::snprintf(g_reloadPath, sizeof g_reloadPath, "%s", path);
  g_reloadClass = classId;
  g_reloadObject = object;
  g_reloadRequested = true;
  return 1;
}

bool isScriptReloadRequested() { return g_reloadRequested; }

void resetInstances() {
  for (int i = 0; i < kMaxInstances; ++i) {
    g_pending[i] = {kNoInstance, 0xFFFF};
    clearSlot(scriptInstances[i]);
    g_onKillList[i] = false;
  }
  g_pendingCount = 0;
  g_pendingCursor = -1;
  g_killCount = 0;
  g_killCursor = -1;
  g_reloadRequested = false;
  g_reloadClass = kNoClass;
  g_reloadObject = 0;
  g_live = 0;
  g_highest = kNoInstance;
}

int32_t scriptRunFrame() {
  if (g_runGuard == 0) return -1;
  g_runGuard = 0;
  if (!scriptIsInitialized()) {
    scriptRaiseError(kKriNotInitialized);
    g_runGuard = 1;
    return -1;
  }

  // Starts, including those queued by message-3 handlers meanwhile.
  for (g_pendingCursor = 0; g_pendingCursor < g_pendingCount; ++g_pendingCursor) {
    // Copied by value, because the created handler may make instances and compactPending may then
    // move the entries.
    const PendingStart p = g_pending[g_pendingCursor];
    if (p.instance == kNoInstance) continue;
    sendMessage(p.instance, kMessageCreated);
    // Comes after the created message, so a given start state replaces one that the handler chose.
    if (p.state != 0xFFFF) setStateDirect(p.instance, p.state);
  }
  g_pendingCount = 0;
  g_pendingCursor = -1;

  // Solo limits only the state methods; starts and deaths are still served for all instances.
  // While the solo slot is empty, no state method runs.
  if (g_solo != kNoInstance) {
    const ScriptInstance& s = scriptInstances[g_solo];
    if (s.classId != kNoClass && (s.handler & 0xFFFF) != kNoHandler) runHandlerMethod(g_solo, s.handlerClass, s.handler);
  } else {
    // g_highest is read again on each pass because handlers can create instances. Those have no
    // handler yet and wait for the next frame's start phase.
    for (uint32_t i = 0; g_highest != kNoInstance && i <= g_highest; ++i) {
      const ScriptInstance& s = scriptInstances[i];
      if (s.classId != kNoClass && (s.handler & 0xFFFF) != kNoHandler)
        runHandlerMethod(static_cast<uint16_t>(i), s.handlerClass, s.handler);
    }
  }

  for (g_killCursor = 0; g_killCursor < g_killCount; ++g_killCursor) {
    const uint16_t instance = g_killList[g_killCursor];
    if (instance == kNoInstance) continue;
    // Cleared before the send, since the handler may trigger compactKillList and the cursor would
    // then no longer point at this entry. The flag stays set during the send, so destroying the
    // instance again queues nothing.
    g_killList[g_killCursor] = kNoInstance;
    sendMessage(instance, kMessageDestroyed);
    g_onKillList[instance] = false;  // its entry is already cleared
    scriptInstances[instance].object = 0;
    freeInstanceSlot(instance);
  }
  g_killCount = 0;
  g_killCursor = -1;

  if (g_reloadRequested) {
    char path[kReloadPathSize];
    // The request is copied to locals first because resetInstances wipes the stored class and
    // object. It is also the only place that lowers g_reloadRequested.
    std::memcpy(path, g_reloadPath, sizeof path);
    const uint16_t cls = g_reloadClass;
    const Addr object = g_reloadObject;
    unloadScriptProgram();
    loadScriptProgram(path, cls, object);
  }
  g_runGuard = 1;
  return -1;
}

void scriptShutdown() {
  if (!scriptIsInitialized()) return;
  static uint16_t listed[kMaxInstances];
  int count = 0;
  // The live ids are listed before any message goes out, so handlers that create instances cannot
  // lengthen the walk.
  for (uint32_t i = 0; g_highest != kNoInstance && i <= g_highest; ++i)
    if (scriptInstances[i].classId != kNoClass) listed[count++] = static_cast<uint16_t>(i);
  for (int i = 0; i < count; ++i) {
    sendMessage(listed[i], kMessageDestroyed);
    freeInstanceSlot(listed[i]);
  }
  g_killCount = 0;
  scriptMarkUninitialized();
}
