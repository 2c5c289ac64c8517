// The core language natives: assignment, comparison, logic, arithmetic, debug output and program control.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/address_space.h"
#include "script/native_table.h"

void registerCoreNatives();

// The core natives that the interpreter may evaluate in place when the whole expression under them is made
// of such natives and of globals and locals: the same reads, the same writes to the operand slots,
// temporaries and variables, the same result, without a call per operand.
enum class CoreOp : uint8_t {
  kNone,
  kAssignReference,
  kAssignValue,
  kIsReferenceSet,
  kSameReference,
  kLessInt,
  kLessOrEqualInt,
  kGreaterInt,
  kGreaterOrEqualInt,
  kEqualInt,
  kNotEqualInt,
  kGreaterFloat,
  kEqualFloat,
  kNotEqualFloat,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kModuloInt,
  kMinimum,
  kMaximum,
  kAbsolute,
  kLogicalOr,
  kLogicalAnd,
};

// The core operation a native-table entry performs, or kNone for every other native.
CoreOp coreOpOf(NativeFunction fn);
// The number of operands of a core operation.
int coreOpArity(CoreOp op);

// The arithmetic of the core natives, shared with the interpreter's in-place evaluation so the two cannot
// differ. The integer forms truncate both operands first.
inline float coreMinimum(float a, float b) { return a > b ? b : a; }
inline float coreMaximum(float a, float b) { return a < b ? b : a; }
// Of the truncated operands; a zero divisor gives 0, and so does -1, as it does for every dividend, without
// the trap of INT_MIN % -1.
inline float coreModulo(int32_t a, int32_t b) {
  return b == 0 || b == -1 ? 0.0f : static_cast<float>(a % b);
}
inline float coreAbsolute(float a) { return std::fabs(a); }
