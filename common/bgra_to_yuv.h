// The conversion of composed B, G, R, A rows (premultiplied, over opaque
// black) into what encoders take: opaque BGRA, and limited-range 4:2:0
// Y'CbCr with each chroma sample the mean of a 2 x 2 block. Three
// converters give the same bytes: plain loops (the reference, and the ends
// of rows), SSE2, and AVX2 where the processor has it (bgra_to_yuv_avx2.h).
// Both libraries compile it in: the render library's encoder pipe and the
// media library's export writer write the same bytes for the same canvas.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel::common {

// ---- BGRA: the canvas's bytes with A = 255

// Copies `pixels` B, G, R, A pixels with A set to 255, four at a time.
inline void copyOpaque(uint8_t* destination, const uint8_t* source, size_t pixels) {
  using Lanes = uint32_t __attribute__((vector_size(16)));
  constexpr uint32_t kAlpha = 0xFF000000u;  // A is the high byte of a little-endian pixel
  const Lanes alpha = {kAlpha, kAlpha, kAlpha, kAlpha};
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    Lanes v;
    std::memcpy(&v, source + i * 4, sizeof v);
    v |= alpha;
    std::memcpy(destination + i * 4, &v, sizeof v);
  }
  for (; i < pixels; ++i) {
    uint32_t v;
    std::memcpy(&v, source + i * 4, 4);
    v |= kAlpha;
    std::memcpy(destination + i * 4, &v, 4);
  }
}

// ---- 4:2:0: limited range Y'CbCr, chroma the mean of each 2 x 2 block

// Coefficients of 8-bit R, G, B with 15 fraction bits, the studio range's
// scale (219 levels of luma, 224 of chroma) folded in.
struct YuvCoefficients {
  int16_t yr, yg, yb;
  int16_t ur, ug, ub;
  int16_t vr, vg, vb;
};

constexpr int32_t fixed15(double c) { return int32_t(c * 32768.0 + (c < 0 ? -0.5 : 0.5)); }

constexpr YuvCoefficients coefficientsFor(double kr, double kb) {
  const double kg = 1.0 - kr - kb, luma = 219.0 / 255.0, chroma = 224.0 / 255.0;
  const double cb = 2.0 * (1.0 - kb), cr = 2.0 * (1.0 - kr);
  return {int16_t(fixed15(kr * luma)),         int16_t(fixed15(kg * luma)),        int16_t(fixed15(kb * luma)),
          int16_t(fixed15(-kr / cb * chroma)), int16_t(fixed15(-kg / cb * chroma)), int16_t(fixed15(0.5 * chroma)),
          int16_t(fixed15(0.5 * chroma)),      int16_t(fixed15(-kg / cr * chroma)), int16_t(fixed15(-kb / cr * chroma))};
}

// A matrix's luma weights of R' and B'.
struct LumaWeights {
  double kr, kb;
};
constexpr LumaWeights kBt601Weights{0.299, 0.114};
constexpr LumaWeights kBt709Weights{0.2126, 0.0722};

constexpr YuvCoefficients kBt601 = coefficientsFor(kBt601Weights.kr, kBt601Weights.kb);
constexpr YuvCoefficients kBt709 = coefficientsFor(kBt709Weights.kr, kBt709Weights.kb);

constexpr int32_t kLumaBias = (16 << 15) + (1 << 14);  // offset and rounding
// Chroma sums four pixels: two more fraction bits.
constexpr int32_t kChromaBias = (128 << 17) + (1 << 16);

inline uint8_t clampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

inline uint8_t lumaOf(const YuvCoefficients& k, const uint8_t* p) {
  return clampByte((k.yb * p[0] + k.yg * p[1] + k.yr * p[2] + kLumaBias) >> 15);
}

// Chroma sample c of the rows `top` and `bottom` (a width of `width`
// pixels): an odd width's last sample counts its one column twice.
inline void chromaOf(const YuvCoefficients& k, uint8_t* u, uint8_t* v, const uint8_t* top, const uint8_t* bottom,
                     int32_t width, int32_t c) {
  const int32_t left = 2 * c * 4, right = std::min(2 * c + 1, width - 1) * 4;
  const int32_t b = top[left] + top[right] + bottom[left] + bottom[right];
  const int32_t g = top[left + 1] + top[right + 1] + bottom[left + 1] + bottom[right + 1];
  const int32_t r = top[left + 2] + top[right + 2] + bottom[left + 2] + bottom[right + 2];
  u[c] = clampByte((k.ub * b + k.ug * g + k.ur * r + kChromaBias) >> 17);
  v[c] = clampByte((k.vb * b + k.vg * g + k.vr * r + kChromaBias) >> 17);
}

// The sums of (B*w0 + G*w1) and (R*w2 + A*0) per pixel that madd leaves,
// added up per pixel: four 32-bit values from two madd results.
inline __m128i pairSums(__m128i low, __m128i high) {
  const __m128 l = _mm_castsi128_ps(low), h = _mm_castsi128_ps(high);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))));
}

// One row of luma, eight pixels at a time with SSE2 (the same integer sums
// as lumaOf, so every pixel gets the same value either way).
inline void lumaRow(const YuvCoefficients& k, uint8_t* y, const uint8_t* bgra, int32_t width) {
  const __m128i weights = _mm_setr_epi16(k.yb, k.yg, k.yr, 0, k.yb, k.yg, k.yr, 0);
  const __m128i bias = _mm_set1_epi32(kLumaBias), zero = _mm_setzero_si128();
  // Four pixels -> four 32-bit luma values.
  auto four = [&](const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i sums = pairSums(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights));
    return _mm_srai_epi32(_mm_add_epi32(sums, bias), 15);
  };
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i words = _mm_packs_epi32(four(bgra + x * 4), four(bgra + x * 4 + 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(words, words));
  }
  for (; x < width; ++x) y[x] = lumaOf(k, bgra + x * 4);
}

// Two chroma samples' 2 x 2 sums of B, G, R, A as 16-bit lanes, from four
// pixels of the top row and the four below them.
inline __m128i blockSums(const uint8_t* top, const uint8_t* bottom) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
  const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
  const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
  // Each 64-bit half holds one column's pixel: add the two columns.
  return _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                            _mm_add_epi16(right, _mm_srli_si128(right, 8)));
}

// One row of each chroma plane from the luma rows `top` and `bottom` (the
// same row at an odd height's last line); an odd width's last column
// counts its one pixel twice. Eight samples at a time with SSE2, with the
// same integer sums as the loop for the rest.
inline void chromaRow(const YuvCoefficients& k, uint8_t* u, uint8_t* v, const uint8_t* top, const uint8_t* bottom,
               int32_t width) {
  const int32_t chromaWidth = (width + 1) / 2;
  const __m128i uWeights = _mm_setr_epi16(k.ub, k.ug, k.ur, 0, k.ub, k.ug, k.ur, 0);
  const __m128i vWeights = _mm_setr_epi16(k.vb, k.vg, k.vr, 0, k.vb, k.vg, k.vr, 0);
  const __m128i bias = _mm_set1_epi32(kChromaBias);
  int32_t c = 0;
  // Whole pairs of pixels only: an odd width's last sample is the loop's.
  for (; c + 8 <= width / 2; c += 8) {
    __m128i sums[4];
    for (int i = 0; i < 4; ++i) sums[i] = blockSums(top + (c + 2 * i) * 8, bottom + (c + 2 * i) * 8);
    auto plane = [&](__m128i weights) {
      const __m128i first = pairSums(_mm_madd_epi16(sums[0], weights), _mm_madd_epi16(sums[1], weights));
      const __m128i second = pairSums(_mm_madd_epi16(sums[2], weights), _mm_madd_epi16(sums[3], weights));
      const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(first, bias), 17),
                                            _mm_srai_epi32(_mm_add_epi32(second, bias), 17));
      return _mm_packus_epi16(words, words);
    };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + c), plane(uWeights));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + c), plane(vWeights));
  }
  for (; c < chromaWidth; ++c) chromaOf(k, u, v, top, bottom, width, c);
}

// ---- AVX2: both rows of a chroma row in one pass, 16 pixels at a time

// The 16-bit B, G, R, A of eight pixels: `low` holds pixels 0, 1 and 4, 5,
// `high` pixels 2, 3 and 6, 7 (the unpacking works within 128-bit halves).
struct SpreadPixels {
  __m256i low, high;
};

[[gnu::target("avx2")]] inline SpreadPixels spreadAvx2(const uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i zero = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
}

// B*w0 + G*w1 + R*w2 of each of eight spread pixels, as 32-bit values in
// pixel order (pixels 0-3 in the low half, 4-7 in the high one).
[[gnu::target("avx2")]] inline __m256i weightedAvx2(__m256i low, __m256i high, __m256i weights) {
  return _mm256_hadd_epi32(_mm256_madd_epi16(low, weights), _mm256_madd_epi16(high, weights));
}

// Luma of 16 pixels as 16-bit values, in the halves' order that packing
// leaves: pixels 0-3, 8-11 in the low half, 4-7, 12-15 in the high one.
[[gnu::target("avx2")]] inline __m256i lumaWordsAvx2(const SpreadPixels& first, const SpreadPixels& second,
                                                      __m256i weights) {
  const __m256i bias = _mm256_set1_epi32(kLumaBias);
  const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(weightedAvx2(first.low, first.high, weights), bias), 15);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(weightedAvx2(second.low, second.high, weights), bias), 15);
  return _mm256_packs_epi32(a, b);
}

// Eight chroma samples of one plane from the vertical sums of 16 columns,
// as 32-bit values: samples 0, 1, 4, 5 in the low half, 2, 3, 6, 7 in the
// high one.
[[gnu::target("avx2")]] inline __m256i chromaWordsAvx2(const SpreadPixels& left, const SpreadPixels& right,
                                                        __m256i weights) {
  const __m256i columns = _mm256_hadd_epi32(weightedAvx2(left.low, left.high, weights),
                                            weightedAvx2(right.low, right.high, weights));
  return _mm256_srai_epi32(_mm256_add_epi32(columns, _mm256_set1_epi32(kChromaBias)), 17);
}

// One chroma row and its two luma rows (`yBottom` null: the picture's last
// row, which is `top` again). The sums are lumaOf's and chromaOf's in the
// same integers (a weighted sum of the block is the sum of the weighted
// columns), so every value is theirs; the ends of rows are theirs too.
[[gnu::target("avx2")]] inline void rowPairAvx2(const YuvCoefficients& k, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                                                uint8_t* v, const uint8_t* top, const uint8_t* bottom,
                                                int32_t width) {
  const __m256i yWeights = _mm256_setr_epi16(k.yb, k.yg, k.yr, 0, k.yb, k.yg, k.yr, 0, k.yb, k.yg, k.yr, 0, k.yb,
                                             k.yg, k.yr, 0);
  const __m256i uWeights = _mm256_setr_epi16(k.ub, k.ug, k.ur, 0, k.ub, k.ug, k.ur, 0, k.ub, k.ug, k.ur, 0, k.ub,
                                             k.ug, k.ur, 0);
  const __m256i vWeights = _mm256_setr_epi16(k.vb, k.vg, k.vr, 0, k.vb, k.vg, k.vr, 0, k.vb, k.vg, k.vr, 0, k.vb,
                                             k.vg, k.vr, 0);
  // Packing leaves 32-bit groups in the order 0, 2, 4, 6 | 1, 3, 5, 7 of
  // what they should be; this puts them back.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Cb 0, 1, 4, 5, 2, 3, 6, 7, then Cr so, into 0-7 each.
  const __m128i samples = _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const SpreadPixels t0 = spreadAvx2(top + x * 4), t1 = spreadAvx2(top + x * 4 + 32);
    const SpreadPixels b0 = spreadAvx2(bottom + x * 4), b1 = spreadAvx2(bottom + x * 4 + 32);
    const __m256i luma = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(lumaWordsAvx2(t0, t1, yWeights), lumaWordsAvx2(b0, b1, yWeights)), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x), _mm256_castsi256_si128(luma));
    if (yBottom) _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x), _mm256_extracti128_si256(luma, 1));
    // Vertical sums of the 2 x 2 blocks (at most 510 in 16 bits).
    const SpreadPixels left{_mm256_add_epi16(t0.low, b0.low), _mm256_add_epi16(t0.high, b0.high)};
    const SpreadPixels right{_mm256_add_epi16(t1.low, b1.low), _mm256_add_epi16(t1.high, b1.high)};
    const __m256i words = _mm256_packs_epi32(chromaWordsAvx2(left, right, uWeights),
                                             chromaWordsAvx2(left, right, vWeights));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
    const __m128i planes = _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), samples);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), planes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(planes, 8));
  }
  for (int32_t i = x; i < width; ++i) {
    yTop[i] = lumaOf(k, top + i * 4);
    if (yBottom) yBottom[i] = lumaOf(k, bottom + i * 4);
  }
  for (int32_t c = x / 2; c < (width + 1) / 2; ++c) chromaOf(k, u, v, top, bottom, width, c);
}

// The planes of one 4:2:0 picture: Y at yPitch bytes a row, Cb and Cr at
// chromaPitch.
struct Yuv420Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  size_t yPitch, chromaPitch;
};

// The ways to convert rows; every one gives the same bytes.
enum class YuvConverter { Plain, Sse2, Avx2 };

// The fastest converter this processor runs, asked once.
inline YuvConverter fastestYuvConverter() {
  static const YuvConverter fastest = __builtin_cpu_supports("avx2") ? YuvConverter::Avx2 : YuvConverter::Sse2;
  return fastest;
}

// Converts chroma rows [first, end) of a width x height picture, each with
// its two luma rows (an odd height's last chroma row with its one).
inline void writeYuv420Rows(const YuvCoefficients& k, const Yuv420Planes& out, const uint8_t* pixels,
                            size_t pitch, int32_t width, int32_t height, int first, int end,
                            YuvConverter converter = fastestYuvConverter()) {
  const int32_t chromaWidth = (width + 1) / 2;
  for (int c = first; c < end; ++c) {
    const int32_t topRow = 2 * c, bottomRow = std::min(2 * c + 1, height - 1);
    const uint8_t* top = pixels + size_t(topRow) * pitch;
    const uint8_t* bottom = pixels + size_t(bottomRow) * pitch;
    uint8_t* yTop = out.y + size_t(topRow) * out.yPitch;
    uint8_t* yBottom = bottomRow != topRow ? out.y + size_t(bottomRow) * out.yPitch : nullptr;
    uint8_t* u = out.u + size_t(c) * out.chromaPitch;
    uint8_t* v = out.v + size_t(c) * out.chromaPitch;
    switch (converter) {
      case YuvConverter::Avx2:
        rowPairAvx2(k, yTop, yBottom, u, v, top, bottom, width);
        break;
      case YuvConverter::Sse2:
        lumaRow(k, yTop, top, width);
        if (yBottom) lumaRow(k, yBottom, bottom, width);
        chromaRow(k, u, v, top, bottom, width);
        break;
      case YuvConverter::Plain:
        for (int32_t x = 0; x < width; ++x) yTop[x] = lumaOf(k, top + x * 4);
        if (yBottom)
          for (int32_t x = 0; x < width; ++x) yBottom[x] = lumaOf(k, bottom + x * 4);
        for (int32_t i = 0; i < chromaWidth; ++i) chromaOf(k, u, v, top, bottom, width, i);
        break;
    }
  }
}

}  // namespace ostrel::common
