/*
 * Works out where a sprite lands on screen, whether it can be seen and which texture it wears.
 * spriteCorners projects the centre and lays a rolled square around it, and spriteOutside tests
 * those corners.
 */
#include <cmath>

#include "render/draw_sort.h"
#include "render/polygon_clip.h"
#include "render/scene.h"
#include "render/sine_table.h"
#include "world/level_file.h"
#include "world/object_store.h"

bool spriteCorners(const ViewContext* ctx, float at[5][2], Vec3* centreView) {
  const ModelRecord* model = ctx->model;
  // A sprite model needs its centre and four corners.
  if (!model || model->vertexCount < 5 || !model->vertices) return false;
  const ModelVertex* mv = model->vertices.get();
  Vec3 screen, view;
  const Vec3 centre = {mv[0].x, mv[0].y, mv[0].z};
  transformAndProject(&screen, &view, &centre);
  // The half width is added in view space, so the sprite faces the viewer however its object is
  // turned.
  const Vec3 edge = {view.x + mv[1].x, 0.0f, view.z};
  Vec3 edgeScreen;
  projectPoint(&edgeScreen, &edge);
  const float h = edgeScreen.x - screen.x;
  const DynamicRecord* d = objectDynamic(ctx->object);
  const float roll = d ? d->roll : 0.0f;
  const float c = h * cosAngle(roll), s = h * sinAngle(roll);
  const float x = screen.x, y = screen.y;
  // h is measured across; a view whose pixels are taller than wide (video mode 1) needs fewer rows for it.
  const float focalX = projection.focalX;
  const float k = focalX != 0.0f ? std::fabs(projection.focalY) / focalX : 0.0f;
  const float ck = c * k, sk = s * k;
  // With roll 0 and k 1 the corners are (x - h, y + h), (x + h, y + h), (x + h, y - h) and (x - h,
  // y - h).
  const float points[5][2] = {
      {x, y}, {x - c + s, y + ck + sk}, {x + c + s, y + ck - sk}, {x + c - s, y - ck - sk}, {x - c - s, y - ck + sk}};
  for (int i = 0; i < 5; ++i) {
    at[i][0] = points[i][0];
    at[i][1] = points[i][1];
  }
  *centreView = view;
  return true;
}

bool spriteOutside(const float at[5][2], int32_t* any) {
  int32_t all = 0xF;
  *any = 0;
  for (int i = 1; i < 5; ++i) {
    const int32_t code = screenOutcode(at[i][0], at[i][1]);
    all &= code;
    *any |= code;
  }
  // Outside means all four corners share an outcode bit; codes 1, 1, 2, 2 share none.
  return all != 0;
}

TextureRecord* spriteTexture(const ModelRecord* model) {
  const FaceGroup* g = model->groups.get();
  const ModelFace* face = g && model->groupCount > 0 ? g->firstFace.get() : nullptr;
  return face ? textureOf(face->texture) : nullptr;
}
