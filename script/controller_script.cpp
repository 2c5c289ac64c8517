/*
 * Holds the controllers' records and the engine globals that scripts and the shell share, and
 * sends the engine's messages to the controller script. The storage is placed once, during static
 * initialisation, and handed out as pointers and references, so a write by either side is seen by
 * the other at once. Messages set their arguments first and then go to the instance whose id is
 * read afresh from controllerScriptBlock. The object getters look at controller 0 alone, while the
 * clearing functions cover both controllers.
 */
#include "script/controller_script.h"

#include "script/script_instances.h"
#include "world/object_store.h"

ControllerRecord* const controllerRecords = regionPlace<ControllerRecord>(kControllerCount);
float* const controllerScriptBlock = regionPlace<float>(2);

namespace {

constexpr uint32_t kFirstControllerGlobal = 96;
constexpr uint32_t kLastControllerGlobal = 170;

// One float for each id from 96 to 170, 75 in all, with id minus 96 as the index: global 111 is
// cell 15. A few cells need a start value other than the one regionPlace leaves.
float* placeControllerGlobals() {
  float* cells = regionPlace<float>(kLastControllerGlobal - kFirstControllerGlobal + 1);
  cells[111 - kFirstControllerGlobal] = 65535.0f;
  cells[117 - kFirstControllerGlobal] = -1.0f;
  cells[154 - kFirstControllerGlobal] = 1.0f;
  cells[155 - kFirstControllerGlobal] = 1.0f;
  cells[166 - kFirstControllerGlobal] = 255.0f;
  return cells;
}

float* const g_globals = placeControllerGlobals();
// These references are bound during static initialisation, so they must stay below g_globals,
// which has to be placed first.
float& g_mouseSpeed = g_globals[169 - kFirstControllerGlobal];
float& g_aimingInverted = g_globals[170 - kFirstControllerGlobal];

ControllerRecord& controller0() { return controllerRecords[0]; }

}  // namespace

uint16_t controllerScriptInstance() {
  // An id outside the instance table is no instance; the send ignores it.
  int32_t id = truncToInt(controllerScriptBlock[1]);
  return id >= 0 && id < kMaxInstances ? static_cast<uint16_t>(id) : kNoInstance;
}

float* controllerGlobalCell(uint32_t id) {
  if (id < kFirstControllerGlobal || id > kLastControllerGlobal) return nullptr;
  // Global 138 lives in its own block, so it is caught before the general lookup; cell 42 of
  // g_globals is never handed out.
  if (id == 138) return controllerScriptBlock;
  return &g_globals[id - kFirstControllerGlobal];
}

float mouseSpeed() { return g_mouseSpeed; }
float aimingInverted() { return g_aimingInverted; }
float& mouseSpeedCell() { return g_mouseSpeed; }
float& aimingInvertedCell() { return g_aimingInverted; }

void postFrameMessage() { scriptSendMessage(controllerScriptInstance(), 72); }

void postObjectCreated(Addr object) {
  // The argument has to be in place before the send, because the handler reads it while it runs.
  setCallArg(object, 1);
  scriptSendMessage(controllerScriptInstance(), 346);
}

void postNameAndValue(Addr text, Addr value) {
  // Changes the caller's cell for good, since scripts read numbers as floats: the integer 5
  // becomes 5.0. Call it once per stored integer, because a second call would take the float's
  // bits for an integer and give 1084227584.0.
  setCellF32(value, static_cast<float>(cellI32(value)));
  setCallArg(text, 1);
  setCallArg(value, 2);
  scriptSendMessage(controllerScriptInstance(), 347);
}

// Goes to instance 0 directly, whatever id controllerScriptBlock holds.
void postOverlayRevealMessage() { scriptSendMessage(0, 361); }

void clearControllerObjects() {
  for (int i = 0; i < kControllerCount; ++i) {
    controllerRecords[i].controlledObject = nullptr;
    controllerRecords[i].overrideObject = nullptr;
  }
}

// The two words are tested separately, so a controller can lose one object and keep the other.
void clearControllerObjectsOfBlock(Addr start, Addr end, int32_t hex) {
  for (int i = 0; i < kControllerCount; ++i) {
    ControllerRecord& c = controllerRecords[i];
    if (worldObjectOfBlock(c.controlledObject.get(), start, end, hex)) c.controlledObject = nullptr;
    if (worldObjectOfBlock(c.overrideObject.get(), start, end, hex)) c.overrideObject = nullptr;
  }
}

ObjectRecord* getControlledObject() { return controller0().controlledObject.get(); }

// The override object wins while there is one; otherwise the controlled object is the answer,
// which may be null.
ObjectRecord* getActiveObject() {
  ObjectRecord* o = controller0().overrideObject.get();
  return o ? o : controller0().controlledObject.get();
}

void getControlledObjectPosition(float* vector) {
  ObjectRecord* o = getControlledObject();
  if (!o) return;
  vector[0] = o->x;
  vector[1] = o->y;
  vector[2] = o->z;
}

void getOverrideObjectAngles(float* heading, float* pitch, float* roll) {
  ObjectRecord* o = controller0().overrideObject.get();
  DynamicRecord* d = o ? toPtr<DynamicRecord>(o->dynamic) : nullptr;
  if (!d) return;
  *heading = d->heading;
  *pitch = d->pitch;
  *roll = d->roll;
}

Addr getControllerRecords() { return addrOf(controllerRecords); }
Addr getControllerContext() { return addrOf(controllerRecords); }

