// The fixture font's glyphs are letters, not boxes: each character of the font is the tiny font's character,
// its inked columns spread over the columns between its trims and its seven rows four pixels high from row 2.
// Read back from the BMP file and drawn on the page through the font load and the text layout.
#include <cmath>

#include "hud_fixture.h"
#include "platform/mgl/mgl_display.h"
#include "platform/win/tiny_font.h"
#include "render/rw/rw_state.h"

namespace {

using namespace hudtest;

// The inked columns of a tiny-font glyph.
void inkedColumns(const uint8_t* rows, int* first, int* last) {
  *first = kTinyGlyphColumns;
  *last = -1;
  for (int r = 0; r < kTinyGlyphRows; ++r)
    for (int c = 0; c < kTinyGlyphColumns; ++c)
      if (rows[r] & (0x10 >> c)) {
        *first = std::min(*first, c);
        *last = std::max(*last, c);
      }
}

// Where a glyph's pixels are read: for each cell of the tiny font's glyph (row r, inked column k), the centre
// of that cell in the 32 x 32 picture, and whether the table sets it.
struct Cell {
  float x, y;
  bool set;
};
std::vector<Cell> cellsOf(char c) {
  std::vector<Cell> cells;
  const uint8_t* rows = tinyGlyphRows(c);
  const GlyphMetric* m = findGlyphMetric(static_cast<unsigned char>(c));
  if (!rows || !m) return cells;
  int first = 0, last = 0;
  inkedColumns(rows, &first, &last);
  const float left = std::round(m->left * 32), width = 32 - left - std::round(m->right * 32);
  const int inked = last - first + 1;
  for (int r = 0; r < kTinyGlyphRows; ++r)
    for (int k = 0; k < inked; ++k)
      cells.push_back({left + (k + 0.5f) * width / inked, 2.0f + 4.0f * r + 2.0f,
                       (rows[r] & (0x10 >> (first + k))) != 0});
  return cells;
}

// Every character of the font has its glyph in the tiny font, whose ink reaches both of its sides.
TEST(FontFixtureGlyphs, EveryCharacterOfTheFontHasATinyGlyph) {
  for (const GlyphMetric& m : glyphMetrics) {
    const uint8_t* rows = tinyGlyphRows(static_cast<char>(m.code));
    ASSERT_NE(rows, nullptr) << m.code;
    int first = 0, last = 0;
    inkedColumns(rows, &first, &last);
    EXPECT_LE(first, last) << m.code;
  }
}

// The BMP glyphs of a letter, a digit and a character with a named file: lit exactly in the table's cells, and
// nothing outside the trims or the seven rows; no two of them alike.
TEST(FontFixtureGlyphs, BmpGlyphShowsTheTinyFontsShape) {
  for (char c : {'A', '1', 'I', '?'}) {
    SCOPED_TRACE(std::string(1, c));
    const image::Bytes b = font::glyphBmp(c);
    ASSERT_EQ(b.size(), 54u + 32u * 32u * 3u);
    // Bottom row first in the file.
    auto white = [&](int x, int y) { return b[54 + ((31 - y) * 32 + x) * 3] == 0xFF; };
    int set = 0, clear = 0;
    for (const Cell& cell : cellsOf(c)) {
      EXPECT_EQ(white(int(cell.x), int(cell.y)), cell.set) << cell.x << ", " << cell.y;
      (cell.set ? set : clear) += 1;
    }
    EXPECT_GT(set, 0);
    EXPECT_GT(clear, 0);
    const GlyphMetric* m = findGlyphMetric(static_cast<unsigned char>(c));
    const int left = int(std::round(m->left * 32)), right = 32 - int(std::round(m->right * 32));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (x < left || x >= right || y < 2 || y >= 30) {
          ASSERT_FALSE(white(x, y)) << x << ", " << y;
        }
  }
  EXPECT_NE(font::glyphBmp('O'), font::glyphBmp('0'));
}

using HudFontGlyph = HudTest;

// Drawn at size 64 (80 pixels) through the loaded font and the layout, each glyph shows on the page lit in the
// table's cells and dark in the others and outside its trims.
TEST_F(HudFontGlyph, DrawnGlyphShowsItsShapeOnThePage) {
  const int32_t revealInstant = glyphQueue.revealInstant;
  sceneSetTimedReveal(0);
  for (char c : {'A', '1', '?'}) {
    SCOPED_TRACE(std::string(1, c));
    beginFrame({});
    depthTestOff();  // as the frame draws glyphs
    mglSetColour(rwBackend.display, 0);
    for (int y = 0; y < 480; ++y) mglLine(rwBackend.display, y, 0, 640);
    char text[2] = {c, 0};
    clearOverlayGlyphs();
    drawText(text, -100.0f, 50.0f, packTextColour(255, 255, 255), 0, 64.0f, 0);
    ASSERT_EQ(glyphQueue.glyphCount, 1);
    const OverlayGlyph g = glyphQueue.glyphs[0];
    ASSERT_EQ(g.image.addr, addrOf(hudFont.glyphs[static_cast<unsigned char>(c)]));
    drawOverlayGlyphs();
    const int side = int(g.size), x0 = int(g.x + projection.halfViewWidth),
              top = int(g.y + projection.halfViewHeight) - side;
    ASSERT_EQ(side, 80);
    const uint16_t* page = mglPagePixels(mglActivePage());
    auto lit = [&](float tx, float ty) {
      return page[(top + int(ty * side / 32)) * 640 + x0 + int(tx * side / 32)] != 0;
    };
    for (const Cell& cell : cellsOf(c)) EXPECT_EQ(lit(cell.x, cell.y), cell.set) << cell.x << ", " << cell.y;
    const GlyphMetric* m = findGlyphMetric(static_cast<unsigned char>(c));
    const int left = int(std::round(m->left * 32)), right = 32 - int(std::round(m->right * 32));
    for (int ty = 0; ty < 32; ++ty)
      for (int tx = 0; tx < 32; ++tx)
        if (tx < left || tx >= right || ty < 2 || ty >= 30) {
          ASSERT_FALSE(lit(tx + 0.5f, ty + 0.5f)) << tx << ", " << ty;
        }
  }
  glyphQueue.revealInstant = revealInstant;
}

}  // namespace
