// pc-rw's drawing of the queued overlay glyphs, each rendered in the glyph corner and copied onto the page.

#include <cstring>

#include "render/overlay.h"
#include "render/polygon_clip.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_clip.h"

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

// Screen outcodes of the vertex's 16.16 screen position against the view rectangle.
int32_t vertexOutcode(const RenderVertex* v) {
  return screenOutcode(static_cast<float>(v->screenX) / 65536.0f, static_cast<float>(v->screenY) / 65536.0f);
}

void drawClippedGlyphTriangle(RenderVertex* a, RenderVertex* b, RenderVertex* c, TextureRecord* image) {
  const int32_t bits = vertexOutcode(a) | vertexOutcode(b) | vertexOutcode(c);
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
  if ((vertexOutcode(&a) | vertexOutcode(&b) | vertexOutcode(&c) | vertexOutcode(&d)) == 0) {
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
  if (glyphQueue.glyphCount == 0) return;
  // Glyphs are drawn in colour mode 0 and the player's mode is put back afterwards, on the material only: the
  // stored preference is the player's and stays as it is.
  rwApplyColorMode(0);
  drawQueuedGlyphs(drawGlyph);
  rwApplyColorMode(rwBackend.colorMode);
}
