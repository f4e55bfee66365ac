// The shadow effect: the alpha of an input picture, blurred with a Gaussian
// kernel and tinted with one colour. The output grows by three standard
// deviations on every side, as far as the kernel reaches.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "command_list.h"

namespace ostrel::render {

// Blurs an 8-bit alpha plane in place with a Gaussian of standard deviation
// `sigma` pixels: the sampled kernel out to 3 sigma (rounded up to whole
// pixels), normalised so that mass is kept, in each direction; edges padded
// with transparency. sigma <= 0 or NaN changes nothing.
void gaussianBlurAlpha(uint8_t* alpha, int width, int height, int stride, float sigma);

struct ShadowColor {
  float r, g, b, a;  // straight alpha, nominally 0-1
};

// Draws the shadow of the closed command list `input` into `cr` in its current
// transform, shifted by (offsetX, offsetY): input alpha blurred with standard
// deviation `sigma`, times `color`, composited source-over; under a transform
// that is a plain translation the blurred image is shifted onto whole pixels
// with bilinear weights, otherwise sampled bilinearly (from sigma 8 on it is
// computed on a grid of floor(sigma / 4) canvas pixels, which such a blur
// cannot show, and always sampled). Nothing is drawn when the input has no
// ink, or when the blurred picture would exceed 16 M pixels.
// `inputBounds`, when given, must enclose everything the list draws (in its
// space); it spares measuring the list, which costs a replay.
void drawShadow(cairo_t* cr, const CommandList& input, float sigma, ShadowColor color, float offsetX,
                float offsetY, const IntRect* inputBounds = nullptr);

// Paints the shadow's input into a context whose transform takes the
// input's space to the silhouette's pixels; the paint's alpha is what
// counts.
using SilhouettePainter = std::function<void(cairo_t* silhouette)>;

// drawShadow with the input painted by `paint` instead of replayed from a
// list, within `inputBounds` (required, in the input's space): for an input
// that can be painted faster than recorded and replayed.
void drawShadow(cairo_t* cr, const SilhouettePainter& paint, const IntRect& inputBounds, float sigma,
                ShadowColor color, float offsetX, float offsetY);

// The shadow without its colour: the blurred silhouette, placed for the
// transform of the context it was made for. drawShadow is makeShadowMask,
// then paintShadowMask; a mask kept can be painted again, in any colour,
// onto a context with the same transform (a title whose colours change
// keeps its shadow).
struct ShadowMask {
  std::shared_ptr<cairo_surface_t> surface;  // A8; null: nothing to paint
  // At whole device pixels (x, y), drawn under the identity; otherwise
  // through a bilinear pattern with the matrix `place`, under the transform.
  bool whole = false;
  double x = 0, y = 0;
  cairo_matrix_t place{};
  size_t bytes() const;
};

ShadowMask makeShadowMask(cairo_t* cr, const SilhouettePainter& paint, const IntRect& inputBounds, float sigma,
                          float offsetX, float offsetY);
void paintShadowMask(cairo_t* cr, const ShadowMask& mask, ShadowColor color);

}  // namespace ostrel::render
