// Script natives of the level file and the world object store.
#include <cstdio>

#include "base/services.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "world/hex_streaming.h"
#include "world/level_file.h"
#include "world/level_setup.h"
#include "world/body_natives.h"
#include "world/model_natives.h"
#include "world/object_store.h"
#include "world/texture_table.h"

namespace {

// Parked objects are lined up along x past the edge of the grid; the line only grows during a run.
float g_parkX = 100000.0f;

// The operand is taken as the address of a record without any check of what lies there; a zero
// operand has to be handled by the native or by the store function it calls.
inline ObjectRecord* operandObject(const Addr* slot, int i) { return toPtr<ObjectRecord>(slot[i]); }

// Binds an object's motion block to the param block named after the object: "crate" looks for
// "crate_dp". The precision of 12 keeps the result to 15 characters and a zero, well within the
// buffer. An object without a motion block is left as it is.
Addr attachDynParams(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* obj = operandObject(slot, 0);
  if (DynamicRecord* dyn = objectDynamic(obj)) {
    char name[32];
    std::snprintf(name, sizeof name, "%.12s_dp", obj->name);
    const Addr found = findParamBlockFor(obj, name);
    // Motion parameters are written in place: a payload too short for them would let writes run past it.
    const int32_t bytes = paramBlockBytes(found, nullptr);
    // A block of known length must be 4-byte aligned and hold at least the 36 bytes of
    // DynamicParams, so one of 32 bytes is refused. A negative length skips both tests.
    const bool fitsParams = bytes < 0 || (found % 4 == 0 && bytes >= static_cast<int32_t>(sizeof(DynamicParams)));
    // A refused block leaves params null before the error is reported, so the motion block does
    // not keep a pointer to it or to its earlier params.
    dyn->params = fitsParams ? toPtr<DynamicParams>(found) : nullptr;
    if (!found)
      fatalMessage("ERROR: Couldn't locate expected params");
    else if (!fitsParams)
      fatalMessage("ERROR: Corrupted KRS");
    else if (obj->params)
      dyn->boundingRadius = obj->params->boundingRadius;
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Detaches the motion block by clearing the record's address of it. Nothing is released here and
// the object is not taken out of the world. The second operand has to be 0; another value ends in
// the fatal message.
Addr clearDynParams(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  ObjectRecord* obj = operandObject(slot, 0);
  if (operandFloat(slot, 1) == 0.0f) {
    if (obj) obj->dynamic = 0;
  } else {
    fatalMessage("ERROR: What the fuck is this for?");
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Puts an object into the world, first moving it to the parking line unless its x or z is already
// 106680 or more.
Addr insertObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* obj = operandObject(slot, 0);
  if (obj) {
    if (obj->x < 106680.0f && obj->z < 106680.0f) {
      // The object's own radius and a gap of 1000 are added to the last parked x. From the start
      // value, a radius of 50 gives 101050 and a following radius of 20 gives 102070. Missing
      // params count as radius 0. Only x changes; y and z are kept.
      g_parkX = (obj->params ? obj->params->boundingRadius : 0.0f) + g_parkX + 1000.0f;
      obj->x = g_parkX;
    }
    worldInsertObject(obj);
  }
  returnReference(slot, addrOf(obj));
  return cursor;
}

// Operand 1 is the address of three consecutive floats, x, y and z, at byte offsets 0, 4 and 8.
// Only the record is written: prevPos in the motion block keeps its old value.
Addr setObjectPos(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  if (ObjectRecord* obj = operandObject(slot, 0)) {
    obj->x = cellF32(slot[1]);
    obj->y = cellF32(slot[1] + 4);
    obj->z = cellF32(slot[1] + 8);
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// The old heading is read before the new one is stored and goes back to the script, which can
// restore it later. Without a motion block nothing is stored and 0 is returned, the same as for a
// heading of 0.
Addr swapBodyHeading(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  float old = 0.0f;
  if (DynamicRecord* dyn = objectDynamic(operandObject(slot, 0))) {
    old = dyn->heading;
    dyn->heading = operandFloat(slot, 1);
  }
  returnValue(slot, tempTop, old);
  return cursor;
}

// The result is the record's address, in the form that operandObject expects, so a script can pass
// it straight to the other natives here.
Addr findObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnReference(slot, addrOf(worldFindObject(toPtr<const char>(slot[0]))));
  return cursor;
}

// The reference points at the name inside the record, so it holds only as long as the record does.
// Null is tested first because the name lies 36 bytes into the record, and its address taken from
// a null record would not be 0.
Addr objectNameRef(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* obj = operandObject(slot, 0);
  returnReference(slot, obj ? addrOf(obj->name) : 0);
  return cursor;
}

// Does not free the pool slot; that takes a separate freeObject. The same object is returned
// whatever worldRemoveObject reports, so the script can go on using the record.
Addr removeObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* obj = operandObject(slot, 0);
  worldRemoveObject(obj);
  returnReference(slot, addrOf(obj));
  return cursor;
}

Addr spawnObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* obj = operandObject(slot, 0);
  worldMakeDynamic(obj);
  returnReference(slot, addrOf(obj));
  return cursor;
}

// Takes no operands, so the cursor is returned unmoved. A reference is returned without the
// temporary stack, which is why that parameter is unnamed.
Addr allocObject(Addr* slot, Addr*, Addr cursor) {
  returnReference(slot, addrOf(objectPoolAlloc()));
  return cursor;
}

// A null object answers 65535, the value a record holds when no instance is bound, so scripts need
// to test for just one number.
Addr objectInstance(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  ObjectRecord* obj = operandObject(slot, 0);
  returnValue(slot, tempTop, obj ? obj->instance : 65535.0f);
  return cursor;
}

// The slot can be handed out again by allocObject, so a script must drop its references to the
// object after this call.
Addr freeObject(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  objectPoolFree(operandObject(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr attachGenericParams(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, loadGenericParams(operandObject(slot, 0)));
  return cursor;
}

Addr loadHexNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, placeHexObject(operandObject(slot, 0)));
  return cursor;
}

// The script gets 1 without regard to how the load went, so the value is no sign of success.
Addr loadLevel(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  loadLevelResource(toPtr<const char>(slot[0]));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr freeLevel(Addr* slot, Addr* tempTop, Addr cursor) {
  unloadLevel();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

// Also registers the hex, level setup, texture, model and body natives, so this one call covers
// them all. findObject is entered under two indexes, 307 and 563, and both run the same function.
void registerWorldNatives() {
  registerNative(292, "attachDynParams", attachDynParams);
  registerNative(293, "clearDynParams", clearDynParams);
  registerNative(296, "insertObject", insertObject);
  registerNative(305, "setObjectPos", setObjectPos);
  registerNative(306, "swapBodyHeading", swapBodyHeading);
  registerNative(307, "findObject", findObject);
  registerNative(563, "findObject", findObject);
  registerNative(311, "objectNameRef", objectNameRef);
  registerNative(312, "removeObject", removeObject);
  registerNative(315, "spawnObject", spawnObject);
  registerNative(316, "allocObject", allocObject);
  registerNative(345, "objectInstance", objectInstance);
  registerNative(354, "loadLevel", loadLevel);
  registerNative(355, "freeLevel", freeLevel);
  registerNative(357, "freeObject", freeObject);
  registerNative(388, "attachGenericParams", attachGenericParams);
  registerNative(596, "loadHexNative", loadHexNative);
  registerHexNatives();
  registerLevelSetupNatives();
  registerTextureNatives();
  registerModelNatives();
  registerBodyNatives();
}
