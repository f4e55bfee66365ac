// The shadow effect: the alpha of an input picture, blurred with a Gaussian
// kernel and tinted with one colour. The output grows by three standard
// deviations on every side, as far as the kernel reaches.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "command_list.h"

namespace ostrel::render {

// Blurs an 8-bit alpha plane in place with a Gaussian of standard deviation
// `sigma` pixels, approximated by three box filters in each direction (mass
// kept, reach at most 3 sigma, edges padded with transparency). sigma <= 0 or
// NaN changes nothing.
void gaussianBlurAlpha(uint8_t* alpha, int width, int height, int stride, float sigma);

struct ShadowColor {
  float r, g, b, a;  // straight alpha, nominally 0-1
};

// Draws the shadow of the closed command list `input` into `cr` in its current
// transform, shifted by (offsetX, offsetY): input alpha blurred with standard
// deviation `sigma`, times `color`, composited source-over; the blurred image
// is sampled bilinearly (from sigma 4 on it is computed at half resolution,
// which such a blur cannot show). Nothing is drawn when the input has no ink, or when
// the blurred picture would exceed 16 M pixels.
// `inputBounds`, when given, must enclose everything the list draws (in its
// space); it spares measuring the list, which costs a replay.
void drawShadow(cairo_t* cr, const CommandList& input, float sigma, ShadowColor color, float offsetX,
                float offsetY, const IntRect* inputBounds = nullptr);

}  // namespace ostrel::render
