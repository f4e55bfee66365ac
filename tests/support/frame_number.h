// Reads the frame number that the test media paints into every picture:
// 16 vertical stripes across the top half, most significant bit on the left,
// white for 1 and black for 0.
#pragma once

#include <cstdint>

namespace ostrel::test {

// pixels: BGRA rows of `width` pixels at `pitch` bytes, `height` rows.
// Returns -1 when a stripe is neither clearly dark nor clearly bright.
int64_t frameNumberIn(const uint8_t* pixels, int width, int height, int pitch);

}  // namespace ostrel::test
