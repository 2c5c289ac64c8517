#include "script/interpreter.h"

#include <cstring>
#include <vector>

#include "script/kri_errors.h"
#include "script/ksb_file.h"
#include "script/resolvers.h"
#include "script/script_instances.h"
#include "shell/services.h"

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

// Set when the code names something outside its program; ends the running method.
bool g_abort = false;

// Per code word: the method for which the statement starting there was last checked (0xFFFF none). A
// statement is checked before its first run, so that a bad cell stops it before any native acts.
std::vector<uint16_t> g_checkedFor;

bool checkStatement(Addr first, Addr jumpWord) {
  const ScriptLayout& L = scriptLayout;
  const FrameLocals& fl = g_frameLocals[frameDepth];
  for (Addr a = first; a < jumpWord; a += 4) {
    const uint32_t cell = cellU32(a);
    const uint32_t index = cell >> 16;
    switch (cell & 0xFF) {
      case 0:
        if (index >= L.globalCount) {
          scriptRaiseError(kKriGlobalAddress);
          return false;
        }
        break;
      case 1: {
        const uint64_t li = static_cast<uint64_t>(fl.firstLocal) + index;
        if (li >= L.localCount || loadU16(g_regionBase + L.localOffsets + 2u * li) >= fl.frameSize) {
          scriptRaiseError(kKriTooManyLocals);
          return false;
        }
        break;
      }
      case 2:
        if (index >= static_cast<uint32_t>(kNativeCount) || !nativeTable[index]) {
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

inline Addr scratchCell() {
  std::memset(g_scratch, 0, sizeof(Addr) * kScratchCells);
  return addrOf(g_scratch);
}

inline Addr abortOperand(Addr* slot, Addr cursor) {
  g_abort = true;
  *slot = scratchCell();
  return cursor;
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

}  // namespace

void interpreterReset() {
  frameDepth = -1;
  slotWindow = slotArea;
  g_abort = false;
  for (int i = 0; i < kCallFrameCount; ++i) clearFrame(callFrames[i]);
  const uint32_t words = scriptLayout.codeEnd > scriptLayout.code ? (scriptLayout.codeEnd - scriptLayout.code) / 4 : 0;
  g_checkedFor.assign(words, 0xFFFF);
}

Addr resolveOperand(Addr* slot, Addr* tempTop, Addr cursor) {
  if (g_abort) return abortOperand(slot, cursor);
  const ScriptLayout& L = scriptLayout;
  if (cursor < L.code + 4 || cursor > L.codeEnd) {
    fatalMessage(kWeirdJump);
    return abortOperand(slot, cursor);
  }
  const Addr at = cursor - 4;
  const uint32_t cell = cellU32(at);
  const uint32_t index = cell >> 16;
  switch (cell & 0xFF) {
    case 0: {
      if (index >= L.globalCount) {
        scriptRaiseError(kKriGlobalAddress);
        return abortOperand(slot, at);
      }
      const Addr a = L.valueArea + 4u * loadU16(g_regionBase + L.globalOffsets + 2u * index);
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case 1: {
      if (frameDepth < 0) {
        scriptRaiseError(kKriTooManyLocals);
        return abortOperand(slot, at);
      }
      const FrameLocals& fl = g_frameLocals[frameDepth];
      const uint64_t li = static_cast<uint64_t>(fl.firstLocal) + index;
      uint32_t off = 0;
      if (li < L.localCount) off = loadU16(g_regionBase + L.localOffsets + 2u * li);
      // A local is one of the method's own frame cells; anything else lies outside its frame.
      if (li >= L.localCount || off >= fl.frameSize) {
        scriptRaiseError(kKriTooManyLocals);
        return abortOperand(slot, at);
      }
      const Addr a = callFrames[frameDepth].base + 4u * off;
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case 2: {
      NativeFunction fn = index < static_cast<uint32_t>(kNativeCount) ? nativeTable[index] : nullptr;
      if (!fn) {
        fatalMessage(kBadOpcode);
        return abortOperand(slot, at);
      }
      return fn(slot, tempTop, at);
    }
    case 3:
      if (!L.globalResolver) {
        fatalMessage(kNoGlobalResolver);
        *slot = scratchCell();
      } else if (L.globalResolver(L.globalContext, index, slot)) {
        resultRegister = static_cast<int32_t>(*slot);
      } else {
        *slot = scratchCell();
      }
      return at;
    case 4:
      resultRegister = static_cast<int32_t>(resolveInstanceVar(slot, index));
      return at;
    case 5:
      return at;
    default:
      fatalMessage(kBadOpcode);
      *slot = scratchCell();
      return at;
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
  g_frameLocals[frameDepth] = {me.firstLocal, me.frameSize};
  currentClass = scriptInstances[instance].classId;
  resultRegister = -1;
  Addr* const base = slotWindow;
  slotWindow += me.frameSize;

  const bool outerAbort = g_abort;
  g_abort = false;
  int64_t pc = static_cast<int64_t>(L.code) + 4 * static_cast<int64_t>(me.codeOffset) + 4;
  for (;;) {
    // The count word and the jump word must both lie inside the code area.
    if (pc < L.code || pc + 8 > L.codeEnd) {
      fatalMessage(kWeirdJump);
      break;
    }
    const uint32_t n = cellU32(static_cast<Addr>(pc));
    if (n > (L.codeEnd - static_cast<Addr>(pc) - 8) / 4) {
      fatalMessage(kWeirdJump);
      break;
    }
    // Slots grow by at most one cell per code cell, temporaries by at most a matrix per cell.
    if ((slotWindow - slotArea) + n > kSlotAreaCells + kSlotGuardCells ||
        12ull * n > kSlotAreaCells - 1 + kSlotGuardCells) {
      scriptRaiseError(kKriCallStackOverflow);
      break;
    }
    const Addr jumpWord = static_cast<Addr>(pc) + 4 + 4 * n;
    uint16_t& checked = g_checkedFor[(static_cast<Addr>(pc) - L.code) / 4];
    if (checked != method) {
      if (!checkStatement(static_cast<Addr>(pc) + 4, jumpWord)) break;
      checked = method;
    }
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
    pc = static_cast<int64_t>(jumpWord) + 4 * static_cast<int64_t>(jump);
  }
  g_abort = outerAbort;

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
