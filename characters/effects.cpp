/*
 * Animates a pool of sprite effects by blending size, colour and texture frame over a duration and
 * moving each object by its velocity. registerEffect binds an object to the record at the same
 * index, and spawnEffect then hands out the first free pair. spawnEffect wipes the record, so the
 * setters have to come after it. The setters and the update calls reach the record through
 * effectRecordOf, which follows the object's motion block, and releaseEffect makes the pair free
 * for reuse.
 */
#include "characters/effects.h"

#include <cstdio>
#include <cstring>

#include "base/frame_state.h"
#include "base/services.h"
#include "render/math3d.h"
#include "script/interpreter.h"
#include "script/native_shapes.h"
#include "script/native_table.h"
#include "world/body_drive.h"
#include "world/level_file.h"
#include "world/texture_table.h"

// Entry i of the pool and entry i of the records belong together, so neither may be reordered
// alone. The params block is one for all effects.
EffectPool* const effectPool = regionPlace<EffectPool>();
EffectRecord* const effectRecords = regionPlace<EffectRecord>(kEffectCount);
DynamicParams* const effectDynamicParams = regionPlace<DynamicParams>();

namespace {

constexpr int32_t kSpriteSort = 6;
constexpr int32_t kEffectMode = 3;
// A sprite model's centre and four corners, as the sprite drawing reads them.
constexpr uint16_t kSpriteVertices = 5;

// The blend fraction's second factor. A duration not above 0 (or NaN) holds the effect at its start: 1/0
// would make every blend, and with it the corners, NaN.
float blendScale(const EffectRecord* e) { return e->duration > 0.0f ? e->invDuration : 0.0f; }

// The fraction is elapsed times the inverse duration: 250 ms of 1000 between 10 and 30 gives 15.
float blend(const EffectRecord* e, float from, float to) { return lerpValue(e->elapsed, blendScale(e), from, to); }

uint8_t blendByte(const EffectRecord* e, uint8_t from, uint8_t to) {
  return static_cast<uint8_t>(truncToInt(blend(e, from, to)) & 0xFF);
}

// Values outside a byte wrap rather than clamp: 256 becomes 0 and 300 becomes 44.
uint8_t lowByte(float v) { return static_cast<uint8_t>(truncToInt(v) & 0xFF); }

// The sprite's vertices when its model has all five, else null.
ModelVertex* spriteVertices(const ObjectRecord* obj) {
  const ModelRecord* model = obj->params ? obj->params->model.get() : nullptr;
  if (!model || model->vertexCount < kSpriteVertices) return nullptr;
  return model->vertices.get();
}

bool isRegistered(const ObjectRecord* obj) {
  for (int32_t i = 0; i < effectPool->count; ++i)
    if (effectPool->objects[i].get() == obj) return true;
  return false;
}

void stepEffect(ObjectRecord* obj, bool flat) {
  // A record is found only through a motion block, which is why the heading can be read further
  // down without a null check.
  EffectRecord* e = effectRecordOf(obj);
  if (!e) return;
  e->elapsed += static_cast<float>(getFrameMs());
  // Holding elapsed at the duration freezes the blends at their end values. The effect does not
  // free itself; it keeps moving until releaseEffect is called.
  if (e->elapsed > e->duration) e->elapsed = e->duration;

  // The stem is read within its 8 bytes: a script may have filled all of them.
  char texture[32];
  // The fraction is cut off, so frames 0 to 7 show frame 3 at the halfway mark. With the stem
  // "fire" the texture looked up is "fire3".
  const int32_t frame = truncToInt(blend(e, e->frameStart, e->frameEnd));
  std::snprintf(texture, sizeof texture, "%.7s%d", e->baseName, static_cast<int>(frame));
  int n = findTexture(texture);
  if (n == -1) n = 0;
  setModelTexture(obj->params ? obj->params->model.get() : nullptr, n);

  const float s = blend(e, e->sizeStart, e->sizeEnd);
  if (ModelVertex* v = spriteVertices(obj)) {
    // Colour keys exist for the centre and the first corner only. Unless the effect is flat,
    // corners 2 to 4 keep the colours that the model already has.
    for (int k = 0; k < 2; ++k) {
      v[k].red = blendByte(e, e->startColour[k].red, e->endColour[k].red);
      v[k].green = blendByte(e, e->startColour[k].green, e->endColour[k].green);
      v[k].blue = blendByte(e, e->startColour[k].blue, e->endColour[k].blue);
    }
    if (flat) {
      for (int k = 2; k < kSpriteVertices; ++k) {
        v[k].red = v[1].red;
        v[k].green = v[1].green;
        v[k].blue = v[1].blue;
        v[k].unused = v[1].unused;
      }
    }
    // The corner offsets are angle units (4096 a turn), as the sprites were made with.
    const float a = objectDynamic(obj)->heading;
    v[1].x = s * cosAngle(a);
    v[1].y = s * sinAngle(a);
    v[2].x = -s * cosAngle(a + 90.0f);
    v[2].y = s * sinAngle(a + 90.0f);
    v[3].x = -s * cosAngle(a + 180.0f);
    v[3].y = -s * sinAngle(a + 180.0f);
    v[4].x = s * cosAngle(a + 270.0f);
    v[4].y = -s * sinAngle(a + 270.0f);
  }
  if (obj->params) obj->params->boundingRadius = s;

  // Velocity is per second, whereas elapsed and duration count milliseconds.
  const float seconds = getFrameSeconds();
  obj->x += e->velocity[0] * seconds;
  obj->y += e->velocity[1] * seconds;
  obj->z += e->velocity[2] * seconds;
}

Addr spawnEffectNative(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalOperands(slot, tempTop, cursor, 2);
  const Addr p = operandAddr(slot, 0), v = operandAddr(slot, 1);
  const Vec3 position{cellF32(p), cellF32(p + 4), cellF32(p + 8)};
  const Vec3 velocity{cellF32(v), cellF32(v + 4), cellF32(v + 8)};
  ObjectRecord* obj = spawnEffect(&position, &velocity);
  returnReference(slot, obj ? addrOf(obj) : 0);
  return cursor;
}

}  // namespace

void resetEffects() {
  *effectDynamicParams = DynamicParams{};
  *effectPool = EffectPool{};
  for (int i = 0; i < kEffectCount; ++i) effectRecords[i] = EffectRecord{};
}

EffectRecord* effectRecordOf(const ObjectRecord* obj) {
  const DynamicRecord* dyn = objectDynamic(obj);
  if (!dyn) return nullptr;
  const Addr first = addrOf(effectRecords);
  const Addr size = sizeof(EffectRecord);
  // Checked before the subtraction, which is unsigned and would wrap for a lower address. The data
  // must then point exactly at the start of a record, so an object that uses the field for
  // something else yields null and the setters ignore it.
  if (dyn->data < first) return nullptr;
  const Addr offset = dyn->data - first;
  if (offset % size != 0 || offset / size >= static_cast<Addr>(kEffectCount)) return nullptr;
  return &effectRecords[offset / size];
}

bool registerEffect(ObjectRecord* obj) {
  DynamicRecord* dyn = objectDynamic(obj);
  // Without a motion block of its own the record would be hung in level data.
  if (!dyn) {
    debugPrintf("Effect object has no motion block: %.19s", obj ? obj->name : "");
    return false;
  }
  if (!obj->params) {
    debugPrintf("Effect object has no params: %.19s", obj->name);
    return false;
  }
  // A second entry would redirect the object's data to a new record while the pool still listed
  // the old one.
  if (isRegistered(obj)) {
    debugPrintf("Effect object is already registered: %.19s", obj->name);
    return false;
  }
  if (effectPool->count >= kEffectCount) {
    debugPrint("Effect pool is full");
    return false;
  }
  // Taken after all the checks, so a refused object uses up no entry.
  const int32_t i = effectPool->count++;
  obj->sortType = kSpriteSort;
  effectPool->objects[i] = obj;
  obj->params->collisionRadius = 0.0f;
  effectRecords[i] = EffectRecord{};
  dyn->data = addrOf(&effectRecords[i]);
  dyn->params = effectDynamicParams;
  effectDynamicParams->mode = kEffectMode;
  return true;
}

ObjectRecord* spawnEffect(const Vec3* position, const Vec3* velocity) {
  for (int32_t i = 0; i < effectPool->count; ++i) {
    ObjectRecord* obj = effectPool->objects[i].get();
    EffectRecord* e = &effectRecords[i];
    // Entries emptied by forgetEffectObjectsOfBlock have no object and are passed over.
    if (!obj || e->inUse != 0) continue;
    bodySetPosition(obj, position->x, position->y, position->z);
    *e = EffectRecord{};
    // Everything else is zero after the wipe. A zero duration holds the effect at its start values
    // until setEffectDuration is called.
    e->inUse = 1;
    e->velocity[0] = velocity->x;
    e->velocity[1] = velocity->y;
    e->velocity[2] = velocity->z;
    if (obj->params) obj->params->boundingRadius = 0.0f;
    return obj;
  }
  return nullptr;
}

float updateEffect(ObjectRecord* obj) {
  stepEffect(obj, false);
  return 0.0f;
}

float updateEffectFlat(ObjectRecord* obj) {
  stepEffect(obj, true);
  return 0.0f;
}

float getEffectSize(ObjectRecord* obj) {
  const EffectRecord* e = effectRecordOf(obj);
  return e ? blend(e, e->sizeStart, e->sizeEnd) : 0.0f;
}

void setEffectColours(ObjectRecord* obj, int32_t key, float r1, float g1, float b1, float r2, float g2, float b2) {
  EffectRecord* e = effectRecordOf(obj);
  // Key 0 is the centre vertex and key 1 the first corner; other keys are ignored, as the colour
  // arrays hold two.
  if (!e || key < 0 || key > 1) return;
  e->startColour[key].red = lowByte(r1);
  e->startColour[key].green = lowByte(g1);
  e->startColour[key].blue = lowByte(b1);
  e->endColour[key].red = lowByte(r2);
  e->endColour[key].green = lowByte(g2);
  e->endColour[key].blue = lowByte(b2);
}

void releaseEffect(ObjectRecord* obj) {
  EffectRecord* e = effectRecordOf(obj);
  if (!e) return;
  obj->x = 0.0f;
  obj->y = 0.0f;
  obj->z = 0.0f;
  // The rest of the record keeps its values until spawnEffect wipes it for the next user.
  e->inUse = 0;
}

void setEffectSize(ObjectRecord* obj, float start, float end) {
  EffectRecord* e = effectRecordOf(obj);
  if (!e) return;
  e->sizeStart = start;
  e->sizeEnd = end;
}

void setEffectTexture(ObjectRecord* obj, const char* name, float first, float last) {
  EffectRecord* e = effectRecordOf(obj);
  if (!e) return;
  // Seven characters and the terminator fill the 8 bytes; a longer name is cut and a null one
  // becomes empty.
  std::snprintf(e->baseName, sizeof e->baseName, "%.7s", name ? name : "");
  e->frameStart = first;
  e->frameEnd = last;
}

void setEffectDuration(ObjectRecord* obj, float ms) {
  EffectRecord* e = effectRecordOf(obj);
  if (!e) return;
  e->duration = ms;
  // Stored along with the duration to spare a division per blend, so the two have to change
  // together. For a duration of 0 or less blendScale ignores it.
  e->invDuration = reciprocal(ms);
}

void forgetEffectObjectsOfBlock(Addr start, Addr end, int32_t hex) {
  // The count stays and nothing is moved up, because the remaining objects hold the addresses of
  // their records and would lose their match.
  for (int32_t i = 0; i < effectPool->count; ++i) {
    if (!worldObjectOfBlock(effectPool->objects[i].get(), start, end, hex)) continue;
    effectPool->objects[i] = nullptr;
    effectRecords[i] = EffectRecord{};
  }
}

// Every effect object goes with the level, so the pool is empty again and the next level's effects register
// from entry 0; otherwise each level load would use up entries for good.
void forgetEffectObjects() {
  for (int32_t i = 0; i < effectPool->count; ++i) {
    effectPool->objects[i] = nullptr;
    effectRecords[i] = EffectRecord{};
  }
  effectPool->count = 0;
}

void registerEffectNatives() {
  registerNative(622, "registerEffect", plainNative<registerEffect>);
  registerNative(623, "spawnEffect", spawnEffectNative);
  // Numbers 624 and 625 run the same function, so a script may call either.
  registerNative(624, "setEffectColours", plainNative<setEffectColours>);
  registerNative(625, "setEffectColours2", plainNative<setEffectColours>);
  registerNative(626, "updateEffect", plainNative<updateEffect>);
  registerNative(627, "updateEffectFlat", plainNative<updateEffectFlat>);
  registerNative(628, "getEffectSize", plainNative<getEffectSize>);
  registerNative(629, "releaseEffect", plainNative<releaseEffect>);
  registerNative(630, "setEffectSize", plainNative<setEffectSize>);
  registerNative(631, "setEffectTexture", plainNative<setEffectTexture>);
  registerNative(632, "setEffectDuration", plainNative<setEffectDuration>);
}
