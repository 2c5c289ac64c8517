// The HUD font and its text: one overlay image per character, laid out with per-character trims in a 640 x 480
// frame whose origin is the screen centre, and queued as overlay glyphs for this frame. Also the text natives,
// the text-file pager, the optics and weapon labels, and the scope pictures that load with the font.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "render/render_backend.h"

// The overlay image of each character code (indexed as unsigned char), null where the font has none.
struct HudFont {
  TextureRecord* glyphs[256];
  int32_t loaded;  // the font loads once per run
};
extern HudFont hudFont;

// Loaded with the font: entry 0 the "2x4x" picture, 4 "nightvision", 5 "thermal". Scripts reach entry 0 as
// engine global 4.
constexpr int kScopeOverlayCount = 6;
struct ScopeOverlayTable {
  Ptr32<TextureRecord> entries[kScopeOverlayCount];
};
static_assert(sizeof(ScopeOverlayTable) == 24);
extern ScopeOverlayTable* const scopeOverlayTable;

// One character of the font with its trims, fractions of the glyph size (multiples of 1/32).
struct GlyphMetric {
  uint8_t code;
  float left, right;
};
constexpr int kGlyphMetricCount = 53;
// In ascending character order: exactly the characters the font has.
extern const GlyphMetric glyphMetrics[kGlyphMetricCount];
// The row of a character, or null.
const GlyphMetric* findGlyphMetric(unsigned char code);

// The characters that cannot stand in a file name, with the names of their files, in load order.
struct NamedGlyphFile {
  char code;
  const char* name;
};
constexpr int kNamedGlyphFileCount = 10;
extern const NamedGlyphFile namedGlyphFiles[kNamedGlyphFileCount];
// The scope pictures' files and their table entries, in load order.
struct ScopeOverlayFile {
  int entry;
  const char* name;
};
constexpr int kScopeOverlayFileCount = 3;
extern const ScopeOverlayFile scopeOverlayFiles[kScopeOverlayFileCount];

// Loads the font and the scope pictures from the texture folder, once per run.
void hudFontLoad();

// A text colour: r | g << 8 | b << 16, each part the low 8 bits of its value.
uint32_t packTextColour(int32_t r, int32_t g, int32_t b);

// Upper-cases text in place and queues its glyphs; the pen after the last character, truncated (screen units
// from the centre). Modes 1 and 2 centre the line on the screen and ignore x; every other mode starts at x.
// A null text draws nothing. textParam is handed through and not used.
int32_t drawText(char* text, float x, float y, uint32_t colour, int32_t mode, float size, int32_t textParam);
// The same, centred on x whatever the mode.
int32_t drawTextCentred(char* text, float x, float y, uint32_t colour, int32_t mode, float size, int32_t textParam);

// Pages a text file onto the screen, a line every 20 units from y + 20, up to a line holding "END", a byte
// 255, the end of the file or a line below y 480. A file that does not open draws nothing.
void drawTextFile(const char* path, int32_t x, int32_t y, uint32_t colour, int32_t mode);

// The integer every text native hands to the layout; 0 at start and after a mission reset.
extern int32_t textParam;
void resetTextParam();

// The label texts (in the script address space); an index outside the table gives an empty text.
const char* getOpticsName(int32_t index);
const char* getWeaponName(int32_t index);

// An x offset for a fixed-width estimate of 12 units a character.
int32_t textAlignOffset(int32_t mode, const char* text);

// Fills the native-table indexes of the HUD text natives.
void registerHudTextNatives();

// Tests: the font unloaded (so the next hudFontLoad loads again) and the scope table cleared.
void resetHudFontForTest();
