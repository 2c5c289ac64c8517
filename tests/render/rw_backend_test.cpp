/*
 * Exercises the render backend end to end by reading 16-bit pixels back from the display kit's
 * pages and from the memory surface. The fixture gives a test its own folder and preference store,
 * and most tests open the renderer first and then draw, present or load through it. Pages and
 * surfaces are filled with known values beforehand, so a copied, blackened or untouched pixel can
 * be told apart. Kit failures are armed through test hooks, which are global and must be put back
 * afterwards. The TGA reader is checked on its own at the end, without opening a display.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "platform/rwl20_fixture.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/tga.h"

namespace {

// A plain function pointer carries no state, so the handler leaves its text in this global. Empty
// means the kit has raised no box since the last clear, which is why SetUp and the failure loop
// clear it first.
std::string g_kitFatalText;
void catchKitFatal(const char* text) { g_kitFatalText = text; }

// A TGA file: header, then the given pixel bytes.
std::vector<uint8_t> makeTga(int type, int width, int height, int bits, const std::vector<uint8_t>& data,
                             int mapType = 0) {
  // Starting from 18 zero bytes leaves the id length, colour map sizes, origin and descriptor at
  // 0. Sizes are stored low byte first: a width of 640 (0x0280) becomes 0x80, 0x02.
  std::vector<uint8_t> f(18, 0);
  f[1] = static_cast<uint8_t>(mapType);
  f[2] = static_cast<uint8_t>(type);
  f[12] = static_cast<uint8_t>(width);
  f[13] = static_cast<uint8_t>(width >> 8);
  f[14] = static_cast<uint8_t>(height);
  f[15] = static_cast<uint8_t>(height >> 8);
  f[16] = static_cast<uint8_t>(bits);
  for (uint8_t b : data) f.push_back(b);
  return f;
}

struct Backend : ::testing::Test {
  std::filesystem::path dir;

  void SetUp() override {
    // Short: texture and backdrop names must fit their 64-byte fields.
    char pattern[] = "/tmp/vrw-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Must be set before initRenderer runs, so that preferences start out absent and are written
    // inside this test's folder.
    setenv("VANTREL_REGISTRY", (dir / "registry").c_str(), 1);
    mglSetFatalHandlerForTest(catchKitFatal);
    g_kitFatalText.clear();
  }
  void TearDown() override {
    // Also runs after tests that closed the renderer themselves or never opened it, so a repeated
    // shutdown has to be harmless.
    shutdownRenderer();
    // A count of 0 disarms a failure point. A count left over would make a later test in the same
    // process fail to open its display.
    for (int p = 0; p < kMglFailPoints; ++p) mglFailForTest(p, 0);
    // The failure test ends with a 12-bit display, so the usual linear 16-bit traits have to be
    // restored here.
    mglSetDisplayTraitsForTest(kMglAccessLinear, 16, 0);
    mglSetFatalHandlerForTest(nullptr);
    std::filesystem::remove_all(dir);
  }

  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string p = (dir / name).string();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }
  // Drawing goes to the active page and the screen shows the visual one. Both helpers index with a
  // row length of 640 pixels, so x must stay in 0..639 and y in 0..479.
  uint16_t drawn(int x, int y) { return mglPagePixels(mglActivePage())[y * 640 + x]; }
  uint16_t shown(int x, int y) { return mglPagePixels(mglVisualPage())[y * 640 + x]; }
  // Memory surface row r holds the value r + 1.
  void patternMemory() {
    // The added 1 keeps row 0 from holding 0, which would look the same as a blackened line. Row
    // 479 holds 480.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) mglPutPixel(rwBackend.memory, x, y, static_cast<uint32_t>(y + 1));
  }
  // Fills the active page with a value the tests expect nowhere as drawn output, so a pixel still
  // reading 0xABCD was not written.
  void poisonDisplayPage() {
    mglSetColour(rwBackend.display, 0xABCD);
    for (int y = 0; y < 480; ++y) mglLine(rwBackend.display, y, 0, 640);
  }
};

TEST_F(Backend, InitOpensDisplayWithStartViewportAndProjection) {
  ASSERT_EQ(initRenderer(), 1);
  EXPECT_EQ(rwBackend.displayMode, 34);
  EXPECT_EQ(mglActivePage(), 1);
  EXPECT_EQ(mglVisualPage(), 0);
  const ViewportRecord* v = getViewport();
  EXPECT_EQ(v->width, 640);
  EXPECT_EQ(v->outputHeight, 480);
  EXPECT_EQ(v->halfHeight, 0);
  EXPECT_FLOAT_EQ(v->fieldOfView, 682.0f);
  // The projection spans one less than the pixel count, 639 by 479, which puts its centre at 319.5
  // and 239.5.
  EXPECT_FLOAT_EQ(projection.viewWidth, 639.0f);
  EXPECT_FLOAT_EQ(projection.viewHeight, 479.0f);
  EXPECT_FLOAT_EQ(projection.centreX, 319.5f);
  EXPECT_FLOAT_EQ(projection.centreY, 239.5f);
  // k = 0.5 / tan(682 pi / 4096) times the view height, times aspect 640 / 480 x 0.75 = 1.
  EXPECT_NEAR(projection.focalX, 415.32f, 0.01f);
  EXPECT_NEAR(projection.focalY, -415.32f, 0.01f);
  // The fallback is 7, so reading 1 proves that a stored value was found.
  EXPECT_EQ(readPref("ColorMode", 7), 1);  // the preference now exists
  shutdownRenderer();
  shutdownRenderer();
  EXPECT_EQ(mglIsOpen(), 0);
  EXPECT_EQ(rwIsOpen(), 0);
  // Closed: every operation is harmless.
  beginFrame({});
  presentFrame();
  endFrame();
  fillScreenAndShow({1, 2, 3, 0});
  clearScreenRect(0, 0, 640, 480);
  blitGlyphCorner();
}

TEST_F(Backend, InitRetriesWithTheSecondModeThenReportsEachFailure) {
  // A single armed failure uses up the first attempt, and the retry then opens mode 49.
  mglFailForTest(kMglFailDisplay, 1);
  ASSERT_EQ(initRenderer(), 1);
  EXPECT_EQ(rwBackend.displayMode, 49);
  shutdownRenderer();

  struct Case {
    int point;
    int32_t access;
    const char* kitText;    // the kit's own box, or null
    const char* gameError;  // the game's box, or null
    int32_t bits = 16;      // the display's depth
  } cases[] = {
      {kMglFailInit, kMglAccessLinear, mglResultText(kMglBadMode), nullptr},
      {kMglFailDisplay, kMglAccessLinear, mglResultText(kMglNoDisplay), nullptr},
      {kMglFailDoubleBuffer, kMglAccessLinear, nullptr, "Game Error: ERROR: Cannot init specified video mode."},
      {kMglFailMemory, kMglAccessLinear, mglResultText(kMglNoMemory), nullptr},
      {-1, kMglAccessNone, "This program requires a linear access surface", nullptr},
      {-1, kMglAccessVirtual, "This program does not support virtual surface access", nullptr},
      {-1, kMglAccessLinear, nullptr, "Game Error: ERROR: Failed to open RW", 12},
  };
  for (const Case& c : cases) {
    g_kitFatalText.clear();
    // Two failures defeat both the first mode and the retry. Cases with point -1 arm nothing and
    // fail through the display traits set next.
    if (c.point >= 0) mglFailForTest(c.point, 2);
    mglSetDisplayTraitsForTest(c.access, c.bits, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(initRenderer(), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    // With no kit text expected, the string must still be empty, so a failure the game reports
    // itself must not raise the kit's box as well.
    EXPECT_EQ(g_kitFatalText, c.kitText ? c.kitText : "");
    if (c.gameError) {
      EXPECT_NE(err.find(c.gameError), std::string::npos) << err;
    }
    // A failed start must leave neither library open and no display pointer behind. The next case
    // calls initRenderer straight from this state.
    EXPECT_EQ(mglIsOpen(), 0);
    EXPECT_EQ(rwIsOpen(), 0);
    EXPECT_EQ(rwBackend.display, nullptr);
    for (int p = 0; p < kMglFailPoints; ++p) mglFailForTest(p, 0);
  }
}

TEST_F(Backend, BeginFrameClearsToBlackWhateverTheColour) {
  ASSERT_EQ(initRenderer(), 1);
  for (int y = 0; y < 480; y += 7) mglPutPixel(rwBackend.memory, 300, y, 0xFFFF);
  // White is asked for, yet the column whitened above must read 0 afterwards.
  EXPECT_EQ(beginFrame({255, 255, 255, 0}), 1);
  for (int y = 0; y < 480; y += 7) EXPECT_EQ(mglGetPixel(rwBackend.memory, 300, y), 0u);
  // A triangle drawn inside the frame lands in the memory surface.
  RenderVertex a{}, b{}, c{};
  // Screen positions are 16.16 fixed point, so 10 << 16 is pixel 10.
  a.screenX = 10 << 16, a.screenY = 10 << 16;
  b.screenX = 60 << 16, b.screenY = 10 << 16;
  c.screenX = 10 << 16, c.screenY = 60 << 16;
  a.red = a.green = a.blue = b.red = b.green = b.blue = c.red = c.green = c.blue = 180 * 8192;
  depthTestOff();
  drawTriangle(&a, &b, &c, nullptr);
  // The slanted edge runs along x + y = 70, so (20, 20), with a sum of 40, lies well inside the
  // triangle.
  EXPECT_EQ(mglGetPixel(rwBackend.memory, 20, 20), 0xFFFFu);
  int32_t swaps = mglSwapCount();
  EXPECT_EQ(endFrame(), 1);
  EXPECT_EQ(mglSwapCount(), swaps + 1);
}

TEST_F(Backend, PresentModeZeroCopiesAllButTheLastRowAndBlacksTheBottomTwo) {
  ASSERT_EQ(initRenderer(), 1);
  patternMemory();
  // Without this, the black bottom rows could pass merely because the page was black already.
  poisonDisplayPage();
  presentFrame();
  EXPECT_EQ(drawn(5, 0), 1);
  EXPECT_EQ(drawn(5, 477), 478);
  // A plain copy would have left 479 here and 480 on the next row, so 0 shows that both were
  // blackened.
  EXPECT_EQ(drawn(5, 478), 0);
  EXPECT_EQ(drawn(5, 479), 0);
}

TEST_F(Backend, PresentModeOneInterleavesBlackLinesWithBorders) {
  ASSERT_EQ(initRenderer(), 1);
  // This points at the live record: the checks after setVideoMode read the new values through the
  // same pointer.
  ViewportRecord* v = getViewport();
  v->outputY = 40;
  v->outputHeight = 401;  // an odd height
  setViewport(v);
  setVideoMode(1);
  EXPECT_EQ(v->halfHeight, 1);
  EXPECT_EQ(v->halfWidth, 0);
  // Half of 401, rounded down. View row r lands on page row 40 + 2r, so the last one, 199, lands
  // on 438, and the black border starts at 40 + 401 - 2 = 439.
  EXPECT_EQ(v->height, 200);
  patternMemory();
  poisonDisplayPage();
  presentFrame();
  for (int y = 0; y < 40; ++y) ASSERT_EQ(drawn(100, y), 0) << y;
  EXPECT_EQ(drawn(100, 40), 1);       // view row 0
  EXPECT_EQ(drawn(100, 41), 0);       // black line between
  EXPECT_EQ(drawn(100, 42), 2);       // view row 1
  EXPECT_EQ(drawn(100, 436), 199);    // view row 198
  EXPECT_EQ(drawn(100, 437), 0);
  EXPECT_EQ(drawn(100, 438), 200);    // view row 199, the last
  for (int y = 439; y < 480; ++y) ASSERT_EQ(drawn(100, y), 0) << y;  // from output y + output height - 2

  // View rows past the memory surface's bottom copy nothing, but the lines between stay black.
  v->y = 400;
  setViewport(v);
  poisonDisplayPage();
  presentFrame();
  // View row r now reads surface row 400 + r. Row 79 reads surface row 479, which holds 480, and
  // lands on page row 40 + 158 = 198.
  EXPECT_EQ(drawn(100, 198), 480);     // view row 79, the surface's last
  EXPECT_EQ(drawn(100, 199), 0);
  EXPECT_EQ(drawn(100, 200), 0xABCD);  // view row 80 lies past the surface
  EXPECT_EQ(drawn(100, 201), 0);
}

TEST_F(Backend, PresentModeTwoStretchesHalfRows) {
  ASSERT_EQ(initRenderer(), 1);
  setVideoMode(2);
  const ViewportRecord* v = getViewport();
  EXPECT_EQ(v->width, 320);
  EXPECT_EQ(v->height, 240);
  // Row 3 is doubled onto page row 6, and page column x shows view column x / 2. Column 639
  // therefore shows column 319, which holds 1319, while row 7 stays black.
  for (int x = 0; x < 640; ++x) mglPutPixel(rwBackend.memory, x, 3, static_cast<uint32_t>(x + 1000));
  poisonDisplayPage();
  presentFrame();
  EXPECT_EQ(drawn(0, 6), 1000);
  EXPECT_EQ(drawn(1, 6), 1000);
  EXPECT_EQ(drawn(2, 6), 1001);
  EXPECT_EQ(drawn(639, 6), 1319);
  EXPECT_EQ(drawn(639, 7), 0);
}

TEST_F(Backend, VideoAndColourModesAndMaterialBits) {
  ASSERT_EQ(initRenderer(), 1);
  // Halving the height first means that mode 3 has to undo it, not just leave the defaults alone.
  setVideoMode(1);
  setVideoMode(3);  // acts as mode 0
  const ViewportRecord* v = getViewport();
  EXPECT_EQ(v->halfHeight, 0);
  EXPECT_EQ(v->halfWidth, 0);
  EXPECT_EQ(v->height, 480);
  ::testing::internal::CaptureStderr();
  setVideoMode(-1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Unknown video mode specified."), std::string::npos);
  // The colour checks start from a fresh initRenderer, which must still succeed after the rejected
  // mode.
  ASSERT_EQ(initRenderer(), 1);
  // An out-of-range colour mode falls back to 0, so the grey light bit stays clear.
  renderSetColorMode(5);
  EXPECT_EQ(renderGetColorMode(), 0);
  EXPECT_EQ(rwMaterialModeBits(rwBackend.texturedMaterial) & kRwModeGreyLight, 0u);
  renderSetColorMode(1);
  EXPECT_EQ(renderGetColorMode(), 1);
  EXPECT_NE(rwMaterialModeBits(rwBackend.texturedMaterial) & kRwModeGreyLight, 0u);
  setBspDrawMode(1);
  // Both bits are masked before comparing, so this also proves that the ordered bit is off in draw
  // mode 1. Draw mode 0 sets the two together.
  EXPECT_EQ(rwMaterialModeBits(rwBackend.texturedMaterial) & (kRwModeOrdered | kRwModeSmooth), kRwModeSmooth);
  setBspDrawMode(0);
  EXPECT_EQ(rwMaterialModeBits(rwBackend.texturedMaterial) & (kRwModeOrdered | kRwModeSmooth),
            kRwModeOrdered | kRwModeSmooth);
  EXPECT_EQ(renderGetGamma(), 8);
}

TEST_F(Backend, BackdropShowsOnBothPagesOnceAndConvertsOtherDepths) {
  ASSERT_EQ(initRenderer(), 1);
  // 2 x 1: blue, green, red bytes; 24-bit and a 32-bit copy.
  file("sky.tga", makeTga(2, 2, 1, 24, {255, 0, 0, 0, 0, 255}));
  // Pixels are stored blue, green, red and a fourth byte. The first is therefore red, 0xF800 on
  // the page, and the second green, 0x07E0; the 9s do not reach the screen.
  file("dusk.tga", makeTga(2, 2, 1, 32, {0, 0, 255, 9, 0, 255, 0, 9}));
  // Backdrop names are passed without an extension, and the .tga files written above are found
  // from them.
  std::string sky = (dir / "sky").string(), dusk = (dir / "dusk").string();
  int32_t swaps = mglSwapCount();
  showBackdrop(sky.c_str());
  EXPECT_EQ(mglSwapCount(), swaps + 1);
  EXPECT_EQ(shown(0, 0), 0x001F);
  EXPECT_EQ(shown(1, 0), 0xF800);
  EXPECT_EQ(drawn(0, 0), 0x001F);  // both pages
  poisonDisplayPage();
  showBackdrop(sky.c_str());  // the same name: no present, no swap
  EXPECT_EQ(mglSwapCount(), swaps + 1);
  EXPECT_EQ(drawn(0, 0), 0xABCD);
  ::testing::internal::CaptureStderr();
  showBackdrop(dusk.c_str());
  std::string err = ::testing::internal::GetCapturedStderr();
  // Movie drawing refuses anything but 24 bits with this message, so its absence shows that the
  // 32-bit image was converted before it was drawn.
  EXPECT_EQ(err.find("Movie playback"), std::string::npos);
  EXPECT_EQ(shown(0, 0), 0xF800);
  EXPECT_EQ(shown(1, 0), 0x07E0);
  EXPECT_EQ(rwBackend.backdrop.bitsPerPixel, 24);
  ::testing::internal::CaptureStderr();
  // 70 characters exceed the 64-byte name field. The request is refused and the backdrop already
  // held stays, as the pixel pointer shows.
  showBackdrop(std::string(70, 'x').c_str());  // does not fit the name
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Backdrop name too long"), std::string::npos);
  EXPECT_NE(rwBackend.backdrop.pixels, nullptr);
  showBackdrop(nullptr);
  EXPECT_EQ(rwBackend.backdrop.pixels, nullptr);
  EXPECT_EQ(drawn(0, 0), 0);
  showBackdrop(sky.c_str());
  poisonDisplayPage();
  EXPECT_EQ(unloadTextures(), -1);
  EXPECT_EQ(rwBackend.backdrop.pixels, nullptr);
  // The name is emptied along with the pixels, otherwise the same-name shortcut could match a
  // backdrop that is no longer held.
  EXPECT_EQ(rwBackend.backdropName[0], '\0');
  EXPECT_EQ(drawn(0, 0), 0xABCD);  // a held backdrop is released without clearing the page
  EXPECT_EQ(unloadTextures(), -1);
  EXPECT_EQ(drawn(0, 0), 0);  // none held: the page is cleared
}

TEST_F(Backend, DoubledMovieRowsLandBottomUpOnEveryOtherLine) {
  ASSERT_EQ(initRenderer(), 1);
  const int w = 320, h = 200;
  std::vector<uint8_t> image(static_cast<size_t>(w) * h * 3);
  for (int i = 0; i < h; ++i)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image[(static_cast<size_t>(i) * w + x) * 3];
      // The row number in the colour tells which source row reached a page line.
      p[0] = static_cast<uint8_t>(i);  // blue carries the row number's low bits
      p[1] = 0;
      p[2] = 0;
    }
  poisonDisplayPage();
  drawMovieFrame(image.data(), 24, w, h, 0, 40, 1);
  // Source row i lands on page row 40 + 2 * (200 - i): row 0 on 440, row 1 on 438, row 80 on 280
  // and row 199 on 42. Columns are doubled too, so 320 pixels reach column 639.
  EXPECT_EQ(drawn(639, 440), mglPackColour(&kMglFormat565, 0, 0, 0));
  EXPECT_EQ(drawn(0, 438), mglPackColour(&kMglFormat565, 0, 0, 1));
  EXPECT_EQ(drawn(0, 42), mglPackColour(&kMglFormat565, 0, 0, 199));
  EXPECT_EQ(drawn(0, 280), mglPackColour(&kMglFormat565, 0, 0, 80));
  // The lines between doubled rows are not written, and neither are those just outside the
  // picture.
  EXPECT_EQ(drawn(0, 441), 0xABCD);
  EXPECT_EQ(drawn(0, 439), 0xABCD);
  EXPECT_EQ(drawn(0, 41), 0xABCD);
  // A row too wide for any pitch is refused, not read past the pixels.
  poisonDisplayPage();
  // At three bytes a pixel this row would take 3221225472 bytes, more than a signed 32-bit value
  // can hold.
  drawMovieFrame(image.data(), 24, 1 << 30, 1, 0, 0, 0);
  drawMovieFrame(image.data(), 24, 1 << 30, 1, 0, 0, 1);
  EXPECT_EQ(drawn(0, 0), 0xABCD);
  // With a height of 1 and top 0, the doubled form would put its only row on page row 2, hence
  // this second check.
  EXPECT_EQ(drawn(0, 2), 0xABCD);
  // Rows that would land below the page are dropped.
  drawMovieFrame(image.data(), 24, w, h, 0, 300, 1);
  // With the top at 300, row i lands on 700 - 2i. Row 111 is the first on the page, at 478; row
  // 110 would land on 480 and is dropped.
  EXPECT_EQ(drawn(0, 478), mglPackColour(&kMglFormat565, 0, 0, 111));
  ::testing::internal::CaptureStderr();
  drawMovieFrame(image.data(), 16, w, h, 0, 0, 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: Movie playback only supports 24 bit color movies."),
            std::string::npos);
}

TEST_F(Backend, ClearRectIsHalfOpenAndFillShowsTheColour) {
  ASSERT_EQ(initRenderer(), 1);
  poisonDisplayPage();
  // Covers columns 600..639 and rows 10..11. The right and bottom limits, 640 and 12, are not part
  // of it.
  clearScreenRect(600, 10, 40, 2);
  EXPECT_EQ(drawn(599, 10), 0xABCD);
  EXPECT_EQ(drawn(600, 10), 0);
  EXPECT_EQ(drawn(639, 11), 0);
  EXPECT_EQ(drawn(639, 12), 0xABCD);
  clearScreenRect(630, 470, 100, 100);  // runs off the page
  EXPECT_EQ(drawn(639, 479), 0);
  int32_t swaps = mglSwapCount();
  fillScreenAndShow({255, 0, 255, 0});
  EXPECT_EQ(mglSwapCount(), swaps + 1);
  EXPECT_EQ(shown(0, 0), 0xF81F);
  EXPECT_EQ(shown(639, 479), 0xF81F);
}

TEST_F(Backend, TextureNamesSlotsAndLoadFailures) {
  ASSERT_EQ(initRenderer(), 1);
  std::vector<uint32_t> white(4, 0xFFFFFF);
  file("wall.bmp", makeBmp24(2, 2, white));
  file("a.b.bmp", makeBmp24(2, 2, white));
  // Four bytes are enough for the file to exist but not to be read as a bitmap, so taking a slot
  // succeeds and the failure shows only when drawing.
  file("bad.bmp", {'B', 'M', 0, 0});
  struct Case {
    const char* name;
    const char* fileName;
  } cases[] = {{"wall", "wall.bmp"}, {"wall.tga", "wall.bmp"}, {"a.b.c", "a.b.bmp"}};
  // The last extension, if there is one, is replaced by .bmp: a.b.c becomes a.b.bmp, and a bare
  // name just gains it.
  for (const Case& c : cases) {
    std::string name = (dir / c.name).string();
    TextureRecord* t = loadWorldTexture(name.c_str());
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(std::string(t->fileName), (dir / c.fileName).string());
    EXPECT_EQ(t->loaded, 0u);  // read at the first triangle
    EXPECT_NE(addrOf(t), 0u);  // in the script address space
  }
  EXPECT_EQ(rwBackend.worldSlotsUsed, 3);
  EXPECT_EQ(loadWorldTexture((dir / "missing").c_str()), nullptr);
  EXPECT_EQ(loadWorldTexture(std::string(80, 'n').c_str()), nullptr);  // does not fit: refused
  // Refused names must not use up a slot, whether the file is missing or the name is too long.
  EXPECT_EQ(rwBackend.worldSlotsUsed, 3);

  // A texture that exists but cannot be read reports each time it is drawn, and draws untextured.
  TextureRecord* bad = loadWorldTexture((dir / "bad").c_str());
  ASSERT_NE(bad, nullptr);
  RenderVertex a{}, b{}, c{};
  b.screenX = 8 << 16;
  c.screenY = 8 << 16;
  beginFrame({});
  ::testing::internal::CaptureStderr();
  drawTriangle(&a, &b, &c, bad);
  // The second draw must report again: a failed read leaves loaded at 0, so the next triangle
  // tries the file once more.
  drawTriangle(&a, &b, &c, bad);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string line = "Texture \"" + (dir / "bad.bmp").string() + "\" failed to load.";
  size_t first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find(line, first + 1), std::string::npos);
  EXPECT_EQ(bad->loaded, 0u);

  // Slots are handed out in order from an empty table, so the first one is the wall texture loaded
  // at the top.
  TextureRecord* wall = worldTextures;
  drawTriangle(&a, &b, &c, wall);
  EXPECT_EQ(wall->loaded, 1u);
  EXPECT_NE(wall->libraryTexture, 0u);
  EXPECT_EQ(unloadTextures(), -1);
  EXPECT_EQ(rwBackend.worldSlotsUsed, 0);
  // Resetting the slot count is not enough; the library handle has to be cleared as well, so that
  // a reused slot does not start with a stale one.
  EXPECT_EQ(worldTextures[0].libraryTexture, 0u);

  // A full table refuses with a debug line and writes nothing past its end.
  for (int i = 0; i < kTextureSlots; ++i) ASSERT_NE(loadWorldTexture((dir / "wall").c_str()), nullptr);
  ::testing::internal::CaptureStderr();
  // Loading one name over and over filled the table, so world textures are not shared by name:
  // each successful load takes a slot of its own.
  EXPECT_EQ(loadWorldTexture((dir / "wall").c_str()), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Out of world texture slots"), std::string::npos);
  EXPECT_EQ(loadOverlayImage((dir / "missing").c_str()), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(loadOverlayImage(std::string(80, 'n').c_str()), nullptr);  // does not fit: refused with its line
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("\" failed to load."), std::string::npos);
  EXPECT_EQ(rwBackend.overlaySlotsUsed, 0);
}

TEST_F(Backend, OverlayImageWithMaskAndGlyphCornerCopy) {
  ASSERT_EQ(initRenderer(), 1);
  // Left texel white, right texel masked out by the black half of glyphz.bmp.
  file("glyph.bmp", makeBmp24(2, 1, {0xFFFFFF, 0xFFFFFF}));
  file("glyphz.bmp", makeBmp24(2, 1, {0xFFFFFF, 0x000000}));
  // The extension is replaced as for world textures, and the mask is the file with a z added to
  // the base name: glyph.bmp goes with glyphz.bmp.
  TextureRecord* image = loadOverlayImage((dir / "glyph.tga").c_str());
  ASSERT_NE(image, nullptr);
  // Unlike a world texture, which waits for its first triangle, an overlay image is read at once.
  EXPECT_EQ(image->loaded, 1u);
  EXPECT_EQ(rwBackend.overlaySlotsUsed, 1);

  beginFrame({});
  presentFrame();
  depthTestOff();
  poisonDisplayPage();
  // A 16-pixel glyph whose lower-left corner is at (100, 200): it covers rows 184..199, columns 100..115.
  beginGlyphCorner(100, 200, 16.0f);
  RenderVertex a{}, b{}, c{}, d{};
  // Vertex positions are relative to the corner's own top left, not to the page. u and v are 16.16
  // as well, running from 0 to 1 across the image.
  auto set = [](RenderVertex& v, int x, int y, int u, int vv) {
    v.screenX = x << 16;
    v.screenY = y << 16;
    v.u = u << 16;
    v.v = vv << 16;
    v.red = v.green = v.blue = 180 * 8192;
  };
  set(a, 0, 0, 0, 0);
  set(b, 16, 16, 1, 1);
  set(c, 0, 16, 0, 1);
  set(d, 16, 0, 1, 0);
  // The two triangles share the diagonal from a to b and together cover the 16 by 16 square.
  drawGlyphTriangleCorner(&a, &b, &c, image);
  drawGlyphTriangleCorner(&a, &d, &b, image);
  blitGlyphCorner();
  // Page (103, 190) is corner pixel (3, 6), in the white left half. Column 112 is corner column
  // 12, in the half that the mask blacks out.
  EXPECT_EQ(drawn(103, 190), 0xFFFF);  // the kept half
  EXPECT_EQ(drawn(112, 190), 0xABCD);  // masked: the corner held 0 there
  EXPECT_EQ(drawn(99, 190), 0xABCD);
  EXPECT_EQ(drawn(103, 183), 0xABCD);

  // Corner values 0 and 1 are transparent, 2 is copied (the first display mode); a corner near the
  // page's edge is cut at it.
  EXPECT_EQ(rwBackend.displayMode, 34);
  beginGlyphCorner(630, 25, 20.0f);
  // The corner covers page rows 5..24 and would cover columns 630..649, so memory (0, 0) lands on
  // (630, 5) and column 9 is the last one on the page.
  mglPutPixel(rwBackend.memory, 0, 0, 1);
  mglPutPixel(rwBackend.memory, 1, 0, 2);
  mglPutPixel(rwBackend.memory, 9, 0, 0xF800);
  blitGlyphCorner();
  EXPECT_EQ(drawn(630, 5), 0xABCD);  // value 1 skipped
  EXPECT_EQ(drawn(631, 5), 2);       // value 2 copied
  EXPECT_EQ(drawn(639, 5), 0xF800);
  // This corner pixel lay under the first glyph's white half, so finding it empty shows that the
  // corner is wiped between glyphs.
  EXPECT_EQ(drawn(632, 5), 0xABCD);  // 0 skipped
}

TEST_F(Backend, GlyphCornerInTheSecondModeSkipsOnlyZero) {
  // The failure is armed at library start instead of at the display, and one failure there also
  // leads to mode 49.
  mglFailForTest(kMglFailInit, 1);
  ASSERT_EQ(initRenderer(), 1);
  ASSERT_EQ(rwBackend.displayMode, 49);
  beginFrame({});
  poisonDisplayPage();
  beginGlyphCorner(10, 30, 4.0f);
  mglPutPixel(rwBackend.memory, 0, 0, 1);
  mglPutPixel(rwBackend.memory, 1, 0, 2);
  blitGlyphCorner();
  // Side 4 with its lower edge at 30 covers rows 26..29. Value 1 is copied here, although the
  // first display mode skips it.
  EXPECT_EQ(drawn(10, 26), 1);
  EXPECT_EQ(drawn(11, 26), 2);
  EXPECT_EQ(drawn(12, 26), 0xABCD);
}

TEST_F(Backend, TgaReaderTypesRunLengthPacketsAndShortFiles) {
  // A packet's low seven bits hold its pixel count less one, and the high bit marks a repeat. 0x82
  // repeats one pixel 3 times, 0x01 copies 2 pixels as they are, and 0x83 asks for 4 where only 3
  // of the 8 are left, so the run is cut.
  std::vector<uint8_t> rle24 = {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9, 0x83, 10, 11, 12};  // 3 + 2 + 4 > 8
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int result;
    int width, height, bits;
    std::vector<uint8_t> pixels;
    const char* error = nullptr;
    bool silent = false;  // no line beyond the header dump
  } cases[] = {
      {"uncompressed 24", makeTga(2, 2, 1, 24, {1, 2, 3, 4, 5, 6}), 1, 2, 1, 24, {1, 2, 3, 4, 5, 6}},
      {"grey 8", makeTga(3, 3, 1, 8, {7, 8, 9}), 1, 3, 1, 8, {7, 8, 9}},
      {"rle 24 overrun", makeTga(10, 4, 2, 24, rle24), 1, 4, 2, 24,
       {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 11, 12, 10, 11, 12}},
      {"rle grey", makeTga(11, 2, 2, 8, {0x83, 5}), 1, 2, 2, 8, {5, 5, 5, 5}},
      {"rle short", makeTga(10, 2, 2, 24, {0x81, 1, 2, 3}), 0, 2, 2, 24, {},
       "Error reading pixel data (compressed, palettized)."},
      {"short pixels", makeTga(2, 2, 2, 24, {1, 2, 3}), 0, 2, 2, 24, {}, "Error reading pixel data (uncompressed)."},
      {"short header", std::vector<uint8_t>(10, 0), 0, 0, 0, 0, {}, "Error parsing tga header."},
      {"colour map", makeTga(1, 1, 1, 8, {0}, 1), 0, 1, 1, 8, {}, "Error: TGA has a colormap."},
      {"15 bits", makeTga(2, 1, 1, 15, {0, 0}), 0, 1, 1, 15, {}},
      {"other type", makeTga(5, 1, 1, 24, {0, 0, 0}), 0, 1, 1, 24, {}},
      {"no image data", makeTga(0, 1, 1, 0, {}), 0, 1, 1, 0, {}, nullptr, true},
  };
  for (const Case& c : cases) {
    std::string path = file("t.tga", c.bytes);
    TgaImage image{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readTga(path.c_str(), &image), c.result) << c.label;
    std::string err = ::testing::internal::GetCapturedStderr();
    // The header fields are checked on failure too: the reader fills them in before it rejects the
    // image, and a header that is too short leaves them at 0.
    EXPECT_EQ(image.width, c.width) << c.label;
    EXPECT_EQ(image.height, c.height) << c.label;
    EXPECT_EQ(image.bitsPerPixel, c.bits) << c.label;
    if (c.result) {
      ASSERT_NE(image.pixels, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + c.pixels.size()), c.pixels) << c.label;
      EXPECT_NE(err.find("Image Descriptor:     0"), std::string::npos) << c.label;
    }
    if (c.error) {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.label << ": " << err;
    }
    // Type 0 is refused without an error line, so only the return value tells the caller.
    if (c.silent) {
      EXPECT_EQ(err.find("Error"), std::string::npos) << c.label << ": " << err;
    }
    // Called after failed reads as well, so it must accept an image without usable pixels and
    // still reset the fields.
    freeTga(&image);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
  }
  TgaImage none{};
  EXPECT_EQ(readTga((dir / "absent.tga").c_str(), &none), 0);
  // A null path has to fail in the same way as a missing file.
  EXPECT_EQ(readTga(nullptr, &none), 0);
}

}  // namespace
