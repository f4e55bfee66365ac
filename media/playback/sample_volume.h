// The volume factor applied to every output sample.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ostrel::media {

// out[i] = in[i] x volume, truncated toward zero and saturated to the 16-bit
// range (a volume above 1.0 clips instead of wrapping). A NaN product gives 0.
// `in` and `out` may be the same block.
inline void applyVolume(const int16_t* in, int16_t* out, size_t samples, float volume) {
  for (size_t i = 0; i < samples; ++i) {
    const float product = static_cast<float>(in[i]) * volume;
    int16_t value;
    if (product >= 32767.0f) {
      value = 32767;
    } else if (product <= -32768.0f) {
      value = -32768;
    } else if (std::isnan(product)) {
      value = 0;
    } else {
      value = static_cast<int16_t>(product);  // truncates toward zero
    }
    out[i] = value;
  }
}

}  // namespace ostrel::media
