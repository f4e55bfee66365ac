// Straight to premultiplied alpha for converted BGRA pictures. The scaler
// writes a source's alpha beside colours at full strength; frame targets (an
// upload slot above all) hold premultiplied pixels, as the canvas draws them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel::media {

// True when frames of this pixel format (an AVPixelFormat) carry alpha.
bool formatHasAlpha(int pixelFormat);

// Scales B, G and R of `height` rows of `width` pixels, rows `pitch` bytes
// apart, by their own A / 255 (rounded to nearest). Opaque pixels stay as
// they are.
void premultiplyRows(uint8_t* rows, int width, int height, size_t pitch);

}  // namespace ostrel::media
