// The byte-code interpreter: call frames, the slot area, the result register and operand evaluation.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "script/native_table.h"

// The result register: set by every operand evaluation; decides each statement's jump.
extern int32_t resultRegister;

// Runs one method for an instance in a new frame and returns when it ends.
void runMethod(uint16_t instance, uint16_t method);

// ---- The prepared form of the bound program ----
//
// Binding decodes every statement's cells once, for the method that runs it: a global into its cell's
// address and a local into its offset in the frame (the offset tables are read then), a native into its
// function; and an expression of core natives over globals, locals, engine globals and members into a chain
// of steps that do in place what its natives would do (see interpreter.cpp). Each prepared cell keeps the
// code word it was made from, and each chain the words it covers: code that a script or the engine rewrites
// is decoded again, so it runs as it is written now.

enum class CellOp : uint8_t {
  kGlobal,        // data: the global's cell
  kLocal,         // data: the local's offset from the frame base; tag: the method it was decoded for
  kNative,        // fn
  kFused,         // data: the expression's prepared steps
  kEngineGlobal,  // through the bound global resolver
  kMember,        // through the class chain; tag and data: the class it started from and the resolver that answered
  kOther,         // pass-through, unknown kinds, cells not decoded yet
};

struct PreparedCell {
  uint32_t word;  // the code word this was decoded from
  CellOp op;
  uint8_t unused;
  uint16_t tag;
  union {
    NativeFunction fn;
    uint32_t data;
  };
};
static_assert(sizeof(PreparedCell) == 16);

// What the inline operand path reads: the prepared cells and the running statement and method.
struct ScriptInstance;
struct OperandState {
  PreparedCell* cells = nullptr;        // one per code word
  Addr code = 0;                        // the code area
  Addr evalLow = 0;                     // the running statement's cursors: evalLow .. evalLow + evalSpan - 1
  uint32_t evalSpan = 0;                // 0 while no statement runs
  Addr localBase = 0;                   // the running method's frame base
  uint16_t method = 0xFFFF;             // the running method
  const ScriptInstance* instance = nullptr;  // its instance
};
extern OperandState operandState;

// Every case the inline path does not take.
Addr resolveOperandSlow(Addr* slot, Addr* tempTop, Addr cursor);
// A prepared engine-global or instance-variable cell.
Addr resolveEngineGlobalCell(Addr* slot, Addr at, const PreparedCell& e);
Addr resolveMemberCell(Addr* slot, Addr at, PreparedCell& e);

// Evaluates the expression whose root cell lies right before cursor; leaves its result address in *slot and
// in the result register, and returns the address of the expression's first cell.
inline Addr resolveOperand(Addr* slot, Addr* tempTop, Addr cursor) {
  const OperandState& s = operandState;
  if (cursor - s.evalLow < s.evalSpan) [[likely]] {
    const Addr at = cursor - 4;
    PreparedCell& e = s.cells[(at - s.code) >> 2];
    if (e.word == cellU32(at)) [[likely]] {
      switch (e.op) {
        case CellOp::kGlobal:
          *slot = e.data;
          resultRegister = cellI32(e.data);
          return at;
        case CellOp::kNative:
          return e.fn(slot, tempTop, at);
        case CellOp::kLocal:
          if (e.tag != s.method) break;
          *slot = s.localBase + e.data;
          resultRegister = cellI32(*slot);
          return at;
        case CellOp::kEngineGlobal:
          return resolveEngineGlobalCell(slot, at, e);
        case CellOp::kMember:
          return resolveMemberCell(slot, at, e);
        default:
          break;
      }
    }
  }
  return resolveOperandSlow(slot, tempTop, cursor);
}

// Evaluates a native's operands 0 .. n-1 in order; returns the cursor the last one gave back.
inline Addr evalOperands(Addr* slot, Addr* tempTop, Addr cursor, int n) {
  for (int i = 0; i < n; ++i) cursor = resolveOperand(&slot[i], tempTop, cursor);
  return cursor;
}

// Reading operands that a native has resolved into its slots.
inline float operandFloat(const Addr* slot, int i) { return cellF32(slot[i]); }
inline int32_t operandInt(const Addr* slot, int i) { return truncToInt(cellF32(slot[i])); }
inline uint32_t operandBits(const Addr* slot, int i) { return cellU32(slot[i]); }
inline Addr operandAddr(const Addr* slot, int i) { return slot[i]; }
// A colour or other byte operand: the low byte of the truncated value.
inline uint8_t operandByte(const Addr* slot, int i) { return static_cast<uint8_t>(operandInt(slot, i) & 0xFF); }

// Result conventions of natives; slot[0] always ends up holding the address of the result.
// Value: v goes into the cell at the temporaries pointer, which then moves down one cell.
inline void returnValue(Addr* slot, Addr* tempTop, float v) {
  setCellF32(*tempTop, v);
  slot[0] = *tempTop;
  *tempTop -= 4;
  resultRegister = truncToInt(v);
}
// TRUE (1.0) or FALSE (0.0) as a value.
inline void returnBool(Addr* slot, Addr* tempTop, bool v) { returnValue(slot, tempTop, v ? 1.0f : 0.0f); }
void returnVector(Addr* slot, Addr* tempTop, float x, float y, float z);
void returnMatrix(Addr* slot, Addr* tempTop, const float m[12]);
inline void returnReference(Addr* slot, Addr a) {
  slot[0] = a;
  resultRegister = static_cast<int32_t>(a);
}

// ---- Interpreter state ----

constexpr int kCallFrameCount = 32;
constexpr int kParamSlotCount = 16;
constexpr int kSlotAreaCells = 255;

struct CallFrame {
  uint32_t params[kParamSlotCount];  // slot 0's low half holds the state word on entry
  Addr base;                         // slot-window base: the method's locals start here
  uint16_t instance;
  uint16_t method;
};
static_assert(sizeof(CallFrame) == 72);

extern CallFrame* const callFrames;  // 32 frames, in the script address space
extern Addr* const slotArea;         // 255 cells, in the script address space
extern Addr* slotWindow;             // where the running statement's operand slots begin
extern int32_t frameDepth;           // the running frame, -1 when no method runs
extern uint16_t currentClass;        // class of the instance whose method was entered last

// The address of the last cell of the slot area, where each statement's temporaries start.
inline Addr freshTemporaries() { return addrOf(slotArea + (kSlotAreaCells - 1)); }

// The program as bound by scriptInit; every field is an address inside the loaded image.
struct ScriptLayout {
  Addr globalOffsets = 0;
  uint32_t globalCount = 0;
  Addr valueArea = 0;
  Addr classTable = 0;
  uint32_t classCount = 0;
  Addr handlerMap = 0;
  uint32_t handlerCount = 0;
  Addr methodTable = 0;
  uint32_t methodCount = 0;
  Addr localOffsets = 0;
  uint32_t localCount = 0;
  Addr code = 0;
  Addr codeEnd = 0;  // one past the last byte of the code area
  Addr globalContext = 0;
  int (*globalResolver)(Addr context, uint32_t id, Addr* out) = nullptr;
};
extern ScriptLayout scriptLayout;

// Depth -1, the slot window at the first cell, every frame free; the prepared form sized for the bound
// program, with nothing prepared yet.
void interpreterReset();
// Prepares every statement that each method reaches from its start, for that method.
void prepareProgram();
// Whether the native cell at `cell` heads an expression prepared to run as steps.
bool runsInPlace(Addr cell);
// Runs the handler found by a search: checks the method's first code word, then runMethod.
void runHandlerMethod(uint16_t instance, uint16_t ownerClass, uint32_t handlerIndex);
