// The HUD font: its load from the texture folder, the layout of a line with the trims, gaps and modes, the
// text natives and labels, and the text-file pager.
#include <sys/mman.h>

#include <cstring>

#include "base/preferences.h"
#include "base/services.h"
#include "hud_fixture.h"
#include "render/rw/rw_state.h"
#include "script/engine_globals.h"

namespace {

using namespace hudtest;

std::string fileOf(const TextureRecord* t) {
  if (!t) return "(none)";
  const std::string f = t->fileName;
  return f.substr(f.find_last_of("\\/") + 1);
}

using HudFontLoad = HudTest;

// Plain characters from "<dir>\c", the ten others from their named files (their plain names fail, each with
// the loader's line, in table order), then the scope pictures; a second load does nothing.
TEST_F(HudFontLoad, LoadsEveryCharacterAndPictureOnceInOrder) {
  std::vector<std::string> order;
  for (int i = 0; i < rwBackend.overlaySlotsUsed; ++i) order.push_back(fileOf(&overlayImages[i]));
  std::vector<std::string> want;
  for (const std::string& n : font::fontFileNames("bmp")) want.push_back(n);
  EXPECT_EQ(order, want);
  ASSERT_EQ(order.size(), 56u);

  for (int c = 0; c < 256; ++c) {
    const GlyphMetric* m = findGlyphMetric(static_cast<unsigned char>(c));
    if (!m) {
      EXPECT_EQ(hudFont.glyphs[c], nullptr) << c;
      continue;
    }
    std::string name = std::string(1, static_cast<char>(c)) + ".bmp";
    for (const NamedGlyphFile& f : namedGlyphFiles)
      if (f.code == c) name = std::string(f.name) + ".bmp";
    EXPECT_EQ(fileOf(hudFont.glyphs[c]), name) << c;
  }
  EXPECT_EQ(fileOf(scopeOverlayTable->entries[0].get()), "2x4x.bmp");
  EXPECT_EQ(fileOf(scopeOverlayTable->entries[4].get()), "nightvision.bmp");
  EXPECT_EQ(fileOf(scopeOverlayTable->entries[5].get()), "thermal.bmp");
  for (int e = 1; e <= 3; ++e) EXPECT_FALSE(scopeOverlayTable->entries[e]) << e;

  // Engine global 4 is the table's first entry, in place.
  Addr a = 0;
  ASSERT_EQ(resolveEngineGlobal(kGlobalScopeOverlay, &a), 1);
  EXPECT_EQ(a, addrOf(&scopeOverlayTable->entries[0]));
  EXPECT_EQ(cellU32(a), addrOf(scopeOverlayTable->entries[0].get()));

  // The failed plain names, in table order.
  resetHudFontForTest();
  std::string lines;
  {
    StderrCapture capture;
    hudFontLoad();
    lines = capture.text();
  }
  std::string failed;
  for (size_t at = lines.find("failed to load"); at != std::string::npos; at = lines.find("failed to load", at + 1))
    failed += lines[lines.rfind(".bmp\"", at) - 1];
  // "<dir>\." loses its '.' as an extension and "<dir>\/" ends in a folder: neither names a file.
  EXPECT_EQ(failed, "\"',\\/:;?\\_");

  const int used = rwBackend.overlaySlotsUsed;
  TextureRecord* first = hudFont.glyphs[static_cast<unsigned char>('A')];
  {
    StderrCapture quiet;
    hudFontLoad();
  }
  EXPECT_EQ(rwBackend.overlaySlotsUsed, used);
  EXPECT_EQ(hudFont.glyphs[static_cast<unsigned char>('A')], first);

  // Without a texture folder the names say "(null)", and nothing loads.
  setTextureDir(nullptr);
  resetHudFontForTest();
  {
    StderrCapture capture;
    hudFontLoad();
    lines = capture.text();
  }
  EXPECT_NE(lines.find("Texture \"(null)\\A.bmp\" failed to load."), std::string::npos) << lines;
  EXPECT_NE(lines.find("(null)\\thermal.bmp"), std::string::npos);
  EXPECT_EQ(rwBackend.overlaySlotsUsed, used);
  EXPECT_EQ(hudFont.glyphs[static_cast<unsigned char>('A')], nullptr);
  EXPECT_FALSE(scopeOverlayTable->entries[0]);
}

// The fixture's glyph has ink in exactly the columns between its trims: the layout's trims line up with the
// picture.
TEST(FontFixture, GlyphIsInkedExactlyBetweenItsTrims) {
  const image::Bytes b = font::glyphBmp('I');  // trims 12 and 14
  ASSERT_EQ(b.size(), 54u + 32u * 32u * 3u);
  for (int x = 0; x < 32; ++x) {
    bool inked = false;
    for (int row = 0; row < 32; ++row) inked = inked || b[54 + (row * 32 + x) * 3] == 0xFF;
    EXPECT_EQ(inked, x >= 12 && x < 18) << x;
  }
  std::string error;
  EXPECT_FALSE(font::writeFontFolder("/tmp", "png", &error));
  EXPECT_NE(error.find("png"), std::string::npos);
}

using HudLayout = HudTest;

// One table of layouts: trims, the raised gaps, blanks and characters without glyphs, the modes, centring,
// the screen scale, and pens truncated toward zero.
TEST_F(HudLayout, GlyphPositionsAndPens) {
  struct Case {
    const char* what;
    const char* text;
    float x, y;
    int32_t mode;
    float size;
    bool centred;
    int32_t width, height;
    int32_t pen;
    std::vector<float> xs;  // each queued glyph's x
    float y0;               // their y
    std::string chars;
  };
  const Case cases[] = {
      {"I: (1 - 26/32) x 17.5 + 2", "I", 0, 0, 0, 14, false, 640, 480, 5, {-6.5625f}, 0, "I"},
      {"blank 8.75", "I I", 0, 0, 0, 14, false, 640, 480, 19, {-6.5625f, 7.46875f}, 0, "II"},
      {"size 1: every gap 2", "I I", 0, 0, 0, 1, false, 640, 480, 6, {-0.46875f, 3.765625f}, 0, "II"},
      {"no glyph: the blank's advance", "{I", 0, 0, 0, 14, false, 640, 480, 14, {2.1875f}, 0, "I"},
      {"a code above 127", "\xC9I", 0, 0, 0, 14, false, 640, 480, 14, {2.1875f}, 0, "I"},
      {"lower case", "i", 0, 0, 0, 14, false, 640, 480, 5, {-6.5625f}, 0, "I"},
      {"mode 1 ignores x", "I", 100, 7, 1, 14, false, 640, 480, 2, {-9.203125f}, 7, "I"},
      {"mode 2 ignores x", "I", 100, 7, 2, 14, false, 640, 480, 2, {-9.203125f}, 7, "I"},
      {"mode 3 starts at x", "I", 100, 7, 3, 14, false, 640, 480, 105, {93.4375f}, 7, "I"},
      {"centred on x", "I", 100, 7, 0, 14, true, 640, 480, 102, {90.796875f}, 7, "I"},
      {"centred ignores the mode", "I", 100, 7, 1, 14, true, 640, 480, 102, {90.796875f}, 7, "I"},
      {"the named comma", ",", 0, 0, 0, 14, false, 640, 480, 6, {-2.1875f}, 0, ","},
      {"pen toward zero", "I", -10.5f, 0, 0, 14, false, 640, 480, -5, {-17.0625f}, 0, "I"},
      {"screen scale", "I", 10, 20, 0, 14, false, 1280, 960, 25, {13.4375f}, 40, "I"},
      {"screen scale, mode 1", "I", 10, 20, 1, 14, false, 1280, 960, 0, {-11.84375f}, 40, "I"},
      {"screen scale, centred", "I", 10, 20, 0, 14, true, 1280, 960, 22, {10.796875f}, 40, "I"},
      {"empty", "", 30, 0, 0, 14, false, 640, 480, 30, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setScreenSize(c.width, c.height);
    clearQueue();
    char text[16];
    std::snprintf(text, sizeof text, "%s", c.text);
    const uint32_t colour = packTextColour(0x1FF, 2, 3);
    const int32_t pen = c.centred ? drawTextCentred(text, c.x, c.y, colour, c.mode, c.size, 0)
                                  : drawText(text, c.x, c.y, colour, c.mode, c.size, 0);
    EXPECT_EQ(pen, c.pen);
    const std::vector<Glyph> got = queued();
    ASSERT_EQ(got.size(), c.xs.size());
    std::string chars;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x, c.xs[i]) << i;
      EXPECT_EQ(got[i].y, c.y0);
      EXPECT_EQ(got[i].size, c.size * 1.25f);
      EXPECT_EQ(got[i].colour.red, 0xFF);
      EXPECT_EQ(got[i].colour.green, 2);
      EXPECT_EQ(got[i].colour.blue, 3);
      chars += got[i].c;
    }
    EXPECT_EQ(chars, c.chars);
  }
  setScreenSize(640, 480);
  clearQueue();
  EXPECT_EQ(drawText(nullptr, 5, 0, 0, 0, 14, 0), 5);  // a zeroed menu's title
  EXPECT_EQ(glyphQueue.glyphCount, 0);
}

// The caller's text is upper-cased in place, a to z only; a text that needs no change is only read.
TEST_F(HudLayout, UpperCasesInPlaceWritingOnlyWhatChanges) {
  char text[] = "abz{`}\xE9Q1";
  drawText(text, 0, 0, 0, 0, 14, 0);
  EXPECT_STREQ(text, "ABZ{`}\xE9Q1");

  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  std::memcpy(page, "HUD 42 \xE9!", 10);
  ASSERT_EQ(mprotect(page, 4096, PROT_READ), 0);
  clearQueue();
  drawText(static_cast<char*>(page), 0, 0, 0, 0, 14, 0);
  drawTextCentred(static_cast<char*>(page), 0, 0, 0, 0, 14, 0);
  EXPECT_EQ(allQueued(), "HUD42!HUD42!");
  munmap(page, 4096);
}

using HudNatives = HudTest;

// The natives' operands in order, their results, the labels as region texts, and the retired lines.
TEST_F(HudNatives, DrawNumbersStringsLabelsAndAlignment) {
  const std::string out = load(R"(text low "abc"
text five "ABCDE"
class 0 Hud
  on 3 start
  on 500 labels
method start
  debugPrintFloat("n ", drawNumber(-12.7, -100, 30, 255, 0, 0))
  debugPrintFloat("ns ", drawNumberSized(7, 0, 40, 0, 0, 0, 1))
  debugPrintFloat("s ", drawString(low, 0, 50, 0, 0, 0, 0.9))
  debugPrintString(low)
  debugPrintFloat("ss ", drawStringSized(low, 0, 60, 0, 0, 0, 3.5, 1))
  debugPrintFloat("sc ", drawStringCentred(low, 100, 70, 0, 0, 0, 1, 14))
  debugPrintFloat("a0 ", textAlignOffset(0, five))
  debugPrintFloat("a1 ", textAlignOffset(1, five))
  debugPrintFloat("a2 ", textAlignOffset(2, five))
  debugPrintFloat("a3 ", textAlignOffset(3, five))
  debugPrintFloat("tp ", setTextParam(-3.9))
  debugPrintFloat("ia ", initAlphabet(five))
  debugPrintFloat("ga ", getAlphabet())
  debugPrintFloat("hf ", loadHudFont())
method labels
  debugPrintString(getOpticsName(2.7))
  debugPrintString(getOpticsName(6))
  debugPrintString(getWeaponName(11))
  debugPrintString(getWeaponName(-1))
)");
  EXPECT_EQ(lineAt(30), "-12");
  EXPECT_EQ(lineAt(40), "7");
  EXPECT_EQ(lineAt(50), "ABC");
  EXPECT_EQ(lineAt(60), "ABC");
  EXPECT_EQ(lineAt(70), "ABC");
  EXPECT_EQ(queued()[0].colour.red, 255);
  EXPECT_EQ(queued()[0].size, 17.5f);
  // -100 + 8.015625 + 10.203125 + 11.84375; at size 1 7 is 2.703125; ABC is 41 at size 14 and 8.5 at size 1.
  for (const char* line : {"n -69.0", "ns 2.0", "ABC\n", "s 41.0", "ss 8.0", "sc 120.0", "a0 -30.0", "a1 -240.0", "a2 180.0",
                           "a3 0.0", "tp 1.0", "ia 1.0", "ga 0.0", "hf 1.0",
                           "=== Init alphabet no longer used!!!!!! ====\n",
                           "=== Get alphabet no longer useful!!!!!! ====\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(textParam, -3);
  EXPECT_EQ(out.find("abc"), std::string::npos) << "the script's own text is upper-cased";

  EXPECT_EQ(send(0, 500), "BINOCULARS\n\nM203 \n\n");
  writePref(kPrefDefaultTextSize.name, 29);
  EXPECT_EQ(send(0, 500), "BINOCULARS\n\nM203! \n\n");
  writePref(kPrefDefaultTextSize.name, 32);
  EXPECT_STREQ(getWeaponName(11), "M203 ");
}

// Every label, blank-ended for weapons; outside the tables an empty text, never null; all in the script
// address space, where scripts can draw them.
TEST_F(HudNatives, LabelTables) {
  const char* optics[] = {"2X SCOPE", "ACOG", "BINOCULARS", "4X SCOPE", "ANVS5", "AIRS5"};
  const char* weapons[] = {"RPG7 ", "AT4 ",  "AK74 ", "M4 ",  "HKG11 ", "MP5 ", "RPK ", "M60 ",
                           "M249 ", "BMP50 ", "I37 ", "M203 ", "SSG ", "M4 ",  "I37 "};
  for (int i = -2; i < 8; ++i) {
    const char* t = getOpticsName(i);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(isRegionPointer(t));
    EXPECT_STREQ(t, i >= 0 && i < 6 ? optics[i] : "") << i;
  }
  for (int i = -2; i < 17; ++i) {
    const char* t = getWeaponName(i);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(isRegionPointer(t));
    EXPECT_STREQ(t, i >= 0 && i < 15 ? weapons[i] : "") << i;
  }
  EXPECT_STREQ(getWeaponName(INT32_MIN), "");
}

using HudPager = HudTest;

// Lines every 20 units from y + 20, drawn at their line feeds, up to "END", a byte 255, a line below 480 or
// the file's end; a missing file draws nothing.
TEST_F(HudPager, PagesLinesAndStops) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t y;
    std::vector<std::pair<float, std::string>> lines;
  };
  const std::string long70(70, 'A');
  const Case cases[] = {
      {"stops at END", "A\nB\nEND\nC\n", 0, {{20, "A"}, {40, "B"}}},
      {"stops below 480", "A\nB\nEND\nC\n", 470, {{490, "A"}}},
      {"END anywhere, case counts", "a\nxendx\nxENDx\nC\n", 0, {{20, "A"}, {40, "XENDX"}}},
      {"63 characters kept", long70 + "\nB\n", 0, {{20, std::string(63, 'A')}, {40, "B"}}},
      {"an empty line is a blank", "\nB\n", 0, {{40, "B"}}},
      {"255 stops", "A\n\xFF" "B\nC\n", 0, {{20, "A"}}},
      {"255 mid-line stops", "A\nB\xFF\nC\n", 0, {{20, "A"}}},
      {"a last line without a line feed", "A\nB", 0, {{20, "A"}}},
      {"carriage returns are kept (no glyph)", "A\r\nB\n", 0, {{20, "A"}, {40, "B"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("page.txt", c.bytes);
    clearQueue();
    drawTextFile(path("page.txt").c_str(), -50, c.y, packTextColour(1, 2, 3), 0);
    std::vector<std::pair<float, std::string>> got;
    for (const Glyph& g : queued()) {
      if (got.empty() || got.back().first != g.y) got.push_back({g.y, ""});
      got.back().second += g.c;
      EXPECT_EQ(g.size, 12.5f);
    }
    EXPECT_EQ(got, c.lines);
  }
  clearQueue();
  drawTextFile(path("missing.txt").c_str(), 0, 0, 0, 0);
  drawTextFile(nullptr, 0, 0, 0, 0);
  drawTextFile(std::string(400, 'a').c_str(), 0, 0, 0, 0);
  EXPECT_EQ(glyphQueue.glyphCount, 0);

  // The native: operand 0 unused, x, y truncated, TRUE for a missing file too.
  writeFile("page.txt", "A\n");
  const std::string out = load("text page \"" + path("page.txt") + "\"\ntext none \"" + path("none.txt") +
                               "\"\nclass 0 P\n  on 3 start\nmethod start\n"
                               "  debugPrintFloat(\"f \", drawTextFile(0, page, 10.9, 5.9, 0, 0, 0, 3))\n"
                               "  debugPrintFloat(\"m \", drawTextFile(0, none, 0, 0, 0, 0, 0, 0))\n");
  EXPECT_NE(out.find("f 1.0"), std::string::npos) << out;
  EXPECT_NE(out.find("m 1.0"), std::string::npos) << out;
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].y, 25.0f);
  EXPECT_FLOAT_EQ(queued()[0].x, 10.0f - 5.0f / 32.0f * 12.5f);
}

}  // namespace
