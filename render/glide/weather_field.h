// The weather particle field: particles filling a cube wrapped around the view, falling with a velocity,
// fading with depth, drawn as points or short streak lines after the world.
#pragma once

#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"

constexpr int32_t kWeatherParticles = 10000;

struct WeatherParticle {
  float x, y, z;  // each in [0, cubeSize)
};
static_assert(sizeof(WeatherParticle) == 12);

struct WeatherField {
  WeatherParticle* points;  // allocated once, kept for the run
  int32_t allocated;
  int32_t count;
  uint8_t colour[4];  // red, green, blue and a byte not drawn
  Vec3 velocity;
  float streak;
  int32_t enabled;
  float halfSize;  // A: scale x far distance
  float fadeFactor;
  float cubeSize;
  Vec3 volume[5];  // camera space: the far corners at depth A, then the eye
  Plane planes[5];
  Vec3 origin;  // the cube's world corner at the last draw
  Vec3 step;    // the last frame's movement
};

extern WeatherField weatherField;

// 1, or 0 (field off, no particles) when the block cannot be had. Called again it keeps the block it has.
int initWeather(int32_t n);
// The origin moves on by the velocity plus the reference vector: once a frame.
void updateWeather(const Vec3* reference);
// Draws the field seen from camera slot t (whose position is the eye); the accelerator's state is put back.
void drawWeather(const Transform* camera);
