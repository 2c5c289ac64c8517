// The render back-end operations that the scene code, the front end and the natives call. Each program links
// exactly one build of them.
#pragma once

#include <cstdint>

// Opens the 640 x 480 display; 1 on success.
int initRenderer();
// The back end's own steps of initScene once the clear colour is black (none in pc-rw).
void initSceneBackEnd();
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

// Each back end defines its own vertex and texture layout; shared code holds pointers only.
struct RenderVertex;
struct TextureRecord;
struct ViewContext;
struct Vec3;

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

// While a movie plays: 1 when a key press was pending; it is taken, every other event stays queued in its order.
int takeKeyPressDuringMovie();
// Before a movie opens: the back buffer cleared to black once (nothing in pc-rw).
void clearBackBufferBeforeMovie();

// The weather particle field (pc-glide; every operation does nothing in pc-rw).
void setWeatherVolume(float scale, float fade);
void weatherSetCount(int32_t n);
void setWeatherVelocity(const Vec3* velocity);
void setWeatherColor(RenderColour rgb);
void setWeatherStreak(float value);
void setWeatherEnabled(int32_t on);
// The script class a level object named "sky" is bound to; 0 binds it to none (pc-rw).
int32_t skyObjectClass();

// Textures and triangles.
int32_t unloadTextures();
TextureRecord* loadWorldTexture(const char* name);
TextureRecord* loadOverlayImage(const char* name);
// 1 when image is one of the overlay images that loadOverlayImage has handed out, else 0.
int isOverlayImage(const TextureRecord* image);
void drawTriangle(const RenderVertex* v0, const RenderVertex* v1, const RenderVertex* v2, TextureRecord* texture);
