#include "platform/win/random.h"

namespace {

// Unseeded, the generator starts as if seeded with 1.
uint32_t g_randomState = 1;

}  // namespace

void seedRandom(uint32_t seed) { g_randomState = seed; }

int nextRandom() {
  // Unsigned arithmetic: the state wraps modulo 2^32 as intended.
  g_randomState = g_randomState * 214013u + 2531011u;
  return static_cast<int>((g_randomState >> 16) & 0x7fffu);
}
