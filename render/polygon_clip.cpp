/*
 * Measures points against the four sides of the view, for cutting polygons. A point is inside the
 * top or left when its value is not negative, and inside the right or bottom when it is not
 * positive.
 */
#include "render/polygon_clip.h"

#include "render/scene.h"

float frustumSideValue(float x, float y, float z, int side) {
  const Projection& p = projection;
  switch (side) {
    case 1: return y * p.focalY + p.halfViewHeight * z;
    case 2: return x * p.focalX - p.extentRight * z;
    case 4: return y * p.focalY - p.extentBottom * z;
    default: return x * p.focalX + p.halfViewWidth * z;
  }
}

float screenSideValue(float x, float y, int side) {
  const Projection& p = projection;
  switch (side) {
    case 1: return y - p.viewTop;
    // With viewRight 640, x = 639 gives 0 and is inside; 640 gives 1.
    case 2: return x - p.viewRight + 1.0f;
    case 4: return y - p.viewBottom + 1.0f;
    default: return x - p.viewLeft;
  }
}

int32_t screenOutcode(float x, float y) {
  const Projection& p = projection;
  int32_t code = 0;
  if (x < p.viewLeft) code |= 8;
  if (x > p.viewRight - 1.0f) code |= 2;
  if (y < p.viewTop) code |= 1;
  if (y > p.viewBottom - 1.0f) code |= 4;
  return code;
}
