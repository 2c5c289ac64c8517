// The settings natives over the render back end and the preferences: video mode, view window, the letterboxed
// frame, colour mode, gamma, the placeholders, the guard preferences and the frame-rate log.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/preferences.h"
#include "base/services.h"
#include "frontend/settings_natives.h"
#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "platform/win/win.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "script_call_fixture.h"
#include "shell/main_loop.h"
#include "tools/fixtures/image_writer.h"

namespace {

const ViewportRecord kFullView = {0, 0, 640, 480, 0, 0, 640, 480, 0, 0, 682.0f};
constexpr uint16_t kPoison = 0xABCD;

uint32_t g_now = 0;
uint32_t testClock() { return g_now; }

struct Settings : ScriptCall {
  void SetUp() override {
    ScriptCall::SetUp();
    ASSERT_EQ(initScene(), 1);
  }
  void TearDown() override {
    unloadScriptProgram();
    shutdownScene();
    ScriptCall::TearDown();
  }
};

// Above 2 wraps to 0, below 0 to 2; stored always, applied unless instance 0 is of class 186 or 242.
TEST_F(Settings, VidmodeWrapsIsStoredAndAppliedUnlessHeldBack) {
  struct Case {
    int cls;
    const char* mode;
    int32_t before;  // the video mode applied beforehand
    int32_t stored;
    bool applied;
  } cases[] = {{0, "3", 1, 0, true},    {0, "-1", 0, 2, true},    {0, "1.9", 0, 1, true},
               {186, "2", 0, 2, false}, {186, "-1", 1, 2, false}, {242, "0", 1, 0, false}};
  for (const Case& c : cases) {
    load(std::string("  setVidmode(") + c.mode + ") ? next : end\n  debugPrintFloat(\"\", getVidmode())\n", c.cls);
    setViewport(&kFullView);
    setVideoMode(c.before);
    const ViewportRecord before = *getViewport();
    EXPECT_EQ(send(), std::to_string(c.stored) + ".000000\n") << c.cls << " " << c.mode;
    EXPECT_EQ(readPref(kPrefVidmode.name, 9), c.stored);
    const ViewportRecord* v = getViewport();
    if (!c.applied) {
      EXPECT_EQ(std::memcmp(v, &before, sizeof before), 0) << c.cls << " " << c.mode;
      continue;
    }
    EXPECT_EQ(v->halfHeight, c.stored >= 1 ? 1 : 0) << c.mode;
    EXPECT_EQ(v->halfWidth, c.stored == 2 ? 1 : 0) << c.mode;
    EXPECT_EQ(v->width, c.stored == 2 ? 320 : 640) << c.mode;
    EXPECT_EQ(v->height, c.stored >= 1 ? 240 : 480) << c.mode;
  }
}

// Rows from the fractions of 480; halving by the stored video mode unless both are 0; the width changes only
// for half width. Fractions are taken as 0 to 1, NaN as 0.
TEST_F(Settings, ViewWindowRowsAndHalving) {
  struct Case {
    int32_t vidmode;
    float top, bottom;
    int32_t startWidth;
    int32_t y, height, outputHeight, halfHeight, halfWidth, width;
  } cases[] = {
      {0, 0.125f, 0.125f, 640, 60, 360, 360, 0, 0, 640},
      {1, 0.125f, 0.125f, 640, 60, 180, 360, 1, 0, 640},
      {2, 0.125f, 0.125f, 640, 60, 180, 360, 1, 1, 320},
      {2, 0.0f, 0.0f, 640, 0, 480, 480, 0, 0, 640},
      {1, 0.0f, 0.25f, 320, 0, 180, 360, 1, 0, 320},     // the width is kept
      {0, 0.125f, 0.125f, 320, 60, 360, 360, 0, 0, 320},
      {2, NAN, -3.0f, 640, 0, 480, 480, 0, 0, 640},       // both 0 after the clamp: no halving
      {0, 0.99609375f, 0.0f, 640, 478, 2, 2, 0, 0, 640},  // the last two rows are enough
      {1, 0.25f, -0.5f, 640, 120, 180, 360, 1, 0, 640},
  };
  for (const Case& c : cases) {
    writePref(kPrefVidmode.name, c.vidmode);
    ViewportRecord start = kFullView;
    start.width = c.startWidth;
    start.halfHeight = start.halfWidth = 1;
    setViewport(&start);
    StderrCapture capture;
    setViewWindow(c.top, c.bottom);
    EXPECT_EQ(capture.text(), "");
    const ViewportRecord* v = getViewport();
    const std::string where = std::to_string(c.vidmode) + " " + std::to_string(c.top) + " " + std::to_string(c.bottom);
    EXPECT_EQ(v->y, c.y) << where;
    EXPECT_EQ(v->outputY, c.y) << where;
    EXPECT_EQ(v->height, c.height) << where;
    EXPECT_EQ(v->outputHeight, c.outputHeight) << where;
    EXPECT_EQ(v->halfHeight, c.halfHeight) << where;
    EXPECT_EQ(v->halfWidth, c.halfWidth) << where;
    EXPECT_EQ(v->width, c.width) << where;
    // The projection follows the record.
    EXPECT_EQ(projection.viewTop, static_cast<float>(c.y)) << where;
    EXPECT_EQ(projection.viewHeight, static_cast<float>(c.height - 1)) << where;
  }

  // The native takes top, then bottom.
  writePref(kPrefVidmode.name, 0);
  setViewport(&kFullView);
  EXPECT_EQ(run("  setViewWindow(0.25, 0) ? next : end\n  debugPrintString(\"set\")\n"), "set\n");
  EXPECT_EQ(getViewport()->y, 120);
  EXPECT_EQ(getViewport()->height, 360);
}

// Fewer than 2 rows left: nothing changes, the view or the projection, and the line says why.
TEST_F(Settings, ViewWindowWithoutRowsIsRefused) {
  const float cases[][2] = {{0.5f, 0.5f}, {0.6f, 0.5f}, {0.998046875f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 2.0f},
                            {2.0f, NAN}};
  writePref(kPrefVidmode.name, 1);
  ViewportRecord start = kFullView;
  start.y = start.outputY = 40;
  start.height = start.outputHeight = 400;
  setViewport(&start);
  const Projection projectionBefore = projection;
  for (const auto& c : cases) {
    StderrCapture capture;
    setViewWindow(c[0], c[1]);
    EXPECT_EQ(capture.text(), "setViewWindow: no rows left\n") << c[0] << " " << c[1];
    EXPECT_EQ(std::memcmp(getViewport(), &start, sizeof start), 0) << c[0] << " " << c[1];
    EXPECT_EQ(std::memcmp(&projection, &projectionBefore, sizeof projection), 0) << c[0] << " " << c[1];
  }
}

// The queued glyphs are drawn onto the frame, the frame is shown, and the next one gets black bands over rows
// 0-39 and 400-479; begin 1 starts that frame. The glyph pass leaves the registry file as it was.
TEST_F(Settings, LetterboxFrameShowsGlyphsAndBlacksTheBands) {
  image::writeFile((dir_ / "white.bmp").string(), image::bmpFile(2, 2, std::vector<uint32_t>(4, 0xFFFFFF)));
  TextureRecord* white = loadOverlayImage((dir_ / "white").c_str());
  ASSERT_NE(white, nullptr);
  writePref(kPrefColorMode.name, 1);
  const std::string registry = (dir_ / "registry").string();
  struct stat before;
  ASSERT_EQ(stat(registry.c_str(), &before), 0);

  load("  showLetterboxFrame(getParam(1)) ? next : end\n  debugPrintString(\"shown\")\n");
  const auto poison = [](MglContext* c) {
    mglSetColour(c, kPoison);
    for (int y = 0; y < 480; ++y) mglLine(c, y, 0, 640);
  };
  for (uint32_t begin : {0u, 1u}) {
    const float b = static_cast<float>(begin);
    uint32_t bits;
    std::memcpy(&bits, &b, 4);
    setCallArg(bits, 1);
    beginFrame({});
    poison(rwBackend.display);
    mglSwapPages(rwBackend.display, 0);
    poison(rwBackend.display);
    poison(rwBackend.memory);
    sceneSetTimedReveal(0);
    // Lower-left corner 300 pixels left of the centre, on the middle row: rows 223-238, columns 19-34.
    addOverlayGlyph(white, {180, 180, 180, 0}, -300.0f, 0.0f, 16.0f);
    const int32_t swaps = mglSwapCount();

    EXPECT_EQ(send(), "shown\n");
    EXPECT_EQ(mglSwapCount(), swaps + 1);
    const uint16_t* shown = mglPagePixels(mglVisualPage());
    EXPECT_NE(shown[230 * 640 + 25], kPoison);
    EXPECT_NE(shown[230 * 640 + 25], 0);
    EXPECT_EQ(shown[300 * 640 + 320], kPoison);
    const uint16_t* next = mglPagePixels(mglActivePage());
    for (int row : {0, 39, 400, 479})
      for (int x : {0, 320, 639}) EXPECT_EQ(next[row * 640 + x], 0) << row << " " << x;
    for (int row : {40, 399}) EXPECT_EQ(next[row * 640 + 320], kPoison) << row;
    EXPECT_EQ(rwBackend.depthTest, 1);
    // Only a begun frame clears the memory surface.
    EXPECT_EQ(mglGetPixel(rwBackend.memory, 320, 240), begin ? 0u : kPoison) << begin;
  }

  EXPECT_EQ(rwMaterialModeBits(rwBackend.texturedMaterial) & kRwModeGreyLight, kRwModeGreyLight);
  struct stat after;
  ASSERT_EQ(stat(registry.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Settings, ColourModeGammaPlaceholdersAndGuards) {
  EXPECT_EQ(run("  debugPrintFloat(\"\", getGamma())\n"
                "  debugPrintFloat(\"\", getVidmode())\n"
                "  debugPrintFloat(\"\", placeholderGetA())\n"
                "  debugPrintFloat(\"\", placeholderSet(7))\n"
                "  debugPrintFloat(\"\", placeholderGetB())\n"
                "  setColorMode(5) ? next : end\n"
                "  debugPrintFloat(\"\", getColorMode())\n"
                "  setTemplateGuardsOn(0.9) ? next : end\n"
                "  setRandomGuardsOn(1.5) ? next : end\n"
                "  debugPrintString(\"set\")\n"),
            "8.000000\n1.000000\n0.000000\n1.000000\n0.000000\n0.000000\nset\n");
  EXPECT_EQ(readPref(kPrefVidmode.name, 9), 1);  // the first read stored the default
  EXPECT_EQ(readPref(kPrefColorMode.name, 9), 0);
  EXPECT_EQ(rwMaterialModeBits(rwBackend.texturedMaterial) & kRwModeGreyLight, 0u);
  EXPECT_EQ(readPref(kPrefTemplateGuardsOn.name, 9), 0);
  EXPECT_EQ(readPref(kPrefRandomGuardsOn.name, 9), 1);

  writePref(kPrefGamma.name, 5);
  EXPECT_EQ(run("  setColorMode(1) ? next : end\n  debugPrintFloat(\"\", getColorMode())\n"
                "  debugPrintFloat(\"\", getGamma())\n"),
            "1.000000\n5.000000\n");
  EXPECT_EQ(rwMaterialModeBits(rwBackend.texturedMaterial) & kRwModeGreyLight, kRwModeGreyLight);
}

// The native starts the log at the platform clock; the line written at exit counts from there.
TEST_F(Settings, FrameRateLogStartsAtTheNative) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  winSetClock(testClock);
  g_now = 5000;
  resetMainLoopForTest();
  EXPECT_EQ(run("  startFrameRateLog() ? next : end\n  debugPrintString(\"started\")\n"), "started\n");
  EXPECT_EQ(frameState.frameRateLogStart, 5000u);
  setFrameRatePassCountForTest(90);
  g_now = 8000;
  writeFrameRateFile();
  std::ifstream in(dir_ / "framrate.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "frame update = 90\telapsed time = 3000 ms\tfps = 30.000000");
  resetMainLoopForTest();
  winSetClock(nullptr);
  std::filesystem::current_path(old);
}

}  // namespace
