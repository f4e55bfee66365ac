/*
 * Scales 16-bit samples in float and tests the range before casting back, because casting a NaN or
 * out-of-range float to an integer is undefined: 20000 x 2.0 gives 32767.
 */
#include "playback/sample_volume.h"

#include <cmath>

namespace ostrel::media {

void applyVolume(const int16_t* in, int16_t* out, size_t samples, float volume) {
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
