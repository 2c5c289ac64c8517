/*
 * Draws the text of the display from one image per character and hands scripts the names of optics
 * and weapons. hudFontLoad fills the glyph table and the scope overlays; until it has run,
 * characters take up room but show nothing. The script natives pack their colour and end in
 * drawText or drawTextCentred, which upper-case the text, scale a 640 by 480 position to the
 * screen and let layLine queue the glyphs. glyphStep decides the room of each character for both
 * measuring and drawing, so the two agree.
 */
#include "frontend/hud_text.h"

#include <cstdio>
#include <cstring>

#include "base/preferences.h"
#include "base/services.h"
#include "render/overlay.h"
#include "render/scene.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "world/texture_table.h"

HudFont hudFont;
ScopeOverlayTable* const scopeOverlayTable = regionPlace<ScopeOverlayTable>();
int32_t textParam = 0;

namespace {

// Trims in 32nds of the glyph size.
constexpr GlyphMetric glyph(char c, int left, int right) {
  // The trims are the empty margins at each side of the image: '!' with 6 and 20 keeps 6/32 of the
  // glyph size as its width.
  return {static_cast<uint8_t>(c), static_cast<float>(left) / 32.0f, static_cast<float>(right) / 32.0f};
}

}  // namespace

// This table also decides which images hudFontLoad asks for. A character missing here, such as the
// space or '%', has no image and is drawn as a gap. Lower-case letters are not needed, because
// text is upper-cased before it is drawn.
const GlyphMetric glyphMetrics[kGlyphMetricCount] = {
    glyph('!', 6, 20), glyph('"', 8, 10), glyph('&', 3, 3),   glyph('\'', 6, 21), glyph('(', 4, 16),
    glyph(')', 3, 17), glyph(',', 4, 19), glyph('-', 9, 12),  glyph('.', 5, 21),  glyph('/', 7, 8),
    glyph('0', 6, 7),  glyph('1', 7, 10), glyph('2', 7, 7),   glyph('3', 6, 8),   glyph('4', 5, 7),
    glyph('5', 6, 8),  glyph('6', 6, 7),  glyph('7', 6, 8),   glyph('8', 7, 6),   glyph('9', 7, 6),
    glyph(':', 4, 23), glyph(';', 4, 19), glyph('?', 6, 10),  glyph('A', 5, 3),   glyph('B', 6, 6),
    glyph('C', 4, 8),  glyph('D', 6, 4),  glyph('E', 7, 8),   glyph('F', 8, 8),   glyph('G', 3, 7),
    glyph('H', 5, 6),  glyph('I', 12, 14), glyph('J', 7, 11), glyph('K', 5, 5),   glyph('L', 8, 7),
    glyph('M', 4, 4),  glyph('N', 5, 6),  glyph('O', 4, 4),   glyph('P', 7, 6),   glyph('Q', 3, 5),
    glyph('R', 5, 5),  glyph('S', 6, 6),  glyph('T', 5, 7),   glyph('U', 6, 6),   glyph('V', 3, 5),
    glyph('W', 2, 1),  glyph('X', 4, 5),  glyph('Y', 3, 6),   glyph('Z', 7, 6),   glyph('[', 5, 17),
    glyph('\\', 7, 8), glyph(']', 5, 17), glyph('_', 5, 4),
};

// These characters get their image from a file with a spelled-out name; several of them cannot
// stand in a Windows file name. Each has its trims in glyphMetrics as well.
const NamedGlyphFile namedGlyphFiles[kNamedGlyphFileCount] = {
    {'\\', "backslash"}, {':', "colon"}, {',', "comma"},  {'/', "fwdslash"},  {'.', "period"},
    {'?', "question"},   {'\'', "quote"}, {'"', "quotes"}, {';', "semicolon"}, {'_', "undrscore"},
};

// The number is the entry in the scope overlay table. Entries not named here stay null, because
// the table is cleared before loading.
const ScopeOverlayFile scopeOverlayFiles[kScopeOverlayFileCount] = {{0, "2x4x"}, {4, "nightvision"}, {5, "thermal"}};

namespace {

// Every text handed to scripts lives in the script address space, and is writable: scripts draw labels, and
// drawing upper-cases in place.
struct HudTexts {
  // The sizes include the closing zero: BINOCULARS needs 11 of the 12 bytes. A longer name would
  // be cut short by snprintf in placeTexts.
  char optics[6][12];
  char weapons[15][8];
  char m203Alt[8];
  char empty[4];
  float alphabetSpare;  // what the retired getAlphabet still hands out
};

HudTexts* placeTexts() {
  static const char* const kOptics[6] = {"2X SCOPE", "ACOG", "BINOCULARS", "4X SCOPE", "ANVS5", "AIRS5"};
  static const char* const kWeapons[15] = {"RPG7 ", "AT4 ", "AK74 ", "M4 ",   "HKG11 ", "MP5 ", "RPK ", "M60 ",
                                           "M249 ", "BMP50 ", "I37 ", "M203 ", "SSG ", "M4 ",   "I37 "};
  HudTexts* t = regionPlace<HudTexts>();
  for (int i = 0; i < 6; ++i) std::snprintf(t->optics[i], sizeof t->optics[i], "%s", kOptics[i]);
  for (int i = 0; i < 15; ++i) std::snprintf(t->weapons[i], sizeof t->weapons[i], "%s", kWeapons[i]);
  std::snprintf(t->m203Alt, sizeof t->m203Alt, "M203! ");
  return t;
}

// Placed once during static initialisation; the name functions return pointers into it, so callers
// do not free them.
HudTexts* const g_texts = placeTexts();

// The position of "M203 " in kWeapons; the two have to change together.
constexpr int32_t kM203Index = 11;
constexpr int32_t kM203AltTextSize = 29;

// The room a character takes on the line at glyph size s, and where its image goes relative to the pen.
struct GlyphStep {
  TextureRecord* image;
  // A share of the glyph size, whereas advance is already in screen pixels.
  float left;
  float advance;
};

inline GlyphStep glyphStep(unsigned char c, float s) {
  // The code is unsigned so that characters above 127 do not become negative indexes.
  TextureRecord* image = hudFont.glyphs[c];
  // Half the glyph size is the room of a character without an image, which is how a space gets its
  // width.
  float part = 0.0f, left = 0.0f, gap = 0.5f * s;
  if (image) {
    float right = 0.0f;
    if (const GlyphMetric* m = findGlyphMetric(c)) {
      left = m->left;
      right = m->right;
    }
    // With an image, the width left between the trims counts plus a gap of a tenth. 'A' at s =
    // 17.5 keeps 24/32, or 13.125; its gap of 1.75 is raised to 2, so the pen moves 15.125.
    part = (1.0f - left - right) * s;
    gap = 0.1f * s;
  }
  // Small sizes would run the glyphs together.
  return {image, left, part + (gap < 2.0f ? 2.0f : gap)};
}

// Only a to z change, and only the bytes that change are written: a text may lie where it is only read.
size_t upperCaseInPlace(char* text) {
  char* p = text;
  for (; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  // The length comes from the same pass, which saves the callers a strlen.
  return static_cast<size_t>(p - text);
}

float lineWidth(const char* text, size_t n, float s) {
  float w = 0.0f;
  // The gap after the last character is included, so the width equals the distance layLine moves
  // the pen.
  for (size_t i = 0; i < n; ++i) w += glyphStep(static_cast<unsigned char>(text[i]), s).advance;
  return w;
}

int32_t layLine(const char* text, size_t n, float pen, float y, uint32_t colour, float s) {
  // The red part is in the lowest byte, the order packTextColour writes.
  const RenderColour c = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16), 0};
  for (size_t i = 0; i < n; ++i) {
    const GlyphStep g = glyphStep(static_cast<unsigned char>(text[i]), s);
    // The image is moved left by its own trim, so the visible part starts at the pen. The pen
    // stays a float until the end; cutting it at each glyph would let the error grow along the
    // line.
    if (g.image) addOverlayGlyph(g.image, c, pen - g.left * s, y, s);
    pen += g.advance;
  }
  return truncToInt(pen);
}

// Only positions are scaled: on a screen 1280 wide, x = 320 becomes 640. Glyph sizes are used as
// screen pixels.
float scaleX() { return projection.screenWidth / 640.0f; }
float scaleY() { return projection.screenHeight / 480.0f; }

}  // namespace

const GlyphMetric* findGlyphMetric(unsigned char code) {
  for (const GlyphMetric& m : glyphMetrics)
    if (m.code == code) return &m;
  return nullptr;
}

void hudFontLoad() {
  // A repeated call does nothing, so scripts can ask for the font more than once.
  if (hudFont.loaded) return;
  g_texts->alphabetSpare = 0.0f;
  // Codes that get no file below have to be null, as glyphStep tells a gap by that.
  for (TextureRecord*& g : hudFont.glyphs) g = nullptr;
  const char* dir = getTextureDir();
  const char* folder = dir ? dir : "(null)";
  char name[1100];
  for (const GlyphMetric& m : glyphMetrics) {
    std::snprintf(name, sizeof name, "%s\\%c", folder, static_cast<char>(m.code));
    hudFont.glyphs[m.code] = loadOverlayImage(name);
  }
  // Runs after the loop above, which has already tried these characters by their own sign, and
  // replaces its results.
  for (const NamedGlyphFile& f : namedGlyphFiles) {
    std::snprintf(name, sizeof name, "%s\\%s", folder, f.name);
    hudFont.glyphs[static_cast<unsigned char>(f.code)] = loadOverlayImage(name);
  }
  // Set whatever the loads returned, so an image that failed is not tried again.
  hudFont.loaded = 1;
  *scopeOverlayTable = ScopeOverlayTable{};
  for (const ScopeOverlayFile& f : scopeOverlayFiles) {
    std::snprintf(name, sizeof name, "%s\\%s", folder, f.name);
    scopeOverlayTable->entries[f.entry] = loadOverlayImage(name);
  }
}

uint32_t packTextColour(int32_t r, int32_t g, int32_t b) {
  // Each part keeps its low 8 bits and is not clamped: 256 becomes 0 and -1 becomes 255. Red 255,
  // green 128, blue 0 gives 0x80FF.
  return (static_cast<uint32_t>(r) & 0xFF) | (static_cast<uint32_t>(g) & 0xFF) << 8 |
         (static_cast<uint32_t>(b) & 0xFF) << 16;
}

int32_t drawText(char* text, float x, float y, uint32_t colour, int32_t mode, float size, int32_t) {
  // A null text counts as length 0, so nothing reads it and no glyph is drawn.
  const size_t n = text ? upperCaseInPlace(text) : 0;
  const float s = size * 1.25f;
  const float start = mode == 1 || mode == 2 ? -lineWidth(text, n, s) / 2.0f : x;
  return layLine(text, n, start * scaleX(), y * scaleY(), colour, s);
}

int32_t drawTextCentred(char* text, float x, float y, uint32_t colour, int32_t, float size, int32_t) {
  const size_t n = text ? upperCaseInPlace(text) : 0;
  const float s = size * 1.25f;
  return layLine(text, n, x * scaleX() - lineWidth(text, n, s) / 2.0f, y * scaleY(), colour, s);
}

void drawTextFile(const char* path, int32_t x, int32_t y, uint32_t colour, int32_t mode) {
  char copy[260];
  // A path that does not fit would name another file: it is taken as one that does not open.
  if (!path || std::strlen(path) >= sizeof copy) return;
  std::memcpy(copy, path, std::strlen(path) + 1);
  FILE* file = openFile(copy, "rb");
  if (!file) return;
  // Holds 63 characters and the closing zero; the rest of a longer line is dropped up to its line
  // feed.
  char line[64];
  size_t length = 0;
  // An array and not a literal, since drawText takes text it may write to.
  char blank[] = " ";
  unsigned char byte;
  // Lines are drawn at their line feeds: a last line without one is not drawn.
  while (readBlock(&byte, 1, file) == 1) {
    // Leaving the loop, here and below, still reaches closeFile.
    if (y > 480) break;
    if (byte == 255) break;
    if (byte == '\n') {
      if (length == 0) {
        // The step down comes before drawing, so the first line appears 20 below the y passed in.
        // Empty lines move down as well.
        y += 20;
        drawText(blank, static_cast<float>(x), static_cast<float>(y), colour, mode, 10.0f, textParam);
      } else {
        line[length] = '\0';
        // A line with END anywhere in it stops the text and is not drawn. The test runs before
        // drawText upper-cases the line, so a lower-case "end" does not match.
        if (std::strstr(line, "END")) break;
        y += 20;
        drawText(line, static_cast<float>(x), static_cast<float>(y), colour, mode, 10.0f, textParam);
      }
      length = 0;
    } else if (length < sizeof line - 1) {
      line[length++] = static_cast<char>(byte);
    }
  }
  closeFile(file);
}

void resetTextParam() { textParam = 0; }

const char* getOpticsName(int32_t index) {
  // An index out of range gets the empty entry instead of a null pointer.
  return index >= 0 && index < 6 ? g_texts->optics[index] : g_texts->empty;
}

const char* getWeaponName(int32_t index) {
  if (index < 0 || index >= 15) return g_texts->empty;
  // The preference is read at each call, so a change shows the next time the name is fetched.
  if (index == kM203Index &&
      readPref(kPrefDefaultTextSize.name, kPrefDefaultTextSize.defaultValue) == kM203AltTextSize)
    return g_texts->m203Alt;
  return g_texts->weapons[index];
}

int32_t textAlignOffset(int32_t mode, const char* text) {
  // This offset assumes a fixed 12 per character and does not use the glyph trims. In mode 0 a
  // text of 5 characters gives -30, half its assumed width to the left.
  const int32_t n = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  const int32_t half = truncToInt(projection.screenHeight) / 2;
  switch (mode) {
    case 0: return -(12 * n / 2);
    case 1: return -half;
    case 2: return half - 12 * n;
    default: return 0;
  }
}

void resetHudFontForTest() {
  // Clearing the font also clears its loaded flag, so the next hudFontLoad reads the images again.
  hudFont = HudFont{};
  *scopeOverlayTable = ScopeOverlayTable{};
}

namespace {

void initAlphabet(Addr) { debugPrint("=== Init alphabet no longer used!!!!!! ===="); }

float* getAlphabet() {
  debugPrint("=== Get alphabet no longer useful!!!!!! ====");
  return &g_texts->alphabetSpare;
}

int32_t drawNumberSized(float n, float x, float y, int32_t r, int32_t g, int32_t b, float size) {
  // The fraction is cut toward zero: 3.9 shows as 3 and -3.9 as -3. The shared message buffer is
  // overwritten, so a text still needed from it has to be used first.
  std::snprintf(messageBuffer, kMessageBufferSize, "%d", truncToInt(n));
  return drawText(messageBuffer, x, y, packTextColour(r, g, b), 0, size, textParam);
}

int32_t drawNumber(float n, float x, float y, int32_t r, int32_t g, int32_t b) {
  return drawNumberSized(n, x, y, r, g, b, 14.0f);
}

int32_t drawStringSized(char* text, float x, float y, int32_t r, int32_t g, int32_t b, int32_t mode, float size) {
  return drawText(text, x, y, packTextColour(r, g, b), mode, size, textParam);
}

int32_t drawString(char* text, float x, float y, int32_t r, int32_t g, int32_t b, int32_t mode) {
  return drawStringSized(text, x, y, r, g, b, mode, 14.0f);
}

int32_t drawStringCentred(char* text, float x, float y, int32_t r, int32_t g, int32_t b, int32_t mode, float size) {
  return drawTextCentred(text, x, y, packTextColour(r, g, b), mode, size, textParam);
}

// Operand 0 is evaluated and not used.
void drawTextFileNative(Addr, const char* path, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b, int32_t mode) {
  drawTextFile(path, x, y, packTextColour(r, g, b), mode);
}

void setTextParam(int32_t v) { textParam = v; }

}  // namespace

// These functions all take plain parameters, so plainNative can wrap them. drawTextFile goes
// through a wrapper that accepts the extra first operand and packs the three colour parts.
void registerHudTextNatives() {
  registerNative(29, "textAlignOffset", plainNative<textAlignOffset>);
  registerNative(83, "initAlphabet", plainNative<initAlphabet>);
  registerNative(84, "getAlphabet", plainNative<getAlphabet>);
  registerNative(85, "drawNumber", plainNative<drawNumber>);
  registerNative(86, "drawNumberSized", plainNative<drawNumberSized>);
  registerNative(87, "drawString", plainNative<drawString>);
  registerNative(88, "drawStringSized", plainNative<drawStringSized>);
  registerNative(89, "drawStringCentred", plainNative<drawStringCentred>);
  registerNative(92, "drawTextFile", plainNative<drawTextFileNative>);
  registerNative(132, "setTextParam", plainNative<setTextParam>);
  registerNative(202, "getOpticsName", plainNative<getOpticsName>);
  registerNative(203, "getWeaponName", plainNative<getWeaponName>);
  registerNative(353, "loadHudFont", plainNative<hudFontLoad>);
}
