// Reading an encoded video back: one frame decoded by the ffmpeg program as
// packed R, G, B rows, and single pixels of it.
#pragma once

#include <string>

namespace ostrel::test {

// Frame `frame` (counted from 0 in decoding order) of `file` as RGB24 rows;
// empty when it cannot be decoded.
std::string rgbFrame(const std::string& file, int frame);

struct Rgb {
  int r, g, b;
};

// The pixel at (x, y) of RGB24 rows `width` pixels wide; -1s outside them.
Rgb pixelAt(const std::string& rgb, int width, int x, int y);

// Expects each channel of `got` within `tolerance` of `want`.
void expectNear(Rgb got, Rgb want, int tolerance);

}  // namespace ostrel::test
