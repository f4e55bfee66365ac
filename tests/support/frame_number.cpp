/*
 * Rebuilds a number from brightness samples, one at the centre of each of 16 stripes.
 */
#include "support/frame_number.h"

namespace ostrel::test {

int64_t frameNumberIn(const uint8_t* pixels, int width, int height, int pitch) {
  if (!pixels || width < 16 || height < 4) return -1;
  const int row = height / 4;  // middle of the striped top half
  int64_t number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // With width 160, bit 0 samples x = 5 and bit 15 samples x = 155.
    const int x = static_cast<int>((bit + 0.5) * width / 16);
    const uint8_t* p = pixels + static_cast<int64_t>(row) * pitch + static_cast<int64_t>(x) * 4;
    // One average from 96 to 160 fails the whole read.
    const int luma = (p[0] + p[1] + p[2]) / 3;
    if (luma > 160) number = number * 2 + 1;
    else if (luma < 96) number = number * 2;
    else return -1;
  }
  return number;
}

}  // namespace ostrel::test
