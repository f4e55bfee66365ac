// The value types of the drawing context. Points, rectangles and the 3 x 2
// matrix (row vectors, rotate/skew helpers in degrees clockwise on screen)
// are those of geometry.h; colours are straight (not premultiplied) red,
// green, blue, alpha floats.
#pragma once

#include "geometry.h"

namespace ostrel::render {

struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
};

inline float rectWidth(const Rect& r) { return r.right - r.left; }
inline float rectHeight(const Rect& r) { return r.bottom - r.top; }

// Rotation and skew about a centre, in degrees clockwise on screen.
inline Affine makeRotateMatrix(float degrees, Point center) {
  return Affine::rotation(degrees, center);
}
inline Affine makeSkewMatrix(float degreesX, float degreesY, Point center) {
  return Affine::skew(degreesX, degreesY, center);
}

}  // namespace ostrel::render
