/*
 * Connects script calls to the camera, the lights, the weather and the scene settings. A native
 * first evaluates its operands, which moves the cursor past them, then reads the slots, passes the
 * values to the engine, leaves a result and returns the new cursor. Evaluation has to come first,
 * because until then the slots do not hold the operands' addresses. Number results go through
 * returnValue, which needs the temporary stack, while addresses go through returnReference, which
 * needs only the slot. Nearly all state lives in the engine modules called here, so these
 * functions keep nothing between calls. registerViewNatives makes them reachable by number.
 */
#include "render/view_natives.h"

#include "base/frame_state.h"
#include "render/camera_records.h"
#include "render/lights.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "render/vertex_setup.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "world/object_store.h"

namespace {

// A colour operand keeps the low byte of its value truncated to an integer (256 gives 0, -1 gives 255).
uint8_t colourByteOf(float v) { return static_cast<uint8_t>(truncToInt(v) & 0xFF); }

// The slot holds the address of the first of three consecutive floats, so x, y and z are read at
// offsets 0, 4 and 8. The script must pass a vector's first cell here, not a single value.
Vec3 operandVec3(const Addr* slot, int i) { return {cellF32(slot[i]), cellF32(slot[i] + 4), cellF32(slot[i] + 8)}; }

// 100 gives the start-up field of view, 682.0.
constexpr float kFieldOfViewScale = 6.82f;

// Fields of the light description record that addLight reads and answers into.
constexpr Addr kLightDescRadius = 2 * 4;
// Red, green and blue are three floats in a row, at words 3, 4 and 5, which is why the index
// follows at word 6.
constexpr Addr kLightDescRed = 3 * 4;
constexpr Addr kLightDescIndex = 6 * 4;

// The operand names an object record and the answer is the address of the camera object made from
// it, so the script receives a reference and not a number.
Addr newCamera(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  returnReference(slot, addrOf(makeCameraObject(toPtr<ObjectRecord>(operandAddr(slot, 0)))));
  return cursor;
}

// Switches textures off only when the colour mode is 1; in other modes the texture switch stays as
// it was.
void visionTexturesOffInColour() {
  if (renderGetColorMode() == 1) setTexturesEnabled(0);
}

// A mode outside 0 to 4 changes nothing, yet the native still answers 1.
Addr setVisionMode(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  // The scripts' mode 3 is the banded heat colours (internal 4), their mode 4 the brightness view (internal 3).
  switch (operandInt(slot, 0)) {
    case 0:
      sceneSetVisionMode(0);
      // Returning to normal always switches textures on, whatever the colour mode, and so undoes
      // what the other modes did.
      setTexturesEnabled(1);
      break;
    case 1:
      visionTexturesOffInColour();
      sceneSetVisionMode(1);
      break;
    case 2:
      visionTexturesOffInColour();
      sceneSetVisionMode(2);
      break;
    case 3:
      visionTexturesOffInColour();
      sceneSetVisionMode(4);
      break;
    case 4:
      sceneSetVisionMode(3);
      // The brightness view drops textures in every colour mode, so it does not go through
      // visionTexturesOffInColour.
      setTexturesEnabled(0);
      break;
    default:
      break;
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setCameraPosition(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  const Vec3 p = operandVec3(slot, 0);
  cameraSetPosition(p.x, p.y, p.z);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setCameraTarget(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  const Vec3 p = operandVec3(slot, 0);
  cameraSetTarget(&p);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setCameraMode(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  const int32_t n = operandInt(slot, 0);
  cameraSetLookAtMode(n);
  returnValue(slot, tempTop, static_cast<float>(n));
  return cursor;
}

Addr setCameraAngles(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 3);
  // The first two operands change places: the script's second angle is the first argument of
  // cameraSetAngles and its first angle the second. Keep this order when touching the call.
  cameraSetAngles(operandFloat(slot, 1), operandFloat(slot, 0), operandFloat(slot, 2));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Operand 0 is the position and operand 1 a description record that is both read and written.
// Radius and colour come from the record, and the record starts zeroed, so the timer stays 0 for a
// light added this way.
Addr addLight(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Vec3 p = operandVec3(slot, 0);
  const Addr desc = operandAddr(slot, 1);
  LightRecord light{};
  light.x = p.x;
  light.y = p.y;
  light.z = p.z;
  light.colour = {colourByteOf(cellF32(desc + kLightDescRed)), colourByteOf(cellF32(desc + kLightDescRed + 4)),
                  colourByteOf(cellF32(desc + kLightDescRed + 8)), 0};
  light.radius = cellF32(desc + kLightDescRadius);
  const float k = static_cast<float>(lightAdd(&light));
  // The index goes back into the description as a float as well as into the result, so a script
  // that keeps the record can name the light later.
  setCellF32(desc + kLightDescIndex, k);
  returnValue(slot, tempTop, k);
  return cursor;
}

// Takes colour, radius and timer as separate operands instead of a description record, so the
// result is the one place where the script learns what lightAddTimed answered.
Addr addTimedLight(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 6);
  const Vec3 p = operandVec3(slot, 0);
  LightRecord light{};
  light.x = p.x;
  light.y = p.y;
  light.z = p.z;
  light.colour = {operandByte(slot, 1), operandByte(slot, 2), operandByte(slot, 3), 0};
  light.radius = operandFloat(slot, 4);
  light.timer = operandFloat(slot, 5);
  returnValue(slot, tempTop, static_cast<float>(lightAddTimed(&light)));
  return cursor;
}

Addr moveLight(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // The light's index comes first and the position second, the reverse of a layout that starts
  // with the vector.
  const Vec3 p = operandVec3(slot, 1);
  lightSetPosition(operandInt(slot, 0), &p);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr removeLight(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  lightRemove(operandInt(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Each channel loses d (low byte) but never goes below 20, so a dimmed light still shows.
uint8_t dimChannel(uint8_t c, int32_t d8) {
  const int32_t v = static_cast<int32_t>(c) - d8;
  return v < 20 ? 20 : static_cast<uint8_t>(v);
}

// A light that lightGet does not find is left out quietly and the answer is still 1. The record is
// changed in place, so repeated calls add up until the channels rest at 20.
Addr dimLight(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  // Only the low byte counts: 300 dims by 44, and 256 dims by 0. With 90, a channel of 200 becomes
  // 110, while one of 100 would become 10 and is held at 20.
  const int32_t d8 = operandInt(slot, 1) & 0xFF;
  if (LightRecord* light = lightGet(operandInt(slot, 0))) {
    light->colour.red = dimChannel(light->colour.red, d8);
    light->colour.green = dimChannel(light->colour.green, d8);
    light->colour.blue = dimChannel(light->colour.blue, d8);
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// One colour serves both the cleared background and the fog, so that faces fading into the fog
// blend with what lies behind them.
Addr setClearColorAndFog(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  const RenderColour colour = {operandByte(slot, 0), operandByte(slot, 1), operandByte(slot, 2), 0};
  setClearColor(colour);
  setFog(colour, operandFloat(slot, 3));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setGamma(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  renderSetGamma(operandInt(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setLightColor(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  lightSetColor(operandInt(slot, 0), {operandByte(slot, 1), operandByte(slot, 2), operandByte(slot, 3), 0});
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr getLightRecord(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  // The script gets the address of the light's own record, not a copy, so what it writes there
  // changes the light.
  returnReference(slot, addrOf(lightGet(operandInt(slot, 0))));
  return cursor;
}

// The weather operations are the back end's: the pc-rw ones do nothing, so there these natives only answer TRUE.
Addr setWeatherPresetA(Addr* slot, Addr* tempTop, Addr cursor) {
  // There are no operands, so the cursor goes back as it came. Particles move by minus the
  // velocity, here by (30, -300, -20) millimetres a frame, and a streak of 0 keeps them from being
  // drawn as lines. The field is switched on last, once its settings are in place.
  setWeatherVolume(0.5f, 0.125f);
  const Vec3 velocity = {-30.0f, 300.0f, 20.0f};
  setWeatherVelocity(&velocity);
  setWeatherColor(RenderColour{128, 128, 128, 0});
  setWeatherStreak(0.0f);
  setWeatherEnabled(1);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setWeatherPresetB(Addr* slot, Addr* tempTop, Addr cursor) {
  // Differs from preset A in its fade, colour and speed: particles move by (-240, -850, 0) a
  // frame, and the streak of 1 lets fast ones be drawn as lines.
  setWeatherVolume(0.5f, -0.6f);
  const Vec3 velocity = {240.0f, 850.0f, 0.0f};
  setWeatherVelocity(&velocity);
  setWeatherColor(RenderColour{64, 128, 128, 0});
  setWeatherStreak(1.0f);
  setWeatherEnabled(1);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// The count is evaluated in both programs, so that inside a larger expression its cells are not taken for the
// enclosing native's operands.
Addr setWeatherCount(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  weatherSetCount(operandInt(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setFarDistance(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  projectionSetFarDistance(operandFloat(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// An operand of 50 gives 341.0. The field is changed in the record that getViewport returns and
// the same record is handed to setViewport, so the other viewport settings are kept.
Addr setFieldOfView(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  ViewportRecord* viewport = getViewport();
  viewport->fieldOfView = operandFloat(slot, 0) * kFieldOfViewScale;
  setViewport(viewport);
  // Sets the same volume as preset A, so a call made after preset B replaces that preset's fade of
  // -0.6 with 0.125.
  setWeatherVolume(0.5f, 0.125f);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setRenderEnabled(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  sceneSetRenderEnabled(operandInt(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Answers the address of the text itself; a reference needs no temporary cell, hence the unnamed
// second parameter.
Addr getFrameStats(Addr* slot, Addr*, Addr cursor) {
  returnReference(slot, addrOf(getProfileText()));
  return cursor;
}

Addr setWeatherReference(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  const Vec3 p = operandVec3(slot, 0);
  sceneSetWeatherReference(&p);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

void registerViewNatives() {
  registerNative(78, "newCamera", newCamera);
  registerNative(295, "setVisionMode", setVisionMode);
  registerNative(298, "setCameraPosition", setCameraPosition);
  registerNative(299, "setCameraTarget", setCameraTarget);
  registerNative(300, "setCameraMode", setCameraMode);
  registerNative(303, "setCameraAngles", setCameraAngles);
  registerNative(327, "addLight", addLight);
  registerNative(328, "addTimedLight", addTimedLight);
  registerNative(329, "moveLight", moveLight);
  registerNative(330, "removeLight", removeLight);
  registerNative(331, "dimLight", dimLight);
  registerNative(333, "setClearColorAndFog", setClearColorAndFog);
  registerNative(334, "setGamma", setGamma);
  registerNative(339, "setLightColor", setLightColor);
  registerNative(340, "getLightRecord", getLightRecord);
  registerNative(361, "setWeatherPresetA", setWeatherPresetA);
  registerNative(362, "setWeatherPresetB", setWeatherPresetB);
  registerNative(363, "setWeatherCount", setWeatherCount);
  registerNative(375, "setFarDistance", setFarDistance);
  registerNative(376, "setFieldOfView", setFieldOfView);
  registerNative(382, "setRenderEnabled", setRenderEnabled);
  registerNative(383, "getFrameStats", getFrameStats);
  registerNative(386, "setWeatherReference", setWeatherReference);
}
