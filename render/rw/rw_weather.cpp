// This program draws no weather.
#include "render/weather.h"

void setWeatherVolume(float, float) {}
void weatherSetCount(int32_t) {}
void setWeatherVelocity(const Vec3*) {}
void setWeatherColor(RenderColour) {}
void setWeatherStreak(float) {}
void setWeatherEnabled(int32_t) {}
