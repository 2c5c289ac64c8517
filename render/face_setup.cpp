/*
 * Picks, for one face, the way its vertices are set up and the texture record it is drawn with,
 * from the object, the face's flags, the light count and the texture switch.
 */
#include "render/face_setup.h"

#include "world/object_store.h"
#include "world/texture_table.h"

// Kind 1 is settled first, so neither the flat flag nor the light count affects it; without a
// model it takes the unlit set-up.
FaceSetUp chooseFaceSetUp(const ModelFace* face, const ViewContext* ctx) {
  const ObjectParams* params = ctx->object ? ctx->object->params.get() : nullptr;
  if (params && params->kind == 1) return ctx->model && ctx->model->unlit == 0 ? kLitSetUp : kUnlitSetUp;
  if (face->flags & kFaceFlat) return kUnlitSetUp;
  if (ctx->lightCount > 0) return kLitSetUp;
  return kPlainSetUp;
}

TextureRecord* faceTexture(const ModelFace* face) {
  if (!texturesEnabled || face->texture == kNoTexture || face->texture >= kTextureNameCount) return nullptr;
  return textureNameTable[face->texture].handle.get();
}
