/*
 * Queues one frame's glyphs, shows more of them as time passes, and gives scripts natives for the
 * glyphs, tracers and backdrop. Glyphs are matched by slot from one frame to the next: a slot that
 * still has the same picture, place and size keeps its shown flag. drawQueuedGlyphs turns on a few
 * hidden glyphs, draws the shown ones and resets only the count, so the slots carry their flags
 * into the next frame. The natives evaluate any operands, act, and leave 1.0 as their result.
 */
#include "render/overlay.h"

#include <cstdio>
#include <cstring>

#include "base/frame_state.h"
#include "base/services.h"
#include "render/scene.h"
#include "render/tracers.h"
#include "render/vertex_clip.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "world/texture_table.h"

OverlayGlyphQueue glyphQueue;

void addOverlayGlyph(TextureRecord* image, RenderColour colour, float x, float y, float size) {
  OverlayGlyphQueue& q = glyphQueue;
  if (q.glyphCount >= kOverlayGlyphSlots) return;
  // Slots are compared by their position in the queue, so a glyph added ahead of the others shifts
  // them and can start their reveal again. Colour is not compared, so text that changes colour
  // stays shown.
  OverlayGlyph& g = q.glyphs[q.glyphCount];
  // A glyph that stands where it stood last frame keeps its reveal, so steady HUD text does not retype itself.
  const bool unchanged = g.image.addr == addrOf(image) && g.x == x && g.y == y && g.size == size &&
                         q.glyphCount < q.lastGlyphCount;
  if (!unchanged) {
    g.image = image;
    g.x = x;
    g.y = y;
    g.size = size;
    g.shown = 0;
  }
  if (q.revealInstant == 1) g.shown = 1;
  g.colour = colour;
  ++q.glyphCount;
}

void clearOverlayGlyphs() {
  glyphQueue.glyphCount = 0;
  glyphQueue.lastGlyphCount = 0;
  // Records full of 0xFF match no real glyph, so every later glyph is revealed afresh.
  std::memset(static_cast<void*>(glyphQueue.glyphs), 0xFF, sizeof glyphQueue.glyphs);
}

void drawQueuedGlyphs(void (*drawGlyph)(const OverlayGlyph& glyph)) {
  OverlayGlyphQueue& q = glyphQueue;
  if (q.glyphCount == 0) return;
  // Each full 32 ms is worth three glyphs and the rest is carried over: 70 ms makes 2 steps, so 6
  // glyphs, with 6 ms kept. From 96 ms on the count would be 9 or more and is cut to 5, so a slow
  // frame does not reveal a long text at one go.
  const int32_t t = q.revealCarry + msSinceFrameStart();
  q.revealCarry = t & 31;
  int32_t n = 3 * (t >> 5);
  if (n > 8) n = 5;
  const int32_t n0 = n;

  // The projection covers the whole screen while glyphs are drawn.
  ViewportRecord* view = getViewport();
  // getViewport hands out a pointer to the record that is changed in place below, so the old
  // values must be copied first.
  const ViewportRecord saved = *view;
  view->x = 0;
  view->y = 0;
  view->width = truncToInt(projection.screenWidth);
  view->height = truncToInt(projection.screenHeight);
  setViewport(view);

  for (int32_t i = 0; i < q.glyphCount; ++i) {
    OverlayGlyph& g = q.glyphs[i];
    if (g.shown != 0) continue;
    if (--n < 0) break;
    g.shown = 1;
  }
  const float revealed = n < n0 ? 1.0f : 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &revealed, 4);
  setCallArg(bits, 1);
  postOverlayRevealMessage();

  for (int32_t i = 0; i < q.glyphCount; ++i)
    if (q.glyphs[i].shown != 0) drawGlyph(q.glyphs[i]);

  // addOverlayGlyph keeps a slot's flag only below this count, so it must be taken before the
  // queue is emptied.
  q.lastGlyphCount = q.glyphCount;
  q.glyphCount = 0;
  setViewport(&saved);
}

// The setting is read when a glyph is queued, so a change leaves glyphs already waiting as they
// are.
void sceneSetTimedReveal(int32_t n) { glyphQueue.revealInstant = n == 0 ? 1 : 0; }

void sceneLoadBackdrop(const char* name) {
  if (!name || !name[0]) {
    showBackdrop(nullptr);
    debugPrintf("Failed to load backdrop 3df: %s", name ? name : "(null)");
    return;
  }
  // Before any texture folder is set the path names no file, as formatting a missing folder always did.
  const char* folder = getTextureDir();
  char path[512];
  std::snprintf(path, sizeof path, "%s\\%s", folder ? folder : "(null)", name);
  showBackdrop(path);
}

namespace {

Addr clearOverlayImages(Addr* slot, Addr* tempTop, Addr cursor) {
  clearOverlayGlyphs();
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr addTracer(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 8);
  // The first two operands are addresses of three consecutive floats; the other six are colour
  // bytes.
  const Vec3 p0 = {cellF32(slot[0]), cellF32(slot[0] + 4), cellF32(slot[0] + 8)};
  const Vec3 p1 = {cellF32(slot[1]), cellF32(slot[1] + 4), cellF32(slot[1] + 8)};
  const RenderColour c0 = {operandByte(slot, 2), operandByte(slot, 3), operandByte(slot, 4), 0};
  const RenderColour c1 = {operandByte(slot, 5), operandByte(slot, 6), operandByte(slot, 7), 0};
  sceneAddTracer(&p0, &p1, c0, c1);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr queueOverlayImage(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 7);
  // Drawing a glyph writes into its image record, so only the overlay images themselves are taken.
  TextureRecord* image = toPtr<TextureRecord>(operandAddr(slot, 0));
  if (isOverlayImage(image)) {
    const RenderColour c = {operandByte(slot, 3), operandByte(slot, 4), operandByte(slot, 5), 0};
    addOverlayGlyph(image, c, operandFloat(slot, 1), operandFloat(slot, 2), operandFloat(slot, 6));
  }
  // The script gets 1.0 even when the image was not taken.
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr setTimedReveal(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  sceneSetTimedReveal(operandInt(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr loadBackdrop(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  sceneLoadBackdrop(toPtr<const char>(operandAddr(slot, 0)));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

void registerOverlayNatives() {
  registerNative(360, "loadBackdrop", loadBackdrop);
  registerNative(365, "clearOverlayImages", clearOverlayImages);
  registerNative(374, "addTracer", addTracer);
  registerNative(378, "queueOverlayImage", queueOverlayImage);
  registerNative(381, "setTimedReveal", setTimedReveal);
}
