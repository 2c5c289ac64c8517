/*
 * Supplies the basic operations of the script language: assignment, comparison, logic, arithmetic,
 * clock, text and debug output. A slot holds the address of an operand's cell, so a native may
 * read the value, compare the address or write through it, and the result then takes over slot[0].
 * Numbers are floats, and the integer operations truncate them first. Truth is answered as 1.0 or
 * 0.0. registerCoreNatives binds the functions to their numbers, and coreOpOf lets a caller
 * recognise the simple ones by function address.
 */
#include "script/core_natives.h"

#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/frame_state.h"
#include "base/preferences.h"
#include "base/services.h"
#include "platform/win/random.h"
#include "render/sine_table.h"
#include "render/tga.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "world/object_store.h"

namespace {

inline void pushBool(Addr* slot, Addr* tempTop, bool b) { returnValue(slot, tempTop, b ? 1.0f : 0.0f); }

// A text operand's characters; a null text reads as empty so that no print or search can fault on it.
inline const char* operandText(const Addr* slot, int i) {
  const char* s = toPtr<const char>(slot[i]);
  return s ? s : "";
}

// Script truth of a value operand: anything but 0.0 and -0.0 is true.
inline bool operandTrue(const Addr* slot, int i) { return operandFloat(slot, i) != 0.0f; }

// ---- assignment ----

Addr assignReference(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // Stores the address of operand 1, not its value, in the cell that operand 0 names, so that cell
  // becomes a reference to operand 1.
  setCellU32(slot[0], slot[1]);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Copies the 32-bit pattern and pushes the same bits, so an assignment can stand inside an expression.
Addr assignValue(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The pattern is copied without going through a float, so a cell that holds an address or an
  // integer is assigned unchanged.
  const uint32_t bits = operandBits(slot, 1);
  setCellU32(slot[0], bits);
  float v;
  std::memcpy(&v, &bits, 4);
  returnValue(slot, tempTop, v);
  // slot[0] now names the result cell. Writing the bits again makes the result exact even if
  // passing the value as a float altered a NaN pattern.
  setCellU32(slot[0], bits);
  return cursor;
}

// ---- errors and program control ----

Addr showErrorMessage(Addr* slot, Addr* tempTop, Addr cursor) {
  // A null text shows nothing. No result is pushed, so slot[0] still names the text afterwards.
  cursor = evalOperands(slot, tempTop, cursor, 1);
  if (slot[0]) fatalMessage(toPtr<const char>(slot[0]));
  return cursor;
}

// Only raises the flag and answers 1; control returns to the script.
Addr requestQuit(Addr* slot, Addr* tempTop, Addr cursor) {
  setQuitFlag(1);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Reports the text when the value is 0.0 or -0.0 and the text is not null. A NaN passes, as it
// does not equal zero. No result is pushed, so slot[0] still names the tested value.
Addr assertNonZero(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  if (operandFloat(slot, 0) == 0.0f && slot[1]) fatalMessage(toPtr<const char>(slot[1]));
  return cursor;
}

Addr coreStubTrue(Addr* slot, Addr* tempTop, Addr cursor) {
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Only stops when a debugger is attached; without one the script simply goes on.
bool debuggerAttached() {
  // On Linux this status text has a TracerPid line with the process id of an attached debugger, or
  // 0 if there is none. If the text cannot be opened or the line is absent, the answer is no
  // debugger.
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[128];
  long tracer = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
  std::fclose(f);
  return tracer != 0;
}

Addr coreStubTrue2(Addr* slot, Addr* tempTop, Addr cursor) {
  // The result is pushed before the stop, so the script's state is complete when the debugger
  // looks at it. SIGTRAP is raised only under a debugger because by default it would end the
  // process.
  returnValue(slot, tempTop, 1.0f);
  if (debuggerAttached()) std::raise(SIGTRAP);
  return cursor;
}

// ---- clock ----

Addr getGameClock(Addr* slot, Addr* tempTop, Addr cursor) {
  // A float holds whole numbers exactly up to 16777216; clock values above that are rounded to the
  // nearest float.
  returnValue(slot, tempTop, static_cast<float>(getFrameClock()));
  return cursor;
}

Addr getFrameTime(Addr* slot, Addr* tempTop, Addr cursor) {
  returnValue(slot, tempTop, static_cast<float>(getFrameMs()));
  return cursor;
}

Addr getFrameRateFactor(Addr* slot, Addr* tempTop, Addr cursor) {
  returnValue(slot, tempTop, getFrameSeconds());
  return cursor;
}

// Operands are from, to, step, steps and direction. From 10 to 20 at step 3 of 4, direction 1
// gives 10 + 10 * 3 / 4 = 17.5, and direction -1 runs back from 20 and gives 12.5. The step is not
// clamped, so a step beyond steps goes past the end value. The caller must keep steps away from 0.
Addr interpolate(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 5);
  const float from = operandFloat(slot, 0), to = operandFloat(slot, 1);
  const float step = operandFloat(slot, 2), steps = operandFloat(slot, 3);
  const float direction = operandFloat(slot, 4);
  float v = 0.0f;
  if (direction == 1.0f) {
    v = from + (to - from) * step / steps;
  } else if (direction == -1.0f) {
    v = to + (from - to) * step / steps;
  } else {
    // For any other direction v keeps its 0.0, which becomes the result if fatalMessage returns.
    fatalMessage("Bad direction in interpolation call.");
  }
  returnValue(slot, tempTop, v);
  return cursor;
}

// ---- debug output ----

Addr debugPrintFloat(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The text is built in the shared messageBuffer, so it replaces what was there, and snprintf
  // cuts it at the buffer's size.
  std::snprintf(messageBuffer, kMessageBufferSize, "%s%f", operandText(slot, 0),
                static_cast<double>(operandFloat(slot, 1)));
  debugPrint(messageBuffer);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Prints the word that operandAddr gives as a signed integer, with no float conversion;
// debugPrintInt is the one that truncates a float value.
Addr debugPrintIntCell(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  std::snprintf(messageBuffer, kMessageBufferSize, "%s%d", operandText(slot, 0),
                static_cast<int32_t>(operandAddr(slot, 1)));
  debugPrint(messageBuffer);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr debugPrintInt(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  std::snprintf(messageBuffer, kMessageBufferSize, "%s%d", operandText(slot, 0), operandInt(slot, 1));
  debugPrint(messageBuffer);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Prints each component as a message of its own, truncated towards zero: (1.9, -1.9, 0.5) gives x:
// 1, y: -1 and z: 0.
Addr debugPrintVector(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const Addr v = slot[0];
  static const char* const kFormats[3] = {"x: %d", "y: %d", "z: %d"};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(messageBuffer, kMessageBufferSize, kFormats[i], truncToInt(cellF32(v + 4 * i)));
    debugPrint(messageBuffer);
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr debugPrintString(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  debugPrint(operandText(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// The name field holds at most 19 characters and a zero, but a record from a level image may lack the zero.
Addr debugPrintName(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  constexpr size_t kNameSize = sizeof(ObjectRecord::name);
  // One byte longer than the field and zeroed, so the copy always ends in a zero. A null reference
  // leaves it empty and prints an empty text.
  char name[kNameSize + 1] = {};
  if (slot[0]) std::memcpy(name, toPtr<const char>(slot[0] + offsetof(ObjectRecord, name)), kNameSize);
  debugPrint(name);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// ---- comparisons and logic ----

Addr isReferenceSet(Addr* slot, Addr* tempTop, Addr cursor) {
  // Tests the address and not the value, so a reference to a cell that holds 0.0 counts as set.
  cursor = evalOperands(slot, tempTop, cursor, 1);
  pushBool(slot, tempTop, slot[0] != 0);
  return cursor;
}

Addr isBetween(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  const int32_t v = operandInt(slot, 0), lo = operandInt(slot, 1), hi = operandInt(slot, 2);
  pushBool(slot, tempTop, lo < v && v < hi);
  return cursor;
}

// The integer comparisons truncate both operands first, so 2.9 and 2.1 compare equal.
template <bool (*Test)(int32_t, int32_t)>
Addr compareInt(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  pushBool(slot, tempTop, Test(operandInt(slot, 0), operandInt(slot, 1)));
  return cursor;
}

// Compares without truncation, so 2.9 and 2.1 differ here. A NaN operand makes greater and equal
// false and not-equal true. Test is a template argument, so each comparison is a separate function
// with an address that kCoreOps can list.
template <bool (*Test)(float, float)>
Addr compareFloat(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  pushBool(slot, tempTop, Test(operandFloat(slot, 0), operandFloat(slot, 1)));
  return cursor;
}

bool lessI(int32_t a, int32_t b) { return a < b; }
bool lessEqI(int32_t a, int32_t b) { return a <= b; }
bool greaterI(int32_t a, int32_t b) { return a > b; }
bool greaterEqI(int32_t a, int32_t b) { return a >= b; }
bool equalI(int32_t a, int32_t b) { return a == b; }
bool notEqualI(int32_t a, int32_t b) { return a != b; }
bool greaterF(float a, float b) { return a > b; }
bool equalF(float a, float b) { return a == b; }
bool notEqualF(float a, float b) { return a != b; }

// Operand 1 is left unevaluated when operand 0 decides; its cells then lie before the returned cursor,
// where the enclosing expression reads its next operand.
Addr logicalOr(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  if (operandTrue(slot, 0)) {
    // Answers a plain 1.0, not the operand's own value.
    returnValue(slot, tempTop, 1.0f);
    return cursor;
  }
  cursor = resolveOperand(&slot[1], tempTop, cursor);
  pushBool(slot, tempTop, operandTrue(slot, 1));
  return cursor;
}

// The counterpart of logicalOr: here a false operand 0 decides and gives 0.0, and operand 1 is not
// evaluated, so its side effects do not happen. When operand 0 is true, the answer is the truth of
// operand 1.
Addr logicalAnd(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  if (!operandTrue(slot, 0)) {
    returnValue(slot, tempTop, 0.0f);
    return cursor;
  }
  cursor = resolveOperand(&slot[1], tempTop, cursor);
  pushBool(slot, tempTop, operandTrue(slot, 1));
  return cursor;
}

// Compares addresses: two different variables that both hold 3.0 are not the same reference.
Addr sameReference(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  pushBool(slot, tempTop, slot[0] == slot[1]);
  return cursor;
}

// ---- arithmetic ----

template <float (*Op)(float, float)>
Addr binaryFloat(Addr* slot, Addr* tempTop, Addr cursor) {
  // Both operands are read before the result is pushed, so a variable may appear on both sides.
  cursor = evalOperands(slot, tempTop, cursor, 2);
  returnValue(slot, tempTop, Op(operandFloat(slot, 0), operandFloat(slot, 1)));
  return cursor;
}

float addF(float a, float b) { return a + b; }
float subF(float a, float b) { return a - b; }
float mulF(float a, float b) { return a * b; }
// There is no test for a zero divisor. Floating-point division then gives an infinity, or NaN for
// 0 / 0, and the script carries on.
float divF(float a, float b) { return a / b; }

// Computes (a + b * (2 - k)) * m. With a 10, b 4, k 0.5 and m 2 that is (10 + 6) * 2 = 32. At k 2
// the b part vanishes, and at k 1 it counts once.
Addr scaledBlend(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const float a = operandFloat(slot, 0), b = operandFloat(slot, 1);
  const float k = operandFloat(slot, 2), m = operandFloat(slot, 3);
  returnValue(slot, tempTop, (a + b * (2.0f - k)) * m);
  return cursor;
}

Addr cosine(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, cosAngle(operandFloat(slot, 0)));
  return cursor;
}

Addr sine(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, sinAngle(operandFloat(slot, 0)));
  return cursor;
}

Addr moduloInt(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The operands are truncated before the division: 7.9 and 3.2 go in as 7 and 3.
  returnValue(slot, tempTop, coreModulo(operandInt(slot, 0), operandInt(slot, 1)));
  return cursor;
}

// Changes the variable itself and answers which bound it met: with bounds 0 and 10, a variable of
// 12 becomes 10 and the answer is 1, one of -3 becomes 0 and the answer is -1, and one within the
// bounds stays put with the answer 0.
Addr clampVariable(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // The address is kept before the result is pushed, because slot[0] will then name the result
  // cell.
  const Addr v = slot[0];
  const float lo = operandFloat(slot, 1), hi = operandFloat(slot, 2);
  const float x = cellF32(v);
  float r = 0.0f;
  if (x < lo) {
    setCellF32(v, lo);
    r = -1.0f;
  } else if (x > hi) {
    setCellF32(v, hi);
    r = 1.0f;
  }
  returnValue(slot, tempTop, r);
  return cursor;
}

Addr absolute(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, coreAbsolute(operandFloat(slot, 0)));
  return cursor;
}

// In 64 bits so that no range can overflow; an empty range (size 0) gives 0.
Addr randomRange(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int64_t lo = operandInt(slot, 0), hi = operandInt(slot, 1);
  // Both ends belong to the range, hence the + 1: for 3 to 6, n is 4, and a random value of 10
  // gives 3 + 10 % 4 = 5.
  const int64_t n = hi - lo + 1;
  float v = 0.0f;
  // A size of 0 arises when hi is lo - 1 and would divide by zero in the remainder. No random
  // number is drawn then, so the random sequence does not move on.
  if (n != 0) {
    const int64_t r = nextRandom();
    v = static_cast<float>(lo + r % n);
  }
  returnValue(slot, tempTop, v);
  return cursor;
}

// ---- strings ----

Addr stringContains(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  pushBool(slot, tempTop, std::strstr(operandText(slot, 0), operandText(slot, 1)) != nullptr);
  return cursor;
}

// Counts bytes up to the zero, so a character stored in several bytes counts more than once. A
// null text has length 0.
Addr stringLength(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, static_cast<float>(std::strlen(operandText(slot, 0))));
  return cursor;
}

// ---- files and preferences ----

Addr dumpTgaHeader(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Zeroed so that freeTga gets defined fields even when readTga fills nothing in. The image is
  // released at once, and the answer is 1 whether or not the read worked.
  TgaImage image{};
  readTga(operandText(slot, 0), &image);
  freeTga(&image);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Takes no operands, so the cursor is unchanged. When the preference is not stored, the default
// passed to readPref applies.
Addr getDefaultTextSize(Addr* slot, Addr* tempTop, Addr cursor) {
  const int32_t size = readPref(kPrefDefaultTextSize.name, kPrefDefaultTextSize.defaultValue);
  returnValue(slot, tempTop, static_cast<float>(size));
  return cursor;
}

Addr setDefaultTextSize(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  // Uses the same preference name as getDefaultTextSize, so the next read gives this value,
  // truncated to an integer.
  writePref(kPrefDefaultTextSize.name, operandInt(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Ties a native's function to the operation it performs and to the number of operands it
// evaluates.
struct CoreOpEntry {
  NativeFunction fn;
  CoreOp op;
  int arity;
};
// Lists the natives that have a CoreOp. The arity must agree with the count the function itself
// evaluates, since coreOpArity answers from here. For the two logical operations it is the full
// count, although operand 1 may go unevaluated.
const CoreOpEntry kCoreOps[] = {
    {assignReference, CoreOp::kAssignReference, 2},
    {assignValue, CoreOp::kAssignValue, 2},
    {isReferenceSet, CoreOp::kIsReferenceSet, 1},
    {sameReference, CoreOp::kSameReference, 2},
    {compareInt<lessI>, CoreOp::kLessInt, 2},
    {compareInt<lessEqI>, CoreOp::kLessOrEqualInt, 2},
    {compareInt<greaterI>, CoreOp::kGreaterInt, 2},
    {compareInt<greaterEqI>, CoreOp::kGreaterOrEqualInt, 2},
    {compareInt<equalI>, CoreOp::kEqualInt, 2},
    {compareInt<notEqualI>, CoreOp::kNotEqualInt, 2},
    {compareFloat<greaterF>, CoreOp::kGreaterFloat, 2},
    {compareFloat<equalF>, CoreOp::kEqualFloat, 2},
    {compareFloat<notEqualF>, CoreOp::kNotEqualFloat, 2},
    {binaryFloat<addF>, CoreOp::kAdd, 2},
    {binaryFloat<subF>, CoreOp::kSubtract, 2},
    {binaryFloat<mulF>, CoreOp::kMultiply, 2},
    {binaryFloat<divF>, CoreOp::kDivide, 2},
    {moduloInt, CoreOp::kModuloInt, 2},
    {binaryFloat<coreMinimum>, CoreOp::kMinimum, 2},
    {binaryFloat<coreMaximum>, CoreOp::kMaximum, 2},
    {absolute, CoreOp::kAbsolute, 1},
    {logicalOr, CoreOp::kLogicalOr, 2},
    {logicalAnd, CoreOp::kLogicalAnd, 2},
};

}  // namespace

// Searches by function address, so a native registered under two numbers gives the same operation
// for both. A function outside the table gives kNone.
CoreOp coreOpOf(NativeFunction fn) {
  for (const CoreOpEntry& e : kCoreOps)
    if (e.fn == fn) return e.op;
  return CoreOp::kNone;
}

// An operation that is not in the table, kNone included, has arity 0.
int coreOpArity(CoreOp op) {
  for (const CoreOpEntry& e : kCoreOps)
    if (e.op == op) return e.arity;
  return 0;
}

// Some functions stand under two numbers: assignValue at 482 and 483, sameReference at 518 and
// 521, multiplication at 524 and 527, and scaledBlend at 525 and 526. A change to one of these
// functions therefore affects both numbers.
void registerCoreNatives() {
  registerNative(481, "assignReference", assignReference);
  registerNative(482, "assignValue", assignValue);
  registerNative(483, "assignValueAlt", assignValue);
  registerNative(492, "showErrorMessage", showErrorMessage);
  registerNative(493, "requestQuit", requestQuit);
  registerNative(494, "assertNonZero", assertNonZero);
  registerNative(495, "coreStubTrue", coreStubTrue);
  registerNative(496, "coreStubTrue2", coreStubTrue2);
  registerNative(497, "getGameClock", getGameClock);
  registerNative(498, "getFrameTime", getFrameTime);
  registerNative(499, "getFrameRateFactor", getFrameRateFactor);
  registerNative(500, "interpolate", interpolate);
  registerNative(501, "debugPrintFloat", debugPrintFloat);
  registerNative(502, "debugPrintIntCell", debugPrintIntCell);
  registerNative(503, "debugPrintInt", debugPrintInt);
  registerNative(504, "debugPrintVector", debugPrintVector);
  registerNative(505, "isReferenceSet", isReferenceSet);
  registerNative(506, "isBetween", isBetween);
  registerNative(507, "lessInt", compareInt<lessI>);
  registerNative(508, "lessOrEqualInt", compareInt<lessEqI>);
  registerNative(509, "logicalOr", logicalOr);
  registerNative(510, "logicalAnd", logicalAnd);
  registerNative(511, "greaterInt", compareInt<greaterI>);
  registerNative(512, "greaterFloat", compareFloat<greaterF>);
  registerNative(513, "greaterOrEqualInt", compareInt<greaterEqI>);
  registerNative(514, "equalInt", compareInt<equalI>);
  registerNative(515, "equalFloat", compareFloat<equalF>);
  registerNative(518, "sameReference", sameReference);
  registerNative(519, "notEqualInt", compareInt<notEqualI>);
  registerNative(520, "notEqualFloat", compareFloat<notEqualF>);
  registerNative(521, "sameReferenceValue", sameReference);
  registerNative(522, "add", binaryFloat<addF>);
  registerNative(523, "subtract", binaryFloat<subF>);
  registerNative(524, "multiply", binaryFloat<mulF>);
  registerNative(525, "scaledBlend", scaledBlend);
  registerNative(526, "scaledBlendAlt", scaledBlend);
  registerNative(527, "multiply", binaryFloat<mulF>);
  registerNative(528, "cosine", cosine);
  registerNative(529, "sine", sine);
  registerNative(530, "divide", binaryFloat<divF>);
  registerNative(531, "moduloInt", moduloInt);
  registerNative(532, "minimum", binaryFloat<coreMinimum>);
  registerNative(533, "maximum", binaryFloat<coreMaximum>);
  registerNative(534, "clampVariable", clampVariable);
  registerNative(535, "absolute", absolute);
  registerNative(536, "debugPrintString", debugPrintString);
  registerNative(537, "debugPrintName", debugPrintName);
  registerNative(538, "randomRange", randomRange);
  registerNative(558, "stringContains", stringContains);
  registerNative(559, "stringLength", stringLength);
  registerNative(579, "dumpTgaHeader", dumpTgaHeader);
  registerNative(580, "getDefaultTextSize", getDefaultTextSize);
  registerNative(581, "setDefaultTextSize", setDefaultTextSize);
}
