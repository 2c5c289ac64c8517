// The weather operations the view natives call. pc-glide draws a field of falling particles; in pc-rw each of
// these does nothing.
#pragma once

#include <cstdint>

#include "render/math3d.h"
#include "render/render_backend.h"

// The particle cube's half size and the start of the fade, both as fractions of the far distance. A cube
// size that is not positive and finite is ignored.
void setWeatherVolume(float scale, float fade);
// The number of particles drawn, kept within 0 and the number there are.
void weatherSetCount(int32_t n);
// Millimetres a frame; particles move by minus the velocity.
void setWeatherVelocity(const Vec3* velocity);
void setWeatherColor(RenderColour rgb);
// Above 0 fast particles are drawn as streak lines.
void setWeatherStreak(float streak);
// A field without particles stays off.
void setWeatherEnabled(int32_t on);
