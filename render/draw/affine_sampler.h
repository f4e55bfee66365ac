// A dedicated sampler for bitmaps drawn under a rotating or skewing
// transform: bilinear, clamped at the bitmap's edges, antialiased at the
// destination's edges, composed source-over with an opacity. Pixman's general
// transform path costs about eight times its scaled path for the same pixel
// count; this one stays within a small factor of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw_types.h"

namespace ostrel::render {

struct PixelBuffer {
  uint8_t* pixels;  // premultiplied B, G, R, A
  int32_t width;
  int32_t height;
  size_t rowPitch;  // bytes
};

// Maps `source` (bitmap pixels) onto `destination` (user space), then user
// space through `transform` onto the target. Pixels of the target whose
// centre-sampled coverage of the transformed destination is zero stay as
// they are. The caller guarantees finite values and non-empty rectangles.
void drawBitmapAffine(const PixelBuffer& target, const PixelBuffer& bitmap,
                      const Rect& destination, const Rect& source,
                      const Affine& transform, float opacity);

}  // namespace ostrel::render
