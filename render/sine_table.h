// One table of 4096 floats serves sine and cosine of angles in units of 4096 per turn.
#pragma once

#include "base/address_space.h"

// Entry i is sin(2 pi i / 4096) rounded to six decimals.
extern const float* const sineTable;

// Sine of angle a: entry truncate(a) AND 4095.
inline float sinAngle(float a) { return sineTable[static_cast<uint32_t>(truncToInt(a)) & 4095u]; }
// Cosine of angle a: entry truncate(a + 1024) AND 4095, the 1024 added to the float before truncation.
inline float cosAngle(float a) { return sineTable[static_cast<uint32_t>(truncToInt(a + 1024.0f)) & 4095u]; }
