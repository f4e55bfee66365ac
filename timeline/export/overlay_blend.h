// Draws a canvas of premultiplied B, G, R, A over a decoded limited-range
// 4:2:0 picture, source-over, straight into 4:2:0: the export of a source
// that fills the canvas 1:1 renders only the layers above the video on a
// transparent canvas and blends them here, instead of drawing the video into
// the canvas and converting the whole canvas back to 4:2:0.
//
// Most of such a canvas holds no ink, so the work follows the ink: rows and
// runs of pixels whose alpha is 0 are copied from the picture, and only the
// pixels with ink are blended one by one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bgra_to_yuv.h"

namespace ostrel::host {

// [x0, x1) x [y0, y1) in pixels; empty when x0 >= x1 or y0 >= y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The smallest rectangle holding both (an empty one adds nothing).
PixelRect united(const PixelRect& a, const PixelRect& b);

// What of `r` lies inside [0, width) x [0, height).
PixelRect clippedTo(const PixelRect& r, int width, int height);

// A limited-range 4:2:0 picture: Y rows at yPitch bytes, Cb and Cr rows at
// chromaPitch.
using common::Yuv420Planes;
struct ConstYuv420Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  size_t yPitch, chromaPitch;
};

// Writes into `out` the picture `under` with the canvas `overlay`
// (premultiplied B, G, R, A rows at overlayPitch bytes, width x height, both
// even) drawn over it source-over, for chroma rows [firstChromaRow,
// endChromaRow) and their luma rows (twice those), so that callers can split
// the work into bands. Only the overlay inside `search` is read: outside it
// the overlay counts as transparent, as does any pixel with A = 0 whatever
// its colour bytes hold, and such pixels are copied from `under`. Returns
// the bounding rectangle of the pixels inside `search` with A != 0 among the
// rows done (empty when none): all the next frame has to clear, and, united
// with where that frame draws, all it has to search (ink drawn outside the
// search is not seen). `under` and `out` are either the same planes (the
// blend is done in place and nothing is copied) or do not overlap. An
// overlay smaller than the picture has its top left at (overlayX, overlayY)
// of the picture; `search` then lies inside it.
//
// Luma of a pixel p = (b, g, r) with alpha A, in the coefficients' 15
// fraction bits: 16 + (Yunder - 16) * (255 - A) / 255 + (k.yb b + k.yg g +
// k.yr r) / 2^15, rounded and clamped, so A = 255 gives lumaOf's value
// exactly. Chroma of a 2 x 2 block with the alpha sum S: 128 + (Cunder -
// 128) * (1020 - S) / 1020 + (the block's sum of k.ub b + k.ug g + k.ur r)
// / 2^17 (Cr likewise), so an opaque block gives chromaOf's value exactly.
PixelRect blendOverlay420(const common::YuvCoefficients& k, const uint8_t* overlay, size_t overlayPitch, int width,
                          int height, const PixelRect& search, const ConstYuv420Planes& under,
                          const Yuv420Planes& out, int firstChromaRow, int endChromaRow, int overlayX = 0,
                          int overlayY = 0);

}  // namespace ostrel::host
