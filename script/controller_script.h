// The player controllers' records, the cells scripts reach as engine globals 96 to 170, and the messages the
// engine sends to the controller script. The shell fills the records from input; every subsystem may read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/address_space.h"

struct ObjectRecord;

constexpr int kControllerCount = 2;
constexpr int kActionCount = 128;

// Hold-flag bits of a controller.
constexpr uint32_t kHoldAction7 = 0x1;
constexpr uint32_t kHoldAction23 = 0x2;
constexpr uint32_t kHoldAction29 = 0x8;
constexpr uint32_t kHoldAction56 = 0x10;

struct ActionState {
  uint32_t pressedAt;  // game clock of the press
  uint32_t held;       // 1 while down
  uint32_t heldFor;    // ms
  uint32_t news;       // 0 none, 1 released, 2 pressed, 3 held
};
static_assert(sizeof(ActionState) == 16);

// Scripts reach these word by word.
struct ControllerRecord {
  float scriptInstance;  // receives the mouse-motion messages; 65535.0 none
  uint32_t unused1[2];
  Ptr32<ObjectRecord> controlledObject;
  uint32_t holdFlags;
  uint32_t unused5;
  ActionState actions[kActionCount];
  uint32_t scriptWord;  // read by scripts only
  Ptr32<ObjectRecord> overrideObject;
  float mouseDx;
  float mouseDy;
};
static_assert(sizeof(ControllerRecord) == 522 * 4);
static_assert(offsetof(ControllerRecord, controlledObject) == 3 * 4);
static_assert(offsetof(ControllerRecord, holdFlags) == 4 * 4);
static_assert(offsetof(ControllerRecord, actions) == 6 * 4);
static_assert(offsetof(ControllerRecord, scriptWord) == 518 * 4);
static_assert(offsetof(ControllerRecord, overrideObject) == 519 * 4);
static_assert(offsetof(ControllerRecord, mouseDx) == 520 * 4);

// What message 348 carries; valid only while the handler runs.
struct ActionMessageRecord {
  int32_t holdFlags;
  int32_t actionCode;
  Ptr32<ActionState> actionState;
};
static_assert(sizeof(ActionMessageRecord) == 12);

// The two controllers, in the script address space.
extern ControllerRecord* const controllerRecords;

// Two floats in the script address space (engine global 138); the second is the controller script's instance
// id, 0 until a script writes it.
extern float* const controllerScriptBlock;
uint16_t controllerScriptInstance();

// The shell's cells that scripts reach as engine globals 96 to 170 (138 is controllerScriptBlock; 169 holds
// mouseSpeed, 170 aimingInverted). Null for any other id. Ids that name controller fields or records have a
// cell here too, which nothing uses.
float* controllerGlobalCell(uint32_t id);
float mouseSpeed();
float aimingInverted();
// The same two cells, for the shell that changes them.
float& mouseSpeedCell();
float& aimingInvertedCell();

// Message 72 to the controller script, once per unpaused frame.
void postFrameMessage();
// Argument 1 := the object record; message 346 to the controller script.
void postObjectCreated(Addr object);
// The integer at value becomes a float in place; argument 1 := text, argument 2 := value; message 347.
void postNameAndValue(Addr text, Addr value);
// Message 361 to instance 0 (the caller sets argument 1).
void postOverlayRevealMessage();

// Forgets the controlled and override objects of both controllers: the level's objects are going away.
void clearControllerObjects();
// The same for the words that name an object a hex unload takes (worldObjectOfBlock).
void clearControllerObjectsOfBlock(Addr start, Addr end, int32_t hex);

ObjectRecord* getControlledObject();
ObjectRecord* getActiveObject();
// Copies x, y, z of controller 0's controlled object; leaves the vector as it was when there is none.
void getControlledObjectPosition(float* vector);
// The override object's heading, pitch and roll; left as they were without an override object or its
// motion record.
void getOverrideObjectAngles(float* heading, float* pitch, float* roll);
Addr getControllerRecords();
Addr getControllerContext();
