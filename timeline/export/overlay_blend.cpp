#include "export/overlay_blend.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace ostrel::host {

PixelRect united(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelRect clippedTo(const PixelRect& r, int width, int height) {
  return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, width), std::min(r.y1, height)};
}

namespace {

using common::clampByte;
using common::YuvCoefficients;

// Pixels per ink test before blending: short enough that an edge of a
// glyph leaves most of a row's runs to the copy.
constexpr int kRun = 16;
// Pixels per first test: a row without ink is passed over in long strides
// of plain loads.
constexpr int kSpan = 128;

// Whether any of the `pixels` pixels at `p` (a multiple of 16) has A != 0.
bool inkIn(const uint8_t* p, int pixels) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < pixels / 4; i += 4)
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q + i), _mm_loadu_si128(q + i + 1)),
                                         _mm_or_si128(_mm_loadu_si128(q + i + 2), _mm_loadu_si128(q + i + 3))));
  const __m128i alpha = _mm_and_si128(any, _mm_set1_epi32(int(0xFF000000u)));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) != 0xFFFF;
}

// The luma of the premultiplied pixel `p` over `under`. The sum is kept as
// a fraction over 255 * 2^15, so that A = 0 leaves `under` and A = 255
// gives lumaOf's integers exactly; the numerator is never negative (the
// bias outweighs the darkest picture under any alpha).
uint8_t blendLuma(const YuvCoefficients& k, uint8_t under, const uint8_t* p) {
  const int32_t a = p[3];
  if (a == 255) return common::lumaOf(k, p);
  const int32_t ink = k.yb * p[0] + k.yg * p[1] + k.yr * p[2];
  const int64_t n = int64_t(under - 16) * (255 - a) * (1 << 15) + 255 * int64_t(ink + common::kLumaBias);
  return clampByte(int32_t(n / (int64_t(255) << 15)));
}

// A chroma sample of a block with the alpha sum `alphaSum` and the weighted
// colour sum `ink` (17 fraction bits) over `under`, as a fraction over
// 1020 * 2^17. A negative numerator only comes with a value below 0, which
// the clamp makes 0 whichever way the division rounds.
uint8_t blendChroma(uint8_t under, int32_t alphaSum, int32_t ink) {
  const int64_t n =
      int64_t(under - 128) * (1020 - alphaSum) * (1 << 17) + 1020 * int64_t(ink + common::kChromaBias);
  return clampByte(int32_t(n / (int64_t(1020) << 17)));
}

// One chroma row's two luma rows and its samples, in and out, and the
// overlay rows (null: outside the search, so transparent).
struct RowPair {
  const uint8_t* overlay[2];
  const uint8_t* yUnder[2];
  uint8_t* yOut[2];
  const uint8_t *uUnder, *vUnder;
  uint8_t *uOut, *vOut;
  int row;       // the top luma row
  int x0, x1;    // the search's columns
};

// The inked pixels' extent so far.
struct Extent {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  void add(int x, int y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x + 1);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y + 1);
  }
  // The pixels of row y at x + i for each bit i of `mask`.
  void addMask(int x, int y, uint32_t mask) {
    if (!mask) return;
    add(x + __builtin_ctz(mask), y);
    add(x + 31 - __builtin_clz(mask), y);
  }
  PixelRect rect() const { return x0 > x1 ? PixelRect{} : PixelRect{x0, y0, x1, y1}; }
};

// Blends the blocks [first, end) of `rows` over what the copy left in the
// output, reading only the pixels inside the search.
void blendBlocks(const YuvCoefficients& k, const RowPair& rows, int width, int first, int end, Extent& extent) {
  for (int c = first; c < end; ++c) {
    const uint8_t* pixel[2][2] = {};
    int32_t alphaSum = 0;
    for (int r = 0; r < 2; ++r) {
      if (!rows.overlay[r]) continue;
      for (int i = 0; i < 2; ++i) {
        const int x = 2 * c + i;
        if (x < rows.x0 || x >= rows.x1) continue;
        const uint8_t* p = rows.overlay[r] + size_t(x) * 4;
        if (p[3] == 0) continue;
        pixel[r][i] = p;
        alphaSum += p[3];
        extent.add(x, rows.row + r);
      }
    }
    if (alphaSum == 0) continue;
    if (alphaSum == 4 * 255) {
      // Opaque: the canvas converter's own values.
      for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 2; ++i) rows.yOut[r][2 * c + i] = common::lumaOf(k, pixel[r][i]);
      common::chromaOf(k, rows.uOut, rows.vOut, rows.overlay[0], rows.overlay[1], width, c);
      continue;
    }
    int32_t b = 0, g = 0, red = 0;
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < 2; ++i) {
        const uint8_t* p = pixel[r][i];
        if (!p) continue;
        const int x = 2 * c + i;
        rows.yOut[r][x] = blendLuma(k, rows.yUnder[r][x], p);
        b += p[0];
        g += p[1];
        red += p[2];
      }
    rows.uOut[c] = blendChroma(rows.uUnder[c], alphaSum, k.ub * b + k.ug * g + k.ur * red);
    rows.vOut[c] = blendChroma(rows.vUnder[c], alphaSum, k.vb * b + k.vg * g + k.vr * red);
  }
}

// ---- AVX2: a whole run of both rows inside the search, without branches

// The same integers as blendLuma and blendChroma, eight pixels or blocks a
// vector. The division by 255 * 2^15 (1020 * 2^17) is split so that every
// step fits 32 bits: floor(n / 2^15) = t + floor(255 X / 2^15) with X split
// at bit 15, then floor(m / 255) in single precision as (m + 0.5) / 255,
// which lies at least 0.5 / 255 from an integer, far beyond the float's
// error while |m| < 2^20 (it stays below 2^19). A transparent pixel's colour is cleared first, as the
// plain path ignores it.

// `v` * 255 and `v` * 1020 in 32-bit lanes.
[[gnu::target("avx2")]] inline __m256i times255(__m256i v) { return _mm256_sub_epi32(_mm256_slli_epi32(v, 8), v); }
[[gnu::target("avx2")]] inline __m256i times1020(__m256i v) { return _mm256_slli_epi32(times255(v), 2); }

// floor(m / divisor) for m >= 0; a negative m gives a value <= 0, which
// the saturating packs make 0 as the plain path's clamp does.
[[gnu::target("avx2")]] inline __m256i dividedBy(__m256i m, float divisor) {
  const __m256 q = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(m), _mm256_set1_ps(0.5f)), _mm256_set1_ps(1.0f / divisor));
  return _mm256_cvttps_epi32(q);
}

// Weights of the pixel's (B, R) and (G, A) 16-bit pairs for madd.
[[gnu::target("avx2")]] inline __m256i pairWeights(int16_t low, int16_t high) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16));
}

// Eight block sums from the per-pixel sums of pixels 0-7 and 8-15, in
// block order (hadd leaves blocks 0, 1, 4, 5 | 2, 3, 6, 7).
[[gnu::target("avx2")]] inline __m256i blockSums8(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_hadd_epi32(first, second), 0xD8);
}

// Eight chroma samples of one plane over `under`.
[[gnu::target("avx2")]] inline void chromaRunAvx2(const uint8_t* under, uint8_t* out, __m256i alphaSum, __m256i ink) {
  const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(under)));
  const __m256i t = _mm256_mullo_epi32(_mm256_sub_epi32(c, _mm256_set1_epi32(128)),
                                       _mm256_sub_epi32(_mm256_set1_epi32(1020), alphaSum));
  const __m256i x = _mm256_add_epi32(ink, _mm256_set1_epi32(common::kChromaBias));
  const __m256i whole = times1020(_mm256_srai_epi32(x, 17));
  const __m256i part = _mm256_srli_epi32(times1020(_mm256_and_si256(x, _mm256_set1_epi32(0x1FFFF))), 17);
  const __m256i value = dividedBy(_mm256_add_epi32(t, _mm256_add_epi32(whole, part)), 1020.0f);
  const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Columns [x, x + 16) of both rows, x even.
[[gnu::target("avx2")]] void blendRunAvx2(const YuvCoefficients& k, const RowPair& rows, int x, Extent& extent) {
  const __m256i zero = _mm256_setzero_si256(), bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i yBr = pairWeights(k.yb, k.yr), yG = pairWeights(k.yg, 0);
  const __m256i uBr = pairWeights(k.ub, k.ur), uG = pairWeights(k.ug, 0);
  const __m256i vBr = pairWeights(k.vb, k.vr), vG = pairWeights(k.vg, 0);
  // Per pixel of columns 0-7 and 8-15, the two rows added.
  __m256i alpha[2] = {zero, zero}, uInk[2] = {zero, zero}, vInk[2] = {zero, zero};
  for (int r = 0; r < 2; ++r) {
    const uint8_t* o = rows.overlay[r] + size_t(x) * 4;
    const __m128i yUnder = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.yUnder[r] + x));
    __m256i luma[2];
    uint32_t inked = 0;
    for (int h = 0; h < 2; ++h) {
      __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + 32 * h));
      const __m256i a = _mm256_srli_epi32(p, 24);
      const __m256i clear = _mm256_cmpeq_epi32(a, zero);
      p = _mm256_andnot_si256(clear, p);
      inked |= (~uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(clear))) & 0xFFu) << (8 * h);
      const __m256i br = _mm256_and_si256(p, bytes), ga = _mm256_and_si256(_mm256_srli_epi32(p, 8), bytes);
      const __m256i ink = _mm256_add_epi32(_mm256_madd_epi16(br, yBr), _mm256_madd_epi16(ga, yG));
      const __m256i under = _mm256_cvtepu8_epi32(h ? _mm_srli_si128(yUnder, 8) : yUnder);
      const __m256i t = _mm256_mullo_epi32(_mm256_sub_epi32(under, _mm256_set1_epi32(16)),
                                           _mm256_sub_epi32(_mm256_set1_epi32(255), a));
      const __m256i xs = _mm256_add_epi32(ink, _mm256_set1_epi32(common::kLumaBias));
      const __m256i whole = times255(_mm256_srli_epi32(xs, 15));
      const __m256i part = _mm256_srli_epi32(times255(_mm256_and_si256(xs, _mm256_set1_epi32(0x7FFF))), 15);
      luma[h] = dividedBy(_mm256_add_epi32(t, _mm256_add_epi32(whole, part)), 255.0f);
      alpha[h] = _mm256_add_epi32(alpha[h], a);
      uInk[h] = _mm256_add_epi32(uInk[h], _mm256_add_epi32(_mm256_madd_epi16(br, uBr), _mm256_madd_epi16(ga, uG)));
      vInk[h] = _mm256_add_epi32(vInk[h], _mm256_add_epi32(_mm256_madd_epi16(br, vBr), _mm256_madd_epi16(ga, vG)));
    }
    // packs leaves pixels 0-3, 8-11 | 4-7, 12-15; the permute puts them in order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(luma[0], luma[1]), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.yOut[r] + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    extent.addMask(x, rows.row + r, inked);
  }
  const __m256i alphaSum = blockSums8(alpha[0], alpha[1]);
  chromaRunAvx2(rows.uUnder + x / 2, rows.uOut + x / 2, alphaSum, blockSums8(uInk[0], uInk[1]));
  chromaRunAvx2(rows.vUnder + x / 2, rows.vOut + x / 2, alphaSum, blockSums8(vInk[0], vInk[1]));
}

bool inkInRun(const RowPair& rows, int x, int pixels) {
  for (const uint8_t* row : rows.overlay)
    if (row && inkIn(row + size_t(x) * 4, pixels)) return true;
  return false;
}

}  // namespace

PixelRect blendOverlay420(const YuvCoefficients& k, const uint8_t* overlay, size_t overlayPitch, int width,
                          int height, const PixelRect& search, const ConstYuv420Planes& under,
                          const Yuv420Planes& out, int firstChromaRow, int endChromaRow, int overlayX,
                          int overlayY) {
  const PixelRect s = clippedTo(search, width, height);
  // In place: what is not blended is already there.
  const bool inPlace = under.y == out.y;
  const int chromaWidth = width / 2;
  const int first = std::max(firstChromaRow, 0), end = std::min(endChromaRow, height / 2);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  Extent extent;
  for (int c = first; c < end; ++c) {
    RowPair rows{};
    rows.row = 2 * c;
    rows.x0 = s.x0;
    rows.x1 = s.x1;
    for (int r = 0; r < 2; ++r) {
      const int y = rows.row + r;
      rows.yUnder[r] = under.y + size_t(y) * under.yPitch;
      rows.yOut[r] = out.y + size_t(y) * out.yPitch;
      if (!inPlace) std::memcpy(rows.yOut[r], rows.yUnder[r], size_t(width));
      const bool searched = !s.empty() && y >= s.y0 && y < s.y1;
      // The row as if the overlay began at the picture's left edge: only
      // columns inside the search, which lies inside the overlay, are read.
      rows.overlay[r] = searched ? overlay + ptrdiff_t(y - overlayY) * ptrdiff_t(overlayPitch) - ptrdiff_t(overlayX) * 4
                                 : nullptr;
    }
    rows.uUnder = under.u + size_t(c) * under.chromaPitch;
    rows.vUnder = under.v + size_t(c) * under.chromaPitch;
    rows.uOut = out.u + size_t(c) * out.chromaPitch;
    rows.vOut = out.v + size_t(c) * out.chromaPitch;
    if (!inPlace) {
      std::memcpy(rows.uOut, rows.uUnder, size_t(chromaWidth));
      std::memcpy(rows.vOut, rows.vUnder, size_t(chromaWidth));
    }
    if (!rows.overlay[0] && !rows.overlay[1]) continue;

    // Runs start on a block's first column: an odd left edge's block is
    // done on its own, and what is left of the row after the last whole
    // run block by block.
    int x = s.x0;
    if (x % 2) {
      blendBlocks(k, rows, width, x / 2, x / 2 + 1, extent);
      ++x;
    }
    const bool wholeRuns = avx2 && rows.overlay[0] && rows.overlay[1];
    while (x + kRun <= s.x1) {
      const int span = std::min(kSpan, (s.x1 - x) / kRun * kRun);
      if (!inkInRun(rows, x, span)) {
        x += span;
        continue;
      }
      for (const int spanEnd = x + span; x < spanEnd; x += kRun) {
        if (!inkInRun(rows, x, kRun)) continue;
        if (wholeRuns) blendRunAvx2(k, rows, x, extent);
        else blendBlocks(k, rows, width, x / 2, (x + kRun) / 2, extent);
      }
    }
    if (x < s.x1) blendBlocks(k, rows, width, x / 2, (s.x1 + 1) / 2, extent);
  }
  return extent.rect();
}

}  // namespace ostrel::host
