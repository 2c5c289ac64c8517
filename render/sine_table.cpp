/*
 * Computes one full turn of sine once at start-up; entry 1024, a quarter turn, is exactly 1.
 */
#include "render/sine_table.h"

#include <cmath>

namespace {

const float* buildSineTable() {
  static float table[4096];
  for (int i = 0; i < 4096; ++i) {
    double s = std::sin(2.0 * M_PI * i / 4096.0);
    table[i] = static_cast<float>(std::round(s * 1e6) / 1e6);
  }
  return table;
}

}  // namespace

const float* const sineTable = buildSineTable();
