// The frame of the 3-D scene: scene tables, camera, projection and the per-frame draw.
#pragma once

#include "render/render_backend.h"
#include "shell/address_space.h"

int initScene();
int shutdownScene();
// Draws one frame around the given camera sector (an object record's address).
int renderFrame(Addr cameraSector);
// The camera sector the game frame hands to renderFrame: the scene view context's object.
Addr sceneCameraSector();

// The projection from view space to the screen.
struct Projection {
  float screenWidth, screenHeight;
  float viewLeft, viewTop, viewWidth, viewHeight;
  float halfViewWidth, halfViewHeight;
  float extentRight, extentBottom;
  float viewRight, viewBottom;
  float focalX, focalY;  // focalY is negative: screen y grows downwards
  float centreX, centreY;
  float farDistance;
};
extern Projection projection;

void setScreenSize(int32_t w, int32_t h);
// x1 and y1 are one past the last column and row; an empty or inverted rectangle changes nothing.
void setViewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// fov is the whole angle in angle units; basis 0 scales by the view height, 1 the screen height, 2 the view
// width, 3 the screen width; any other basis changes nothing.
void projectionSetFieldOfView(float fov, float aspect, float ySign, int32_t basis);
void projectionSetFarDistance(float d);

// Scene settings.
extern RenderColour clearColour;
void setClearColor(RenderColour rgb);
