// The volume factor applied to every output sample.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel::media {

// out[i] = in[i] x volume, truncated toward zero and saturated to the 16-bit
// range (a volume above 1.0 clips instead of wrapping). A NaN product gives 0.
// `in` and `out` may be the same block.
void applyVolume(const int16_t* in, int16_t* out, size_t samples, float volume);

}  // namespace ostrel::media
