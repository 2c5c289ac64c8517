// The program's one random generator: the classic linear congruential generator with results 0 to 32767.
// Seeded once at start from the tick count; tests seed it themselves.
#pragma once

#include <cstdint>

void seedRandom(uint32_t seed);
// The next value, 0 to 32767.
int nextRandom();
