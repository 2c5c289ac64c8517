// The frame of the 3-D scene: scene tables, camera, projection, view frustum, the view contexts through which
// every object is drawn in its own coordinates, and the per-frame draw.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "render/math3d.h"
#include "render/render_backend.h"

struct ObjectRecord;
struct ModelRecord;
struct FacePlane;
struct SortEntry;

int initScene();
int shutdownScene();
// Draws one frame around the given camera sector (an object record's address; null draws no sector).
int renderFrame(Addr cameraSector);
// The steps of renderFrame that both back ends share, in their order. beginSceneFrame moves the frame stamp
// on and, while rendering is on, opens the scene context over vertexCache (the back end's cache) and builds the
// view frustum; null while rendering is off. drawSceneObjects draws the camera sector and every dynamic object in
// view. placeEyeAtControlledObject puts the controlled object's position into camera slot 0 and installs it.
// finishSceneFrame draws the overlay glyphs over the frame, shows it and runs the light timers down.
ViewContext* beginSceneFrame(RenderVertex* vertexCache);
void drawSceneObjects(ViewContext* scene, Addr cameraSector);
Transform* placeEyeAtControlledObject();
void finishSceneFrame(const Transform* slot0);
// The camera sector the game frame hands to renderFrame: the "World" root, whose children are the hex roots.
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

// The transform transformAndProject applies.
extern Transform viewMatrix;
void setViewMatrix(const Transform* t);
// viewOut := p in view space; screenOut := its screen point and view depth. z is not tested.
void transformAndProject(Vec3* screenOut, Vec3* viewOut, const Vec3* p);

// Camera. Slot 0 of cameraTransforms is the scene camera (world offsets from the eye to view space); each
// nested view context uses the slot after its parent's. The slots live in the script address space, since
// node-model scripts are handed their addresses.
constexpr int kCameraTransformCount = 30;
extern Transform* const cameraTransforms;
extern Vec3 cameraPosition;
extern float cameraAngles[3];  // pitch, heading, roll of the angle camera
extern Vec3 cameraTarget;      // looked at in look-at mode
extern int32_t lookAtMode;     // nonzero: look-at camera

int cameraSetPosition(float x, float y, float z);
int cameraSetAngles(float a, float b, float c);
int cameraSetTarget(const Vec3* p);
void cameraSetLookAtMode(int32_t n);
// Rebuilds camera slot 0 from the camera state and writes the direction the camera looks in. A look-at
// target nearer than 1 mm (or straight above or below the eye) builds the angle camera and leaves out as it
// was.
void getCameraDirection(Vec3* out);

// The world-space view volume, rebuilt each frame: planes top, right, bottom, left, far with normals pointing
// into the volume; points the far corners top-left, top-right, bottom-left, bottom-right, then the eye.
struct ViewFrustum {
  Plane planes[kViewPlaneCount];
  Vec3 points[kViewPlaneCount];
};
extern ViewFrustum sceneFrustum;

constexpr int kViewLightCount = 32;

// The drawing context of one object.
struct ViewContext {
  ObjectRecord* object;
  ModelRecord* model;
  FacePlane* planes;            // the model's face planes
  Transform* camera;            // this context's camera slot: the camera in the object's coordinates
  Plane viewPlanes[kViewPlaneCount];  // the frustum planes in object coordinates
  SortEntry* sortBuffer;        // this context's part of the draw order
  RenderVertex* vertexCache;    // this context's part of the vertex cache
  int32_t frameStamp;           // a cached vertex with another stamp is set up again
  Vec3 points[kViewPlaneCount];  // the frustum points relative to the object
  Vec3 lightPositions[kViewLightCount];  // object-space positions of the lights that reach the object
  int32_t lightIndices[kViewLightCount];
  int32_t lightCount;
  int32_t firstGroupValue;      // the value of the model's first face group
  uint8_t* planeFacing;
};

// Index 0 is the scene context; a nested context is always the record right behind its parent.
constexpr int kViewContextCount = 20;
extern ViewContext viewContexts[kViewContextCount];

void buildViewFrustum(ViewContext* view);
// Opens the context an object is drawn with: a nested one behind ctx for a dynamic object, ctx itself for
// any other. Null when a dynamic object would need a context beyond the last one (it is then not drawn).
ViewContext* beginObjectView(ViewContext* ctx, ObjectRecord* object);
// The nested context behind ctx that a hierarchy's children are drawn with; count is the number of sort
// entries ctx used. Null when ctx is the last context.
ViewContext* beginChildView(int32_t count, ViewContext* ctx);
// A world-space sphere against the planes of sceneFrustum that bits straddles: the new plane bits, or
// kPlanesOutside (0x2000) when it lies wholly behind one of them.
int32_t cullSphereInScene(const Vec3* centre, float radius, int32_t bits);

// Scene settings.
extern int32_t renderEnabled;
extern int32_t texturesEnabled;
extern RenderColour clearColour;
extern ObjectRecord* skyObject;
extern Vec3 weatherReference;
void setClearColor(RenderColour rgb);
void setTexturesEnabled(int32_t n);
void sceneSetRenderEnabled(int32_t n);
void setSkyObject(ObjectRecord* object);
void sceneSetWeatherReference(const Vec3* p);
