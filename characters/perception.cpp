#include "characters/perception.h"

#include <cmath>

#include "characters/character_records.h"
#include "render/math3d.h"
#include "script/pools.h"
#include "script/script_instances.h"

float* const launchPoint = regionPlace<float>(3);

namespace {

GuardList* guardRecord(int i) {
  const NativeTypePool* pool = nativeTypePool(kNativeTypeGuardList);
  if (!pool || i >= pool->count) return nullptr;
  return toPtr<GuardList>(pool->base + static_cast<Addr>(i * pool->recordSize));
}

}  // namespace

void alertGuardsToShot(const Vec3* point) {
  launchPoint[0] = point->x;
  launchPoint[1] = point->y;
  launchPoint[2] = point->z;
  const Vec3 p = *point;  // the handlers may change what point names
  for (int i = 0; i < kGuardListCount; ++i) {
    const GuardList* g = guardRecord(i);
    if (!g) break;
    const ObjectRecord* obj = g->guard.get();
    if (!obj) continue;
    if (std::fabs(p.x - obj->x) + std::fabs(p.z - obj->z) > 100000.0f) continue;
    const DynamicRecord* dyn = objectDynamic(obj);
    if (!dyn || !dyn->params || dyn->params->mode != 11) continue;
    const CharacterData* c = characterDataOf(obj);
    if (!c || !c->ai) continue;
    const uint16_t instance = static_cast<uint16_t>(truncToInt(c->ai->characterIdValue));
    setCallArg(addrOf(launchPoint), 1);
    scriptSendMessage(instance, 800);
  }
}
