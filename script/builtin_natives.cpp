// Natives 0 to 18: parameters, results, instances, states and messages.
#include <cstring>

#include "base/services.h"
#include "script/interpreter.h"
#include "script/kri_errors.h"
#include "script/native_table.h"
#include "script/script_instances.h"

namespace {

// An id operand as a 16-bit id; anything outside 0 .. 65535 is none.
inline uint16_t operandId(const Addr* slot, int i) {
  // The range is tested on the full integer before the cast, because a bare cast would turn 65536
  // into 0, which is a valid id.
  const int32_t v = operandInt(slot, i);
  return v >= 0 && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0xFFFF;
}

// An instance operand: ids of free slots or beyond the table are none.
inline uint16_t operandInstance(const Addr* slot, int i) {
  const int32_t v = operandInt(slot, i);
  return v >= 0 && v < kMaxInstances ? static_cast<uint16_t>(v) : kNoInstance;
}

// Guards every access to a frame's params array, whose index comes straight from a script.
inline bool validParam(int32_t n) { return n >= 0 && n < kParamSlotCount; }

// Leaves a result as a raw 32-bit pattern, so that a parameter word comes out just as it was
// stored. The temporary stack grows downwards: with tempTop at 1000 the bits go to 1000, slot[0]
// becomes 1000 and tempTop moves to 996.
inline void pushBits(Addr* slot, Addr* tempTop, uint32_t bits) {
  setCellU32(*tempTop, bits);
  slot[0] = *tempTop;
  *tempTop -= 4;
  resultRegister = 1;
}

// Reads from the running frame. With no frame running, or a number outside the parameter slots,
// the answer is the zero pattern, which reads as 0.0.
Addr nGetParam(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t n = operandInt(slot, 0);
  pushBits(slot, tempTop, frameDepth >= 0 && validParam(n) ? callFrames[frameDepth].params[n] : 0);
  return cursor;
}

// Treats the stored word as an address, so the slot must have been filled by setArgRef or
// setResultRef. The script then reaches the original cell and can write to it.
Addr nGetParamRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t n = operandInt(slot, 0);
  returnReference(slot, frameDepth >= 0 && validParam(n) ? callFrames[frameDepth].params[n] : 0);
  return cursor;
}

// Stores into parameter slot n of another frame; frames beyond the 32 and slots beyond the 16 are ignored.
inline void storeParam(int frame, int32_t n, uint32_t value) {
  if (frame >= 0 && frame < kCallFrameCount && validParam(n)) callFrames[frame].params[n] = value;
}

// Operand 0 is the value and operand 1 the slot number. The value goes one frame above the running
// one, where the next handler called will look, so arguments have to be set before the message is
// sent. At depth 31 the target would be frame 32, which storeParam drops.
Addr nSetArg(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  storeParam(frameDepth + 1, operandInt(slot, 1), operandBits(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Stores the operand's address instead of its value, which lets the called handler change the
// caller's variable through getParamRef.
Addr nSetArgRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  storeParam(frameDepth + 1, operandInt(slot, 1), operandAddr(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Writes into the parameters of the frame below, where the caller picks the result up with
// getParam. This replaces whatever the caller had in that slot. At depth 0 there is no frame below
// and nothing is stored.
Addr nSetResult(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  storeParam(frameDepth - 1, operandInt(slot, 1), operandBits(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr nSetResultRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  storeParam(frameDepth - 1, operandInt(slot, 1), operandAddr(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// A class operand outside 0 .. 65535 is none, like 0xFFFF: nothing is created and no box is shown.
void pushCreated(Addr* slot, Addr* tempTop, uint16_t cls, uint16_t state, Addr object) {
  // Without an object nothing is created, and this case answers 0 without a debug message.
  if (!object) {
    returnValue(slot, tempTop, 0.0f);
    return;
  }
  const uint16_t created = createInstance(cls, state, object, nullptr);
  if (created == kNoInstance) {
    debugPrint("Failed to create instance.");
    returnValue(slot, tempTop, 0.0f);
    return;
  }
  returnValue(slot, tempTop, static_cast<float>(created));
}

Addr nCreateInstance(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // 0xFFFF stands for no given state, in contrast to createInstanceInState, which passes the
  // script's own.
  pushCreated(slot, tempTop, operandId(slot, 0), 0xFFFF, operandAddr(slot, 1));
  return cursor;
}

Addr nCreateInstanceInState(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  pushCreated(slot, tempTop, operandId(slot, 0), operandId(slot, 1), operandAddr(slot, 2));
  return cursor;
}

Addr nDestroyInstance(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  scriptDestroyInstance(operandInstance(slot, 0));
  // Writes 65535, meaning no instance, into the script's own variable, so that it stops naming the
  // freed slot. This must come before returnValue, which points slot[0] at the result cell.
  setCellF32(slot[0], 65535.0f);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr nSetState(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int set = setState(operandInstance(slot, 0), operandId(slot, 1));
  // Success is -1.0 here, not 1.0. Scripts that test for non-zero see both as true, but a
  // comparison with 1 would fail.
  returnValue(slot, tempTop, set ? -1.0f : 0.0f);
  return cursor;
}

Addr nSendMessage(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const bool found = sendMessage(operandInstance(slot, 0), operandId(slot, 1));
  returnValue(slot, tempTop, found ? 1.0f : 0.0f);
  return cursor;
}

Addr nCallSuper(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  callSuper(operandId(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Takes the state from the low 16 bits of parameter 0 of the running frame and not from the
// instance, so a setResult into slot 0 of this frame changes the answer. Outside a frame it is
// 65535.
Addr nGetState(Addr* slot, Addr* tempTop, Addr cursor) {
  const uint32_t state = frameDepth >= 0 ? callFrames[frameDepth].params[0] & 0xFFFF : 0xFFFF;
  returnValue(slot, tempTop, static_cast<float>(state));
  return cursor;
}

// Outside a frame the answer is the number of kNoInstance.
Addr nGetSelf(Addr* slot, Addr* tempTop, Addr cursor) {
  const uint32_t self = frameDepth >= 0 ? callFrames[frameDepth].instance : kNoInstance;
  returnValue(slot, tempTop, static_cast<float>(self));
  return cursor;
}

Addr nLoadScript(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // The last operand is passed as its raw bits, without conversion to an integer.
  requestScriptReload(toPtr<const char>(operandAddr(slot, 0)), operandId(slot, 1), operandBits(slot, 2));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr nGetClass(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, static_cast<float>(getInstanceClass(operandInt(slot, 0))));
  return cursor;
}

Addr nGetObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int32_t i = operandInt(slot, 0);
  // The test comes before the narrowing to 16 bits, since 65536 would otherwise pick instance 0.
  // An id outside the table gives a null reference.
  returnReference(slot, i >= 0 && i < kMaxInstances ? getInstanceObject(static_cast<uint16_t>(i)) : 0);
  return cursor;
}

// An id outside the table becomes kNoInstance, which has the same effect as clearSolo.
Addr nSetSolo(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  setSoloInstance(operandInstance(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr nClearSolo(Addr* slot, Addr* tempTop, Addr cursor) {
  setSoloInstance(kNoInstance);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

// The numbers match the order of the functions above, and arguments and results come in pairs: the
// value form first, then the reference form.
void registerBuiltinNatives() {
  registerNative(0, "getParam", nGetParam);
  registerNative(1, "getParamRef", nGetParamRef);
  registerNative(2, "setArg", nSetArg);
  registerNative(3, "setArgRef", nSetArgRef);
  registerNative(4, "setResult", nSetResult);
  registerNative(5, "setResultRef", nSetResultRef);
  registerNative(6, "createInstance", nCreateInstance);
  registerNative(7, "createInstanceInState", nCreateInstanceInState);
  registerNative(8, "destroyInstance", nDestroyInstance);
  registerNative(9, "setState", nSetState);
  registerNative(10, "sendMessage", nSendMessage);
  registerNative(11, "callSuper", nCallSuper);
  registerNative(12, "getState", nGetState);
  registerNative(13, "getSelf", nGetSelf);
  registerNative(14, "loadScript", nLoadScript);
  registerNative(15, "getClass", nGetClass);
  registerNative(16, "getObject", nGetObject);
  registerNative(17, "setSolo", nSetSolo);
  registerNative(18, "clearSolo", nClearSolo);
}
