// What the renderer does at the edges of its tables and its number ranges, and what a frame leaves alone: the
// image operand of the glyph native, the ends of the vertex cache, a full light table, points beyond what
// 16.16 holds, sprites in a view whose pixels are not square, the vision mode of whole objects, and the
// preferences store during glyph frames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "platform/mgl/mgl_display.h"
#include "platform/rwl20/rwl20.h"
#include "platform/rwl20_fixture.h"
#include "render/draw_sort.h"
#include "render/lights.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "shell/main_loop.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// The dominant channels of a memory-surface pixel: 'r', 'g', 'b', '0' for black, '?' for anything else.
char colourAt(int x, int y) {
  const uint32_t p = mglGetPixel(rwBackend.memory, x, y);
  const bool r = (p >> 11) > 15, g = ((p >> 5) & 63) > 31, b = (p & 31) > 15;
  if (p == 0) return '0';
  if (r && !g && !b) return 'r';
  if (g && !r && !b) return 'g';
  if (b && !r && !g) return 'b';
  return '?';
}

class RenderBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vbounds-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    registry_ = folder_ / "registry";
    setenv("VANTREL_REGISTRY", registry_.c_str(), 1);
    resetWorld();
    setQuitFlag(0);
    ASSERT_EQ(initScene(), 1);  // a 640 x 480 view
    sceneSetVisionMode(0);
    startView();
  }
  void TearDown() override {
    if (scriptLoaded_) unloadScriptProgram();
    endFrame();
    sceneSetVisionMode(0);
    shutdownScene();
    resetWorld();
    setQuitFlag(0);
    std::filesystem::remove_all(folder_);
  }

  // The eye at the origin looking down +z, a cleared frame, the depth test off.
  void startView() {
    cameraSetPosition(0.0f, 0.0f, 0.0f);
    cameraSetAngles(0.0f, 0.0f, 0.0f);
    cameraSetLookAtMode(0);
    Vec3 dir;
    getCameraDirection(&dir);
    scene_ = &viewContexts[0];
    scene_->camera = &cameraTransforms[0];
    scene_->vertexCache = renderVertexCache;
    scene_->frameStamp = nextFrameStamp();
    scene_->planeFacing = planeFacingTable;
    scene_->sortBuffer = sortEntryBuffer;
    buildViewFrustum(scene_);
    beginFrame({0, 0, 0, 0});
    depthTestOff();
  }

  // One triangle facing the eye around (0, 0, z), in one model colour, in a group of its own.
  ModelRecord* triangleModel(float z, float size, uint8_t r, uint8_t g, uint8_t b) {
    auto* model = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    auto* v = static_cast<ModelVertex*>(Safe_alloc(sizeof(ModelVertex) * 3));
    v[0] = {-size, -size, z, r, g, b, 0, 0.0f, 0.0f};
    v[1] = {size, -size, z, r, g, b, 0, 0.0f, 0.0f};
    v[2] = {0.0f, size, z, r, g, b, 0, 0.0f, 0.0f};
    auto* face = static_cast<ModelFace*>(Safe_alloc(sizeof(ModelFace)));
    *face = {kNoTexture, 0, {0, 1, 2}, 0};
    auto* plane = static_cast<FacePlane*>(Safe_alloc(sizeof(FacePlane)));
    *plane = {0, 0, -1, -z};
    auto* group = static_cast<FaceGroup*>(Safe_alloc(sizeof(FaceGroup)));
    group->radius = size * 1.5f;
    group->centre[2] = z;
    group->firstFace = face;
    group->endFace = face + 1;
    model->vertices = v;
    model->groups = group;
    model->groupsEnd = group + 1;
    model->planes = plane;
    model->planeCount = 1;
    model->vertexCount = 3;
    model->faceCount = 1;
    model->groupCount = 1;
    return model;
  }
  // A sprite model: centre at (0, 0, z), half size half, all five vertices red.
  ModelRecord* spriteModel(float z, float half) {
    auto* model = static_cast<ModelRecord*>(Safe_alloc(sizeof(ModelRecord)));
    auto* v = static_cast<ModelVertex*>(Safe_alloc(sizeof(ModelVertex) * 5));
    v[0] = {0, 0, z, 180, 0, 0, 0, 0, 0};
    v[1] = {half, 0, 0, 180, 0, 0, 0, 0, 0};
    for (int i = 2; i < 5; ++i) v[i] = {0, 0, 0, 180, 0, 0, 0, 0, 0};
    model->vertices = v;
    model->vertexCount = 5;
    return model;
  }
  ObjectRecord* object(ModelRecord* model, int32_t sortType, int32_t kind) {
    auto* params = static_cast<ObjectParams*>(Safe_alloc(sizeof(ObjectParams)));
    params->kind = kind;
    params->boundingRadius = 1e5f;
    params->model = model;
    auto* obj = static_cast<ObjectRecord*>(Safe_alloc(sizeof(ObjectRecord)));
    obj->params = params;
    obj->sortType = sortType;
    obj->instance = 65535.0f;
    return obj;
  }
  void draw(ObjectRecord* obj, int32_t bits) {
    ViewContext* c = beginObjectView(scene_, obj);
    ASSERT_NE(c, nullptr);
    drawObjectBySort(c, bits);
  }

  // Assembles and loads a program whose class 0 is instance 0, and runs its start.
  void loadScript(const std::string& source) {
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error;
    const std::filesystem::path file = folder_ / "probe.ksb";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    ASSERT_EQ(loadScriptProgram(file.c_str(), 0, 0), 1);
    scriptLoaded_ = true;
    scriptRunFrame();
  }
  TextureRecord* whiteImage() {
    const std::vector<uint8_t> bmp = makeBmp24(2, 2, std::vector<uint32_t>(4, 0xFFFFFF));
    std::ofstream(folder_ / "white.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    return loadOverlayImage((folder_ / "white").c_str());
  }
  std::string storeText() const {
    std::ifstream in(registry_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_, registry_;
  ViewContext* scene_ = nullptr;
  bool scriptLoaded_ = false;
};

// Native 378 queues only overlay images that were handed out; any other address is left as it is, the
// statement still answers TRUE, and a frame drawn afterwards writes nothing through it.
TEST_F(RenderBounds, OverlayImageNativeTakesOnlyOverlayImages) {
  loadScript(
      "class 0 Probe\n  on 3 start\n  on 500 queue\n"
      "method start\n  coreStubTrue()\n"
      "method queue\n"
      "  queueOverlayImage(getParamRef(1), 0, 0, 180, 180, 180, 8) ? next : end\n"
      "  debugPrintString(\"answered\")\n");
  TextureRecord* image = whiteImage();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image, &overlayImages[0]);
  auto* foreign = static_cast<uint8_t*>(Safe_alloc(sizeof(TextureRecord)));
  std::memset(foreign, 0x5A, sizeof(TextureRecord));
  struct Case {
    const char* what;
    Addr address;
    int32_t queued;
  } cases[] = {
      {"an overlay image", addrOf(image), 1},
      {"a record of another kind", addrOf(foreign), 0},
      {"the middle of an overlay image", addrOf(image) + 4, 0},
      {"an overlay slot not handed out", addrOf(&overlayImages[1]), 0},
      {"a world texture slot", addrOf(&worldTextures[0]), 0},
      {"null", 0, 0},
  };
  sceneSetTimedReveal(0);
  for (const Case& c : cases) {
    clearOverlayGlyphs();
    setCallArg(c.address, 1);
    StderrCapture capture;
    scriptSendMessage(0, 500);
    EXPECT_NE(capture.text().find("answered"), std::string::npos) << c.what;
    EXPECT_EQ(glyphQueue.glyphCount, c.queued) << c.what;
    drawOverlayGlyphs();
  }
  for (size_t i = 0; i < sizeof(TextureRecord); ++i) ASSERT_EQ(foreign[i], 0x5A) << "byte " << i;
}

// A context whose part of the vertex cache starts near its end reads and sets up nothing past it, whether the
// model is drawn whole or its children are opened behind it.
TEST_F(RenderBounds, VertexCacheEndBoundsReadsAndNestedStarts) {
  ModelRecord* model = triangleModel(1000.0f, 100.0f, 180, 0, 0);
  ObjectRecord* obj = object(model, 0, 0);
  ViewContext* c = beginObjectView(scene_, obj);
  ASSERT_EQ(c, scene_);
  // Vertices 0 and 1 are the cache's last two; vertex 2 would lie beyond it.
  c->vertexCache = renderVertexCache + kVertexCacheSize - 2;
  for (int i = 0; i < 2; ++i) c->vertexCache[i].stamp = static_cast<uint32_t>(c->frameStamp);
  EXPECT_EQ(cachedVertex(c, 1), &renderVertexCache[kVertexCacheSize - 1]);
  EXPECT_EQ(cachedVertex(c, 2), nullptr);
  drawModelSorted(c);
  EXPECT_EQ(colourAt(320, 240), '0');  // a face with a vertex outside the cache is not drawn

  // A hierarchy whose own model is larger than the room left: its children start at the cache's end.
  model->vertexCount = 40000;
  c->vertexCache = renderVertexCache + 100;
  ViewContext* child = beginChildView(0, c);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->vertexCache, renderVertexCache + kVertexCacheSize);
  model->vertexCount = 3;
  child->object = obj;
  child->model = model;
  child->planes = model->planes.get();
  child->frameStamp = nextFrameStamp();
  EXPECT_EQ(cachedVertex(child, 0), nullptr);
  drawModelSorted(child);
  EXPECT_EQ(colourAt(320, 240), '0');
  EXPECT_EQ(vertexCacheAfter(renderVertexCache + 10, 5), renderVertexCache + 15);
}

// A 33rd light is refused with a debug line and -1; the display stays open and nothing asks the game to end.
TEST_F(RenderBounds, ThirtyThirdLightAnswersMinusOneAndTheGameGoesOn) {
  LightRecord light{};
  light.radius = 100.0f;
  for (int i = 0; i < kLightCount; ++i) ASSERT_EQ(lightAdd(&light), i);
  StderrCapture capture;
  EXPECT_EQ(lightAdd(&light), -1);
  EXPECT_EQ(lightAddTimed(&light), -1);
  EXPECT_EQ(capture.text(),
            "Attempted to add too many lights to the world.\nAttempted to add too many lights to the world.\n");
  EXPECT_EQ(getQuitFlag(), 0);
  EXPECT_NE(rwBackend.display, nullptr);
  EXPECT_EQ(renderFrame(0), 1);
  lightRemove(7);
  EXPECT_EQ(lightAdd(&light), 7);
}

// Frames with glyphs draw them in colour mode 0 and give the material the player's mode back, without reading
// or rewriting the preferences store; setting the colour mode still stores it.
TEST_F(RenderBounds, GlyphFramesLeaveThePreferencesStoreAlone) {
  TextureRecord* image = whiteImage();
  ASSERT_NE(image, nullptr);
  sceneSetTimedReveal(0);
  for (const int32_t mode : {1, 0}) {
    renderSetColorMode(mode);
    ASSERT_NE(storeText().find("ColorMode"), std::string::npos);
    const std::string before = storeText();
    struct stat was {};
    ASSERT_EQ(stat(registry_.c_str(), &was), 0);
    for (int frame = 0; frame < 3; ++frame) {
      addOverlayGlyph(image, {180, 180, 180, 0}, 0.0f, 0.0f, 8.0f);
      endFrame();
      ASSERT_EQ(renderFrame(0), 1);
      beginFrame({0, 0, 0, 0});
    }
    struct stat now {};
    ASSERT_EQ(stat(registry_.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << mode;  // a rewrite renames a new file over the old one
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec) << mode;
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec) << mode;
    EXPECT_EQ(storeText(), before) << mode;
    EXPECT_EQ(glyphQueue.lastGlyphCount, 1);
    EXPECT_EQ((rwMaterialModeBits(rwBackend.texturedMaterial) & kRwModeGreyLight) != 0, mode == 1) << mode;
    EXPECT_EQ(readPref("ColorMode", 7), mode);
  }
}

// Screen points beyond what 16.16 holds stay on their own side and clamp to the edge they lie past.
TEST_F(RenderBounds, ScreenPointsPastTheEdgesSaturateToTheirOwnSide) {
  struct Case {
    float x, y;
    int32_t fixedX, fixedY;  // 16.16 after the conversion
    int32_t clampedX, clampedY;  // whole pixels after clampVertexToScreen
  } cases[] = {
      {320.25f, 200.5f, 20987904, 13139968, 320, 200},
      {40000.0f, 100.0f, INT32_MAX, 6553600, 639, 100},
      {-40000.0f, 100.0f, INT32_MIN, 6553600, 1, 100},
      {100.0f, 1e9f, 6553600, INT32_MAX, 100, 479},
      {100.0f, -1e9f, 6553600, INT32_MIN, 100, 1},
      {3e38f, -3e38f, INT32_MAX, INT32_MIN, 639, 1},
      {32767.0f, 32768.0f, 32767 * 65536, INT32_MAX, 639, 479},
  };
  for (const Case& c : cases) {
    RenderVertex v{};
    const Vec3 s = {c.x, c.y, 1000.0f};
    setRwScreenVertex(&s, &v);
    EXPECT_EQ(v.screenX, c.fixedX) << c.x << ", " << c.y;
    EXPECT_EQ(v.screenY, c.fixedY) << c.x << ", " << c.y;
    clampVertexToScreen(&v);
    EXPECT_EQ(v.screenX >> 16, c.clampedX) << c.x << ", " << c.y;
    EXPECT_EQ(v.screenY >> 16, c.clampedY) << c.x << ", " << c.y;
    EXPECT_EQ(toScreenFixed(c.x), c.fixedX) << c.x;
  }
}

// A sprite so near that its corners lie tens of thousands of pixels off every side still covers the view.
TEST_F(RenderBounds, NearSpriteBeyondTheFixedRangeCoversTheView) {
  ObjectRecord* sprite = object(spriteModel(10.0f, 1000.0f), 6, 2);  // half size about 41 000 pixels
  draw(sprite, kPlanesToTest);
  for (const auto& p : {std::pair{320, 240}, std::pair{5, 5}, std::pair{630, 5}, std::pair{5, 470},
                        std::pair{630, 470}})
    EXPECT_EQ(colourAt(p.first, p.second), 'r') << p.first << ", " << p.second;
}

// A sprite is as tall on the screen as it is wide: in video mode 1, whose pixels are twice as tall as wide, it
// covers half as many rows as columns.
TEST_F(RenderBounds, SpriteHeightFollowsTheFocalLengths) {
  struct Case {
    int32_t videoMode;
    float rowsPerColumn;
  } cases[] = {{0, 1.0f}, {1, 0.5f}, {2, 1.0f}};
  for (const Case& c : cases) {
    endFrame();
    setVideoMode(c.videoMode);
    startView();
    ObjectRecord* sprite = object(spriteModel(2000.0f, 200.0f), 6, 2);
    draw(sprite, kPlanesToTest);
    const Vec3 centre = {0.0f, 0.0f, 2000.0f};
    Vec3 s;
    projectPoint(&s, &centre);
    const int cx = static_cast<int>(s.x), cy = static_cast<int>(s.y);
    const ViewportRecord& view = *getViewport();
    int columns = 0, rows = 0;
    for (int x = view.x; x < view.x + view.width; ++x) columns += colourAt(x, cy) == 'r';
    for (int y = view.y; y < view.y + view.height; ++y) rows += colourAt(cx, y) == 'r';
    const float h = 200.0f / 2000.0f * projection.focalX;
    EXPECT_NEAR(columns, 2.0f * h, 3.0f) << "mode " << c.videoMode;
    EXPECT_NEAR(rows, 2.0f * h * c.rowsPerColumn, 3.0f) << "mode " << c.videoMode;
  }
}

// A dynamic object without lights shows the vision mode whether it is drawn whole (every vertex set up by the
// sorting pass first) or clipped.
TEST_F(RenderBounds, VisionModeColoursWholeUnlitDynamicObjects) {
  struct Case {
    int32_t visionMode;
    uint8_t r, g, b;
    char shown;
  } cases[] = {{0, 180, 0, 0, 'r'}, {1, 180, 0, 0, 'g'}, {2, 180, 0, 180, 'b'}, {3, 100, 200, 50, 'r'}};
  for (const Case& c : cases) {
    for (const int32_t bits : {kPlanesInside, kPlanesToTest}) {
      beginFrame({0, 0, 0, 0});
      sceneSetVisionMode(c.visionMode);
      ObjectRecord* obj = object(triangleModel(1000.0f, 200.0f, c.r, c.g, c.b), 0, 2);
      draw(obj, bits);
      EXPECT_EQ(colourAt(320, 240), c.shown) << "vision " << c.visionMode << " bits " << bits;
    }
  }
}

}  // namespace
