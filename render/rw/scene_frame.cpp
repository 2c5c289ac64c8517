// pc-rw's frame of the scene and its camera-facing sprites.

#include <cstring>

#include "render/draw_sort.h"
#include "render/overlay.h"
#include "render/rw/rw_state.h"
#include "render/scene.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "world/level_file.h"

// Returns 1 even when there is no scene, in which case nothing is cleared or presented. The
// transform from placeEyeAtControlledObject has to be kept until finishSceneFrame, after the frame
// is shown.
int renderFrame(Addr cameraSector) {
  ViewContext* scene = beginSceneFrame(renderVertexCache);
  if (!scene) return 1;
  beginFrame(clearColour);
  // pc-rw draws no sky between these.
  depthTestOff();
  depthTestOn();
  drawSceneObjects(scene, cameraSector);
  Transform* slot0 = placeEyeAtControlledObject();
  drawTracers();
  presentFrame();
  finishSceneFrame(slot0);
  return 1;
}

// Draws the sprite as four triangles round vertex 0: (0,1,2), (0,2,3), (0,3,4) and (0,4,1).
void drawSprite(ViewContext* ctx, int32_t) {
  float at[5][2];
  Vec3 view;
  if (!spriteCorners(ctx, at, &view)) return;
  const ModelVertex* mv = ctx->model->vertices.get();
  RenderVertex v[5];
  std::memset(v, 0, sizeof v);
  for (int i = 0; i < 5; ++i) {
    setupPlainVertex(&v[i], &mv[i]);
    const Vec3 p = {at[i][0], at[i][1], view.z};
    // Replaces the screen position and depth that setupPlainVertex worked out with the sprite's
    // corner; colour and texture coordinates stay. All five vertices share one view z.
    setRwScreenVertex(&p, &v[i]);
    applyVisionMode(&v[i], ctx);
  }
  TextureRecord* texture = spriteTexture(ctx->model);

  int32_t any = 0;
  // When some corner lies past an edge, any is nonzero and serves as the clipper's side bits; zero
  // skips clipping and clamping.
  if (spriteOutside(at, &any)) return;
  for (int k = 1; k <= 4; ++k) {
    RenderVertex* a = &v[0];
    RenderVertex* b = &v[k];
    RenderVertex* e = &v[k == 4 ? 1 : k + 1];
    if (!any) {
      drawTriangle(a, b, e, texture);
      continue;
    }
    int32_t count = 0;
    RenderVertex* polygon = clipTriangleToScreen(a, b, e, &count, any);
    if (!polygon) continue;
    if (polygon == kClipWhole) {
      clampVertexToScreen(a);
      clampVertexToScreen(b);
      clampVertexToScreen(e);
      drawTriangle(a, b, e, texture);
      continue;
    }
    // The cut polygon is drawn as a fan from its first vertex: 5 vertices give 3 triangles.
    for (int32_t i = 1; i + 1 < count; ++i) {
      clampVertexToScreen(&polygon[0]);
      clampVertexToScreen(&polygon[i]);
      clampVertexToScreen(&polygon[i + 1]);
      drawTriangle(&polygon[0], &polygon[i], &polygon[i + 1], texture);
    }
  }
}
