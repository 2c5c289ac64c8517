/*
 * Checks the Glide renderer by calling its public functions and then reading back its state, its
 * pixels or the text it wrote to stderr. The hooks that make an opening fail or set the number of
 * texture units have to be set before the renderer opens. Pixels come from two places: the back
 * buffer holds the frame being drawn, without gamma, and the shown frame holds the last one
 * swapped, with gamma applied. Both are 5-6-5, so colours that do not survive that rounding are
 * compared with a tolerance. Preferences and image files live in the fixture's temporary folder.
 */
#include <cmath>
#include <cstring>

#include "base/preferences.h"
#include "glide_fixture.h"

namespace {

using GlideDevice = GlideTest;

// A TGA file of the given depth: header, then the pixel bytes as stored.
std::vector<uint8_t> tgaFile(int width, int height, int bits, const std::vector<uint8_t>& data) {
  // The header is 18 bytes, with type 3 for grey and type 2 for uncompressed colour. Width and
  // height are stored low byte first, so 700 becomes 0xBC, 0x02. Byte 17 stays 0, which puts the
  // origin at the bottom left: callers pass the bottom row first. The data length is not checked
  // against the size.
  std::vector<uint8_t> f(18, 0);
  f[2] = bits == 8 ? 3 : 2;
  f[12] = static_cast<uint8_t>(width);
  f[13] = static_cast<uint8_t>(width >> 8);
  f[14] = static_cast<uint8_t>(height);
  f[15] = static_cast<uint8_t>(height >> 8);
  f[16] = static_cast<uint8_t>(bits);
  for (uint8_t b : data) f.push_back(b);
  return f;
}

// Every box closes the accelerator; afterwards the frame's and the exit's calls do nothing, a second shutdown
// releases nothing, and the opening reports failure.
TEST_F(GlideDevice, FailedOpenBoxesOnceAndLeavesEveryOperationHarmless) {
  for (int failWindow = 0; failWindow < 2; ++failWindow) {
    // The fixture resets the hooks only around the whole test, so without this the query failure
    // of the first round would still be set in the second.
    glideResetHooksForTest();
    if (failWindow)
      glideFailWindowForTest(1);
    else
      glideFailQueryForTest(1);
    StderrCapture capture;
    // Registered before the opening, so that it is already in place when the failure raises its
    // box.
    setDisplayRelease(shutdownRenderer);
    EXPECT_EQ(initRenderer(), 0) << failWindow;
    EXPECT_EQ(glideBackend.open, 0);
    EXPECT_EQ(glideIsOpen(), 0);
    EXPECT_EQ(beginFrame({255, 255, 255, 0}), 1);
    EXPECT_EQ(endFrame(), 1);
    fillScreenAndShow({1, 2, 3, 0});
    setFog({1, 2, 3, 0}, 1.0f);
    EXPECT_EQ(glideBackend.fogTableMode, 0);
    EXPECT_EQ(loadWorldTexture(path("none").c_str()), nullptr);
    EXPECT_EQ(shutdownRenderer(), 1);
    EXPECT_EQ(shutdownRenderer(), 1);
    const std::string out = capture.text();
    EXPECT_NE(out.find("Game Error: ERROR: Failed to init 3dfx\n"), std::string::npos) << out;
    // The inner find gives the first message and the outer one searches from one character past
    // it, so finding nothing proves the message was printed only once.
    EXPECT_EQ(out.find("Failed to init 3dfx", out.find("Failed to init 3dfx") + 1), std::string::npos) << out;
    // The flag is global; clearing it gives the next round the same start as the first.
    setQuitFlag(0);
  }
}

TEST_F(GlideDevice, OpensWithTwoBlackFramesAndTheStartViewport) {
  openScene();
  EXPECT_EQ(glideBackend.open, 1);
  EXPECT_EQ(glideBackend.tmuCount, 2);
  EXPECT_EQ(glideSwapCount(), 2);
  EXPECT_EQ(shownPixel(320, 240), (Rgb{0, 0, 0}));
  const ViewportRecord& v = *getViewport();
  EXPECT_EQ(v.height, 480);
  EXPECT_EQ(v.fieldOfView, 682.0f);
  EXPECT_EQ(projection.farDistance, 78950.0f);
  EXPECT_EQ(renderGetColorMode(), 0);
}

TEST_F(GlideDevice, OneUnitBoardNeverTouchesTheSecondUnit) {
  glideSetTextureUnitsForTest(1);
  openScene();
  EXPECT_EQ(glideBackend.tmuCount, 1);
  const std::string tex = write3df("mip", 64, 64, 0xFF808080u, "rgb565", true);
  TextureRecord* t = loadWorldTexture(tex.c_str());
  ASSERT_NE(t, nullptr);
  // Nothing was loaded before, so the first texture starts at the lowest address of unit 0.
  EXPECT_EQ(t->tmu0Address, glideTexMinAddress(kGlideTmu0));
  EXPECT_EQ(glideBackend.nextTexAddress1, 0u);
  // The free address moves on by the size of the whole chain, even and odd levels together, so
  // every level went into unit 0.
  EXPECT_EQ(glideBackend.nextTexAddress0 - t->tmu0Address,
            glideTexTextureMemRequired(kGlideMipmapLevelMaskBoth, &t->texInfo));
}

// Gamma is clamped to 1..12, stored, and shown as v x 0.2.
TEST_F(GlideDevice, GammaIsClampedStoredAndShown) {
  openScene();
  const struct {
    int32_t asked, stored;
  } cases[] = {{0, 1}, {20, 12}, {5, 5}};
  for (const auto& c : cases) {
    renderSetGamma(c.asked);
    EXPECT_EQ(renderGetGamma(), c.stored) << c.asked;
    fillScreenAndShow({128, 128, 128, 0});
    const Rgb shown = shownPixel(10, 10);
    // A clear to 128 is stored as 0x8410, whose red widens back to 132. Stored gamma 5 is an
    // exponent of 1 and leaves 132, gamma 1 darkens it to about 9, and gamma 12 brightens it to
    // about 194. The tolerance of 9 covers one step of a five-bit channel.
    const double want = 255.0 * std::pow(rgbOf565(0x8410).r / 255.0, 1.0 / (c.stored * 0.2));
    EXPECT_NEAR(shown.r, want, 9.0) << c.asked;
  }
}

TEST_F(GlideDevice, ViewWindowRowsAreFractionsOf480AndNeverHalved) {
  openScene();
  // Set before the window is applied, so that the full-height rows expected below are checked with
  // this video mode stored.
  writePref(kPrefVidmode.name, 2);
  const struct {
    float top, bottom;
    int32_t y, height;
  } cases[] = {{0.125f, 0.125f, 60, 360}, {0.0f, 0.0f, 0, 480}, {0.25f, 0.0f, 120, 360}};
  for (const auto& c : cases) {
    // Both arguments are cut from the 480 rows: 0.125 at the top and bottom gives a start at row
    // 60 and 480 - 60 - 60 = 360 rows.
    applyViewWindow(c.top, c.bottom);
    const ViewportRecord& v = *getViewport();
    EXPECT_EQ(v.y, c.y) << c.top;
    EXPECT_EQ(v.outputY, c.y) << c.top;
    EXPECT_EQ(v.height, c.height) << c.top;
    EXPECT_EQ(v.outputHeight, c.height) << c.top;
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.halfHeight, 0);
    EXPECT_EQ(projection.viewTop, static_cast<float>(c.y));
  }
  StderrCapture capture;
  // Two halves take all 480 rows. The call is refused with a message, and the viewport keeps the
  // 360 rows of the last case.
  applyViewWindow(0.5f, 0.5f);
  EXPECT_EQ(capture.text(), "setViewWindow: no rows left\n");
  EXPECT_EQ(getViewport()->height, 360);
}

// Fog switches to table mode once and stays; the far pixel takes the fog colour.
TEST_F(GlideDevice, FogTurnsOnOnceAndColoursFarPixels) {
  openScene();
  setFog({255, 0, 0, 0}, 100.0f);
  EXPECT_EQ(glideBackend.fogTableMode, 1);
  // The second colour must replace the first although the table mode is already on: the pixel
  // below is expected to be blue with no red at all.
  setFog({0, 0, 255, 0}, 100.0f);
  EXPECT_EQ(glideBackend.fogTableMode, 1);
  beginFrame({0, 0, 0, 0});
  RenderVertex v[3] = {};
  const float xy[3][2] = {{100, 100}, {200, 100}, {100, 200}};
  for (int i = 0; i < 3; ++i) {
    v[i].gv.x = xy[i][0];
    v[i].gv.y = xy[i][1];
    v[i].gv.g = 255.0f;
    // This gives about 0.00435, a distance of 70000 that still lies inside the far distance of
    // 78950. The triangle is pure green, so low green at the pixel means the fog has covered it.
    v[i].gv.oow = 304.8f / 70000.0f;  // far away
  }
  drawTriangle(&v[0], &v[1], &v[2], nullptr);
  const Rgb far = backPixel(120, 120);
  EXPECT_GT(far.b, 200) << far;
  EXPECT_LT(far.g, 60) << far;
  EXPECT_EQ(far.r, 0) << far;
}

// Backdrops of every depth show as 24-bit pictures from the top-left corner, the last stored row on top, cut
// to the screen.
TEST_F(GlideDevice, BackdropsOfEveryDepthShowCutToTheScreen) {
  openScene();
  // 2 x 2, rows bottom first: bottom row dark, top row bright.
  writeBytes("grey.tga", tgaFile(2, 2, 8, {10, 20, 200, 250}));
  // Pixels are 5-5-5 words stored low byte first: 0x00, 0x7C is 0x7C00, full red, and 0x1F, 0x00
  // is 0x001F, full blue.
  writeBytes("c16.tga", tgaFile(2, 2, 16, {0, 0, 0, 0, 0x00, 0x7C, 0x1F, 0x00}));
  // Pixels are stored as blue, green, red, alpha, so the top row is red and then blue.
  writeBytes("c32.tga", tgaFile(2, 2, 32, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}));
  const struct {
    const char* name;
    Rgb topLeft, topRight;
  } cases[] = {{"grey", {200, 200, 200}, {250, 250, 250}},
               {"c16", {255, 0, 0}, {0, 0, 255}},
               {"c32", {255, 0, 0}, {0, 0, 255}}};
  for (const auto& c : cases) {
    showBackdrop(path(c.name).c_str());
    EXPECT_EQ(glideBackend.backdrop.bitsPerPixel, 24) << c.name;
    // Clearing to green marks where the picture ends: the pixels just right of and just below the
    // 2 x 2 image must still show it.
    beginFrame({0, 255, 0, 0});
    const Rgb tl = backPixel(0, 0), tr = backPixel(1, 0);
    EXPECT_NEAR(tl.r, c.topLeft.r, 8) << c.name;
    EXPECT_NEAR(tl.b, c.topLeft.b, 8) << c.name;
    EXPECT_NEAR(tr.r, c.topRight.r, 8) << c.name;
    EXPECT_NEAR(tr.b, c.topRight.b, 8) << c.name;
    EXPECT_EQ(backPixel(2, 0), (Rgb{0, 255, 0})) << c.name;
    EXPECT_EQ(backPixel(0, 2), (Rgb{0, 255, 0})) << c.name;
  }
  // Larger than the screen: written up to the last row and column, nothing beyond.
  std::vector<uint8_t> big(700 * 500 * 3, 0xFF);
  writeBytes("big.tga", tgaFile(700, 500, 24, big));
  showBackdrop(path("big").c_str());
  beginFrame({0, 0, 0, 0});
  EXPECT_EQ(backPixel(639, 479), (Rgb{255, 255, 255}));
  // The same name again keeps the picture; null drops it and frames show the clear colour.
  const uint8_t* held = glideBackend.backdrop.pixels;
  // The pixel pointer must not change, which shows the held picture stays in use.
  showBackdrop(path("big").c_str());
  EXPECT_EQ(glideBackend.backdrop.pixels, held);
  showBackdrop(nullptr);
  beginFrame({0, 0, 255, 0});
  EXPECT_EQ(backPixel(0, 0), (Rgb{0, 0, 255}));
}

TEST_F(GlideDevice, BackdropNamesOver255CharactersAreRefused) {
  openScene();
  // The loader adds ".tga", so 252 characters become 256, one over the limit. The message repeats
  // only the first 200 characters of the name.
  const std::string longName(252, 'a');
  StderrCapture capture;
  showBackdrop(longName.c_str());
  EXPECT_EQ(capture.text(), "Backdrop name too long: " + longName.substr(0, 200) + "\n");
  EXPECT_EQ(glideBackend.backdrop.pixels, nullptr);
  EXPECT_EQ(glideBackend.backdropName[0], '\0');
}

TEST_F(GlideDevice, UnloadTexturesKeepsOverlayImagesAndResetsTheFreeAddress) {
  openScene();
  // The two images come through different loaders, and that decides their fate: after the unload
  // the glyph is still an overlay image, while the wall's record is free for reuse.
  TextureRecord* glyph = loadOverlayImage(write3df("glyph", 32, 32, 0xFFFFFFFFu).c_str());
  TextureRecord* wall = loadWorldTexture(write3df("wall", 32, 32, 0xFF00FF00u).c_str());
  ASSERT_NE(glyph, nullptr);
  ASSERT_NE(wall, nullptr);
  EXPECT_GT(glideBackend.nextTexAddress0, glideTexMinAddress(kGlideTmu0));
  unloadTextures();
  EXPECT_EQ(isOverlayImage(glyph), 1);
  EXPECT_EQ(wall->inUse, 0);
  EXPECT_EQ(glideBackend.nextTexAddress0, glideTexMinAddress(kGlideTmu0));
  // The wall's record is no longer in use, so the back end must not go on remembering it as the
  // texture last set.
  EXPECT_EQ(glideBackend.lastTexture, nullptr);
}

}  // namespace
