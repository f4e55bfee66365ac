// The common case of a bitmap drawn one to one: unturned, unscaled, at a
// whole-pixel offset (a full-frame video, a flattened still). Every target
// pixel then takes exactly one bitmap pixel, so the bilinear sampling that
// the general path does reduces to a plain source-over per pixel, done here
// in row bands on the band workers. The pixels are those that Cairo's
// general path gives for the same draw.
#pragma once

#include "affine_sampler.h"
#include "draw_types.h"

namespace ostrel::render {

// Draws `source` of `bitmap` into `destination` (user space, then through
// `transform`) onto `target` with the opacity, when the draw is one to one:
// the transform a whole-pixel translation, both rectangles on whole pixels,
// of the same size, the source inside the bitmap. False, drawing nothing,
// for every other draw. The target must not be the bitmap. With `fill`, the
// target's rows from the second down first take that pixel value, in the
// same pass (the rest of a clear whose first row is done).
bool drawBitmapUnscaled(const PixelBuffer& target, const PixelBuffer& bitmap,
                        const Rect& destination, const Rect& source,
                        const Affine& transform, float opacity, const uint32_t* fill = nullptr);

}  // namespace ostrel::render
