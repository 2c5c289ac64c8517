// pc-rw's drawing of the queued overlay glyphs, each rendered in the glyph corner and copied onto the page.

#include <cstring>

#include "base/frame_state.h"
#include "base/services.h"
#include "render/overlay.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_clip.h"
#include "script/controller_script.h"
#include "script/interpreter.h"
#include "script/script_instances.h"

namespace {

int32_t toFixed(float v) { return truncToInt(v * 65536.0f); }

void setGlyphVertex(RenderVertex* v, float x, float y, float u, float t, RenderColour c) {
  std::memset(v, 0, sizeof *v);
  v->screenX = toScreenFixed(x);
  v->screenY = toScreenFixed(y);
  v->u = toFixed(u);
  v->v = toFixed(t);
  v->uFloat = u;
  v->vFloat = t;
  v->red = c.red * 8192;
  v->green = c.green * 8192;
  v->blue = c.blue * 8192;
}

// Screen outcodes against the view rectangle: 8 left, 2 right, 1 above, 4 below.
int32_t screenOutcode(const RenderVertex* v) {
  const float x = static_cast<float>(v->screenX) / 65536.0f;
  const float y = static_cast<float>(v->screenY) / 65536.0f;
  int32_t code = 0;
  if (x < projection.viewLeft) code |= 8;
  if (x > projection.viewRight - 1.0f) code |= 2;
  if (y < projection.viewTop) code |= 1;
  if (y > projection.viewBottom - 1.0f) code |= 4;
  return code;
}

void drawClippedGlyphTriangle(RenderVertex* a, RenderVertex* b, RenderVertex* c, TextureRecord* image) {
  const int32_t bits = screenOutcode(a) | screenOutcode(b) | screenOutcode(c);
  int32_t count = 0;
  RenderVertex* polygon = clipTriangleToScreen(a, b, c, &count, bits);
  if (!polygon) return;
  if (polygon == kClipWhole) {
    drawGlyphTriangleCorner(a, b, c, image);
    return;
  }
  for (int32_t i = 1; i + 1 < count; ++i) drawGlyphTriangleCorner(&polygon[0], &polygon[i], &polygon[i + 1], image);
}

void drawGlyph(const OverlayGlyph& g) {
  TextureRecord* image = g.image.get();
  beginGlyphCorner(truncToInt(g.x + projection.halfViewWidth), truncToInt(g.y + projection.halfViewHeight), g.size);
  // The top edge has the full colour, the bottom edge a quarter of it.
  const RenderColour full = g.colour;
  const RenderColour dim = {static_cast<uint8_t>(full.red >> 2), static_cast<uint8_t>(full.green >> 2),
                            static_cast<uint8_t>(full.blue >> 2), full.pad};
  RenderVertex a, b, c, d;
  setGlyphVertex(&a, 0.0f, 0.0f, 0.0f, 0.0f, full);
  setGlyphVertex(&b, g.size, g.size, 1.0f, 1.0f, dim);
  setGlyphVertex(&c, 0.0f, g.size, 0.0f, 1.0f, dim);
  setGlyphVertex(&d, g.size, 0.0f, 1.0f, 0.0f, full);
  if ((screenOutcode(&a) | screenOutcode(&b) | screenOutcode(&c) | screenOutcode(&d)) == 0) {
    drawGlyphTriangleCorner(&a, &b, &c, image);
    drawGlyphTriangleCorner(&a, &d, &b, image);
  } else {
    drawClippedGlyphTriangle(&a, &b, &c, image);
    drawClippedGlyphTriangle(&a, &d, &b, image);
  }
  blitGlyphCorner();
}

}  // namespace

void drawOverlayGlyphs() {
  OverlayGlyphQueue& q = glyphQueue;
  if (q.glyphCount == 0) return;
  // Glyphs are drawn in colour mode 0 and the player's mode is put back afterwards, on the material only: the
  // stored preference is the player's and stays as it is.
  rwApplyColorMode(0);

  const int32_t t = q.revealCarry + msSinceFrameStart();
  q.revealCarry = t & 31;
  int32_t n = 3 * (t >> 5);
  if (n > 8) n = 5;
  const int32_t n0 = n;

  // The projection covers the whole screen while glyphs are drawn.
  ViewportRecord* view = getViewport();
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

  q.lastGlyphCount = q.glyphCount;
  q.glyphCount = 0;
  setViewport(&saved);
  rwApplyColorMode(rwBackend.colorMode);
}

