#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/view_natives.h"
#include "script/interpreter.h"
#include "script/native_table.h"

namespace {

// Colour operands keep the low byte of their value truncated to an integer (256 gives 0, -1 gives 255).
Addr fillScreen(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  RenderColour colour = {operandByte(slot, 0), operandByte(slot, 1), operandByte(slot, 2), operandByte(slot, 3)};
  fillScreenAndShow(colour);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

void registerRenderNatives() { registerNative(385, "fillScreen", fillScreen); registerOverlayNatives(); registerViewNatives(); }
