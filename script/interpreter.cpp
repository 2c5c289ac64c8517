#include "script/interpreter.h"

#include <cstring>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "base/services.h"
#include "script/core_natives.h"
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
OperandState operandState;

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

// The running statement's count word.
Addr g_stmtStart = 0;

// Set when the code names something outside its program; ends the running method.
bool g_abort = false;

// The longest statement whose operand slots and temporaries (a matrix per cell at most) stay inside the
// slot area and its guard cells.
constexpr uint32_t kMaxStatementCells = (kSlotAreaCells - 1 + kSlotGuardCells) / 12;

// ---- The prepared program ----

// Per code word where a statement starts: the count word and the method it was checked and decoded for.
// A statement is checked before its first run, so that a bad cell stops it before any native acts.
struct WholeStatement;
struct PreparedStatement {
  uint32_t count = 0;
  uint16_t method = 0xFFFF;         // none
  WholeStatement* whole = nullptr;  // when the statement is one expression
  WholeStatement* run = nullptr;    // the run of such statements it heads, once it has headed one
};
std::vector<PreparedStatement> g_statements;
size_t g_codeWords = 0;  // the code area's words, g_statements' size
// Per code word: the cell decoded (operandState.cells points here).
std::vector<PreparedCell> g_cells;

constexpr PreparedCell kUndecoded = [] {
  PreparedCell e{};
  e.op = CellOp::kOther;
  e.tag = 0xFFFF;
  e.data = 0xFFFFFFFFu;
  return e;
}();

// An expression of core natives over globals and locals, evaluated by a chain of steps in the order the
// natives would run. Each step does what its native does to the operand slots, the temporaries, the
// variables and the result register; the final state of every cell it touches is the natives' own.
//
// Where a step's operand address comes from:
enum From : uint8_t {
  kFromAbsolute,   // a global's cell
  kFromFrame,      // a local: an offset from the frame base
  kFromTemporary,  // another step's result: an offset from the temporaries pointer on entry
  kFromPrevious,   // the result of the step just before, also in its temporary: its value comes along
  kFromSlot,       // an engine global or member: the address its own step left in the operand slot
};

// A step as the expression is parsed.
struct FusedStep {
  CoreOp op;
  uint8_t slot;   // its own operand slot, counted from the expression's
  uint8_t from[2];
  uint32_t at[2];
  uint32_t temp;  // its result's temporary, as an offset from the temporaries pointer on entry
  bool test;      // a short circuit's test of operand 0; without it, the step reads operand 1
  CellOp lookup;  // kEngineGlobal or kMember: the step looks up the cell at word at[0] into its slot;
                  // kGlobal for a native's step
};

// A step as it runs: a function made for its native and its operands' kinds, which goes on to the next
// step's function; the last step of an expression is followed by one that gives back the value.
struct RunStep;
using StepFunction = float (*)(const RunStep* st, uint8_t* r, Addr* slot, Addr top, Addr frame, float v);
struct RunStep {
  StepFunction fn;
  uint32_t at[2];
  uint32_t temp;
  uint32_t slot;
  // A step that also does the assignment of its value that follows it: that native's variable, temporary
  // and slot.
  uint32_t assignAt, assignTemp, assignSlot;
};

struct FusedExpr {
  Addr first;          // its first cell
  Addr shortCursor;    // a short-circuit root: operand 0's first cell, which it gives back when operand 0 decides
  NativeFunction fn;   // its root native, run as a native when the steps cannot be used
  uint32_t firstStep;
  uint32_t firstWord;  // its code words as prepared, in g_fusedWords
  uint32_t span;       // bytes from its slot to its last temporary: the two must not meet
  uint32_t shortTemp;  // a short-circuit root: the temporary it pushes when operand 0 decides
  uint16_t cells;
  uint16_t method;     // 0xFFFF when it reads no local
  uint16_t pushes;     // temporaries when it runs to its end
  uint16_t stepCount;
  bool shortCircuit;
};

// A statement that is one expression runs straight from the statement loop, and so does a run of such
// statements that follow one another without a branch (each jumps 1 either way): one chain of steps, its
// words from the first count word to the last jump word as prepared, and where the last statement's jumps
// lead. Between two statements only the temporaries restart, at the same cell, and the result register,
// which only the last one's jump reads, is set again.
constexpr uint32_t kEndOfMethod = 0xFFFFFFFFu;
constexpr uint32_t kOffTheCode = 0xFFFFFFFEu;  // refused as a statement past the code's end
struct WholeStatement {
  const RunStep* steps;
  const uint32_t* words;
  uint32_t wordCount;
  uint32_t span;             // the largest of its statements' spans
  uint32_t onTrue, onFalse;  // the next statement's word, or kEndOfMethod
  uint64_t checkedAt;        // the write epoch at which its words were last found as prepared
  uint32_t stepCount;        // not counting the last, which gives back the value
  // The runs its two jumps led to when it last ran in this way, for the same method: taken straight
  // while their words are as prepared.
  WholeStatement* next[2];
};

// Runs have their own store, so that making them can never use up what single statements need.
std::vector<WholeStatement> g_runs;
std::vector<RunStep> g_runSteps;
std::vector<uint32_t> g_runWords;
constexpr int kMaxRunStatements = 16;

// Code changes only through what natives and the engine write: the steps of an expression write only
// globals, locals, operand slots and temporaries, and the resolvers that its lookups call write nothing but
// their own cells; none of these lies in the code area. The write epoch moves on after every statement
// that ran natives and at every method entry, so a whole statement or run whose words matched in the same
// epoch still matches.
uint64_t g_writeEpoch = 1;

std::vector<WholeStatement> g_wholes;
std::vector<FusedExpr> g_exprs;
std::vector<RunStep> g_steps;
std::vector<uint32_t> g_fusedWords;
// These grow only within what binding reserved, so nothing is allocated while scripts run. When they are
// full, later statements are prepared without expressions; before the next run of a top frame the
// expressions are dropped and every statement is prepared again as it next runs.
bool g_fusedFull = false;

// Set by a short-circuit test that decided.
bool g_shortCircuited = false;

constexpr int kMaxFusedSteps = 32;
constexpr uint32_t kMaxFusedCells = 64;

// ---- Step functions ----

template <uint8_t F>
inline Addr stepAddr(uint32_t at, Addr top, Addr frame, const Addr* slot) {
  if constexpr (F == kFromAbsolute)
    return at;
  else if constexpr (F == kFromFrame)
    return frame + at;
  else if constexpr (F == kFromSlot)
    return slot[at];
  else
    return top + at;
}

// An operand's value: read from its cell, or handed on by the step that just stored it there.
template <uint8_t F>
inline float stepValue(const uint8_t* r, Addr a, float previous) {
  if constexpr (F == kFromPrevious)
    return previous;
  else
    return loadF32(r + a);
}
template <uint8_t F>
inline uint32_t stepBits(const uint8_t* r, Addr a, float previous) {
  if constexpr (F == kFromPrevious) {
    uint32_t bits;
    std::memcpy(&bits, &previous, 4);
    return bits;
  } else {
    return loadU32(r + a);
  }
}

inline float truth(bool b) { return b ? 1.0f : 0.0f; }

// truncToInt by the processor's own conversion where it gives the same answer (0x80000000 for NaN and for
// values outside the int32 range), without the range tests.
inline int32_t truncate(float f) {
#if defined(__SSE__)
  return _mm_cvttss_si32(_mm_set_ss(f));
#else
  return truncToInt(f);
#endif
}

// The value a core native computes from its operands' values x, y and addresses a0, a1.
template <CoreOp Op>
inline float coreValue(float x, float y, Addr a0, Addr a1) {
  if constexpr (Op == CoreOp::kIsReferenceSet) return truth(a0 != 0);
  else if constexpr (Op == CoreOp::kSameReference) return truth(a0 == a1);
  else if constexpr (Op == CoreOp::kLessInt) return truth(truncate(x) < truncate(y));
  else if constexpr (Op == CoreOp::kLessOrEqualInt) return truth(truncate(x) <= truncate(y));
  else if constexpr (Op == CoreOp::kGreaterInt) return truth(truncate(x) > truncate(y));
  else if constexpr (Op == CoreOp::kGreaterOrEqualInt) return truth(truncate(x) >= truncate(y));
  else if constexpr (Op == CoreOp::kEqualInt) return truth(truncate(x) == truncate(y));
  else if constexpr (Op == CoreOp::kNotEqualInt) return truth(truncate(x) != truncate(y));
  else if constexpr (Op == CoreOp::kGreaterFloat) return truth(x > y);
  else if constexpr (Op == CoreOp::kEqualFloat) return truth(x == y);
  else if constexpr (Op == CoreOp::kNotEqualFloat) return truth(x != y);
  else if constexpr (Op == CoreOp::kAdd) return x + y;
  else if constexpr (Op == CoreOp::kSubtract) return x - y;
  else if constexpr (Op == CoreOp::kMultiply) return x * y;
  else if constexpr (Op == CoreOp::kDivide) return x / y;
  else if constexpr (Op == CoreOp::kModuloInt) return coreModulo(truncate(x), truncate(y));
  else if constexpr (Op == CoreOp::kMinimum) return coreMinimum(x, y);
  else if constexpr (Op == CoreOp::kMaximum) return coreMaximum(x, y);
  else if constexpr (Op == CoreOp::kAbsolute) return coreAbsolute(x);
  else static_assert(Op == CoreOp::kAbsolute, "not a value operation");
}

// Which operands a native reads as values.
template <CoreOp Op>
constexpr bool readsValues() {
  return Op != CoreOp::kAssignReference && Op != CoreOp::kAssignValue && Op != CoreOp::kIsReferenceSet &&
         Op != CoreOp::kSameReference;
}
template <CoreOp Op>
constexpr bool unary() {
  return Op == CoreOp::kIsReferenceSet || Op == CoreOp::kAbsolute;
}

float stepEnd(const RunStep*, uint8_t*, Addr*, Addr, Addr, float v) { return v; }

// One native: its operand slots as its evaluations leave them, its effect, its result in its temporary and
// in its own slot.
template <CoreOp Op, uint8_t F0, uint8_t F1>
float step(const RunStep* st, uint8_t* r, Addr* slot, Addr top, Addr frame, float previous) {
  const Addr a0 = stepAddr<F0>(st->at[0], top, frame, slot);
  const Addr a1 = stepAddr<F1>(st->at[1], top, frame, slot);
  Addr* const s = slot + st->slot;
  const Addr t = top + st->temp;
  float v;
  if constexpr (Op == CoreOp::kAssignValue) {
    const uint32_t bits = stepBits<F1>(r, a1, previous);
    storeU32(r + a0, bits);
    storeU32(r + t, bits);
    std::memcpy(&v, &bits, 4);
  } else {
    if constexpr (Op == CoreOp::kAssignReference) {
      storeU32(r + a0, a1);
      v = 1.0f;
    } else if constexpr (readsValues<Op>()) {
      const float x = stepValue<F0>(r, a0, previous);
      const float y = unary<Op>() ? 0.0f : stepValue<F1>(r, a1, previous);
      v = coreValue<Op>(x, y, a0, a1);
    } else {
      v = coreValue<Op>(0.0f, 0.0f, a0, a1);
    }
    storeF32(r + t, v);
  }
  if constexpr (!unary<Op>()) s[1] = a1;
  s[0] = t;
  return st[1].fn(st + 1, r, slot, top, frame, v);
}

// An arithmetic native and the assignment of its value to a variable right after it, as the two steps
// would do them one after the other.
template <CoreOp Op, uint8_t F0, uint8_t F1, uint8_t A>
float assigningStep(const RunStep* st, uint8_t* r, Addr* slot, Addr top, Addr frame, float previous) {
  const Addr a0 = stepAddr<F0>(st->at[0], top, frame, slot);
  const Addr a1 = stepAddr<F1>(st->at[1], top, frame, slot);
  Addr* const s = slot + st->slot;
  const Addr t = top + st->temp;
  const float x = stepValue<F0>(r, a0, previous);
  const float y = unary<Op>() ? 0.0f : stepValue<F1>(r, a1, previous);
  const float v = coreValue<Op>(x, y, a0, a1);
  storeF32(r + t, v);
  if constexpr (!unary<Op>()) s[1] = a1;
  s[0] = t;
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  // The assignment's operand 1 slot is the native's own, which already holds its temporary.
  const Addr ta = top + st->assignTemp;
  storeU32(r + stepAddr<A>(st->assignAt, top, frame, slot), bits);
  storeU32(r + ta, bits);
  slot[st->assignSlot] = ta;
  return st[1].fn(st + 1, r, slot, top, frame, v);
}

template <CoreOp Op, uint8_t F0, uint8_t F1>
StepFunction assigningFor(uint8_t a) {
  return a == kFromFrame ? assigningStep<Op, F0, F1, kFromFrame> : assigningStep<Op, F0, F1, kFromAbsolute>;
}
template <CoreOp Op, uint8_t F0>
StepFunction assigningFor(uint8_t f1, uint8_t a) {
  switch (f1) {
    case kFromAbsolute: return assigningFor<Op, F0, kFromAbsolute>(a);
    case kFromFrame: return assigningFor<Op, F0, kFromFrame>(a);
    case kFromPrevious: return assigningFor<Op, F0, kFromPrevious>(a);
    default: return nullptr;
  }
}
template <CoreOp Op>
StepFunction assigningFor(uint8_t f0, uint8_t f1, uint8_t a) {
  if constexpr (unary<Op>()) f1 = kFromAbsolute;
  switch (f0) {
    case kFromAbsolute: return assigningFor<Op, kFromAbsolute>(f1, a);
    case kFromFrame: return assigningFor<Op, kFromFrame>(f1, a);
    case kFromPrevious: return assigningFor<Op, kFromPrevious>(f1, a);
    default: return nullptr;
  }
}

// The one function for an arithmetic step and the assignment after it, when there is one.
StepFunction assigningFunction(const FusedStep& st, const FusedStep& next) {
  if (st.lookup != CellOp::kGlobal || next.lookup != CellOp::kGlobal || st.test ||
      next.op != CoreOp::kAssignValue || next.from[1] != kFromPrevious ||
      (next.from[0] != kFromAbsolute && next.from[0] != kFromFrame))
    return nullptr;
  const uint8_t f0 = st.from[0], f1 = st.from[1], a = next.from[0];
  switch (st.op) {
    case CoreOp::kAdd: return assigningFor<CoreOp::kAdd>(f0, f1, a);
    case CoreOp::kSubtract: return assigningFor<CoreOp::kSubtract>(f0, f1, a);
    case CoreOp::kMultiply: return assigningFor<CoreOp::kMultiply>(f0, f1, a);
    case CoreOp::kDivide: return assigningFor<CoreOp::kDivide>(f0, f1, a);
    case CoreOp::kModuloInt: return assigningFor<CoreOp::kModuloInt>(f0, f1, a);
    case CoreOp::kMinimum: return assigningFor<CoreOp::kMinimum>(f0, f1, a);
    case CoreOp::kMaximum: return assigningFor<CoreOp::kMaximum>(f0, f1, a);
    case CoreOp::kAbsolute: return assigningFor<CoreOp::kAbsolute>(f0, f1, a);
    default: return nullptr;
  }
}

// A short circuit's test of operand 0: when it decides, its value is pushed and the chain ends there.
template <bool kOr, uint8_t F0>
float shortTest(const RunStep* st, uint8_t* r, Addr* slot, Addr top, Addr frame, float previous) {
  const bool value = stepValue<F0>(r, stepAddr<F0>(st->at[0], top, frame, slot), previous) != 0.0f;
  if (value != kOr) return st[1].fn(st + 1, r, slot, top, frame, previous);
  const Addr t = top + st->temp;
  storeF32(r + t, truth(value));
  slot[st->slot] = t;
  g_shortCircuited = true;
  return truth(value);
}

// A short circuit whose operand 0 did not decide: the truth of operand 1.
template <uint8_t F1>
float shortLast(const RunStep* st, uint8_t* r, Addr* slot, Addr top, Addr frame, float previous) {
  const Addr a1 = stepAddr<F1>(st->at[1], top, frame, slot);
  Addr* const s = slot + st->slot;
  const Addr t = top + st->temp;
  const float v = truth(stepValue<F1>(r, a1, previous) != 0.0f);
  storeF32(r + t, v);
  s[1] = a1;
  s[0] = t;
  return st[1].fn(st + 1, r, slot, top, frame, v);
}

// An engine global or member looked up where its native would evaluate it: into its operand slot, with
// the result register, and any box, as the lookup gives them. The value the step before handed on goes on.
template <CellOp Kind>
float lookupStep(const RunStep* st, uint8_t* r, Addr* slot, Addr top, Addr frame, float previous) {
  PreparedCell& e = operandState.cells[st->at[0]];
  if constexpr (Kind == CellOp::kMember)
    ::resolveMemberCell(slot + st->slot, 0, e);
  else
    ::resolveEngineGlobalCell(slot + st->slot, 0, e);
  return st[1].fn(st + 1, r, slot, top, frame, previous);
}

template <CoreOp Op, uint8_t F0>
StepFunction stepFor(uint8_t f1) {
  switch (f1) {
    case kFromAbsolute: return step<Op, F0, kFromAbsolute>;
    case kFromFrame: return step<Op, F0, kFromFrame>;
    case kFromTemporary: return step<Op, F0, kFromTemporary>;
    case kFromSlot: return step<Op, F0, kFromSlot>;
    default: return step<Op, F0, kFromPrevious>;
  }
}

template <CoreOp Op>
StepFunction stepFor(uint8_t f0, uint8_t f1) {
  if constexpr (unary<Op>()) f1 = kFromAbsolute;
  switch (f0) {
    case kFromAbsolute: return stepFor<Op, kFromAbsolute>(f1);
    case kFromFrame: return stepFor<Op, kFromFrame>(f1);
    case kFromTemporary: return stepFor<Op, kFromTemporary>(f1);
    case kFromSlot: return stepFor<Op, kFromSlot>(f1);
    default: return stepFor<Op, kFromPrevious>(f1);
  }
}

template <uint8_t F>
StepFunction shortFor(const FusedStep& st) {
  if (!st.test) return shortLast<F>;
  return st.op == CoreOp::kLogicalOr ? shortTest<true, F> : shortTest<false, F>;
}

StepFunction stepFunction(const FusedStep& st) {
  if (st.lookup == CellOp::kMember) return lookupStep<CellOp::kMember>;
  if (st.lookup == CellOp::kEngineGlobal) return lookupStep<CellOp::kEngineGlobal>;
  const uint8_t f0 = st.from[0], f1 = st.from[1];
  switch (st.op) {
    case CoreOp::kAssignReference: return stepFor<CoreOp::kAssignReference>(f0, f1);
    case CoreOp::kAssignValue: return stepFor<CoreOp::kAssignValue>(f0, f1);
    case CoreOp::kIsReferenceSet: return stepFor<CoreOp::kIsReferenceSet>(f0, f1);
    case CoreOp::kSameReference: return stepFor<CoreOp::kSameReference>(f0, f1);
    case CoreOp::kLessInt: return stepFor<CoreOp::kLessInt>(f0, f1);
    case CoreOp::kLessOrEqualInt: return stepFor<CoreOp::kLessOrEqualInt>(f0, f1);
    case CoreOp::kGreaterInt: return stepFor<CoreOp::kGreaterInt>(f0, f1);
    case CoreOp::kGreaterOrEqualInt: return stepFor<CoreOp::kGreaterOrEqualInt>(f0, f1);
    case CoreOp::kEqualInt: return stepFor<CoreOp::kEqualInt>(f0, f1);
    case CoreOp::kNotEqualInt: return stepFor<CoreOp::kNotEqualInt>(f0, f1);
    case CoreOp::kGreaterFloat: return stepFor<CoreOp::kGreaterFloat>(f0, f1);
    case CoreOp::kEqualFloat: return stepFor<CoreOp::kEqualFloat>(f0, f1);
    case CoreOp::kNotEqualFloat: return stepFor<CoreOp::kNotEqualFloat>(f0, f1);
    case CoreOp::kAdd: return stepFor<CoreOp::kAdd>(f0, f1);
    case CoreOp::kSubtract: return stepFor<CoreOp::kSubtract>(f0, f1);
    case CoreOp::kMultiply: return stepFor<CoreOp::kMultiply>(f0, f1);
    case CoreOp::kDivide: return stepFor<CoreOp::kDivide>(f0, f1);
    case CoreOp::kModuloInt: return stepFor<CoreOp::kModuloInt>(f0, f1);
    case CoreOp::kMinimum: return stepFor<CoreOp::kMinimum>(f0, f1);
    case CoreOp::kMaximum: return stepFor<CoreOp::kMaximum>(f0, f1);
    case CoreOp::kAbsolute: return stepFor<CoreOp::kAbsolute>(f0, f1);
    case CoreOp::kLogicalOr:
    case CoreOp::kLogicalAnd:
      switch (st.test ? f0 : f1) {
        case kFromAbsolute: return shortFor<kFromAbsolute>(st);
        case kFromFrame: return shortFor<kFromFrame>(st);
        case kFromTemporary: return shortFor<kFromTemporary>(st);
        case kFromSlot: return shortFor<kFromSlot>(st);
        default: return shortFor<kFromPrevious>(st);
      }
    case CoreOp::kNone: break;
  }
  return stepEnd;
}

// Whether n code words are as prepared.
inline bool sameWords(const uint8_t* code, const uint32_t* words, uint32_t n) {
  uint64_t diff = 0;
  uint32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    uint64_t a, b;
    std::memcpy(&a, code + 4 * i, 8);
    std::memcpy(&b, words + i, 8);
    diff |= a ^ b;
  }
  if (i < n) diff |= loadU32(code + 4 * i) ^ words[i];
  return diff == 0;
}

inline Addr scratchCell() {
  std::memset(g_scratch, 0, sizeof(Addr) * kScratchCells);
  return addrOf(g_scratch);
}

inline Addr abortOperand(Addr* slot, Addr cursor) {
  g_abort = true;
  operandState.evalSpan = 0;
  *slot = scratchCell();
  return cursor;
}

inline uint32_t globalOffset(uint32_t index) {
  return loadU16(g_regionBase + static_cast<Addr>(scriptLayout.globalOffsets + 2u * index));
}
// Offsets are computed in 32 bits, so that even a program that rewrote its own tables reads inside the
// script address space.
inline uint32_t localOffset(const FrameLocals& fl, uint32_t index) {
  return loadU16(g_regionBase + static_cast<Addr>(scriptLayout.localOffsets + 2u * (fl.firstLocal + index)));
}
// Indexes past the table read its null end.
inline NativeFunction nativeAt(uint32_t index) {
  return nativeTable[index < static_cast<uint32_t>(kNativeCount) ? index : kNativeCount];
}

bool validGlobal(uint32_t index) { return index < scriptLayout.globalCount; }

bool validLocal(const FrameLocals& fl, uint32_t index) {
  const ScriptLayout& L = scriptLayout;
  const uint64_t li = static_cast<uint64_t>(fl.firstLocal) + index;
  // A local is one of the method's own frame cells; anything else lies outside its frame.
  return li < L.localCount && loadU16(g_regionBase + L.localOffsets + 2u * li) < fl.frameSize;
}

bool validNative(uint32_t index) { return nativeAt(index) != nullptr; }

enum class Check { kOk, kWeirdJump, kTooLong, kBadGlobal, kBadLocal, kBadNative };

void showCheckFailure(Check c) {
  switch (c) {
    case Check::kOk: break;
    case Check::kWeirdJump: fatalMessage(kWeirdJump); break;
    case Check::kTooLong: scriptRaiseError(kKriCallStackOverflow); break;
    case Check::kBadGlobal: scriptRaiseError(kKriGlobalAddress); break;
    case Check::kBadLocal: scriptRaiseError(kKriTooManyLocals); break;
    case Check::kBadNative: fatalMessage(kBadOpcode); break;
  }
}

// Checks one cell of kinds 0 to 2: the global, local or native it names exists.
Check checkCell(uint32_t cell, const FrameLocals& fl) {
  const uint32_t index = cell >> 16;
  switch (cell & 0xFF) {
    case 0: return validGlobal(index) ? Check::kOk : Check::kBadGlobal;
    case 1: return validLocal(fl, index) ? Check::kOk : Check::kBadLocal;
    case 2: return validNative(index) ? Check::kOk : Check::kBadNative;
    default: return Check::kOk;  // the other kinds are looked at when evaluated
  }
}

// Checks the statement at `at` for a method: its cells and jump word lie inside the code area, it fits the
// slot area, and every global, local and native that its cells name exists.
Check checkStatement(Addr at, const FrameLocals& fl) {
  const ScriptLayout& L = scriptLayout;
  const uint32_t n = cellU32(at);
  if (n > (L.codeEnd - at - 8) / 4) return Check::kWeirdJump;
  if (n > kMaxStatementCells) return Check::kTooLong;
  const Addr jumpWord = at + 4 + 4 * n;
  for (Addr a = at + 4; a < jumpWord; a += 4) {
    const Check c = checkCell(cellU32(a), fl);
    if (c != Check::kOk) return c;
  }
  return Check::kOk;
}

// A checked cell, decoded for a method.
PreparedCell decodeCell(uint32_t cell, const FrameLocals& fl, uint16_t method) {
  PreparedCell e = kUndecoded;
  e.word = cell;
  const uint32_t index = cell >> 16;
  switch (cell & 0xFF) {
    case 0:
      e.op = CellOp::kGlobal;
      e.data = scriptLayout.valueArea + 4u * globalOffset(index);
      break;
    case 1:
      e.op = CellOp::kLocal;
      e.tag = method;
      e.data = 4u * localOffset(fl, index);
      break;
    case 2:
      e.op = CellOp::kNative;
      e.fn = nativeAt(index);
      break;
    case 3:
      e.op = CellOp::kEngineGlobal;
      break;
    case 4:
      e.op = CellOp::kMember;  // no class chain searched yet
      break;
    default:
      break;
  }
  return e;
}

// ---- Building expressions ----

struct FuseBuilder {
  uint32_t lowWord;   // the statement's first cell
  uint32_t rootWord;  // the expression's root cell
  FusedStep steps[kMaxFusedSteps];
  int stepCount = 0;
  int pushes = 0;
  int maxSlot = 0;
  bool readsLocals = false;
};

// The last operand that is a native ran just before its parent, which takes its value from it.
void handOn(FusedStep& st, int arity) {
  for (int i = arity - 1; i >= 0; --i)
    if (st.from[i] == kFromTemporary) {
      st.from[i] = kFromPrevious;
      return;
    }
}

// The operand whose root cell is word w, evaluated into operand slot `slot`: where its address will come
// from and its first word. Fails at anything but a core native (short circuits apart), a global or a local.
bool fuseOperand(FuseBuilder& b, uint32_t w, int slot, uint8_t* from, uint32_t* at, uint32_t* first) {
  if (w < b.lowWord || b.rootWord - w >= kMaxFusedCells) return false;
  const PreparedCell& e = g_cells[w];
  switch (e.op) {
    case CellOp::kGlobal:
      *from = kFromAbsolute;
      *at = e.data;
      *first = w;
      return true;
    case CellOp::kLocal:
      *from = kFromFrame;
      *at = e.data;
      *first = w;
      b.readsLocals = true;
      return true;
    case CellOp::kEngineGlobal:
    case CellOp::kMember: {
      if (b.stepCount >= kMaxFusedSteps || slot > 255) return false;
      FusedStep st{};
      st.lookup = e.op;
      st.slot = static_cast<uint8_t>(slot);
      st.at[0] = w;
      b.steps[b.stepCount++] = st;
      if (slot > b.maxSlot) b.maxSlot = slot;
      *from = kFromSlot;
      *at = static_cast<uint32_t>(slot);
      *first = w;
      return true;
    }
    case CellOp::kNative:
      break;
    default:
      return false;
  }
  const CoreOp op = coreOpOf(e.fn);
  if (op == CoreOp::kNone || op == CoreOp::kLogicalOr || op == CoreOp::kLogicalAnd) return false;
  const int arity = coreOpArity(op);
  FusedStep st{};
  st.op = op;
  uint32_t cursor = w;  // operand i ends right before the first cell of operand i - 1
  for (int i = 0; i < arity; ++i)
    if (!fuseOperand(b, cursor - 1, slot + i, &st.from[i], &st.at[i], &cursor)) return false;
  handOn(st, arity);
  if (b.stepCount >= kMaxFusedSteps || slot + arity > 255) return false;
  st.slot = static_cast<uint8_t>(slot);
  st.temp = static_cast<uint32_t>(-4 * b.pushes);
  if (slot + arity - 1 > b.maxSlot) b.maxSlot = slot + arity - 1;
  b.steps[b.stepCount++] = st;
  ++b.pushes;
  *from = kFromTemporary;
  *at = st.temp;
  *first = cursor;
  return true;
}

// A short-circuit root: operand 0, its test, operand 1, the final step.
bool fuseShortCircuit(FuseBuilder& b, CoreOp op, uint32_t* shortWord, uint32_t* first) {
  FusedStep test{}, last{};
  test.op = last.op = op;
  test.test = true;
  uint32_t cursor = b.rootWord;
  if (!fuseOperand(b, cursor - 1, 0, &test.from[0], &test.at[0], &cursor)) return false;
  handOn(test, 1);
  *shortWord = cursor;
  test.temp = static_cast<uint32_t>(-4 * b.pushes);
  if (b.stepCount >= kMaxFusedSteps) return false;
  b.steps[b.stepCount++] = test;
  if (!fuseOperand(b, cursor - 1, 1, &last.from[1], &last.at[1], &cursor)) return false;
  if (last.from[1] == kFromTemporary) last.from[1] = kFromPrevious;
  if (b.stepCount >= kMaxFusedSteps) return false;
  last.temp = static_cast<uint32_t>(-4 * b.pushes);
  b.steps[b.stepCount++] = last;
  ++b.pushes;
  if (b.maxSlot < 1) b.maxSlot = 1;
  *first = cursor;
  return true;
}

// Makes the expression whose root is the native cell at word w into steps; gives its first word. The
// expression stays within the statement whose first cell is lowWord.
bool fuseExpression(uint32_t w, uint32_t lowWord, uint16_t method, uint32_t* firstOut) {
  if (g_fusedFull) return false;
  FuseBuilder b;
  b.lowWord = lowWord;
  b.rootWord = w;
  const NativeFunction fn = g_cells[w].fn;
  const CoreOp op = coreOpOf(fn);
  uint32_t first = 0, shortWord = 0;
  if (op == CoreOp::kLogicalOr || op == CoreOp::kLogicalAnd) {
    if (!fuseShortCircuit(b, op, &shortWord, &first)) return false;
  } else {
    uint8_t from;
    uint32_t at;
    if (!fuseOperand(b, w, 0, &from, &at, &first) || b.stepCount == 0) return false;
  }
  const uint32_t cells = w - first + 1;
  if (g_exprs.size() + 1 > g_exprs.capacity() || g_steps.size() + b.stepCount + 1 > g_steps.capacity() ||
      g_fusedWords.size() + cells > g_fusedWords.capacity()) {
    g_fusedFull = true;
    return false;
  }
  const Addr code = scriptLayout.code;
  FusedExpr x{};
  x.first = code + 4 * first;
  x.shortCursor = code + 4 * shortWord;
  x.fn = fn;
  x.firstStep = static_cast<uint32_t>(g_steps.size());
  x.firstWord = static_cast<uint32_t>(g_fusedWords.size());
  x.span = 4u * static_cast<uint32_t>(b.maxSlot + b.pushes - 1);
  x.cells = static_cast<uint16_t>(cells);
  x.method = b.readsLocals ? method : 0xFFFF;
  x.pushes = static_cast<uint16_t>(b.pushes);
  for (int i = 0; i < b.stepCount; ++i) {
    const FusedStep& st = b.steps[i];
    if (st.test) {
      x.shortCircuit = true;
      x.shortTemp = st.temp;
    }
    const StepFunction both = i + 1 < b.stepCount ? assigningFunction(st, b.steps[i + 1]) : nullptr;
    if (both) {
      const FusedStep& assign = b.steps[++i];
      g_steps.push_back({both, {st.at[0], st.at[1]}, st.temp, st.slot, assign.at[0], assign.temp, assign.slot});
    } else {
      g_steps.push_back({stepFunction(st), {st.at[0], st.at[1]}, st.temp, st.slot, 0, 0, 0});
    }
    ++x.stepCount;
  }
  g_steps.push_back({stepEnd, {0, 0}, 0, 0, 0, 0, 0});
  for (uint32_t i = first; i <= w; ++i) g_fusedWords.push_back(g_cells[i].word);
  g_cells[w].op = CellOp::kFused;
  g_cells[w].data = static_cast<uint32_t>(g_exprs.size());
  g_exprs.push_back(x);
  *firstOut = first;
  return true;
}

uint32_t jumpTarget(uint64_t jumpWord, int16_t jump) {
  if (jump == -1) return kEndOfMethod;
  const uint64_t target = jumpWord + static_cast<uint64_t>(static_cast<int64_t>(jump));
  return target < g_statements.size() ? static_cast<uint32_t>(target) : kOffTheCode;
}

WholeStatement* makeWhole(const FusedExpr& x, uint64_t word, uint32_t n) {
  if (g_wholes.size() + 1 > g_wholes.capacity() || g_fusedWords.size() + n + 2 > g_fusedWords.capacity()) {
    g_fusedFull = true;
    return nullptr;
  }
  const uint32_t* words = g_fusedWords.data() + g_fusedWords.size();
  const Addr at = scriptLayout.code + static_cast<Addr>(4 * word);
  for (uint32_t i = 0; i < n + 2; ++i) g_fusedWords.push_back(cellU32(at + 4 * i));
  const uint64_t jumpWord = word + 1 + n;
  const uint32_t jw = words[n + 1];
  g_wholes.push_back({g_steps.data() + x.firstStep, words, n + 2, x.span,
                      jumpTarget(jumpWord, static_cast<int16_t>(jw & 0xFFFF)),
                      jumpTarget(jumpWord, static_cast<int16_t>(jw >> 16)), g_writeEpoch, x.stepCount,
                      {nullptr, nullptr}});
  return &g_wholes.back();
}

Check prepareStatement(uint64_t word, uint16_t method, const FrameLocals& fl);

// The run headed by the whole statement at `word`, whose words were just found as prepared: it and the
// statements after it while each jumps 1 either way to a whole statement, each checked and, if its words
// changed, prepared again first.
WholeStatement* makeRun(uint64_t word, uint16_t method, const FrameLocals& fl) {
  PreparedStatement& head = g_statements[word];
  head.run = head.whole;
  const WholeStatement* members[kMaxRunStatements];
  int count = 0;
  members[count++] = head.whole;
  uint64_t at = word;
  uint32_t steps = head.whole->stepCount, words = head.whole->wordCount;
  while (count < kMaxRunStatements) {
    const WholeStatement* last = members[count - 1];
    const uint64_t next = at + last->wordCount;
    if (last->onTrue != next || last->onFalse != next || next + 2 > g_codeWords) break;
    const PreparedStatement& ps = g_statements[next];
    const uint8_t* code = g_regionBase + scriptLayout.code + 4 * next;
    if (ps.method != method || ps.count != loadU32(code) ||
        (ps.whole && !sameWords(code, ps.whole->words, ps.whole->wordCount))) {
      if (prepareStatement(next, method, fl) != Check::kOk) break;
    }
    if (!ps.whole) break;
    members[count++] = ps.whole;
    steps += ps.whole->stepCount;
    words += ps.whole->wordCount;
    at = next;
  }
  if (count == 1 || g_runs.size() + 1 > g_runs.capacity() || g_runSteps.size() + steps + 1 > g_runSteps.capacity() ||
      g_runWords.size() + words > g_runWords.capacity())
    return head.run;
  WholeStatement run = *members[count - 1];
  run.steps = g_runSteps.data() + g_runSteps.size();
  run.words = g_runWords.data() + g_runWords.size();
  run.wordCount = words;
  run.stepCount = steps;
  run.checkedAt = g_writeEpoch;
  run.next[0] = run.next[1] = nullptr;
  for (int i = 0; i < count; ++i) {
    const WholeStatement& m = *members[i];
    g_runSteps.insert(g_runSteps.end(), m.steps, m.steps + m.stepCount);
    g_runWords.insert(g_runWords.end(), m.words, m.words + m.wordCount);
    if (m.span > run.span) run.span = m.span;
  }
  g_runSteps.push_back({stepEnd, {0, 0}, 0, 0, 0, 0, 0});
  g_runs.push_back(run);
  head.run = &g_runs.back();
  return head.run;
}

// Checks the statement at word `word` for a method and prepares its cells. Silent: the caller shows the
// failure when the statement is about to run.
Check prepareStatement(uint64_t word, uint16_t method, const FrameLocals& fl) {
  const Addr at = scriptLayout.code + static_cast<Addr>(4 * word);
  const Check c = checkStatement(at, fl);
  if (c != Check::kOk) return c;
  const uint32_t n = cellU32(at);
  const uint32_t w0 = static_cast<uint32_t>(word);
  for (uint32_t i = 1; i <= n; ++i) g_cells[w0 + i] = decodeCell(cellU32(at + 4 * i), fl, method);
  // The largest expressions first, from the root down; a cell that cannot head one may still hold one.
  const FusedExpr* whole = nullptr;
  for (uint32_t w = w0 + n; w > w0;) {
    uint32_t first;
    if (g_cells[w].op == CellOp::kNative && fuseExpression(w, w0 + 1, method, &first)) {
      if (w == w0 + n && first == w0 + 1) whole = &g_exprs[g_cells[w].data];
      w = first - 1;
    } else {
      --w;
    }
  }
  g_statements[w0] = {n, method, whole ? makeWhole(*whole, word, n) : nullptr, nullptr};
  return Check::kOk;
}

// A statement whose cells changed under its prepared form is checked and prepared again when it next runs.
inline void invalidateRunningStatement() {
  const size_t word = (g_stmtStart - scriptLayout.code) / 4;
  if (word < g_statements.size()) g_statements[word].method = 0xFFFF;
}

// Drops every expression; each statement is prepared again when it next runs. Only while no method runs.
void dropExpressions() {
  g_runs.clear();
  g_runSteps.clear();
  g_runWords.clear();
  g_wholes.clear();
  g_exprs.clear();
  g_steps.clear();
  g_fusedWords.clear();
  for (PreparedCell& e : g_cells)
    if (e.op == CellOp::kFused) e = kUndecoded;
  for (PreparedStatement& s : g_statements) {
    s.method = 0xFFFF;
    s.whole = nullptr;
    s.run = nullptr;
  }
  g_fusedFull = false;
}

// ---- Running expressions ----

inline bool sameWords(const FusedExpr& x) {
  return sameWords(g_regionBase + x.first, g_fusedWords.data() + x.firstWord, x.cells);
}

// Runs the steps of an expression; gives the cursor its natives would have given.
inline Addr runFused(const FusedExpr& x, Addr* slot, Addr* tempTop) {
  const Addr top = *tempTop;
  const RunStep* st = g_steps.data() + x.firstStep;
  g_shortCircuited = false;
  const float v = st->fn(st, g_regionBase, slot, top, operandState.localBase, 0.0f);
  resultRegister = truncate(v);
  if (x.shortCircuit && g_shortCircuited) {
    // Operand 0 decided: operand 1 is not evaluated and its cells are where the caller reads next.
    *tempTop = top + x.shortTemp - 4;
    return x.shortCursor;
  }
  *tempTop = top - 4u * x.pushes;
  return x.first;
}

// An expression's steps stand for its natives only while its cells are as prepared, it lies inside the
// running statement and method, and its operand slots stay clear of its temporaries; otherwise its root
// native runs as a native.
inline Addr evalFused(const PreparedCell& e, Addr* slot, Addr* tempTop, Addr at) {
  const FusedExpr& x = g_exprs[e.data];
  const OperandState& s = operandState;
  if (x.first + 4 >= s.evalLow && (x.method == 0xFFFF || x.method == s.method) && slot >= slotWindow &&
      static_cast<uint64_t>(addrOf(slot)) + x.span < *tempTop) [[likely]] {
    if (sameWords(x)) [[likely]]
      return runFused(x, slot, tempTop);
    invalidateRunningStatement();
  }
  return x.fn(slot, tempTop, at);
}

// ---- The other kinds ----

inline ScriptClassEntry classEntry(uint32_t cls) {
  ScriptClassEntry e;
  std::memcpy(&e, g_regionBase + scriptLayout.classTable + 8u * cls, sizeof e);
  return e;
}

inline MethodEntry methodEntry(uint32_t method) {
  MethodEntry e;
  std::memcpy(&e, g_regionBase + scriptLayout.methodTable + 12u * method, sizeof e);
  return e;
}

// A member: the class chain from the running instance's handler-owning class, each class's resolver in
// turn. Whether a resolver knows a member depends on the member id alone, so `cache` remembers, for the
// class the search started from, whose resolver answered (resolveMemberCell asks that one first): the ones
// before it would say no again, and a resolver that says no touches nothing.
Addr resolveInstanceVar(Addr* slot, uint32_t index, PreparedCell* cache) {
  if (frameDepth >= 0) {
    const ScriptInstance& inst = scriptInstances[callFrames[frameDepth].instance];
    const uint32_t start = inst.handlerClass;
    uint32_t cls = start;
    // Parent chains are checked for loops at load; the bound only guards against a class beyond the table.
    for (uint32_t steps = 0; cls < scriptLayout.classCount && steps <= scriptLayout.classCount; ++steps) {
      const ScriptClassEntry e = classEntry(cls);
      if (e.resolver < kInstanceVarResolverCount && instanceVarResolverTable[e.resolver](inst.object, index, slot)) {
        if (cache) {
          cache->tag = static_cast<uint16_t>(start);
          cache->data = e.resolver;
        }
        return *slot;
      }
      cls = e.parent;
    }
  }
  fatalMessage(kNoInstanceVar);
  *slot = scratchCell();
  return *slot;
}

// Kinds 3 and up, which need no check beforehand.
Addr resolveOtherKind(Addr* slot, uint32_t cell, Addr at, PreparedCell* cache) {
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
      resultRegister = static_cast<int32_t>(resolveInstanceVar(slot, cell >> 16, cache));
      return at;
    case 5:
      return at;
    default:
      fatalMessage(kBadOpcode);
      *slot = scratchCell();
      return at;
  }
}

// An operand whose cell lies outside the running statement's cells. Only the statement's own count word
// may still be read as a cell (an empty statement's root is its count word), checked as it is read;
// anything else belongs to other code and ends the method.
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
  const Check c = checkCell(cell, g_frameLocals[frameDepth]);
  if (c != Check::kOk) {
    showCheckFailure(c);
    return abortOperand(slot, at);
  }
  const PreparedCell e = decodeCell(cell, g_frameLocals[frameDepth], operandState.method);
  switch (e.op) {
    case CellOp::kGlobal:
    case CellOp::kLocal: {
      const Addr a = e.op == CellOp::kGlobal ? e.data : operandState.localBase + e.data;
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case CellOp::kNative:
      return e.fn(slot, tempTop, at);
    default:
      return resolveOtherKind(slot, cell, at, nullptr);
  }
}

}  // namespace

Addr resolveOperandSlow(Addr* slot, Addr* tempTop, Addr cursor) {
  const OperandState& s = operandState;
  if (cursor - s.evalLow >= s.evalSpan) return resolveOutside(slot, tempTop, cursor);
  const Addr at = cursor - 4;
  PreparedCell& e = g_cells[(at - s.code) >> 2];
  const uint32_t cell = cellU32(at);
  if (e.word != cell) invalidateRunningStatement();  // the code changed under its prepared form
  if (e.word != cell || (e.op == CellOp::kLocal && e.tag != s.method) ||
      (e.op == CellOp::kOther && (cell & 0xFF) <= 2)) {
    // Decoded again for what the cell says now and for the running method.
    const FrameLocals& fl = g_frameLocals[frameDepth];
    const Check c = checkCell(cell, fl);
    if (c != Check::kOk) {
      showCheckFailure(c);
      return abortOperand(slot, at);
    }
    e = decodeCell(cell, fl, s.method);
  }
  switch (e.op) {
    case CellOp::kGlobal:
    case CellOp::kLocal: {
      const Addr a = e.op == CellOp::kGlobal ? e.data : s.localBase + e.data;
      *slot = a;
      resultRegister = cellI32(a);
      return at;
    }
    case CellOp::kNative:
      return e.fn(slot, tempTop, at);
    case CellOp::kFused:
      return evalFused(e, slot, tempTop, at);
    case CellOp::kMember:
      return resolveMemberCell(slot, at, e);
    case CellOp::kEngineGlobal:
    case CellOp::kOther:
      break;
  }
  return resolveOtherKind(slot, cell, at, &e);
}

Addr resolveEngineGlobalCell(Addr* slot, Addr at, const PreparedCell& e) {
  const ScriptLayout& L = scriptLayout;
  if (L.globalResolver && L.globalResolver(L.globalContext, e.word >> 16, slot)) [[likely]] {
    resultRegister = static_cast<int32_t>(*slot);
    return at;
  }
  if (!L.globalResolver) fatalMessage(kNoGlobalResolver);
  *slot = scratchCell();
  return at;
}

Addr resolveMemberCell(Addr* slot, Addr at, PreparedCell& e) {
  const ScriptInstance* inst = operandState.instance;
  // Where the class chain answered when it last started from this class: those before it would say no.
  if (inst && inst->handlerClass == e.tag && e.data < static_cast<uint32_t>(kInstanceVarResolverCount) &&
      instanceVarResolverTable[e.data](inst->object, e.word >> 16, slot)) {
    resultRegister = static_cast<int32_t>(*slot);
    return at;
  }
  resultRegister = static_cast<int32_t>(resolveInstanceVar(slot, e.word >> 16, &e));
  return at;
}

void interpreterReset() {
  frameDepth = -1;
  slotWindow = slotArea;
  g_abort = false;
  g_stmtStart = 0;
  for (int i = 0; i < kCallFrameCount; ++i) {
    CallFrame& f = callFrames[i];
    f.instance = 0xFFFF;
    f.method = 0xFFFF;
    f.base = 0;
    f.params[0] = (f.params[0] & 0xFFFF0000u) | 0xFFFFu;
  }
  const ScriptLayout& L = scriptLayout;
  const size_t words = L.codeEnd > L.code ? (L.codeEnd - L.code) / 4 : 0;
  g_statements.assign(words, PreparedStatement{});
  g_codeWords = words;
  g_cells.assign(words + 1, kUndecoded);
  // Room for every statement's expressions once, and as much again for statements prepared while running.
  g_runs.clear();
  g_runSteps.clear();
  g_runWords.clear();
  g_wholes.clear();
  g_exprs.clear();
  g_steps.clear();
  g_fusedWords.clear();
  g_runs.reserve(words / 8 + 64);
  g_runSteps.reserve(2 * words + 64);
  g_runWords.reserve(2 * words + 64);
  g_wholes.reserve(words / 2 + 64);
  g_exprs.reserve(words / 2 + 64);
  g_steps.reserve(2 * words + 64);
  g_fusedWords.reserve(4 * words + 64);
  g_fusedFull = false;
  operandState = OperandState{};
  operandState.cells = g_cells.data();
  operandState.code = L.code;
}

bool runsInPlace(Addr cell) {
  const Addr code = scriptLayout.code;
  return cell >= code && (cell - code) / 4 < g_codeWords && g_cells[(cell - code) / 4].op == CellOp::kFused;
}

void prepareProgram() {
  const ScriptLayout& L = scriptLayout;
  const uint64_t codeWords = g_statements.size();
  // Every statement a method reaches through its jumps from its first, for the first method that reaches
  // it. Statements that fail their check are left for the run, which shows why.
  std::vector<uint8_t> seen(codeWords, 0);
  std::vector<uint64_t> pending;
  for (uint32_t m = 0; m < L.methodCount; ++m) {
    const MethodEntry me = methodEntry(m);
    const FrameLocals fl = {me.firstLocal, me.frameSize};
    pending.assign(1, static_cast<uint64_t>(me.codeOffset) + 1);
    while (!pending.empty()) {
      const uint64_t word = pending.back();
      pending.pop_back();
      // A backward jump past the first word wraps to a huge word: it lies outside the code like any other.
      if (word >= codeWords || codeWords - word < 2 || seen[word]) continue;
      seen[word] = 1;
      if (prepareStatement(word, static_cast<uint16_t>(m), fl) != Check::kOk) continue;
      const uint64_t jumpWord = word + 1 + g_statements[word].count;
      const uint32_t jw = cellU32(L.code + static_cast<Addr>(4 * jumpWord));
      for (const int16_t jump : {static_cast<int16_t>(jw & 0xFFFF), static_cast<int16_t>(jw >> 16)})
        if (jump != -1) pending.push_back(jumpWord + static_cast<uint64_t>(static_cast<int64_t>(jump)));
    }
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
  if (frameDepth < 0 && g_fusedFull) dropExpressions();
  ++g_writeEpoch;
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
  OperandState& os = operandState;
  const Addr outerLow = os.evalLow, outerLocalBase = os.localBase;
  const uint32_t outerSpan = os.evalSpan;
  const uint16_t outerMethod = os.method;
  const bool outerAbort = g_abort;
  const Addr outerStart = g_stmtStart;
  g_abort = false;
  const ScriptInstance* const outerInstance = os.instance;
  os.localBase = f.base;
  os.method = method;
  os.instance = &scriptInstances[instance];

  uint8_t* const r = g_regionBase;
  Addr* const window = slotWindow;
  const Addr fresh = freshTemporaries();
  // A whole statement's operand slots stay clear of its temporaries while its span is below this.
  const uint32_t room = fresh - addrOf(window);
  uint64_t word = static_cast<uint64_t>(me.codeOffset) + 1;
  WholeStatement** link = nullptr;  // where the run that just ran keeps the run it leads to
  for (;;) {
    // Every statement start lies inside the code area with room for its count and jump words.
    if (word + 2 > g_codeWords) {
      fatalMessage(kWeirdJump);
      break;
    }
    const PreparedStatement& ps = g_statements[word];
    const Addr at = L.code + static_cast<Addr>(4 * word);
    if (WholeStatement* ws = ps.run ? ps.run : ps.whole; ws && ps.method == method && ws->span < room) {
      if (ws->checkedAt != g_writeEpoch) [[unlikely]] {
        if (!sameWords(r + at, ws->words, ws->wordCount)) {
          // Its words changed since it was prepared: checked and prepared again as they are now.
          const Check c = prepareStatement(word, method, fl);
          if (c != Check::kOk) {
            showCheckFailure(c);
            break;
          }
          continue;
        }
        ws->checkedAt = g_writeEpoch;
      }
      if (!ps.run) {
        ws = makeRun(word, method, fl);
        if (ws->span >= room) continue;  // too deep in the slot area for the run: its head runs as natives
      }
      if (link) *link = ws;
      // Runs that lead to runs follow one another here while their words are as prepared.
      uint32_t next;
      for (;;) {
        int32_t reg = truncate(ws->steps->fn(ws->steps, r, window, fresh, f.base, 0.0f));
        const int taken = reg != 0 ? 0 : 1;
        next = taken == 0 ? ws->onTrue : ws->onFalse;
        if (reg == 0) reg = -1;
        resultRegister = reg;
        link = &ws->next[taken];
        WholeStatement* const to = *link;
        if (!to || to->checkedAt != g_writeEpoch || to->span >= room) break;
        ws = to;
      }
      if (next == kEndOfMethod) break;
      word = next;
      continue;
    }
    link = nullptr;
    const uint32_t n = cellU32(at);
    if (ps.method != method || ps.count != n) {
      const Check c = prepareStatement(word, method, fl);
      if (c != Check::kOk) {
        showCheckFailure(c);
        break;
      }
      if (g_statements[word].whole) continue;
    }
    const Addr jumpWord = at + 4 + 4 * n;
    g_stmtStart = at;
    os.evalLow = at + 8;
    os.evalSpan = n ? 4 * n - 3 : 0;
    Addr temporaries = fresh;
    resolveOperand(window, &temporaries, jumpWord);
    ++g_writeEpoch;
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
  os.evalLow = outerLow;
  os.evalSpan = outerSpan;
  os.localBase = outerLocalBase;
  os.method = outerMethod;
  os.instance = outerInstance;
  g_abort = outerAbort;
  g_stmtStart = outerStart;

  slotWindow = base;
  f.instance = 0xFFFF;
  f.method = 0xFFFF;
  f.base = 0;
  f.params[0] = (f.params[0] & 0xFFFF0000u) | 0xFFFFu;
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
