// pc-glide's back-end operations still to be built.

#include "render/draw_sort.h"
#include "render/overlay.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"

// Returns 0, the failure result, because no device is opened; shutdownRenderer can still return 1,
// having nothing to release.
int initRenderer() { return 0; }
void initSceneBackEnd() {}
int shutdownRenderer() { return 1; }

int beginFrame(RenderColour) { return 1; }
int endFrame() { return 1; }
void depthTestOn() {}
void depthTestOff() {}
void presentFrame() {}

void showBackdrop(const char*) {}

namespace {
// Full 640 by 480 screen, so a caller dividing by the output height gets a usable ratio: 640 / 480
// * 0.75 = 1.
ViewportRecord pendingViewport = {0, 0, 640, 480, 0, 0, 640, 480, 0, 0, 682.0f};
}  // namespace

void setViewport(const ViewportRecord*) {}
// Hands out the record itself, not a copy: setViewport discards its argument, so only writes
// through this pointer change what later callers read.
ViewportRecord* getViewport() { return &pendingViewport; }
void setVideoMode(int32_t) {}
void applyViewWindow(float, float) {}
int32_t renderGetColorMode() { return 0; }
void renderSetColorMode(int32_t) {}
void setBspDrawMode(int32_t) {}
// A fixed level: whatever renderSetGamma is given, 8 is read back.
int32_t renderGetGamma() { return 8; }
void renderSetGamma(int32_t) {}
void setFog(RenderColour, float) {}

void clearScreenRect(int32_t, int32_t, int32_t, int32_t) {}
void fillScreenAndShow(RenderColour) {}
void drawMovieFrame(const void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void clearBackBufferBeforeMovie() {}

void setWeatherVolume(float, float) {}
void weatherSetCount(int32_t) {}
void setWeatherVelocity(const Vec3*) {}
void setWeatherColor(RenderColour) {}
void setWeatherStreak(float) {}
void setWeatherEnabled(int32_t) {}
int32_t skyObjectClass() { return 0; }

int32_t unloadTextures() { return 1; }
TextureRecord* loadWorldTexture(const char*) { return nullptr; }
TextureRecord* loadOverlayImage(const char*) { return nullptr; }
int isOverlayImage(const TextureRecord*) { return 0; }
void drawTriangle(const RenderVertex*, const RenderVertex*, const RenderVertex*, TextureRecord*) {}

// Null makes faceVertices return false before any vertex is touched, so setupPlainFace returns 0
// and leaves its output array as it was.
RenderVertex* cachedVertex(const ViewContext*, uint16_t) { return nullptr; }
RenderVertex* vertexCacheAfter(RenderVertex* from, int32_t) { return from; }
// The same -1 that vertexStamp gives for no vertex; a real stamp is unsigned before widening, so
// it can't be mistaken for this.
int64_t cachedVertexStamp(const ViewContext*, uint16_t) { return -1; }
void clearVertexCache() {}
int setupTriangleVertices(const ModelFace*, ViewContext*, RenderVertex*[3]) { return 0; }
int setupLitVertices(const ModelFace*, ViewContext*, RenderVertex*[3]) { return 0; }
void setupPlainVertex(RenderVertex*, const ModelVertex*) {}
void applyVisionMode(RenderVertex*, const ViewContext*) {}
void setupVertexList(const uint16_t*, const ModelFace*, ViewContext*) {}
void drawFace(const ModelFace*, ViewContext*) {}
void drawFaceClipped(const ModelFace*, ViewContext*, int32_t) {}
// The count is written as well as null returned, so a caller that loops over the count reads no
// vertex.
RenderVertex* clipTriangleToFrustum(RenderVertex*, RenderVertex*, RenderVertex*, int32_t* count, int32_t) {
  *count = 0;
  return nullptr;
}
RenderVertex* clipTriangleToScreen(RenderVertex*, RenderVertex*, RenderVertex*, int32_t* count, int32_t) {
  *count = 0;
  return nullptr;
}

void drawSprite(ViewContext*, int32_t) {}
void drawTracers() {}
void drawOverlayGlyphs() {}
// Reports 1 without calling beginSceneFrame or drawSceneObjects, so a call neither advances the
// frame stamp nor draws the sector.
int renderFrame(Addr) { return 1; }
