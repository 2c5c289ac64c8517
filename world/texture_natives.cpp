// Script natives of the texture name table and the texture attributes.
#include <cstring>

#include "base/services.h"
#include "script/interpreter.h"
#include "script/native_table.h"
#include "world/level_file.h"
#include "world/object_store.h"
#include "world/texture_table.h"

namespace {

// The text is not copied: the pointer leads into script memory, so a callee that writes through
// it, as setTextureDir does, changes the script's own string.
inline char* operandText(const Addr* slot, int i) { return toPtr<char>(slot[i]); }

// Attribute numbers outside the table read as zero and are not written.
TextureAttribute* attributeOf(int64_t n) { return n >= 0 && n < kTextureNameCount ? &textureAttributes[n] : nullptr; }

// Only the value 1 counts. setTextureSurface stores its flag operand as given, so a texture given
// flag 2 is not flagged here; nor is a number outside 0 to 399, for which attributeOf gives null.
bool isFlagged(int64_t n) {
  const TextureAttribute* a = attributeOf(n);
  return a && a->flag == 1;
}

// Null when the object is null, has no params at the moment or has params without a model, so
// callers need just one test.
ModelRecord* objectModel(Addr object) {
  const ObjectRecord* obj = toPtr<ObjectRecord>(object);
  return obj && obj->params ? obj->params->model.get() : nullptr;
}

// -1 (no such texture) counts as texture 0.
int textureOrNone(const char* name) {
  const int n = findTexture(name);
  return n == -1 ? 0 : n;
}

// Matches the whole name, case included: "snow" gives 4, while "Snow", an unknown name and a null
// text give 0.
int32_t surfaceCode(const char* name) {
  static const struct {
    const char* name;
    int32_t code;
  } kSurfaces[] = {{"metal", 2}, {"dirt", 3}, {"snow", 4}, {"rock", 5}, {"l1radio", 15}};
  if (name)
    for (const auto& s : kSurfaces)
      if (std::strcmp(name, s.name) == 0) return s.code;
  return 0;
}

// Operand 1 is the texture number, operand 2 the surface name and operand 3 the flag. An unknown
// surface name still overwrites the stored code, with 0. The script gets 1 even when the number is
// outside the table and nothing is written.
Addr setTextureSurface(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 4);
  if (TextureAttribute* a = attributeOf(operandInt(slot, 1))) {
    a->flag = operandInt(slot, 3);
    a->surface = surfaceCode(operandText(slot, 2));
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Returns 0 both for a number outside the table and for a texture whose surface was not set or not
// recognised, so a script cannot tell these apart.
Addr getTextureSurface(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const TextureAttribute* a = attributeOf(operandInt(slot, 0));
  returnValue(slot, tempTop, a ? static_cast<float>(a->surface) : 0.0f);
  return cursor;
}

// The search is case-sensitive and finds the text anywhere in the name; an empty text is found in
// every non-null name. Texture 0 is answered with 0 without a look at the table, and textureName
// gives null for numbers outside 1 to 399.
Addr textureNameContains(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int n = operandInt(slot, 0);
  bool found = false;
  if (n != 0) {
    const char* name = textureName(n);
    const char* text = operandText(slot, 1);
    found = name && text && std::strstr(name, text) != nullptr;
  }
  returnValue(slot, tempTop, found ? 1.0f : 0.0f);
  return cursor;
}

Addr printShotTexture(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const char* name = textureName(operandInt(slot, 0));
  debugPrintf("I shot a texture named: %s", name ? name : "(null)");
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

Addr isTextureFlagged(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, isFlagged(operandInt(slot, 0)) ? 1.0f : 0.0f);
  return cursor;
}

// Replaces the flagged textures of a model and leaves the others alone. The number is held both by
// the face groups and by the faces themselves, so both are walked; changing one alone would leave
// the two disagreeing. A replacement name that is not in the table puts texture 0 there.
Addr retextureFlagged(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int t = textureOrNone(operandText(slot, 1));
  ModelRecord* model = objectModel(slot[0]);
  FaceGroup* groups = model ? model->groups.get() : nullptr;
  if (groups) {
    for (int i = 0; i < model->groupCount; ++i)
      if (isFlagged(groups[i].value)) groups[i].value = t;
  }
  int32_t count = 0;
  // Group values changed above do not affect this run, which depends on the first group's
  // firstFace and the face count. For a null model the count stays 0 and the loop is skipped.
  const Addr faces = modelFaceRun(model, &count);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* texture = toPtr<uint8_t>(faces + i * sizeof(ModelFace) + offsetof(ModelFace, texture));
    // An untextured face, 0xFFFF, reads as 65535, which lies past the 400 entries, so it is not
    // flagged and keeps its number.
    if (isFlagged(loadU16(texture))) storeU16(texture, static_cast<uint16_t>(t));
  }
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Unlike the natives that change faces, this one passes -1 on to the script when no entry has the
// name. findTexture compares exactly, and load_texture_table enters names in lower case without
// their extension.
Addr textureIndex(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, static_cast<float>(findTexture(operandText(slot, 0))));
  return cursor;
}

// An unknown name gives -1, which setModelTexture turns into 0, so the whole model loses its
// texture.
Addr setObjectTexture(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  setModelTexture(objectModel(slot[0]), findTexture(operandText(slot, 1)));
  returnReference(slot, slot[0]);
  return cursor;
}

// Operand 0 is the address of a single ModelFace, not of an object. Only that face's number
// changes; the value of its face group stays as it was.
Addr setFaceTexture(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const int t = textureOrNone(operandText(slot, 1));
  if (slot[0]) storeU16(toPtr<uint8_t>(slot[0] + offsetof(ModelFace, texture)), static_cast<uint16_t>(t));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// The folder must be set before the table file is read, because each name is joined to it as it is
// loaded. Clearing first empties the old entries, so new names are numbered from 1 again, entry 0
// being kept for no texture.
Addr loadTextureSet(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  setTextureDir(operandText(slot, 1));
  clearTextureTable();
  loadTextureTableFile(operandText(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

// Sets the entry's lockValue to 1, which resetTextureTable puts back to 0. A name that is not
// found is ignored.
Addr lockTexture(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 1);
  const int n = findTexture(operandText(slot, 0));
  if (n != -1) setTextureValue(n, 1);
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}

}  // namespace

// Each number is the native's index in the native table, so two natives must not share one.
void registerTextureNatives() {
  registerNative(82, "setTextureSurface", setTextureSurface);
  registerNative(93, "getTextureSurface", getTextureSurface);
  registerNative(94, "textureNameContains", textureNameContains);
  registerNative(95, "printShotTexture", printShotTexture);
  registerNative(108, "isTextureFlagged", isTextureFlagged);
  registerNative(135, "retextureFlagged", retextureFlagged);
  registerNative(308, "textureIndex", textureIndex);
  registerNative(321, "setObjectTexture", setObjectTexture);
  registerNative(337, "setFaceTexture", setFaceTexture);
  registerNative(352, "loadTextureSet", loadTextureSet);
  registerNative(384, "lockTexture", lockTexture);
}
