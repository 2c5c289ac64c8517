/*
 * Functions that scripts call to inspect an action message record and to turn its action into a
 * numbered game message. A call evaluates its operands first, which fills the slots and moves the
 * cursor, then reads the record, stores a float result and hands the cursor back. The record and
 * the state it points to are filled in by dispatchInput, so the answers depend on being asked
 * while that dispatch is reporting the action.
 */
#include "shell/action_natives.h"

#include <cstring>

#include "script/interpreter.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "shell/input_devices.h"

namespace {

// Same value that applyControlEvents stores in news on a release; it uses 2 for a press and 3 for
// a repeat.
constexpr uint32_t kNewsReleased = 1;

// The range is tested on the signed value before narrowing; otherwise 65541 would wrap to instance
// 5.
inline uint16_t instanceOf(float id) {
  int32_t v = truncToInt(id);
  return v >= 0 && v < kMaxInstances ? static_cast<uint16_t>(v) : kNoInstance;
}

// The record whose address the operand's cell holds; a cell that holds none gives none.
const ActionMessageRecord* recordInCell(const Addr* slot) { return toPtr<const ActionMessageRecord>(cellU32(slot[0])); }

// Reads news through the record's pointer, so once dispatchInput has zeroed it after the send, the
// answer turns false.
bool released(const ActionMessageRecord* record) {
  const ActionState* state = record ? record->actionState.get() : nullptr;
  return state && state->news == kNewsReleased;
}

bool hasFlag(const ActionMessageRecord* record, uint32_t bit) {
  return record && (static_cast<uint32_t>(record->holdFlags) & bit);
}

Addr flagNative(Addr* slot, Addr* tempTop, Addr cursor, uint32_t bit, bool wantSet) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const ActionMessageRecord* record = recordInCell(slot);
  const bool set = hasFlag(record, bit);
  // The record test matters for wantSet false: a null record has no flag set, which would
  // otherwise count as a match and return 1.
  returnValue(slot, tempTop, record && set == wantSet ? 1.0f : 0.0f);
  return cursor;
}

// Directions while pressed or held: the crouch (0x8) variants, then the 0x10 stance, then 0x2, then 0x1.
uint16_t directionMessage(uint32_t flags, uint16_t crouchAlt, uint16_t crouch, uint16_t stance, uint16_t bit2,
                          uint16_t bit1, uint16_t plain) {
  // Order decides when several bits are set. For action 1, flags 0x9 give 91, 0x18 gives 89, 0x3
  // gives 392, 0x1 gives 9 and 0 gives 33.
  if (flags & 0x8) return flags & 0x1 ? crouchAlt : crouch;
  if (flags & 0x10) return stance;
  // Actions 3 and 4 pass 0 here because they have no such variant, so flags 0x2 fall through to
  // the plain message.
  if (bit2 && (flags & 0x2)) return bit2;
  if (flags & 0x1) return bit1;
  return plain;
}

// The message for a record and p, q, r (0 for none); some actions send a side message instead.
uint16_t objectEventMessage(const ActionMessageRecord* record, float p, float q, float r, float s) {
  const int32_t code = record->actionCode;
  const uint32_t flags = static_cast<uint32_t>(record->holdFlags);
  // A nonzero p silences the action; codes 37 and 11 still send 446 to instance 0.
  if (p != 0.0f) {
    if (code == 37 || code == 11) scriptSendMessage(0, 446);
    return 0;
  }
  // This branch returns in every case, so a released action can't reach the table for pressed ones
  // below.
  if (released(record)) {
    // Consecutive codes map to consecutive messages: 12 gives 555 and 20 gives 563.
    if (code >= 12 && code <= 20) return static_cast<uint16_t>(555 + (code - 12));
    if (code >= 39 && code <= 42) return static_cast<uint16_t>(78 + (code - 39));
    switch (code) {
      case 3:
      case 4: return 390;
      case 10: return 568;
      case 11: return 13;
      case 25: return 539;
      case 26: return 128;
      case 27: return 129;
      case 28: return 83;
      case 31: scriptSendMessage(0, 363); return 0;
      case 34: return 84;
      case 35:
      case 36: {
        const uint16_t m = code == 35 ? 536 : 537;
        // Nonzero q drops the message. With r zero it goes back to the caller for instance t;
        // otherwise it is sent to instance s here and 0 keeps objectEvent from sending it again.
        if (q != 0.0f) return 0;
        if (r == 0.0f) return m;
        scriptSendMessage(instanceOf(s), m);
        return 0;
      }
      case 37: return 538;
      case 43: return 570;
      case 44: return 565;
      case 45: return 566;
      case 46: return 564;
      case 47: return 571;
      case 48: return 572;
      case 49: return 429;
      case 50: return 567;
      case 51: return q == 0.0f && (flags & 0x1) && (flags & 0x2) ? 151 : 0;
      case 53: return 152;
      default: return 0;
    }
  }
  // Reached on a press, on every repeat while held, and also when the record has no action state.
  switch (code) {
    case 1: return directionMessage(flags, 91, 89, 115, 392, 9, 33);
    case 2: return directionMessage(flags, 92, 90, 116, 391, 10, 34);
    case 3: return directionMessage(flags, 97, 95, 118, 0, 36, 35);
    case 4: return directionMessage(flags, 96, 94, 117, 0, 38, 37);
    case 8: return 540;
    case 9: return 541;
    case 10: return 25;
    case 11: return 413;
    case 32: return 87;
    case 33: return 88;
    case 38: scriptSendMessage(0, 364); return 0;
    case 57: return 392;
    case 58: return 391;
    default: return 0;
  }
}

}  // namespace

Addr isActionReleased(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, released(recordInCell(slot)) ? 1.0f : 0.0f);
  return cursor;
}

Addr getActionCode(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const ActionMessageRecord* record = recordInCell(slot);
  returnValue(slot, tempTop, record ? static_cast<float>(record->actionCode) : 0.0f);
  return cursor;
}

Addr flagBit2(Addr* slot, Addr* tempTop, Addr cursor) { return flagNative(slot, tempTop, cursor, 0x2, true); }
Addr flagBit8(Addr* slot, Addr* tempTop, Addr cursor) { return flagNative(slot, tempTop, cursor, 0x8, true); }
Addr flagNotBit1(Addr* slot, Addr* tempTop, Addr cursor) { return flagNative(slot, tempTop, cursor, 0x1, false); }
Addr flagBit4(Addr* slot, Addr* tempTop, Addr cursor) { return flagNative(slot, tempTop, cursor, 0x4, true); }

// Takes no operands, so the cursor goes back unchanged. Events still waiting in inputQueue are
// dropped.
Addr clearItemList(Addr* slot, Addr* tempTop, Addr cursor) {
  clearInputQueue();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr objectEvent(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  const Addr recordAddr = operandAddr(slot, 0);
  const float p = operandFloat(slot, 1), q = operandFloat(slot, 2), r = operandFloat(slot, 3);
  const float s = operandFloat(slot, 4), t = operandFloat(slot, 5);
  const ActionMessageRecord* record = toPtr<const ActionMessageRecord>(recordAddr);
  const uint16_t m = record ? objectEventMessage(record, p, q, r, s) : 0;
  if (m) {
    const float mf = static_cast<float>(m);
    // Call arguments are raw 32-bit cells, so the number travels as a float's bit pattern: 33
    // becomes 0x42040000.
    uint32_t bits;
    std::memcpy(&bits, &mf, 4);
    setCallArg(recordAddr, 1);
    setCallArg(bits, 2);
    scriptSendMessage(instanceOf(t), m);
  }
  // The result is 1 even when the record is null or no message was sent.
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}
