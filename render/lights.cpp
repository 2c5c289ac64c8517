/*
 * Holds a fixed table of lights and works out which of them fall on an object and its faces.
 * lightObject or lightObjectFar fills the view context's list from the table, and sumFaceLights
 * then adds up colours from that list, reading radius and colour from the table again. A slot is
 * free when inUse is 0, which adding, collecting and the timers all go by.
 */
#include "render/lights.h"

#include <algorithm>
#include <cstring>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "base/services.h"
#include "render/scene.h"
#include "world/level_file.h"
#include "world/object_store.h"

LightRecord* const lightRecords = regionPlace<LightRecord>(kLightCount);

namespace {

constexpr float kFarLightRadius = 15000.0f;  // lights this wide are left to the near objects

bool validIndex(int32_t i) { return i >= 0 && i < kLightCount; }

// Takes the lowest free slot, so an index freed by lightRemove or a timer can soon name a
// different light.
int32_t addLight(const LightRecord* record, bool keepTimer) {
  for (int32_t i = 0; i < kLightCount; ++i) {
    LightRecord& slot = lightRecords[i];
    if (slot.inUse != 0) continue;
    std::memcpy(&slot, record, sizeof slot);
    // Set after the copy, so the slot counts as taken whatever inUse the caller's record held.
    slot.inUse = 1;
    if (!keepTimer) slot.timer = kLightPermanent;
    return i;
  }
  // A burst of short lights (muzzle flashes) can fill the table; the extra one is simply not shown.
  debugPrint("Attempted to add too many lights to the world.");
  return -1;
}

// Lights are taken in table order, not by nearness; once the list holds kViewLightCount, later
// ones are left out. An object without parameters counts as a point.
void collectLights(ViewContext* ctx, const ObjectRecord* object, bool skipWide) {
  ctx->lightCount = 0;
  const ObjectParams* params = object->params.get();
  const float r = params ? params->boundingRadius : 0.0f;
  for (int32_t i = 0; i < kLightCount && ctx->lightCount < kViewLightCount; ++i) {
    const LightRecord& light = lightRecords[i];
    if (light.inUse == 0) continue;
    if (skipWide && light.radius >= kFarLightRadius) continue;
    const float dx = object->x - light.x, dy = object->y - light.y, dz = object->z - light.z;
    const float reach = r + light.radius;
    // Compares squares to spare a root. With a bounding radius of 500 and a light radius of 2000,
    // a light 2400 away is kept and one 2600 away is dropped.
    if (reach * reach < dx * dx + dy * dy + dz * dz) continue;
    // Copied in world coordinates. sumFaceLights compares these directly with planes and vertices,
    // so all of them must be in one space by then.
    ctx->lightPositions[ctx->lightCount] = {light.x, light.y, light.z};
    ctx->lightIndices[ctx->lightCount] = i;
    ++ctx->lightCount;
  }
}

}  // namespace

void lightClearAll() { std::memset(lightRecords, 0, sizeof(LightRecord) * kLightCount); }

int32_t lightAdd(const LightRecord* record) { return addLight(record, false); }
// A record whose timer is exactly kLightPermanent stays until removed, even when added this way.
int32_t lightAddTimed(const LightRecord* record) { return addLight(record, true); }

void lightRemove(int32_t i) {
  if (!validIndex(i)) return;
  lightRecords[i].inUse = 0;
  lightRecords[i].timer = kLightPermanent;
}

// Gives the slot itself, not a copy: changes take effect at once, and the address may later hold
// another light.
LightRecord* lightGet(int32_t i) { return validIndex(i) ? &lightRecords[i] : nullptr; }

void lightSetColor(int32_t i, RenderColour colour) {
  if (validIndex(i)) lightRecords[i].colour = colour;
}

void lightSetPosition(int32_t i, const Vec3* p) {
  if (!validIndex(i)) return;
  lightRecords[i].x = p->x;
  lightRecords[i].y = p->y;
  lightRecords[i].z = p->z;
}

void lightObject(ViewContext* ctx, ObjectRecord* object) {
  ctx->lightCount = 0;
  if (object->sortType == 5) {
    // A node model far off takes only the lights an ordinary static object would.
    const ObjectParams* params = object->params.get();
    const float r = params ? params->boundingRadius : 0.0f;
    const float dx = object->x - cameraPosition.x, dy = object->y - cameraPosition.y,
                dz = object->z - cameraPosition.z;
    // With a far distance of 50000 and a bounding radius of 1000, the wide lights drop out beyond
    // 11000 from the camera.
    const float limit = projection.farDistance * 0.2f + r;
    if (dx * dx + dy * dy + dz * dz > limit * limit) {
      lightObjectFar(ctx, object);
      return;
    }
  }
  collectLights(ctx, object, false);
}

void lightObjectFar(ViewContext* ctx, ObjectRecord* object) { collectLights(ctx, object, true); }

void lightUpdateTimers() {
  const float elapsed = static_cast<float>(msSinceFrameStart());
  for (int32_t i = 0; i < kLightCount; ++i) {
    LightRecord& light = lightRecords[i];
    if (light.inUse == 0 || light.timer == kLightPermanent) continue;
    // Tested before the countdown, which gives an expired light its last frame. At 20 ms a frame,
    // a timer of 30 goes to 10, then to -10 and so to kLightExpiring, and the next update frees
    // the slot. Replacing negative values also keeps a countdown that lands on -1 from reading as
    // permanent.
    if (light.timer == kLightExpiring) {
      light.inUse = 0;
      light.timer = kLightPermanent;
      continue;
    }
    light.timer -= elapsed;
    // Shown for this frame still, freed at the next update.
    if (light.timer < 0.0f) light.timer = kLightExpiring;
  }
}

// Adds to sum without clearing or capping it, so the caller supplies the starting values and
// handles totals above 255.
void sumFaceLights(const ModelFace* face, const ViewContext* ctx, const ModelVertex* const mv[3], float sum[3][3]) {
  const bool hasPlane = ctx->planes && face->plane < ctx->model->planeCount;
  const int32_t lights = hasPlane ? std::min(ctx->lightCount, kViewLightCount) : 0;
  for (int32_t i = 0; i < lights; ++i) {
    const FacePlane& plane = ctx->planes[face->plane];
    const Vec3& q = ctx->lightPositions[i];
    // Written as a negation so that a light lying in the plane, or a NaN result, is skipped too.
    if (!(plane.nx * q.x + plane.ny * q.y + plane.nz * q.z - plane.d > 0.0f)) continue;
    const int32_t index = ctx->lightIndices[i];
    if (index < 0 || index >= kLightCount) continue;
    const LightRecord& light = lightRecords[index];
    const float radius2 = light.radius * light.radius;
    for (int k = 0; k < 3; ++k) {
      const float dx = mv[k]->x - q.x, dy = mv[k]->y - q.y, dz = mv[k]->z - q.z;
      // There is no falloff: a vertex within the radius gets the full colour, one beyond it gets
      // nothing.
      if (dx * dx + dy * dy + dz * dz > radius2) continue;
      sum[k][0] += static_cast<float>(light.colour.red);
      sum[k][1] += static_cast<float>(light.colour.green);
      sum[k][2] += static_cast<float>(light.colour.blue);
    }
  }
}
