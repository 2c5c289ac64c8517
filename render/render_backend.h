// The render back-end operations that the scene code, the front end and the natives call. Each program links
// exactly one build of them.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the 640 x 480 display; 1 on success.
int initRenderer();
// Releases the display; safe to call when it is not open, and twice. Always 1.
int shutdownRenderer();

// Three colour bytes (and a byte nothing reads, so a colour travels as one word).
struct RenderColour {
  uint8_t red, green, blue, pad;
};
static_assert(sizeof(RenderColour) == 4);

// The 3-D view in the frame and the area it is shown in on the display.
struct ViewportRecord {
  int32_t x, y, width, height;
  int32_t outputX, outputY, outputWidth, outputHeight;
  int32_t halfHeight;
  int32_t halfWidth;
  float fieldOfView;  // angle units; 682.0 is about 60 degrees
};
static_assert(sizeof(ViewportRecord) == 44);

// One cached, projected and coloured vertex. Words 1 to 23 are what a triangle hands to the library.
struct RenderVertex {
  uint32_t stamp;          // 0
  uint32_t unused1[5];     // 1-5
  float viewZScaled;       // 6: view z x 0.001
  int32_t screenX;         // 7: 16.16
  int32_t screenY;         // 8: 16.16
  int32_t depth;           // 9: the library's depth value
  uint32_t unused10[7];    // 10-16
  int32_t red, green, blue;  // 17-19: colour byte x 8192
  int32_t u, v;            // 20, 21: 16.16
  uint32_t unused22[2];    // 22, 23
  float viewX, viewY, viewZ;  // 24-26
  float uFloat, vFloat;    // 27, 28
};
static_assert(sizeof(RenderVertex) == 29 * 4);
static_assert(offsetof(RenderVertex, viewZScaled) == 6 * 4 && offsetof(RenderVertex, depth) == 9 * 4);
static_assert(offsetof(RenderVertex, red) == 17 * 4 && offsetof(RenderVertex, u) == 20 * 4);
static_assert(offsetof(RenderVertex, viewX) == 24 * 4 && offsetof(RenderVertex, vFloat) == 28 * 4);

// One world texture or overlay image. Lives in the script address space (scripts may hold its address).
struct TextureRecord {
  uint32_t lastUsed;        // game clock at the last triangle drawn with it
  uint32_t loaded;          // 1 once the library texture has been read
  uint32_t libraryTexture;  // the library's handle, 0 when none
  char fileName[64];        // ends ".bmp"
};
static_assert(sizeof(TextureRecord) == 76);

constexpr int kTextureSlots = 500;
extern TextureRecord* const worldTextures;
extern TextureRecord* const overlayImages;

// Frame.
int beginFrame(RenderColour rgb);
int endFrame();
void depthTestOn();
void depthTestOff();
void presentFrame();

// Backdrop: path without ".tga"; null drops the backdrop and clears the display page.
void showBackdrop(const char* path);

// View and modes.
void setViewport(const ViewportRecord* viewport);
ViewportRecord* getViewport();
void setVideoMode(int32_t mode);
// The 3-D view between two fractions of the screen height (each 0 to 1): its rows, and in pc-rw the halving
// of the video mode when either fraction is not 0. Fewer than 2 rows left changes nothing and writes
// "setViewWindow: no rows left".
void applyViewWindow(float top, float bottom);
int32_t renderGetColorMode();
void renderSetColorMode(int32_t v);
void setBspDrawMode(int32_t on);
int32_t renderGetGamma();
void renderSetGamma(int32_t v);
void setFog(RenderColour rgb, float density);

// Direct display drawing.
void clearScreenRect(int32_t x, int32_t y, int32_t w, int32_t h);
void fillScreenAndShow(RenderColour rgb);
void drawMovieFrame(const void* pixels, int32_t bitsPerPixel, int32_t width, int32_t height, int32_t x, int32_t y,
                    int32_t doubled);

// Textures and triangles.
int32_t unloadTextures();
TextureRecord* loadWorldTexture(const char* name);
TextureRecord* loadOverlayImage(const char* name);
// 1 when image is one of the overlay images that loadOverlayImage has handed out, else 0.
int isOverlayImage(const TextureRecord* image);
void drawTriangle(const RenderVertex* v0, const RenderVertex* v1, const RenderVertex* v2, TextureRecord* texture);

// The glyph corner: glyphs are rendered into a size x size square at the top-left of the memory surface and
// copied onto the display page with their lower-left corner at (x, y).
void beginGlyphCorner(int32_t x, int32_t y, float size);
void drawGlyphTriangleCorner(const RenderVertex* v0, const RenderVertex* v1, const RenderVertex* v2,
                             TextureRecord* image);
void blitGlyphCorner();
