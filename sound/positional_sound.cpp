/*
 * Fills a tracker's pan, attenuation and start delay from where the sound and the listener stand.
 * The delay functions fit the mixer's start callback and the update functions its param callback;
 * both take the listener as context and the sound's position as slot, resolve it to a point and
 * hand that to shared arithmetic. buildSoundTables has to run before a pan, distance or volume is
 * looked up.
 */
#include "sound/positional_sound.h"

#include <cmath>
#include <cstdlib>

#include "base/services.h"
#include "render/sine_table.h"
#include "world/object_store.h"

DecibelTables decibelTables;

namespace {

constexpr float kMsPerMm = 0.003021148f;  // sound travels 331 mm per ms

int32_t truncDouble(double v) { return static_cast<int32_t>(v); }

// A static listener has no motion block, and so no heading of its own.
float headingOf(const ObjectRecord* obj) {
  const DynamicRecord* dyn = objectDynamic(obj);
  return dyn ? dyn->heading : 0.0f;
}

void slotPoint(const SoundPosition* pos, bool bound, float out[3]) {
  const ObjectRecord* obj = bound ? pos->object.get() : nullptr;
  out[0] = obj ? obj->x : pos->x;
  out[1] = obj ? obj->y : pos->y;
  out[2] = obj ? obj->z : pos->z;
}

void startDelayFrom(void* context, const float point[3], TrackerParams* params) {
  const ObjectRecord* listener = static_cast<const ObjectRecord*>(context);
  if (!listener) return;
  // Sums the distances along the axes instead of taking the straight line: 30000 and 40000 mm on
  // two axes count as 70000 mm and give 211 ms, where 50000 would give 151.
  const float d = std::fabs(point[0] - listener->x) + std::fabs(point[1] - listener->y) +
                  std::fabs(point[2] - listener->z);
  params->startDelay = truncToInt(d * kMsPerMm);
}

}  // namespace

void buildSoundTables() {
  const double pi = 3.14159265358979323846;
  for (int32_t i = 0; i < kPanTableSize - 1; ++i) {
    // The angle grows toward a quarter turn as i nears 1024; at 512 it is pi/4, so v is 3000 *
    // log2(1.5), cut to 1754.
    const double a = std::asin(i / std::sqrt(double(i) * i + double(1024 - i) * (1024 - i)));
    const double v = 3000.0 * std::log2(1.0 + (2.0 / pi) * a);
    decibelTables.panRight[i] = truncDouble(v);
    decibelTables.panLeft[i] = truncDouble(-v);
  }
  decibelTables.panRight[kPanTableSize - 1] = 3000;
  decibelTables.panLeft[kPanTableSize - 1] = -3000;

  for (int32_t i = 0; i < 4; ++i) decibelTables.distance[i] = 0;
  // Falls by about 301 for each doubling of the distance: entry 6 is 1000 * log10(3/6) = -301,
  // entry 12 is -602.
  for (int32_t i = 4; i < kDistanceTableSize - 1; ++i)
    decibelTables.distance[i] = truncDouble(1000.0 * std::log10(3.0 / i));
  decibelTables.distance[kDistanceTableSize - 1] = -5700;

  decibelTables.volume[0] = -10000;
  for (int32_t i = 1; i < kVolumeTableSize; ++i)
    decibelTables.volume[i] = truncDouble(1000.0 * std::log10(i * double(0.01010101f)));
}

int32_t volumePercentToDb(int32_t p) {
  if (p < 0) {
    debugPrint("Sound with negative volume parameter!");
    p = 0;
  } else if (p > 100) {
    debugPrint("Sound with excessive volume parameter!");
    p = 100;
  }
  // The table is read one entry below the percentage: 50 takes volume[49], which is 1000 *
  // log10(49/99) = -305.
  return p == 0 ? -5700 : decibelTables.volume[p - 1];
}

int32_t panToDb(int32_t p) {
  if (p == 0) return 0;
  if (p >= 1024) return 3000;
  if (p <= -1024) return -3000;
  return p < 0 ? decibelTables.panLeft[-p] : decibelTables.panRight[p];
}

void listenerPanAndAttenuation(const ObjectRecord* listener, const float point[3], TrackerParams* params) {
  const float dx = point[0] - listener->x;
  const float dy = point[1] - listener->y;
  const float dz = point[2] - listener->z;
  const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);

  // A sound at the listener's own position has no side: it sounds from the middle.
  const float h = headingOf(listener);
  // The offset's share along the listener's side axis, from -1024 to 1024. Height counts only in
  // dist, so a sound high above moves toward the middle.
  const int32_t side = dist > 0.0f ? truncToInt(1024.0f * (-sinAngle(h) * dz - cosAngle(h) * dx) / dist) : 0;
  params->pan = panToDb(side);

  int32_t q = truncToInt(dist - 1000.0f);
  if (q <= 0) {
    params->attenuation = 0;
    return;
  }
  q /= 1000;
  // The roll-off shortens the distance before the lookup: 13500 away gives q = 12 and -602, while
  // a roll-off of 0.5 makes it 6 and -301.
  if (params->rollOff > 0.0f && params->rollOff < 1.0f) q = truncToInt(static_cast<float>(q) * params->rollOff);
  if (q < 1)
    params->attenuation = 0;
  else if (q >= kDistanceTableSize)
    params->attenuation = -5700;
  else
    params->attenuation = decibelTables.distance[q];
}

void updateObjectSound(void* context, void* slot, TrackerParams* params) {
  const ObjectRecord* listener = static_cast<const ObjectRecord*>(context);
  const SoundPosition* pos = static_cast<const SoundPosition*>(slot);
  // Once the object is gone, the params keep the pan and attenuation they last had.
  if (!listener || !pos->object) return;
  float p[3];
  slotPoint(pos, true, p);
  listenerPanAndAttenuation(listener, p, params);
}

void updatePointSound(void* context, void* slot, TrackerParams* params) {
  const ObjectRecord* listener = static_cast<const ObjectRecord*>(context);
  if (!listener) return;
  float p[3];
  slotPoint(static_cast<const SoundPosition*>(slot), false, p);
  listenerPanAndAttenuation(listener, p, params);
}

void objectSoundDelay(void* context, void* slot, TrackerParams* params) {
  const SoundPosition* pos = static_cast<const SoundPosition*>(slot);
  if (!pos->object) return;
  float p[3];
  slotPoint(pos, true, p);
  startDelayFrom(context, p, params);
}

void pointSoundDelay(void* context, void* slot, TrackerParams* params) {
  float p[3];
  slotPoint(static_cast<const SoundPosition*>(slot), false, p);
  startDelayFrom(context, p, params);
}
