// Source-over of premultiplied 8-bit pixels in SSE2 registers, each pixel
// spread over four 16-bit lanes, with the rounding pixman uses (x * f / 255
// rounded), so the bytes are those Cairo's compositing gives.
#pragma once

#include <emmintrin.h>

namespace ostrel::render {

// (x * f + 128) * 257 >> 16 per 16-bit lane: x * f / 255, rounded.
inline __m128i mulDiv255(__m128i x, __m128i f) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, f), _mm_set1_epi16(0x80));
  return _mm_mulhi_epu16(t, _mm_set1_epi16(0x0101));
}

// Each pixel's alpha in all four of its 16-bit lanes.
inline __m128i alphaLanes(__m128i spread) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(spread, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Source-over of two spread premultiplied pixels onto two spread target
// pixels, the source first scaled by `mask` (0..255 per lane) when `masked`.
inline __m128i overSpread(__m128i s, __m128i d, __m128i mask, bool masked) {
  if (masked) s = mulDiv255(s, mask);
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), alphaLanes(s));
  return _mm_adds_epu8(s, mulDiv255(d, inverse));
}

}  // namespace ostrel::render
