#include <cstring>
#include <vector>

#include "glide_fixture.h"
#include "render/overlay.h"

namespace {

using GlideTextures = GlideTest;

// A screen triangle covering (20..120, 20..120) whose texture coordinates span the texture once.
void texturedTriangle(RenderVertex v[3], float x0 = 20.0f) {
  const float xy[3][2] = {{x0, 20}, {x0 + 200, 20}, {x0, 220}};
  const float st[3][2] = {{0, 0}, {512, 0}, {0, 512}};
  for (int i = 0; i < 3; ++i) {
    v[i] = {};
    v[i].gv.x = xy[i][0];
    v[i].gv.y = xy[i][1];
    v[i].gv.r = v[i].gv.g = v[i].gv.b = v[i].gv.a = 255.0f;
    v[i].gv.oow = 1.0f;
    v[i].gv.tmuvtx[0].sow = st[i][0];
    v[i].gv.tmuvtx[0].tow = st[i][1];
  }
}

TEST_F(GlideTextures, FileNameTakesTheExtensionAfterTheLastSeparator) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"wall", "wall.3df"},
               {"wall.bmp", "wall.3df"},
               {".\\art\\wall", ".\\art\\wall.3df"},
               {".\\art\\wall.bmp", ".\\art\\wall.3df"},
               {"a.b/c", "a.b/c.3df"},
               {"x.y.z", "x.y.3df"}};
  for (const auto& c : cases) {
    char out[64];
    ASSERT_EQ(glideTextureFileName(c.name, out, sizeof out), 1) << c.name;
    EXPECT_STREQ(out, c.file) << c.name;
  }
  char small[8];
  EXPECT_EQ(glideTextureFileName("toolong", small, sizeof small), 0);
}

// A folder with a '.' keeps the name: ".\art\wall" opens ".\art\wall.3df".
TEST_F(GlideTextures, NameInADottedFolderLoads) {
  openScene();
  std::filesystem::create_directories(folder_ / "a.b");
  write3df("a.b/wall", 8, 8, 0xFFFF0000u);
  EXPECT_NE(loadWorldTexture(path("a.b/wall.bmp").c_str()), nullptr);
}

TEST_F(GlideTextures, PlacementFollowsUnitsLevelsAndUse) {
  openScene();
  const uint32_t min0 = glideTexMinAddress(kGlideTmu0), min1 = glideTexMinAddress(kGlideTmu1);
  // A single level lies on unit 0 only.
  TextureRecord* single = loadWorldTexture(write3df("single", 16, 16, 0xFF00FF00u).c_str());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->tmu0Address, min0);
  EXPECT_EQ(glideBackend.nextTexAddress1, min1);
  EXPECT_EQ(glideBackend.nextTexAddress0, min0 + 16 * 16 * 2);
  unloadTextures();
  // Equal use: the odd levels go to unit 0.
  TextureRecord* mip = loadWorldTexture(write3df("mip", 64, 64, 0xFF0000FFu, "rgb565", true).c_str());
  ASSERT_NE(mip, nullptr);
  EXPECT_EQ(mip->evenLevelsOnTmu0, 0);
  EXPECT_EQ(mip->tmu0Address, min0);
  EXPECT_EQ(mip->tmu1Address, min1);
  EXPECT_EQ(glideBackend.nextTexAddress0 - min0, glideTexTextureMemRequired(kGlideMipmapLevelMaskOdd, &mip->texInfo));
  EXPECT_EQ(glideBackend.nextTexAddress1 - min1,
            glideTexTextureMemRequired(kGlideMipmapLevelMaskEven, &mip->texInfo));
  // Unit 1 has used more (the even half, the larger): the next larger even half goes to unit 0.
  TextureRecord* mip2 = loadWorldTexture(write3df("mip2", 64, 64, 0xFF0000FFu, "rgb565", true).c_str());
  ASSERT_NE(mip2, nullptr);
  EXPECT_EQ(mip2->evenLevelsOnTmu0, 1);
}

// The record keeps the address its levels went to after rounding, and they are drawn from there.
TEST_F(GlideTextures, RecordKeepsTheRoundedAddressItsLevelsWentTo) {
  openScene();
  // A 4 x 1 image of 8-bit texels takes 4 bytes, so the next free address is not a multiple of 8.
  TextureRecord* first = loadWorldTexture(write3df("odd", 4, 1, 0xFFFFFFFFu, "i8").c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(glideBackend.nextTexAddress0 % 8, 0u);
  TextureRecord* second = loadWorldTexture(write3df("red", 8, 8, 0xFFFF0000u).c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->tmu0Address % 8, 0u);
  EXPECT_GE(second->tmu0Address, first->tmu0Address + 4);
  beginFrame({0, 0, 0, 0});
  RenderVertex v[3];
  texturedTriangle(v);
  drawTriangle(&v[0], &v[1], &v[2], second);
  EXPECT_EQ(backPixel(40, 40), (Rgb{255, 0, 0}));
}

TEST_F(GlideTextures, FailuresGiveTheirLinesAndLeaveTheRecordFree) {
  openScene();
  StderrCapture capture;
  EXPECT_EQ(loadWorldTexture(path("missing").c_str()), nullptr);
  writeBytes("bad.3df", {'3', 'd', 'f', ' ', 'v', '1', '\n'});
  EXPECT_EQ(loadOverlayImage(path("bad.bmp").c_str()), nullptr);
  EXPECT_EQ(capture.text(), "Failed to load: " + path("missing") + "\nFailed to load: " + path("bad.bmp") + "\n");
  EXPECT_EQ(worldTextures[0].inUse, 0);
  EXPECT_EQ(overlayImages[0].inUse, 0);
  EXPECT_EQ(glideBackend.nextTexAddress0, glideTexMinAddress(kGlideTmu0));
}

// Past the tables the load stops with the box; nothing is written past them.
TEST_F(GlideTextures, The501stWorldTextureAndThe61stOverlayImageBox) {
  openScene();
  const std::string tex = write3df("tiny", 1, 1, 0xFFFFFFFFu, "i8");
  for (int i = 0; i < kWorldTextureSlots; ++i) ASSERT_NE(loadWorldTexture(tex.c_str()), nullptr) << i;
  for (int i = 0; i < kOverlayImageSlots; ++i) ASSERT_NE(loadOverlayImage(tex.c_str()), nullptr) << i;
  StderrCapture capture;
  EXPECT_EQ(loadOverlayImage(tex.c_str()), nullptr);
  const std::string out = capture.text();
  EXPECT_NE(out.find("Game Error: ERROR: Out of mem on 3dfx\n"), std::string::npos) << out;
  setQuitFlag(0);
  // The box closed the accelerator: a world texture past the table boxes again when it is open.
  openScene();
  for (int i = 0; i < kWorldTextureSlots; ++i) ASSERT_NE(loadWorldTexture(tex.c_str()), nullptr) << i;
  StderrCapture again;
  EXPECT_EQ(loadWorldTexture(tex.c_str()), nullptr);
  EXPECT_NE(again.text().find("Game Error: ERROR: Out of mem on 3dfx\n"), std::string::npos);
}

TEST_F(GlideTextures, FullTextureMemoryBoxesAndDownloadsNothing) {
  glideSetTextureMemoryForTest(4096);
  openScene();
  ASSERT_NE(loadWorldTexture(write3df("a", 32, 32, 0xFFFF0000u).c_str()), nullptr);  // 2048 bytes
  StderrCapture capture;
  EXPECT_EQ(loadWorldTexture(write3df("b", 64, 64, 0xFF00FF00u).c_str()), nullptr);  // 8192 bytes
  EXPECT_NE(capture.text().find("Game Error: ERROR (3DFX): Ram out of texture memory.\n"), std::string::npos);
  EXPECT_EQ(worldTextures[1].inUse, 0);
  EXPECT_EQ(glideBackend.open, 0);
  setQuitFlag(0);
}

// The host blocks texels can still take.
int freeTexelBlocks() {
  std::vector<uint32_t> taken;
  for (uint32_t h; (h = glideAllocTexels(1)) != 0;) taken.push_back(h);
  for (uint32_t h : taken) glideFreeTexels(h);
  return static_cast<int>(taken.size());
}

// The box closes the accelerator and clears the records; the texels the failed load read are still given back.
TEST_F(GlideTextures, FullTextureMemoryGivesBackTheTexelsTheLoadTook) {
  glideSetTextureMemoryForTest(4096);
  openScene();
  const std::string big = write3df("b", 64, 64, 0xFF00FF00u);  // 8192 bytes
  const int before = freeTexelBlocks();
  {
    StderrCapture capture;
    EXPECT_EQ(loadWorldTexture(big.c_str()), nullptr);
    EXPECT_NE(capture.text().find("Ram out of texture memory."), std::string::npos);
  }
  EXPECT_EQ(freeTexelBlocks(), before);
  setQuitFlag(0);
}

// Textured, untextured, untextured, the same texture: the state changes three times.
TEST_F(GlideTextures, StateChangesOnlyWhenTheTextureChanges) {
  openScene();
  TextureRecord* t = loadWorldTexture(write3df("t", 8, 8, 0xFFFF0000u).c_str());
  ASSERT_NE(t, nullptr);
  RenderVertex v[3];
  texturedTriangle(v);
  const int32_t before = glideBackend.stateChanges;
  TextureRecord* order[] = {t, nullptr, nullptr, t};
  for (TextureRecord* k : order) drawTriangle(&v[0], &v[1], &v[2], k);
  EXPECT_EQ(glideBackend.stateChanges - before, 3);
}

// Untextured triangles before any texture keep the opening state: alpha from the white default texel, opaque.
TEST_F(GlideTextures, UntexturedBeforeTheFirstTextureIsOpaque) {
  openScene();
  beginFrame({0, 0, 255, 0});
  fillRect(0, 0, 640, 10, {255, 255, 0, 0});
  EXPECT_EQ(backPixel(5, 5), (Rgb{255, 255, 0}));
  EXPECT_EQ(backPixel(5, 10), (Rgb{0, 0, 255}));
}

// After a level change untextured triangles show their own colour, not the texels of a texture now gone.
TEST_F(GlideTextures, UntexturedAfterALevelChangeIsNotTintedByTheOldTexture) {
  openScene();
  TextureRecord* green = loadWorldTexture(write3df("green", 8, 8, 0xFF00FF00u).c_str());
  ASSERT_NE(green, nullptr);
  RenderVertex v[3];
  texturedTriangle(v);
  drawTriangle(&v[0], &v[1], &v[2], green);
  unloadTextures();
  beginFrame({0, 0, 0, 0});
  for (RenderVertex& k : v) k.gv.g = k.gv.b = 0.0f;
  drawTriangle(&v[0], &v[1], &v[2], nullptr);
  EXPECT_EQ(backPixel(40, 40), (Rgb{255, 0, 0}));
}

// A glyph image that does not fit above the world textures is skipped with one line.
TEST_F(GlideTextures, GlyphImageThatDoesNotFitIsSkipped) {
  glideSetTextureMemoryForTest(4096);
  openScene();
  ASSERT_NE(loadWorldTexture(write3df("a", 32, 32, 0xFFFF0000u).c_str()), nullptr);  // 2048 of 4096
  TextureRecord* big = loadOverlayImage(write3df("big", 64, 32, 0xFFFFFFFFu).c_str());  // 4096 bytes
  ASSERT_NE(big, nullptr);
  StderrCapture capture;
  EXPECT_EQ(beginGlyph(100, 100, 32.0f, big), 0);
  EXPECT_EQ(capture.text(), "Glyph image does not fit in texture memory.\n");
  EXPECT_EQ(glideBackend.currentGlyphImage, nullptr);
}

// After a level change the glyph area holds the next level's texels: the same glyph image is downloaded again.
TEST_F(GlideTextures, FirstGlyphAfterALevelChangeIsDownloadedAgain) {
  openScene();
  TextureRecord* white = loadOverlayImage(write3df("white", 8, 8, 0xFFFFFFFFu).c_str());
  ASSERT_NE(white, nullptr);
  RenderVertex v[3];
  texturedTriangle(v, 0.0f);
  auto drawGlyph = [&]() {
    beginFrame({0, 0, 0, 0});
    ASSERT_EQ(beginGlyph(100, 300, 8.0f, white), 1);
    drawGlyphTriangle(&v[0], &v[1], &v[2], white);
  };
  drawGlyph();
  EXPECT_EQ(backPixel(120, 312), (Rgb{255, 255, 255}));
  unloadTextures();
  ASSERT_NE(loadWorldTexture(write3df("green", 8, 8, 0xFF00FF00u).c_str()), nullptr);  // over the glyph area
  drawGlyph();
  EXPECT_EQ(backPixel(120, 312), (Rgb{255, 255, 255}));
}

// A world texture loaded after a glyph was drawn goes where the glyph image lay: that image is downloaded again.
TEST_F(GlideTextures, GlyphAfterAWorldTextureLoadIsDownloadedAgain) {
  openScene();
  TextureRecord* white = loadOverlayImage(write3df("white", 8, 8, 0xFFFFFFFFu).c_str());
  ASSERT_NE(white, nullptr);
  RenderVertex v[3];
  texturedTriangle(v, 0.0f);
  auto drawGlyph = [&]() {
    beginFrame({0, 0, 0, 0});
    ASSERT_EQ(beginGlyph(100, 300, 8.0f, white), 1);
    drawGlyphTriangle(&v[0], &v[1], &v[2], white);
  };
  drawGlyph();
  EXPECT_EQ(backPixel(120, 312), (Rgb{255, 255, 255}));
  TextureRecord* green = loadWorldTexture(write3df("green", 8, 8, 0xFF00FF00u).c_str());
  ASSERT_NE(green, nullptr);
  drawGlyph();
  EXPECT_EQ(backPixel(120, 312), (Rgb{255, 255, 255}));
  // The world texture keeps its own texels: the glyph went above it.
  beginFrame({0, 0, 0, 0});
  drawTriangle(&v[0], &v[1], &v[2], green);
  EXPECT_EQ(backPixel(40, 40), (Rgb{0, 255, 0}));
}

// Frames go to row 40 on, every other row, each pixel twice; what does not fit the screen is cut.
TEST_F(GlideTextures, MovieFramesAreDoubledFromRow40AndCut) {
  openScene();
  const struct {
    int w, h;
  } sizes[] = {{320, 200}, {400, 300}};
  for (const auto& s : sizes) {
    beginFrame({0, 0, 255, 0});
    std::vector<uint8_t> frame(static_cast<size_t>(s.w) * s.h * 3, 0);
    // Stored bottom row first: the last stored row is the top, made red.
    for (int x = 0; x < s.w; ++x) frame[(static_cast<size_t>(s.h - 1) * s.w + x) * 3 + 2] = 255;
    drawMovieFrame(frame.data(), 24, s.w, s.h, 0, 40, 1);
    EXPECT_EQ(backPixel(0, 40), (Rgb{255, 0, 0})) << s.w;
    EXPECT_EQ(backPixel(639, 40), (Rgb{255, 0, 0})) << s.w;
    EXPECT_EQ(backPixel(0, 39), (Rgb{0, 0, 255})) << s.w;
    EXPECT_EQ(backPixel(0, 41), (Rgb{0, 0, 255})) << s.w;
    EXPECT_EQ(backPixel(0, 42), (Rgb{0, 0, 0})) << s.w;
    const int last = s.h == 200 ? 438 : 478;
    EXPECT_EQ(backPixel(100, last), (Rgb{0, 0, 0})) << s.w;
    EXPECT_EQ(backPixel(100, last + 1), (Rgb{0, 0, 255})) << s.w;
  }
  // The clear before a movie opens.
  beginFrame({0, 0, 255, 0});
  clearBackBufferBeforeMovie();
  EXPECT_EQ(backPixel(0, 0), (Rgb{0, 0, 0}));
}

}  // namespace
