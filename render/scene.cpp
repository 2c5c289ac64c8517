#include "render/scene.h"

#include <cmath>

#include "render/render_backend.h"

Projection projection = {640.0f, 480.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         0.0f,   0.0f,   0.0f, 0.0f, 0.0f, 0.0f, 78950.0f};

RenderColour clearColour = {0, 0, 0, 0};

void setClearColor(RenderColour rgb) { clearColour = rgb; }

void setScreenSize(int32_t w, int32_t h) {
  Projection& p = projection;
  p.screenWidth = static_cast<float>(w);
  p.screenHeight = static_cast<float>(h);
  p.halfViewWidth = static_cast<float>(w) * 0.5f - p.viewLeft;
  p.halfViewHeight = static_cast<float>(h) * 0.5f - p.viewTop;
  p.focalX = 0.8660254f * static_cast<float>(h);
  p.focalY = -0.8660254f * static_cast<float>(h);
  p.extentRight = p.viewWidth - p.halfViewWidth - 1.0f;
  p.extentBottom = p.viewHeight - p.halfViewHeight - 1.0f;
  p.centreX = p.halfViewWidth + p.viewLeft;
  p.centreY = p.halfViewHeight + p.viewTop;
}

void setViewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Projection& p = projection;
  x0 = x0 > 0 ? x0 : 0;
  y0 = y0 > 0 ? y0 : 0;
  int32_t sw = truncToInt(p.screenWidth), sh = truncToInt(p.screenHeight);
  // In 64 bits, so that x1 or y1 at the bottom of the int range cannot wrap.
  int64_t xr = static_cast<int64_t>(x1) - 1 < sw ? static_cast<int64_t>(x1) - 1 : sw;
  int64_t yb = static_cast<int64_t>(y1) - 1 < sh ? static_cast<int64_t>(y1) - 1 : sh;
  if (x0 > xr || y0 > yb) return;
  float w = static_cast<float>(xr - x0), h = static_cast<float>(yb - y0);
  float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  p.viewWidth = w;
  p.viewHeight = h;
  p.viewLeft = fx0;
  p.viewTop = fy0;
  p.halfViewWidth = w / 2.0f;
  p.halfViewHeight = h / 2.0f;
  p.focalX = 0.8660254f * h;
  p.focalY = -0.8660254f * h;
  p.viewRight = fx0 + w;
  p.viewBottom = fy0 + h;
  p.extentRight = w - w / 2.0f;
  p.extentBottom = h - h / 2.0f;
  p.centreX = fx0 + w / 2.0f;
  p.centreY = fy0 + h / 2.0f;
}

void projectionSetFieldOfView(float fov, float aspect, float ySign, int32_t basis) {
  Projection& p = projection;
  float k = 0.5f / std::tan(fov * 3.14159265f / 4096.0f);
  float base;
  switch (basis) {
    case 0: base = p.viewHeight; break;
    case 1: base = p.screenHeight; break;
    case 2: base = p.viewWidth; break;
    case 3: base = p.screenWidth; break;
    default: return;
  }
  float d = k * base;
  p.focalX = d * aspect;
  p.focalY = -(d * ySign);
}

void projectionSetFarDistance(float d) { projection.farDistance = d; }

int initScene() {
  // The scene tables of the drawing code (glyph and tracer queues, vertex cache, lights, camera slots) are
  // cleared here as they come into being.
  initRenderer();
  clearColour = RenderColour{0, 0, 0, 0};
  setBspDrawMode(0);
  return 1;
}

int shutdownScene() {
  shutdownRenderer();
  return 1;
}

// Drawing the world is the scene frame's work; until it exists a frame draws nothing.
int renderFrame(Addr) { return 1; }

Addr sceneCameraSector() { return 0; }
