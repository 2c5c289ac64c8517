#include "script/interpreter.h"

#include <cstring>
#include <vector>

#include "base/services.h"
#include "script/kri_errors.h"
#include "script/ksb_file.h"
#include "script/resolvers.h"
#include "script/script_instances.h"

int32_t resultRegister = 0;
CallFrame* const callFrames = regionPlace<CallFrame>(kCallFrameCount);
// Guard cells on both sides keep a long statement's operand slots (above) and temporaries (below) inside
// the interpreter's own block; statements too long for them are refused.
constexpr uint32_t kSlotGuardCells = 4096;
Addr* const slotArea = regionPlace<Addr>(kSlotAreaCells + 2 * kSlotGuardCells) + kSlotGuardCells;
Addr* slotWindow = slotArea;
int32_t frameDepth = -1;
uint16_t currentClass = 0xFFFF;
ScriptLayout scriptLayout;

namespace {

const char kWeirdJump[] = "KRI_SCRIPT: Jump to weird memory location.";
const char kBadOpcode[] = "KRI_ERROR: Error! Found an unrecognized opCode.";
const char kNoGlobalResolver[] = "KRI_ERROR: Error! Couldn't resolve this global variable.";
const char kNoInstanceVar[] = "KRI_ERROR: Couldn't resolve this instance variable.";

// Cells an unresolved operand points at, so that the native reading it finds zeros instead of a stale or
// null address. Large enough for a matrix.
constexpr int kScratchCells = 16;
Addr* const g_scratch = regionPlace<Addr>(kScratchCells);

// The running frames' locals, kept host-side so that a local costs no method-table read.
struct FrameLocals {
  uint32_t firstLocal;
  uint32_t frameSize;
};
FrameLocals g_frameLocals[kCallFrameCount];

// The running method's locals: its frame base and the first of its local offsets. Offsets are computed
// in 32 bits, so that even a program that rewrote its own tables reads inside the script address space.
Addr g_localBase = 0;
Addr g_localOffsets = 0;

inline uint32_t localOffset(uint32_t index) { return loadU16(g_regionBase + static_cast<Addr>(g_localOffsets + 2u * index)); }
inline uint32_t globalOffset(uint32_t index) {
  return loadU16(g_regionBase + static_cast<Addr>(scriptLayout.globalOffsets + 2u * index));
}
// Indexes past the table read its null end.
inline NativeFunction nativeAt(uint32_t index) {
  return nativeTable[index < static_cast<uint32_t>(kNativeCount) ? index : kNativeCount];
}

// The running statement: its count word, and the lowest cursor whose cell was checked before the
// statement ran (the cursor of its first cell). Evaluation below that takes the slow path; after an abort
// the bound is raised so that every further operand of the statement takes it.
Addr g_stmtStart = 0;
Addr g_evalLow = 0xFFFFFFFFu;

// Set when the code names something outside its program; ends the running method.
bool g_abort = false;

// The longest statement whose operand slots and temporaries (a matrix per cell at most) stay inside the
// slot area and its guard cells.
constexpr uint32_t kMaxStatementCells = (kSlotAreaCells - 1 + kSlotGuardCells) / 12;

// Per code word: the method for which the statement starting there was last checked (0xFFFF none). A
// statement is checked before its first run, so that a bad cell stops it before any native acts.
std::vector<uint16_t> g_checkedFor;

inline Addr scratchCell() {
  std::memset(g_scratch, 0, sizeof(Addr) * kScratchCells);
  return addrOf(g_scratch);
}

inline Addr abortOperand(Addr* slot, Addr cursor) {
  g_abort = true;
  g_evalLow = 0xFFFFFFFFu;
  *slot = scratchCell();
  return cursor;
}

bool validGlobal(uint32_t index) { return index < scriptLayout.globalCount; }

bool validLocal(const FrameLocals& fl, uint32_t index) {
  const ScriptLayout& L = scriptLayout;
  const uint64_t li = static_cast<uint64_t>(fl.firstLocal) + index;
  // A local is one of the method's own frame cells; anything else lies outside its frame.
  return li < L.localCount && loadU16(g_regionBase + L.localOffsets + 2u * li) < fl.frameSize;
}

bool validNative(uint32_t index) { return nativeAt(index) != nullptr; }

// Checks the statement at `at` for the running method: its cells and jump word lie inside the code area, it
// fits the slot area, and every global, local and native that its cells name exists.
bool checkStatement(Addr at, const FrameLocals& fl) {
  const ScriptLayout& L = scriptLayout;
  const uint32_t n = cellU32(at);
  if (n > (L.codeEnd - at - 8) / 4) {
    fatalMessage(kWeirdJump);
    return false;
  }
  if (n > kMaxStatementCells) {
    scriptRaiseError(kKriCallStackOverflow);
    return false;
  }
  const Addr jumpWord = at + 4 + 4 * n;
  for (Addr a = at + 4; a < jumpWord; a += 4) {
    const uint32_t cell = cellU32(a);
    const uint32_t index = cell >> 16;
    switch (cell & 0xFF) {
      case 0:
        if (!validGlobal(index)) {
          scriptRaiseError(kKriGlobalAddress);
          return false;
        }
        break;
      case 1:
        if (!validLocal(fl, index)) {
          scriptRaiseError(kKriTooManyLocals);
          return false;
        }
        break;
      case 2:
        if (!validNative(index)) {
          fatalMessage(kBadOpcode);
          return false;
        }
        break;
      default:
        break;  // the other kinds are looked at when evaluated
    }
  }
  return true;
}

inline void clearFrame(CallFrame& f) {
  f.instance = 0xFFFF;
  f.method = 0xFFFF;
  f.base = 0;
  f.params[0] = (f.params[0] & 0xFFFF0000u) | 0xFFFFu;
}

inline MethodEntry methodEntry(uint32_t method) {
  MethodEntry e;
  std::memcpy(&e, g_regionBase + scriptLayout.methodTable + 12u * method, sizeof e);
  return e;
}

inline ScriptClassEntry classEntry(uint32_t cls) {
  ScriptClassEntry e;
  std::memcpy(&e, g_regionBase + scriptLayout.classTable + 8u * cls, sizeof e);
  return e;
}

Addr resolveInstanceVar(Addr* slot, uint32_t index) {
  bool found = false;
  if (frameDepth >= 0) {
    const ScriptInstance& inst = scriptInstances[callFrames[frameDepth].instance];
    uint32_t cls = inst.handlerClass;
    // Parent chains are checked for loops at load; the bound only guards against a class beyond the table.
    for (uint32_t steps = 0; cls < scriptLayout.classCount && steps <= scriptLayout.classCount; ++steps) {
      const ScriptClassEntry e = classEntry(cls);
      if (e.resolver < kInstanceVarResolverCount && instanceVarResolverTable[e.resolver](inst.object, index, slot)) {
        found = true;
        break;
      }
      cls = e.parent;
    }
  }
  if (!found) {
    fatalMessage(kNoInstanceVar);
    *slot = scratchCell();
  }
  return *slot;
}

[[gnu::noinline]] Addr badNative(Addr* slot, Addr at) {
  fatalMessage(kBadOpcode);
  return abortOperand(slot, at);
}

// Kinds 3 and up, which need no check beforehand.
[[gnu::noinline]] Addr resolveOtherKind(Addr* slot, uint32_t cell, Addr at) {
  const ScriptLayout& L = scriptLayout;
  switch (cell & 0xFF) {
    case 3:
      if (!L.globalResolver) {
        fatalMessage(kNoGlobalResolver);
        *slot = scratchCell();
      } else if (L.globalResolver(L.globalContext, cell >> 16, slot)) {
        resultRegister = static_cast<int32_t>(*slot);
      } else {
        *slot = scratchCell();
      }
      return at;
    case 4:
      resultRegister = static_cast<int32_t>(resolveInstanceVar(slot, cell >> 16));
      return at;
    case 5:
      return at;
    default:
      fatalMessage(kBadOpcode);
      *slot = scratchCell();
      return at;
  }
}

// An operand whose cell lies before the running statement's checked cells. Only the statement's own count
// word may still be read as a cell (an empty statement's root is its count word), checked as it is read;
// anything before it belongs to other code and ends the method.
[[gnu::noinline]] Addr resolveOutside(Addr* slot, Addr* tempTop, Addr cursor) {
  if (g_abort) {
    *slot = scratchCell();
    return cursor;
  }
  if (cursor != g_stmtStart + 4 || frameDepth < 0) {
    fatalMessage(kWeirdJump);
    return abortOperand(slot, cursor);
  }
  const Addr at = g_stmtStart;
  const uint32_t cell = cellU32(at);
  const uint32_t index = cell >> 16;
  switch (cell & 0xFF) {
    case 0: {
      if (!validGlobal(index)) {
        scriptRaiseError(kKriGlobalAddress);
        return abortOperand(slot, at);
      }
      const Addr a = scriptLayout.valueArea + 4u * globalOffset(index);
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case 1: {
      if (!validLocal(g_frameLocals[frameDepth], index)) {
        scriptRaiseError(kKriTooManyLocals);
        return abortOperand(slot, at);
      }
      const Addr a = g_localBase + 4u * localOffset(index);
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case 2: {
      const NativeFunction fn = nativeAt(index);
      return fn ? fn(slot, tempTop, at) : badNative(slot, at);
    }
    default:
      return resolveOtherKind(slot, cell, at);
  }
}

}  // namespace

void interpreterReset() {
  frameDepth = -1;
  slotWindow = slotArea;
  g_abort = false;
  g_evalLow = 0xFFFFFFFFu;
  g_stmtStart = 0;
  g_localBase = 0;
  g_localOffsets = 0;
  for (int i = 0; i < kCallFrameCount; ++i) clearFrame(callFrames[i]);
  const uint32_t words = scriptLayout.codeEnd > scriptLayout.code ? (scriptLayout.codeEnd - scriptLayout.code) / 4 : 0;
  g_checkedFor.assign(words, 0xFFFF);
}

Addr resolveOperand(Addr* slot, Addr* tempTop, Addr cursor) {
  // Every cell at or above the bound was checked with its statement.
  if (cursor < g_evalLow) [[unlikely]]
    return resolveOutside(slot, tempTop, cursor);
  const Addr at = cursor - 4;
  const uint32_t cell = cellU32(at);
  const uint32_t index = cell >> 16;
  switch (cell & 0xFF) {
    case 0: {
      const Addr a = scriptLayout.valueArea + 4u * globalOffset(index);
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case 1: {
      const Addr a = g_localBase + 4u * localOffset(index);
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case 2: {
      // Checked with the statement; the table look-up stays bounded even for code rewritten since.
      const NativeFunction fn = nativeAt(index);
      if (fn) [[likely]]
        return fn(slot, tempTop, at);
      return badNative(slot, at);
    }
    default:
      return resolveOtherKind(slot, cell, at);
  }
}

void runMethod(uint16_t instance, uint16_t method) {
  const ScriptLayout& L = scriptLayout;
  if (method >= L.methodCount || instance >= kMaxInstances) {
    fatalMessage(kWeirdJump);
    return;
  }
  const MethodEntry me = methodEntry(method);
  // The locals must leave room for at least one operand slot below the first temporary.
  if (frameDepth + 1 >= kCallFrameCount || (slotWindow - slotArea) + me.frameSize > kSlotAreaCells - 2) {
    scriptRaiseError(kKriCallStackOverflow);
    return;
  }
  ++frameDepth;
  CallFrame& f = callFrames[frameDepth];
  f.instance = instance;
  f.method = method;
  f.base = addrOf(slotWindow);
  f.params[0] = (f.params[0] & 0xFFFF0000u) | scriptInstances[instance].state;
  const FrameLocals fl = {me.firstLocal, me.frameSize};
  g_frameLocals[frameDepth] = fl;
  currentClass = scriptInstances[instance].classId;
  resultRegister = -1;
  Addr* const base = slotWindow;
  slotWindow += me.frameSize;

  // The caller's evaluation state comes back when this method ends.
  const bool outerAbort = g_abort;
  const Addr outerStart = g_stmtStart, outerLow = g_evalLow, outerLocalBase = g_localBase;
  const Addr outerLocalOffsets = g_localOffsets;
  g_abort = false;
  g_localBase = f.base;
  g_localOffsets = L.localOffsets + 2u * me.firstLocal;

  // Every statement start lies inside the code area with room for its count and jump words.
  const uint64_t codeWords = (L.codeEnd - L.code) / 4;
  uint64_t word = static_cast<uint64_t>(me.codeOffset) + 1;
  uint16_t* const checked = g_checkedFor.data();
  for (;;) {
    if (word + 2 > codeWords) {
      fatalMessage(kWeirdJump);
      break;
    }
    const Addr at = L.code + static_cast<Addr>(4 * word);
    if (checked[word] != method) {
      if (!checkStatement(at, fl)) break;
      checked[word] = method;
    }
    const Addr jumpWord = at + 4 + 4 * cellU32(at);
    g_stmtStart = at;
    g_evalLow = at + 8;
    Addr temporaries = freshTemporaries();
    resolveOperand(slotWindow, &temporaries, jumpWord);
    if (g_abort) break;
    const uint32_t jw = cellU32(jumpWord);
    int16_t jump;
    if (resultRegister != 0) {
      jump = static_cast<int16_t>(jw & 0xFFFF);
    } else {
      jump = static_cast<int16_t>(jw >> 16);
      resultRegister = -1;
    }
    if (jump == -1) break;
    // A jump before the code area wraps to a huge word number and is refused as one past its end.
    word = (jumpWord - L.code) / 4 + static_cast<uint64_t>(static_cast<int64_t>(jump));
  }
  g_abort = outerAbort;
  g_stmtStart = outerStart;
  g_evalLow = outerLow;
  g_localBase = outerLocalBase;
  g_localOffsets = outerLocalOffsets;

  slotWindow = base;
  clearFrame(f);
  --frameDepth;
}

void runHandlerMethod(uint16_t instance, uint16_t ownerClass, uint32_t handlerIndex) {
  const ScriptLayout& L = scriptLayout;
  if (ownerClass >= L.classCount) return;
  const ScriptClassEntry ce = classEntry(ownerClass);
  const uint32_t h = static_cast<uint32_t>(ce.firstHandler) + (handlerIndex & 0xFFFF);
  if (h >= L.handlerCount) return;
  HandlerEntry he;
  std::memcpy(&he, g_regionBase + L.handlerMap + 4u * h, sizeof he);
  // Validation keeps method indexes and code offsets inside the program.
  if (he.method >= L.methodCount ||
      cellU32(L.code + 4u * methodEntry(he.method).codeOffset) != he.method) {
    fatalMessage(kWeirdJump);
    return;
  }
  runMethod(instance, he.method);
}
