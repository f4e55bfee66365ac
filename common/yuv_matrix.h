// Re-expressing limited-range 4:2:0 Y'CbCr of one matrix in another
// (BT.601 and BT.709): what going to R'G'B' by the first matrix and back by
// the second gives, without the round trip. Both matrices turn grey into
// the same Y' and no chroma, so a pixel's new Y' is its own plus an offset
// that depends only on its chroma (shared by its 2 x 2 block, as the BGRA
// conversion shares it), and new chroma is a mix of the old chroma alone:
// one add per pixel and a 2 x 2 mix per chroma sample. Only colours outside
// R'G'B' (which the round trip would clip) come out otherwise.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ostrel::common {

// Fixed-point mix with 14 fraction bits: Y' += ycb (Cb - 128) + ycr (Cr -
// 128); Cb' - 128 = cbcb (Cb - 128) + cbcr (Cr - 128); Cr' likewise.
struct YuvMatrixChange {
  int32_t ycb, ycr, cbcb, cbcr, crcb, crcr;
};

// The change from the matrix of luma weights (kr, kb) to (kr2, kb2).
inline YuvMatrixChange yuvMatrixChange(double kr, double kb, double kr2, double kb2) {
  // Normalised Pb, Pr (each in -0.5..0.5) through R'G'B' into the second
  // matrix; luma and chroma keep their studio scales (219 and 224 levels).
  struct Out {
    double y, pb, pr;
  };
  auto through = [&](double pb, double pr) {
    const double kg = 1 - kr - kb, kg2 = 1 - kr2 - kb2;
    const double r = 2 * (1 - kr) * pr, b = 2 * (1 - kb) * pb, g = (-kr * r - kb * b) / kg;  // for Y' = 0
    const double y2 = kr2 * r + kg2 * g + kb2 * b;
    return Out{y2, (b - y2) / (2 * (1 - kb2)), (r - y2) / (2 * (1 - kr2))};
  };
  const Out byCb = through(1, 0), byCr = through(0, 1);
  auto fixed = [](double v) { return int32_t(v * 16384 + (v < 0 ? -0.5 : 0.5)); };
  const double lumaPerChroma = 219.0 / 224.0;
  return {fixed(byCb.y * lumaPerChroma), fixed(byCr.y * lumaPerChroma), fixed(byCb.pb), fixed(byCr.pb),
          fixed(byCb.pr), fixed(byCr.pr)};
}

inline uint8_t clampToByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

[[gnu::target("avx2")]] inline __m256i pairWeightsAvx2(int32_t a, int32_t b) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | uint32_t(b) << 16));
}

// Pairs (Cb, Cr) in lane order against a pair of weights; packs_epi32 of
// the two halves puts the sixteen sums back in sample order.
[[gnu::target("avx2")]] inline __m256i mixAvx2(__m256i low, __m256i high, __m256i w) {
  const __m256i half = _mm256_set1_epi32(1 << 13);
  const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, w), half), 14);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(high, w), half), 14);
  return _mm256_packs_epi32(a, b);
}

[[gnu::target("avx2")]] inline void storeChromaAvx2(uint8_t* to, __m256i words) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
}

[[gnu::target("avx2")]] inline void addToRowAvx2(const uint8_t* from, uint8_t* to, __m256i first, __m256i second) {
  const __m128i* in = reinterpret_cast<const __m128i*>(from);
  const __m256i a = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(in)), first);
  const __m256i b = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(in + 1)), second);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
}

// AVX2: sixteen chroma samples of a row pair and their 32 luma columns at a
// time, the same integers as the SSE2 and plain loops below. Returns the
// chroma samples done.
[[gnu::target("avx2")]] inline int changeRowPairAvx2(const YuvMatrixChange& m, const uint8_t* cb, const uint8_t* cr,
                                                    const uint8_t* top, const uint8_t* bottom, uint8_t* cbOut,
                                                    uint8_t* crOut, uint8_t* topOut, uint8_t* bottomOut,
                                                    int chromaWidth) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i toY = pairWeightsAvx2(m.ycb, m.ycr), toCb = pairWeightsAvx2(m.cbcb, m.cbcr),
                toCr = pairWeightsAvx2(m.crcb, m.crcr);
  int x = 0;
  for (; x + 16 <= chromaWidth; x += 16) {
    const __m256i b =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x))), bias);
    const __m256i r =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x))), bias);
    const __m256i low = _mm256_unpacklo_epi16(b, r), high = _mm256_unpackhi_epi16(b, r);
    storeChromaAvx2(cbOut + x, _mm256_add_epi16(mixAvx2(low, high, toCb), bias));
    storeChromaAvx2(crOut + x, _mm256_add_epi16(mixAvx2(low, high, toCr), bias));
    // Each offset twice, for the two columns of its block.
    const __m256i offset = mixAvx2(low, high, toY);
    const __m256i lo = _mm256_unpacklo_epi16(offset, offset), hi = _mm256_unpackhi_epi16(offset, offset);
    const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
    addToRowAvx2(top + 2 * x, topOut + 2 * x, first, second);
    addToRowAvx2(bottom + 2 * x, bottomOut + 2 * x, first, second);
  }
  return x;
}

// Rows [firstChromaRow, endChromaRow) of chroma (and twice those of luma) of
// a width x height picture (even sizes) from the planes `y`, `u`, `v` (row
// pitches yPitch, chromaPitch) into `out*` (outYPitch, outChromaPitch).
inline void changeYuvMatrixRows(const YuvMatrixChange& m, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                size_t yPitch, size_t chromaPitch, uint8_t* outY, uint8_t* outU, uint8_t* outV,
                                size_t outYPitch, size_t outChromaPitch, int width, int firstChromaRow,
                                int endChromaRow) {
  constexpr int32_t kHalf = 1 << 13;
  const int chromaWidth = width / 2;
  // SSE2, eight chroma samples and their sixteen luma columns at a time:
  // (Cb, Cr) pairs against each pair of weights in one multiply-add.
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128), half = _mm_set1_epi32(kHalf);
  auto weights = [](int32_t a, int32_t b) { return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | uint32_t(b) << 16)); };
  const __m128i toY = weights(m.ycb, m.ycr), toCb = weights(m.cbcb, m.cbcr), toCr = weights(m.crcb, m.crcr);
  auto mix = [&](__m128i low, __m128i high, __m128i w) {
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(low, w), half), 14);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(high, w), half), 14);
    return _mm_packs_epi32(a, b);
  };
  auto addToRow = [&](const uint8_t* from, uint8_t* to, __m128i offset) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi16(offset, offset));
    const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi16(offset, offset));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(low, high));
  };
  static const bool avx2 = __builtin_cpu_supports("avx2");
  for (int c = firstChromaRow; c < endChromaRow; ++c) {
    const uint8_t* cb = u + size_t(c) * chromaPitch;
    const uint8_t* cr = v + size_t(c) * chromaPitch;
    uint8_t* cbOut = outU + size_t(c) * outChromaPitch;
    uint8_t* crOut = outV + size_t(c) * outChromaPitch;
    const uint8_t* top = y + size_t(2 * c) * yPitch;
    const uint8_t* bottom = top + yPitch;
    uint8_t* topOut = outY + size_t(2 * c) * outYPitch;
    uint8_t* bottomOut = topOut + outYPitch;
    int x = avx2 ? changeRowPairAvx2(m, cb, cr, top, bottom, cbOut, crOut, topOut, bottomOut, chromaWidth) : 0;
    for (; x + 8 <= chromaWidth; x += 8) {
      const __m128i b = _mm_sub_epi16(
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x)), zero), bias);
      const __m128i r = _mm_sub_epi16(
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x)), zero), bias);
      const __m128i low = _mm_unpacklo_epi16(b, r), high = _mm_unpackhi_epi16(b, r);
      const __m128i newCb = _mm_add_epi16(mix(low, high, toCb), bias);
      const __m128i newCr = _mm_add_epi16(mix(low, high, toCr), bias);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cbOut + x), _mm_packus_epi16(newCb, newCb));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(crOut + x), _mm_packus_epi16(newCr, newCr));
      const __m128i offset = mix(low, high, toY);
      addToRow(top + 2 * x, topOut + 2 * x, offset);
      addToRow(bottom + 2 * x, bottomOut + 2 * x, offset);
    }
    for (; x < chromaWidth; ++x) {
      const int32_t b = cb[x] - 128, r = cr[x] - 128;
      const int32_t offset = (m.ycb * b + m.ycr * r + kHalf) >> 14;
      cbOut[x] = clampToByte(128 + ((m.cbcb * b + m.cbcr * r + kHalf) >> 14));
      crOut[x] = clampToByte(128 + ((m.crcb * b + m.crcr * r + kHalf) >> 14));
      topOut[2 * x] = clampToByte(top[2 * x] + offset);
      topOut[2 * x + 1] = clampToByte(top[2 * x + 1] + offset);
      bottomOut[2 * x] = clampToByte(bottom[2 * x] + offset);
      bottomOut[2 * x + 1] = clampToByte(bottom[2 * x + 1] + offset);
    }
  }
}

}  // namespace ostrel::common
