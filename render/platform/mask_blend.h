// One colour through an 8-bit mask, source-over onto an image: what
// cairo_set_source_rgba and cairo_mask_surface do under the identity
// transform, done in row bands on the band workers without Cairo's set-up.
// A caption's shadow is such a mask, as large as the caption.
#pragma once

#include <cairo.h>

namespace ostrel::render {

// Composites the colour (straight alpha, as cairo_set_source_rgba takes it)
// through the A8 surface `mask`, its top-left pixel at (x, y), onto the
// target of `cr` with the bytes Cairo gives for the same draw. Only where
// that is a plain image: the target (or the pushed group) premultiplied
// ARGB32 at whole-pixel device offsets, the transform the identity, the
// operator OVER, (x, y) whole, the clip pixel-aligned rectangles. False,
// drawing nothing, otherwise: the caller then asks Cairo.
bool maskSolidColour(cairo_t* cr, double r, double g, double b, double a, cairo_surface_t* mask, double x, double y);

}  // namespace ostrel::render
