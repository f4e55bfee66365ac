// Premultiplied B, G, R, A noise of every alpha (colour at most alpha), the
// same for the same seed: a picture under or in a draw that shows every
// blend and every misplaced byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel::test {

inline std::vector<uint8_t> premultipliedNoise(size_t pixels, uint32_t seed) {
  std::vector<uint8_t> noise(pixels * 4);
  uint32_t state = seed;
  for (size_t i = 0; i < noise.size(); i += 4) {
    state = state * 1103515245u + 12345u;
    const uint8_t a = uint8_t(state >> 24);
    for (int c = 0; c < 3; ++c) noise[i + c] = uint8_t(a ? (state >> (8 * c)) % (a + 1u) : 0);
    noise[i + 3] = a;
  }
  return noise;
}

}  // namespace ostrel::test
