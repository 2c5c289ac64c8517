#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "platform/rwl20_fixture.h"
#include "platform/win/win.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/tracers.h"
#include "render/vertex_clip.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/texture_table.h"

namespace {

uint32_t g_now = 0;
uint32_t testClock() { return g_now; }

int red565(uint16_t p) { return p >> 11; }

// Instance 0 reports every reveal message (361) with its argument; messages 500 and 501 run the natives.
const char* kScript = R"(text backdrop "back"
class 0 Overlay
  on 3 start
  on 361 reveal
  on 500 queue
  on 501 other
method start
  debugPrintString("started")
method reveal
  debugPrintFloat("reveal ", getParam(1))
method queue
  queueOverlayImage(getParamRef(1), -300.5, 10.25, 256, -1, 300.7, 16)
  queueOverlayImage(getParamRef(2), 1, 2, 3, 4, 5, 6) ? next : end
  addTracer(makeVector(1, 2, 3), makeVector(4, 5, 6), 10, 20, 30, 256.5, -2, 40) ? next : end
  debugPrintString("queued")
method other
  setTimedReveal(0.9) ? next : end
  clearOverlayImages() ? next : end
  loadBackdrop("") ? next : end
  loadBackdrop(backdrop) ? next : end
  debugPrintString("done")
)";

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    char pattern[] = "/tmp/vov-XXXXXX";  // short: the backdrop name must fit its 64-byte field
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("VANTREL_REGISTRY", (dir_ / "registry").c_str(), 1);
    setQuitFlag(0);
    ASSERT_EQ(initRenderer(), 1);
    writeFile("white.bmp", makeBmp24(2, 2, std::vector<uint32_t>(4, 0xFFFFFF)));
    image_ = loadOverlayImage((dir_ / "white").c_str());
    ASSERT_NE(image_, nullptr);
    clearOverlayGlyphs();
    clearTracers();
    glyphQueue.revealCarry = 0;
    sceneSetTimedReveal(1);
    winSetClock(testClock);
    // msSinceFrameStart counts from the last main-loop pass; find where that lies on the test clock.
    g_now = 1000000;
    passStart_ = g_now - static_cast<uint32_t>(msSinceFrameStart());
    loadScript();
  }
  void TearDown() override {
    unloadScriptProgram();
    winSetClock(nullptr);
    shutdownRenderer();
    setQuitFlag(0);
    std::filesystem::remove_all(dir_);
  }

  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void loadScript() {
    const KsbAssembly program = assemble(kScript);
    ASSERT_TRUE(program.ok()) << program.error;
    writeFile("overlay.ksb", program.bytes);
    StderrCapture capture;
    loadScriptProgram((dir_ / "overlay.ksb").c_str(), 0, 0);
    scriptRunFrame();
    ASSERT_NE(capture.text().find("started"), std::string::npos);
  }
  // One frame's draw with msSinceFrameStart answering ms; gives the debug output (the reveal message).
  std::string drawAfter(int32_t ms) {
    g_now = passStart_ + static_cast<uint32_t>(ms);
    StderrCapture capture;
    drawOverlayGlyphs();
    return capture.text();
  }
  // Glyph i of a row of ten 8-pixel glyphs.
  void queueRow(int count = 10, float shift = 0.0f) {
    for (int i = 0; i < count; ++i) addOverlayGlyph(image_, {180, 180, 180, 0}, i * 20.0f + shift, 0.0f, 8.0f);
  }
  int shownCount(int count = 10) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += glyphQueue.glyphs[i].shown != 0;
    return n;
  }
  uint16_t displayed(int x, int y) { return mglPagePixels(mglActivePage())[y * 640 + x]; }
  void poisonDisplay() {
    mglSetColour(rwBackend.display, 0x0841);
    for (int y = 0; y < 480; ++y) mglLine(rwBackend.display, y, 0, 640);
  }

  std::filesystem::path dir_;
  TextureRecord* image_ = nullptr;
  uint32_t passStart_ = 0;
};

// The typewriter budget: 3 glyphs per whole 32 ms, the rest carried, and 5 (not 9) for a long frame; the
// message tells whether an unshown glyph was met.
TEST_F(Overlay, TimedRevealBudgetCarryAndMessage) {
  queueRow();
  EXPECT_NE(drawAfter(20).find("reveal 1.000000"), std::string::npos);  // t = 20: none revealed, yet 1.0
  EXPECT_EQ(shownCount(), 0);
  EXPECT_EQ(glyphQueue.revealCarry, 20);
  EXPECT_EQ(glyphQueue.glyphCount, 0);
  EXPECT_EQ(glyphQueue.lastGlyphCount, 10);

  queueRow();
  drawAfter(20);  // t = 40
  EXPECT_EQ(shownCount(), 3);
  EXPECT_EQ(glyphQueue.revealCarry, 8);

  queueRow();
  glyphQueue.revealCarry = 0;
  drawAfter(100);  // t = 100: 9 would be due, 5 are revealed
  EXPECT_EQ(shownCount(), 8);
  EXPECT_EQ(glyphQueue.revealCarry, 4);

  queueRow();
  drawAfter(300);
  EXPECT_EQ(shownCount(), 10);
  queueRow();
  EXPECT_NE(drawAfter(300).find("reveal 0.000000"), std::string::npos);  // nothing left to reveal
}

// A glyph keeps its reveal only at the same index with the same image, position and size as last frame.
TEST_F(Overlay, UnchangedGlyphsStayShownOthersRevealAnew) {
  sceneSetTimedReveal(0);
  queueRow(3);
  EXPECT_NE(drawAfter(0).find("reveal 0.000000"), std::string::npos);  // shown as queued
  EXPECT_EQ(shownCount(3), 3);
  sceneSetTimedReveal(1);

  addOverlayGlyph(image_, {1, 2, 3, 0}, 0.0f, 0.0f, 8.0f);  // same glyph, other colour: kept
  addOverlayGlyph(image_, {180, 180, 180, 0}, 20.0f + 0.001f, 0.0f, 8.0f);  // moved a little
  addOverlayGlyph(image_, {180, 180, 180, 0}, 0.0f, 0.0f, 8.0f);  // glyph 0's place at index 2
  drawAfter(0);
  EXPECT_EQ(glyphQueue.glyphs[0].shown, 1);
  EXPECT_EQ(glyphQueue.glyphs[0].colour.red, 1);
  EXPECT_EQ(glyphQueue.glyphs[1].shown, 0);
  EXPECT_EQ(glyphQueue.glyphs[2].shown, 0);

  // Only indexes below last frame's count are compared: after a one-glyph frame, index 1 starts afresh.
  addOverlayGlyph(image_, {1, 2, 3, 0}, 0.0f, 0.0f, 8.0f);
  drawAfter(0);
  glyphQueue.glyphs[1].shown = 1;  // record 1 still holds the moved glyph, as though revealed
  addOverlayGlyph(image_, {1, 2, 3, 0}, 0.0f, 0.0f, 8.0f);
  addOverlayGlyph(image_, {180, 180, 180, 0}, 20.0f + 0.001f, 0.0f, 8.0f);
  drawAfter(0);
  EXPECT_EQ(glyphQueue.glyphs[0].shown, 1);
  EXPECT_EQ(glyphQueue.glyphs[1].shown, 0);

  // After a clear every glyph is revealed from the start again.
  clearOverlayGlyphs();
  EXPECT_EQ(glyphQueue.lastGlyphCount, 0);
  queueRow(1);
  drawAfter(0);
  EXPECT_EQ(glyphQueue.glyphs[0].shown, 0);

  // The 1025th glyph of a frame is ignored.
  for (int i = 0; i < kOverlayGlyphSlots + 1; ++i) addOverlayGlyph(image_, {}, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(glyphQueue.glyphCount, kOverlayGlyphSlots);
}

// A shown glyph lands with its lower-left corner at its position from the screen centre, full colour on top
// and a quarter at the bottom, over the whole screen whatever the view; view and colour mode come back.
TEST_F(Overlay, DrawPlacesGlyphsAndRestoresViewAndColourMode) {
  setVideoMode(2);  // a 320 x 240 view
  const ViewportRecord before = *getViewport();
  writePref("ColorMode", 1);
  sceneSetTimedReveal(0);
  beginFrame({});
  depthTestOff();  // as the frame draws glyphs
  poisonDisplay();
  // Lower-left corner at (trunc(-300 + 319.5), trunc(0 + 239.5)) = (19, 239): rows 223..238, columns 19..34.
  addOverlayGlyph(image_, {180, 180, 180, 0}, -300.0f, 0.0f, 16.0f);
  // A picture taller than the view is clipped to it before it is copied; it still shows.
  addOverlayGlyph(image_, {180, 0, 0, 0}, -240.0f, 240.0f, 480.0f);
  // Not revealed: not drawn.
  sceneSetTimedReveal(1);
  addOverlayGlyph(image_, {0, 180, 0, 0}, 280.0f, -200.0f, 16.0f);
  drawAfter(0);

  EXPECT_EQ(displayed(18, 230), 0x0841);
  EXPECT_EQ(displayed(35, 230), 0x0841);
  EXPECT_EQ(displayed(25, 222), 0x0841);
  EXPECT_EQ(displayed(25, 239), 0x0841);
  const uint16_t top = displayed(25, 223), bottom = displayed(25, 238);
  EXPECT_GE(red565(top), 28);
  EXPECT_LE(red565(bottom), 12);
  EXPECT_GT(red565(bottom), 0);
  // The big red picture, full red at its top: rows 0..477, columns 79..558.
  EXPECT_EQ(displayed(300, 2), 0xF800);
  EXPECT_GT(red565(displayed(300, 400)), 0);
  EXPECT_EQ(displayed(300, 400) & 0x07FF, 0);
  EXPECT_EQ(displayed(78, 300), 0x0841);
  EXPECT_EQ(displayed(605, 35), 0x0841);  // the unrevealed glyph

  EXPECT_EQ(std::memcmp(getViewport(), &before, sizeof before), 0);
  EXPECT_EQ(readPref("ColorMode", 7), 1);
}

// Tracers are drawn with the view matrix, clipped to the view, and the queue empties; a 65th is ignored.
TEST_F(Overlay, TracersDrawClipAndEmpty) {
  Transform identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
  setViewMatrix(&identity);
  beginFrame({});
  const Vec3 a = {0, 0, 1000}, b = {200, 0, 1000};
  sceneAddTracer(&a, &b, {180, 0, 0, 0}, {180, 0, 0, 0});
  // Runs from the middle of the view far past its right side: only the visible part is drawn.
  const Vec3 c = {0, -100, 1000}, d = {2000, -100, 1000};
  sceneAddTracer(&c, &d, {0, 180, 0, 0}, {0, 180, 0, 0});
  // Wholly behind the eye: nothing.
  const Vec3 e = {0, 0, -1000}, f = {10, 10, -1000};
  sceneAddTracer(&e, &f, {0, 0, 180, 0}, {0, 0, 180, 0});
  drawTracers();
  EXPECT_EQ(tracerCount, 0);
  // (0, 0, 1000) projects to (319.5, 239.5); the third corner lies at about (376, 233).
  const uint32_t inside = mglGetPixel(rwBackend.memory, 380, 238);
  EXPECT_GT(inside >> 11, 20u);
  EXPECT_EQ(inside & 0x07FF, 0u);
  EXPECT_EQ(mglGetPixel(rwBackend.memory, 380, 230), 0u);
  // y = -100 at z = 1000 projects to row 281; its tracer reaches the right edge of the view.
  EXPECT_NE(mglGetPixel(rwBackend.memory, 630, 279) & 0x07E0, 0u);
  EXPECT_NE(mglGetPixel(rwBackend.memory, 500, 280) & 0x07E0, 0u);
  int blue = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) blue += (mglGetPixel(rwBackend.memory, x, y) & 0x1F) != 0;
  EXPECT_EQ(blue, 0);

  for (int i = 0; i < kTracerSlots + 1; ++i) sceneAddTracer(&a, &b, {}, {});
  EXPECT_EQ(tracerCount, kTracerSlots);
}

// The natives: operands in order, colour bytes from truncated values, a null image queues nothing, the
// reveal switch, the clear, and the backdrop by name from the texture folder.
TEST_F(Overlay, NativesQueueClearAndLoadBackdrops) {
  setCallArg(addrOf(image_), 1);
  setCallArg(0, 2);
  {
    StderrCapture capture;
    scriptSendMessage(0, 500);
    EXPECT_NE(capture.text().find("queued"), std::string::npos);
  }
  ASSERT_EQ(glyphQueue.glyphCount, 1);
  const OverlayGlyph& g = glyphQueue.glyphs[0];
  EXPECT_EQ(g.image.get(), image_);
  EXPECT_EQ(g.colour.red, 0);
  EXPECT_EQ(g.colour.green, 255);
  EXPECT_EQ(g.colour.blue, 44);
  EXPECT_FLOAT_EQ(g.x, -300.5f);
  EXPECT_FLOAT_EQ(g.y, 10.25f);
  EXPECT_FLOAT_EQ(g.size, 16.0f);
  EXPECT_EQ(g.shown, 0);  // timed reveal
  ASSERT_EQ(tracerCount, 1);
  const TracerSegment& t = tracerSegments[0];
  EXPECT_FLOAT_EQ(t.p0.z, 3.0f);
  EXPECT_FLOAT_EQ(t.p1.x, 4.0f);
  EXPECT_EQ(t.colour0.blue, 30);
  EXPECT_EQ(t.colour1.red, 0);
  EXPECT_EQ(t.colour1.green, 254);

  // A 24-bit backdrop in the texture folder.
  std::vector<uint8_t> tga(18, 0);
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 1;
  tga[16] = 24;
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) tga.push_back(v);
  writeFile("back.tga", tga);
  const std::string folder = dir_.string();
  char* text = toPtr<char>(regionAlloc(folder.size() + 1));
  std::memcpy(text, folder.c_str(), folder.size() + 1);
  setTextureDir(text);
  std::string out;
  {
    StderrCapture capture;
    scriptSendMessage(0, 501);
    out = capture.text();
  }
  EXPECT_NE(out.find("Failed to load backdrop 3df: \n"), std::string::npos) << out;
  EXPECT_NE(out.find("done"), std::string::npos) << out;
  EXPECT_EQ(glyphQueue.glyphCount, 0);
  EXPECT_EQ(glyphQueue.revealInstant, 1);  // 0.9 truncates to 0: glyphs show at once
  EXPECT_EQ(std::string(rwBackend.backdropName), std::string(text) + "\\back.tga");
  EXPECT_EQ(rwBackend.backdrop.width, 2);

  // A null name drops the backdrop too.
  {
    StderrCapture capture;
    sceneLoadBackdrop(nullptr);
    EXPECT_NE(capture.text().find("Failed to load backdrop 3df: (null)"), std::string::npos);
  }
  EXPECT_EQ(rwBackend.backdrop.pixels, nullptr);
  setTextureDir(nullptr);
}

// Screen clipping cuts the top side before the left one and interpolates colours by their whole bytes / 8;
// what shares an outside side is dropped, what lies inside is drawn as it is.
TEST_F(Overlay, ScreenClipOrderColoursAndTrivialCases) {
  auto at = [](float x, float y, int red) {
    RenderVertex v{};
    v.screenX = static_cast<int32_t>(x * 65536.0f);
    v.screenY = static_cast<int32_t>(y * 65536.0f);
    v.red = red * 8192;
    v.stamp = 7;
    return v;
  };
  // Left of the view, above it, and inside (the view is columns 0..638 and rows 0..478).
  RenderVertex a = at(-10, 100, 0), b = at(100, -10, 100), c = at(200, 200, 100);
  int32_t count = 0;
  RenderVertex* polygon = clipTriangleToScreen(&a, &b, &c, &count, 9);
  ASSERT_NE(polygon, nullptr);
  ASSERT_NE(polygon, kClipWhole);
  ASSERT_EQ(count, 5);
  for (int i = 0; i < count; ++i) {
    EXPECT_GE(polygon[i].screenX, 0) << i;
    EXPECT_GE(polygon[i].screenY, 0) << i;
  }
  // Top first: a, the cut of a-b at (90, 0) with byte trunc(96 x 10/11) = 87 (b's 100 counts as 12 x 8), the
  // cut of b-c, c. Then the left side: the cut of c-a at (0, 104.76) with trunc(96 / 21) = 4, the cut of
  // a-(90, 0) at (0, 90), and the three inside vertices; new vertices have stamp 0, copied ones keep theirs.
  EXPECT_EQ(polygon[0].screenX, 0);
  EXPECT_EQ(polygon[0].screenY >> 16, 104);
  EXPECT_EQ(polygon[0].red, 4 * 8192);
  EXPECT_EQ(polygon[1].screenY >> 16, 90);
  EXPECT_EQ(polygon[1].red, 8 * 8192);  // 87 counts as 10 x 8
  EXPECT_EQ(polygon[2].screenX >> 16, 90);
  EXPECT_EQ(polygon[2].screenY, 0);
  EXPECT_EQ(polygon[2].red, 87 * 8192);
  EXPECT_EQ(polygon[2].stamp, 0u);
  EXPECT_EQ(polygon[4].stamp, 7u);
  EXPECT_EQ(polygon[4].screenX, c.screenX);

  RenderVertex d = at(-5, 10, 0), e = at(-1, 20, 0), f = at(-9, 30, 0);
  EXPECT_EQ(clipTriangleToScreen(&d, &e, &f, &count, 0), nullptr);
  RenderVertex g = at(0, 0, 0), h = at(638, 0, 0), k = at(0, 478, 0);
  EXPECT_EQ(clipTriangleToScreen(&g, &h, &k, &count, 0), kClipWhole);
  EXPECT_EQ(clipTriangleToScreen(&g, &h, &k, &count, 0x100), nullptr);  // asks for a side it has not passed
}

}  // namespace
