/*
 * Keeps a block of particles in a cube that repeats through the world, and draws those inside the
 * view as points or short lines. initWeather has to succeed first: it fills the block and leaves
 * the field switched off. Each updateWeather call moves only the cube's origin and stores the
 * step; drawWeather turns the gap between that origin and the view's lower corner into a shift,
 * wraps the particles by it and makes that corner the new origin. The functions work on the one
 * shared weatherField.
 */
#include "render/glide/weather_field.h"

#include <cmath>
#include <cstdlib>

#include "platform/glide/glide.h"
#include "platform/win/random.h"
#include "render/glide/glide_render.h"
#include "render/scene.h"

WeatherField weatherField = {};

namespace {

// The cube size before any volume is set: the particles start in the unit cube.
constexpr float kUnitCube = 1.0f;

// The half width at depth a is what projects to 320 pixels: with a focalX of 640 and an a of 1000,
// x is 500. drawWeather picks its plane corners by index, so the order here must stay.
void buildViewVolume(float a) {
  const Projection& p = projection;
  const float x = a * 320.0f / p.focalX, y = a * 240.0f / p.focalY;
  Vec3* v = weatherField.volume;
  v[0] = {-x, -y, a};
  v[1] = {x, -y, a};
  v[2] = {-x, y, a};
  v[3] = {x, y, a};
  v[4] = {0.0f, 0.0f, 0.0f};
}

// Back into [0, size) after moving by minus d.
float wrapped(float p, float d, float size) {
  // One addition is enough because p and d both lie between 0 and size: p 10, d 30 and size 100
  // give -20, then 80.
  float q = p - d;
  if (q < 0.0f) q += size;
  return q;
}

bool insideRect(float x, float y) {
  const Projection& p = projection;
  return x >= p.viewLeft && x <= p.viewRight && y >= p.viewTop && y <= p.viewBottom;
}

}  // namespace

int initWeather(int32_t n) {
  WeatherField& w = weatherField;
  // The block is kept only when the same n is asked for again; another n frees it and allocates
  // anew, and 0 or less leaves none.
  if (!w.points || w.allocated != n) {
    std::free(w.points);
    w.points = n > 0 ? static_cast<WeatherParticle*>(std::malloc(static_cast<size_t>(n) * sizeof(WeatherParticle)))
                     : nullptr;
    w.allocated = w.points ? n : 0;
  }
  w.enabled = 0;
  if (!w.points) {
    w.count = 0;
    return 0;
  }
  // Fifteen random bits over 32768 give 0 up to just under 1, so each particle starts inside the
  // unit cube.
  for (int32_t i = 0; i < n; ++i) {
    w.points[i].x = static_cast<float>(nextRandom() & 0x7FFF) / 32768.0f;
    w.points[i].y = static_cast<float>(nextRandom() & 0x7FFF) / 32768.0f;
    w.points[i].z = static_cast<float>(nextRandom() & 0x7FFF) / 32768.0f;
  }
  // Must be set before setWeatherVolume, which scales the particles by the ratio of the new size
  // to this one.
  w.cubeSize = kUnitCube;
  w.count = n;
  w.origin = {0.0f, 0.0f, 0.0f};
  w.step = {0.0f, 0.0f, 0.0f};
  setWeatherVolume(0.5f, 0.125f);
  w.velocity = {0.0f, 300.0f, 0.0f};
  w.colour[0] = 128;
  w.colour[1] = 255;
  w.colour[2] = 255;
  w.colour[3] = 0;
  w.streak = 0.0f;
  return 1;
}

// The cube's edge is twice the depth a. With a far distance of 8000, scale 0.5 and fade 0.125, a
// is 4000, the edge 8000 and the fade factor 1/3000: full opacity up to depth 1000, none at 4000.
// A fade below scale keeps the factor positive.
void setWeatherVolume(float scale, float fade) {
  WeatherField& w = weatherField;
  const float far = projection.farDistance;
  const float a = scale * far;
  const float size = 2.0f * a;
  // A far distance of 0 would shrink every particle to the corner for good.
  if (!(size > 0.0f) || !std::isfinite(size)) return;
  w.halfSize = a;
  w.fadeFactor = 1.0f / (a - fade * far);
  // Rebuilt every time, so a changed field of view takes effect too.
  buildViewVolume(a);
  if (size == w.cubeSize) return;
  const float k = size / w.cubeSize;
  // Runs over the whole block, not just count, so that particles hidden now still fit the cube
  // when the count is raised.
  for (int32_t i = 0; w.points && i < w.allocated; ++i) {
    w.points[i].x *= k;
    w.points[i].y *= k;
    w.points[i].z *= k;
  }
  w.cubeSize = size;
}

// The limit is the allocated block, so asking for more particles than initWeather made shows just
// those there are.
void weatherSetCount(int32_t n) {
  if (n < 0) n = 0;
  if (n > weatherField.allocated) n = weatherField.allocated;
  weatherField.count = n;
}

void setWeatherVelocity(const Vec3* velocity) { weatherField.velocity = *velocity; }

void setWeatherColor(RenderColour rgb) {
  weatherField.colour[0] = rgb.red;
  weatherField.colour[1] = rgb.green;
  weatherField.colour[2] = rgb.blue;
}

void setWeatherStreak(float streak) { weatherField.streak = streak; }

void setWeatherEnabled(int32_t on) { weatherField.enabled = on != 0 && weatherField.allocated > 0 ? 1 : 0; }

// The particles move against the step: a velocity of y 300 with a zero reference lowers the
// origin's y by 300. Two calls before a draw both move the field, but the streak shows just the
// last step.
void updateWeather(const Vec3* reference) {
  WeatherField& w = weatherField;
  w.step = {w.velocity.x + reference->x, w.velocity.y + reference->y, w.velocity.z + reference->z};
  w.origin = {w.origin.x - w.step.x, w.origin.y - w.step.y, w.origin.z - w.step.z};
}

void drawWeather(const Transform* camera) {
  WeatherField& w = weatherField;
  if (!w.enabled || !w.points || !glideBackend.open) return;
  GlideState saved;
  glideGetState(&saved);
  glideColorCombine(kGlideCombineFunctionLocal, kGlideCombineFactorOne, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
  glideAlphaBlendFunction(kGlideBlendSrcAlpha, kGlideBlendOneMinusSrcAlpha, kGlideBlendZero, kGlideBlendZero);
  glideAlphaCombine(kGlideCombineFunctionLocal, kGlideCombineFactorZero, kGlideCombineLocalIterated,
                    kGlideCombineOtherConstant, 0);
  glideAlphaTestFunction(kGlideCmpAlways);
  // Particles blend by their vertex alpha and write no depth, so they cannot hide what is drawn
  // after them.
  glideDepthMask(0);

  // The visible part of the cube: the view volume in world space and the lower corner of its box.
  Vec3 world[5];
  Vec3 low = camera->position;
  for (int i = 0; i < 5; ++i) {
    Vec3 r;
    rotateVectorTransposed(&r, &w.volume[i], camera);
    world[i] = {r.x + camera->position.x, r.y + camera->position.y, r.z + camera->position.z};
    low = {std::fmin(low.x, world[i].x), std::fmin(low.y, world[i].y), std::fmin(low.z, world[i].z)};
  }
  Plane planes[5];
  // The order of the three points decides which way a normal faces; swapping two would turn the
  // inside test below around for that plane.
  planeFromPoints(&world[0], &world[2], &world[3], &planes[0]);
  planeFromPoints(&world[0], &world[1], &world[4], &planes[1]);
  planeFromPoints(&world[1], &world[3], &world[4], &planes[2]);
  planeFromPoints(&world[3], &world[2], &world[4], &planes[3]);
  planeFromPoints(&world[2], &world[0], &world[4], &planes[4]);
  for (int i = 0; i < 5; ++i) w.planes[i] = planes[i];

  const float size = w.cubeSize;
  auto shiftOf = [size](float d) {
    // fmod keeps the sign of d, so a negative remainder is lifted by one size: -30 in a cube of
    // 100 becomes 70. Moves of many cubes reduce to one the same way.
    float s = std::fmod(d, size);
    if (s < 0.0f) s += size;
    return s;
  };
  const Vec3 shift = {shiftOf(low.x - w.origin.x), shiftOf(low.y - w.origin.y), shiftOf(low.z - w.origin.z)};
  // Set only after shift is taken; before it, shift would be zero and the particles would travel
  // with the camera.
  w.origin = low;

  setViewMatrix(camera);
  Vec3 step;
  rotateVector(&step, &w.step, camera);
  const float streakX = step.x * w.streak, streakY = -step.y * w.streak;
  const float a = w.halfSize;
  const int32_t count = w.count < w.allocated ? w.count : w.allocated;
  for (int32_t i = 0; i < count; ++i) {
    // Wrapping comes before the visibility tests, because a particle skipped here would keep a
    // place relative to the old origin.
    WeatherParticle& p = w.points[i];
    // The particle keeps its world place while the cube follows the view.
    p.x = wrapped(p.x, shift.x, size);
    p.y = wrapped(p.y, shift.y, size);
    p.z = wrapped(p.z, shift.z, size);
    const Vec3 at = {low.x + p.x, low.y + p.y, low.z + p.z};
    bool inside = true;
    for (int k = 0; k < 5 && inside; ++k)
      inside = planes[k].nx * at.x + planes[k].ny * at.y + planes[k].nz * at.z - planes[k].d >= 0.0f;
    if (!inside) continue;
    Vec3 screen, view;
    transformAndProject(&screen, &view, &at);
    // At or behind the eye there is nothing to divide by.
    if (!(view.z > 0.0f) || !insideRect(screen.x, screen.y)) continue;
    // With a at 4000 and a factor of 1/3000, depth 2500 gives 0.5.
    float alpha = (a - view.z) * w.fadeFactor;
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    GlideVertex head = {};
    head.x = snapCoordinate(screen.x);
    head.y = snapCoordinate(screen.y);
    head.oow = 304.8f / view.z;
    head.r = w.colour[0];
    head.g = w.colour[1];
    head.b = w.colour[2];
    head.a = alpha * 255.0f;
    if (w.streak > 0.0f) {
      // The movement shrinks with depth like the picture does: focalX 320 at depth 640 halves it.
      // A streak of one pixel or less on both axes falls through to the point below.
      const float k = projection.focalX / view.z;
      const float dx = k * streakX, dy = k * streakY;
      if (std::fabs(dx) > 1.0f || std::fabs(dy) > 1.0f) {
        GlideVertex tail = head;
        tail.x = snapCoordinate(screen.x + dx);
        tail.y = snapCoordinate(screen.y + dy);
        tail.a = 0.0f;
        // A particle whose tail would leave the screen is not drawn.
        if (insideRect(screen.x + dx, screen.y + dy)) glideDrawLine(&head, &tail);
        continue;
      }
    }
    glideDrawPoint(&head);
  }
  glideSetState(&saved);
}
