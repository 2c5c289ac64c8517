// Script natives that change and query the geometry of objects: face groups shown, hidden, marked and
// renumbered, vertex colours, face data, the faces of a hex near a point, scaling and baking positions. They
// work on the model of the object's params, which every object with the same params shares.
#include "world/model_natives.h"

#include <cmath>
#include <cstddef>

#include "render/math3d.h"
#include "render/scene.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"
#include "world/texture_table.h"

namespace {

ModelRecord* modelOf(const ObjectRecord* obj) { return obj && obj->params ? obj->params->model.get() : nullptr; }

// Face operands come from scripts and may lie at any byte: their fields are read and written by byte offset.
inline uint16_t faceField(Addr face, size_t offset) { return loadU16(toPtr<uint8_t>(face + offset)); }
inline void setFaceField(Addr face, size_t offset, uint16_t v) { storeU16(toPtr<uint8_t>(face + offset), v); }

// The three vertices of a face in the object's model; false for a null face, no model, or a face whose indices
// do not fit the model (a face of another model).
bool faceVertices(ModelRecord* model, Addr face, ModelVertex* out[3]) {
  if (!face || !model || !model->vertices) return false;
  for (int i = 0; i < 3; ++i) {
    const uint16_t index = faceField(face, offsetof(ModelFace, vertex) + 2 * i);
    if (index >= model->vertexCount) return false;
    out[i] = &model->vertices.get()[index];
  }
  return true;
}

void setColour(ModelVertex* v, int32_t red, int32_t green, int32_t blue) {
  v->red = static_cast<uint8_t>(red & 0xFF);
  v->green = static_cast<uint8_t>(green & 0xFF);
  v->blue = static_cast<uint8_t>(blue & 0xFF);
}

// Calls onGroup for every face group numbered g; whether there was one.
template <class F>
bool eachGroupNumbered(ModelRecord* model, int32_t g, F onGroup) {
  FaceGroup* groups = model ? model->groups.get() : nullptr;
  bool matched = false;
  for (int i = 0; groups && i < model->groupCount; ++i) {
    if (groups[i].value != g) continue;
    matched = true;
    onGroup(groups[i]);
  }
  return matched;
}

template <class F>
void eachFaceOf(FaceGroup& group, F onFace) {
  for (ModelFace* f = group.firstFace.get(); f && f < group.endFace.get(); ++f) onFace(*f);
}

bool setGroupVisible(ObjectRecord* obj, int32_t g, int32_t visible) {
  return eachGroupNumbered(modelOf(obj), g, [&](FaceGroup& group) {
    eachFaceOf(group, [&](ModelFace& f) {
      if (visible != 0)
        f.flags &= static_cast<uint16_t>(~kFaceHidden);
      else
        f.flags |= kFaceHidden;
    });
  });
}

bool markGroupFaces(ObjectRecord* obj, int32_t g) {
  return eachGroupNumbered(modelOf(obj), g,
                           [](FaceGroup& group) { eachFaceOf(group, [](ModelFace& f) { f.flags |= kFaceFlat; }); });
}

// A null object changes nothing: the sky stays as it is.
ObjectRecord* setSky(ObjectRecord* obj) {
  if (obj) setSkyObject(obj);
  return obj;
}

ObjectRecord* clearSky() {
  setSkyObject(nullptr);
  return nullptr;
}

ObjectRecord* setObjectColour(ObjectRecord* obj, int32_t red, int32_t green, int32_t blue) {
  ModelRecord* model = modelOf(obj);
  ModelVertex* vertices = model ? model->vertices.get() : nullptr;
  for (int i = 0; vertices && i < model->vertexCount; ++i) setColour(&vertices[i], red, green, blue);
  return obj;
}

// The scan goes on past a renumbered group: later groups still numbered g change too.
bool setGroupValue(ObjectRecord* obj, int32_t g, int32_t n) {
  return eachGroupNumbered(modelOf(obj), g, [&](FaceGroup& group) {
    group.value = n;
    eachFaceOf(group, [&](ModelFace& f) { f.texture = static_cast<uint16_t>(n); });
  });
}

// The shift count wraps at 32 as the machine's shift does; bits past the 16-bit word fall away.
void setFaceFlagBit(Addr face, int32_t k) {
  if (!face) return;
  const uint32_t bit = 1u << (static_cast<uint32_t>(k) & 31u);
  setFaceField(face, offsetof(ModelFace, flags),
               static_cast<uint16_t>(faceField(face, offsetof(ModelFace, flags)) | bit));
}

float readU16(Addr cell) { return cell ? static_cast<float>(loadU16(toPtr<uint8_t>(cell))) : 0.0f; }

void setTriangleColour(ObjectRecord* obj, Addr face, int32_t red, int32_t green, int32_t blue) {
  ModelVertex* v[3];
  if (!faceVertices(modelOf(obj), face, v)) return;
  for (ModelVertex* vertex : v) setColour(vertex, red, green, blue);
}

// Without a usable face the centre is the object's position; without an object it is the origin.
Addr triangleCentre(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const ObjectRecord* obj = toPtr<ObjectRecord>(operandAddr(slot, 0));
  float c[3] = {0.0f, 0.0f, 0.0f};
  if (obj) {
    c[0] = obj->x;
    c[1] = obj->y;
    c[2] = obj->z;
    ModelVertex* v[3];
    if (faceVertices(modelOf(obj), operandAddr(slot, 1), v)) {
      c[0] = (v[0]->x + v[1]->x + v[2]->x) * 0.33333334f + obj->x;
      c[1] = (v[0]->y + v[1]->y + v[2]->y) * 0.33333334f + obj->y;
      c[2] = (v[0]->z + v[1]->z + v[2]->z) * 0.33333334f + obj->z;
    }
  }
  returnVector(slot, tempTop, c[0], c[1], c[2]);
  return cursor;
}

// Only faces of the model's face array: n counts from the first group's first face.
Addr faceRef(ObjectRecord* obj, int32_t n) {
  int32_t count = 0;
  const Addr first = modelFaceRun(modelOf(obj), &count);
  if (!first || n < 0 || n >= count) return 0;
  return first + static_cast<Addr>(n) * sizeof(ModelFace);
}

// The first node of an object's sphere tree, or 0 when it has none: not a sphere-tree object, a tree that was
// never relocated (its params are missing or it failed its check), or a tree without a node area.
Addr sphereTreeRoot(const ObjectRecord* obj) {
  if (obj->sortType != 3 || obj->child != addrOf(obj) + kObjectTreeOffset) return 0;
  const SphereTreeHeader* tree = toPtr<SphereTreeHeader>(obj->child);
  return tree->nodeBytes > 0 ? tree->nodes : 0;
}

// A null object ends the native after its first operand, as the short-circuit natives do: the other four are
// not evaluated.
Addr hitHierarchy(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = resolveOperand(&slot[0], tempTop, cursor);
  const ObjectRecord* obj = toPtr<ObjectRecord>(operandAddr(slot, 0));
  if (!obj) {
    returnBool(slot, tempTop, false);
    return cursor;
  }
  for (int i = 1; i < 5; ++i) cursor = resolveOperand(&slot[i], tempTop, cursor);
  const Addr point = operandAddr(slot, 1);
  const float radius = operandFloat(slot, 2);
  const int32_t instance = operandInt(slot, 3);
  const int32_t message = operandInt(slot, 4);
  const Addr root = sphereTreeRoot(obj);
  // Ids beyond 16 bits name no instance and no message: they must not wrap onto real ones.
  const bool ids = instance >= 0 && instance <= 0xFFFF && message >= 0 && message <= 0xFFFF;
  if (root && point && modelOf(obj) && ids) {
    // The sends run handlers at once and they reuse the temporaries: the point is read before the first.
    const Vec3 local{cellF32(point) - obj->x, cellF32(point + 4) - obj->y, cellF32(point + 8) - obj->z};
    querySphereTree(root, obj, &local, radius, static_cast<uint16_t>(instance), static_cast<uint16_t>(message));
  }
  returnBool(slot, tempTop, true);
  return cursor;
}

void nativeNop82() {}

Addr floorFaceRef(ObjectRecord* obj) {
  const DynamicRecord* dyn = objectDynamic(obj);
  return dyn ? dyn->floorFace : 0;
}

float distXZ(Addr a, Addr b) {
  if (!a || !b) return 0.0f;
  return (std::fabs(cellF32(a + 8) - cellF32(b + 8)) + std::fabs(cellF32(a) - cellF32(b))) * 0.001f;
}

float distXYZ(Addr a, Addr b) {
  if (!a || !b) return 0.0f;
  return (std::fabs(cellF32(a + 4) - cellF32(b + 4)) + std::fabs(cellF32(a + 8) - cellF32(b + 8)) +
          std::fabs(cellF32(a) - cellF32(b))) *
         0.001f;
}

void scaleObject(ObjectRecord* obj, float factor) { scaleModel(obj, factor); }

// The planes and group spheres move with the vertices: stale ones would break contacts and culling.
void bakeObjectPos(ObjectRecord* obj) {
  if (!obj) return;
  const float p[3] = {obj->x, obj->y, obj->z};
  if (ModelRecord* model = modelOf(obj)) {
    ModelVertex* vertices = model->vertices.get();
    for (int i = 0; vertices && i < model->vertexCount; ++i) {
      vertices[i].x += p[0];
      vertices[i].y += p[1];
      vertices[i].z += p[2];
    }
    FacePlane* planes = model->planes.get();
    for (int i = 0; planes && i < model->planeCount; ++i)
      planes[i].d += planes[i].nx * p[0] + planes[i].ny * p[1] + planes[i].nz * p[2];
    FaceGroup* groups = model->groups.get();
    for (int i = 0; groups && i < model->groupCount; ++i)
      for (int k = 0; k < 3; ++k) groups[i].centre[k] += p[k];
  }
  obj->x = obj->y = obj->z = 0.0f;
}

void setModelField(ObjectRecord* obj, int32_t value) {
  if (ModelRecord* model = modelOf(obj)) model->unlit = static_cast<uint16_t>(value);
}

}  // namespace

void scaleModel(ObjectRecord* obj, float factor) {
  if (!obj) return;
  if (ModelRecord* model = modelOf(obj)) {
    ModelVertex* vertices = model->vertices.get();
    for (int i = 0; vertices && i < model->vertexCount; ++i) {
      vertices[i].x *= factor;
      vertices[i].y *= factor;
      vertices[i].z *= factor;
    }
    if (factor > 0.0f) {
      FacePlane* planes = model->planes.get();
      for (int i = 0; planes && i < model->planeCount; ++i) planes[i].d *= factor;
      FaceGroup* groups = model->groups.get();
      for (int i = 0; groups && i < model->groupCount; ++i) {
        groups[i].radius *= factor;
        for (float& c : groups[i].centre) c *= factor;
      }
    }
  }
  obj->x *= 0.00328084f;
  obj->y *= 0.00328084f;
  obj->z *= 0.00328084f;
}

void releaseBlockSky(Addr start, Addr end, int32_t hex) {
  if (skyObject && worldObjectOfBlock(skyObject, start, end, hex)) setSkyObject(nullptr);
}

void releaseLevelSky() { setSkyObject(nullptr); }

void registerModelNatives() {
  registerNative(309, "setGroupVisible", plainNative<setGroupVisible>);
  registerNative(310, "markGroupFaces", plainNative<markGroupFaces>);
  registerNative(313, "setSky", plainNative<setSky>);
  registerNative(314, "clearSky", plainNative<clearSky>);
  registerNative(332, "setObjectColour", plainNative<setObjectColour>);
  registerNative(336, "setGroupValue", plainNative<setGroupValue>);
  registerNative(338, "setFaceFlagBit", plainNative<setFaceFlagBit>);
  registerNative(341, "readU16", plainNative<readU16>);
  registerNative(342, "setTriangleColour", plainNative<setTriangleColour>);
  registerNative(343, "triangleCentre", triangleCentre);
  registerNative(344, "faceRef", plainNative<faceRef>);
  registerNative(346, "hitHierarchy", hitHierarchy);
  registerNative(347, "nativeNop82", plainNative<nativeNop82>);
  registerNative(351, "floorFaceRef", plainNative<floorFaceRef>);
  registerNative(358, "distXZ", plainNative<distXZ>);
  registerNative(359, "distXYZ", plainNative<distXYZ>);
  registerNative(379, "scaleObject", plainNative<scaleObject>);
  registerNative(380, "bakeObjectPos", plainNative<bakeObjectPos>);
  registerNative(387, "setModelField", plainNative<setModelField>);
}
