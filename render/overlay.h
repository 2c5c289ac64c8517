// Overlay glyphs (HUD font characters and full-screen pictures) queued by the front end each frame and revealed a
// few at a time like a typewriter, and the backdrop picture loaded by name.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "render/render_backend.h"

constexpr int kOverlayGlyphSlots = 1024;

struct OverlayGlyph {
  Ptr32<TextureRecord> image;
  RenderColour colour;
  float x, y;  // lower-left corner, relative to the centre of the screen (x right, y down)
  float size;  // width and height in pixels
  int32_t shown;
};
static_assert(sizeof(OverlayGlyph) == 24);

struct OverlayGlyphQueue {
  OverlayGlyph glyphs[kOverlayGlyphSlots];
  int32_t glyphCount;      // queued this frame
  int32_t lastGlyphCount;  // drawn by the last drawOverlayGlyphs
  int32_t revealCarry;     // 0..31 ms not yet spent on reveals
  int32_t revealInstant;   // 1: every glyph shows in the frame it is queued
};
extern OverlayGlyphQueue glyphQueue;

// Queues one glyph for this frame; a glyph beyond the 1024th is ignored.
void addOverlayGlyph(TextureRecord* image, RenderColour colour, float x, float y, float size);
// Empties the glyph queue and forgets last frame's glyphs, so every later glyph is revealed afresh.
void clearOverlayGlyphs();
// 0 shows queued glyphs at once; any other value reveals them a few at a time.
void sceneSetTimedReveal(int32_t n);
// Reveals and draws the queued glyphs over the frame, then empties the queue.
void drawOverlayGlyphs();
// The glyph pass both back ends' drawOverlayGlyphs run: reveals a few more glyphs by the time since the frame
// started, tells the scripts whether any was (message 361), hands each shown glyph to drawGlyph with the viewport
// covering the whole screen, then empties the queue, keeps the drawn count and puts the viewport back. Nothing
// while the queue is empty.
void drawQueuedGlyphs(void (*drawGlyph)(const OverlayGlyph& glyph));
// Draws every queued tracer segment, then empties the tracer queue.
void drawTracers();
// Shows the backdrop "<texture folder>\<name>"; a null or empty name drops it.
void sceneLoadBackdrop(const char* name);
// Fills the natives of the glyph queue, the tracers and the backdrop.
void registerOverlayNatives();
