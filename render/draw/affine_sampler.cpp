#include "affine_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
// The SSSE3 intrinsics; used only behind a run-time check.
#include <tmmintrin.h>
#endif

namespace ostrel::render {
namespace {

// Pixels are handled spread to 16-bit lanes, 0x00AA00GG00RR00BB, so that one
// 64-bit multiply weighs all four channels at once.
constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;

inline uint64_t spread(uint32_t p) {
  return (uint64_t(p) & 0x00FF00FFu) | ((uint64_t(p) & 0xFF00FF00u) << 24);
}

inline uint32_t pack(uint64_t s) {
  return uint32_t(s & 0x00FF00FFu) | uint32_t((s >> 24) & 0xFF00FF00u);
}

#if !defined(__SSE2__)
// a + (b - a) * f / 256 per lane, f in 0..256 (the blend without SSE2).
inline uint64_t lerp(uint64_t a, uint64_t b, uint32_t f) {
  return ((a * (256 - f) + b * f) >> 8) & kLanes;
}
#endif

// x * f / 255 per lane, rounded, f in 0..255.
inline uint64_t mulDiv255(uint64_t x, uint32_t f) {
  uint64_t t = x * f + 0x0080008000800080ull;
  return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

// Source-over of a spread premultiplied source onto a packed destination;
// lanes saturate at 255 should the source not be validly premultiplied.
inline uint32_t over(uint64_t s, uint32_t d) {
  const uint32_t alpha = uint32_t(s >> 48);
  if (alpha == 255) return pack(s);
  uint64_t sum = s + mulDiv255(spread(d), 255 - alpha);
  const uint64_t carry = sum & 0x0100010001000100ull;
  sum |= carry - (carry >> 8);
  return pack(sum & kLanes);
}

#if defined(__SSE2__)
// Weight vectors for the 7-bit fractions, looked up instead of built per
// pixel: vertical (128 - w for the top row, w for the bottom, in every 16-bit
// lane) and horizontal ((128 - w, w) pairs for madd).
struct WeightTables {
  __m128i top[128];
  __m128i bottom[128];
  __m128i horizontal[128];
  WeightTables() {
    for (int w = 0; w < 128; ++w) {
      top[w] = _mm_set1_epi16(short(128 - w));
      bottom[w] = _mm_set1_epi16(short(w));
      horizontal[w] = _mm_set1_epi32(int((uint32_t(w) << 16) | uint32_t(128 - w)));
    }
  }
};
const WeightTables kWeights;

// Bilinear blend of two horizontal pairs of pixels (top: tl, tr; bottom: bl,
// br, in the low 8 bytes of each), with 8-bit fractions fx, fy.
inline uint32_t blendPairs(__m128i top, __m128i bottom, uint32_t fx, uint32_t fy) {
  // 7-bit weights keep every product inside signed 16 bits for madd.
  const uint32_t wx = fx >> 1, wy = fy >> 1;
  const __m128i zero = _mm_setzero_si128();
  top = _mm_unpacklo_epi8(top, zero);
  bottom = _mm_unpacklo_epi8(bottom, zero);
  const __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, kWeights.top[wy]),
                                  _mm_mullo_epi16(bottom, kWeights.bottom[wy]));
  // (left, right) pairs of each channel against (128 - wx, wx).
  const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
  __m128i h = _mm_madd_epi16(pairs, kWeights.horizontal[wx]);
  h = _mm_srli_epi32(_mm_add_epi32(h, _mm_set1_epi32(1 << 13)), 14);
  h = _mm_packs_epi32(h, h);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(h, h)));
}

// The weighted horizontal sums of one pixel's 2 x 2 footprint at `p`, before
// rounding: four 32-bit channel values scaled by 2^14.
inline __m128i footprintSums(const uint8_t* p, size_t pitch, uint32_t wx, uint32_t wy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  const __m128i bottom =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), zero);
  const __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, kWeights.top[wy]),
                                  _mm_mullo_epi16(bottom, kWeights.bottom[wy]));
  return _mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), kWeights.horizontal[wx]);
}

// Two unclamped samples at once (positions as bilinearInside takes them),
// packed into one 64-bit value: the first in the low half.
inline uint64_t bilinearInsidePair(const uint8_t* bits, size_t pitch, int xa, int ya,
                                   uint32_t fxa, uint32_t fya, int xb, int yb, uint32_t fxb,
                                   uint32_t fyb) {
  const __m128i round = _mm_set1_epi32(1 << 13);
  __m128i a = footprintSums(bits + size_t(ya) * pitch + size_t(xa) * 4, pitch, fxa >> 1, fya >> 1);
  __m128i b = footprintSums(bits + size_t(yb) * pitch + size_t(xb) * 4, pitch, fxb >> 1, fyb >> 1);
  a = _mm_srli_epi32(_mm_add_epi32(a, round), 14);
  b = _mm_srli_epi32(_mm_add_epi32(b, round), 14);
  const __m128i h = _mm_packs_epi32(a, b);
  return uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(h, h)));
}
#endif

// Bilinear blend of the four neighbours with 8-bit fractions fx, fy.
inline uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t fx,
                         uint32_t fy) {
#if defined(__SSE2__)
  return blendPairs(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tl)), _mm_cvtsi32_si128(int(tr))),
                    _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bl)), _mm_cvtsi32_si128(int(br))),
                    fx, fy);
#else
  return pack(lerp(lerp(spread(tl), spread(tr), fx), lerp(spread(bl), spread(br), fx), fy));
#endif
}

// As bilinear, for a position whose 2 x 2 neighbours all lie in the bitmap
// (no clamping): pixel (xi, yi) of rows `pitch` bytes apart, and its right
// and lower neighbours.
inline uint32_t bilinearInside(const uint8_t* bits, size_t pitch, int xi, int yi, uint32_t fx,
                               uint32_t fy) {
  const uint8_t* p = bits + size_t(yi) * pitch + size_t(xi) * 4;
#if defined(__SSE2__)
  return blendPairs(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), fx, fy);
#else
  const auto* r0 = reinterpret_cast<const uint32_t*>(p);
  const auto* r1 = reinterpret_cast<const uint32_t*>(p + pitch);
  return bilinear(r0[0], r0[1], r1[0], r1[1], fx, fy);
#endif
}

inline void store(uint32_t* pixel, uint32_t p, uint32_t alphaScale) {
  if (alphaScale == 256 && p >= 0xFF000000u) {
    *pixel = p;
    return;
  }
  uint64_t s = spread(p);
  if (alphaScale < 256) s = ((s * alphaScale) >> 8) & kLanes;
  *pixel = over(s, *pixel);
}

// The unclamped interior of a row: pixels [from, to) with the sample
// position (16.16) starting at (uf, vf) and stepping by (du, dv).
using InteriorRun = void (*)(uint32_t* row, int from, int to, const uint8_t* bits, size_t pitch,
                             int64_t uf, int64_t vf, int64_t du, int64_t dv, uint32_t alphaScale);

void interiorRunPlain(uint32_t* row, int from, int to, const uint8_t* bits, size_t pitch,
                      int64_t uf, int64_t vf, int64_t du, int64_t dv, uint32_t alphaScale) {
  int x = from;
#if defined(__SSE2__)
  for (; x + 1 < to; x += 2, uf += 2 * du, vf += 2 * dv) {
    const int64_t ub = uf + du, vb = vf + dv;
    const uint64_t two = bilinearInsidePair(
        bits, pitch, int(uf >> 16), int(vf >> 16), uint32_t(uf >> 8) & 0xFF,
        uint32_t(vf >> 8) & 0xFF, int(ub >> 16), int(vb >> 16), uint32_t(ub >> 8) & 0xFF,
        uint32_t(vb >> 8) & 0xFF);
    if (alphaScale == 256 && (two & 0xFF000000FF000000ull) == 0xFF000000FF000000ull) {
      std::memcpy(&row[x], &two, 8);
    } else {
      store(&row[x], uint32_t(two), alphaScale);
      store(&row[x + 1], uint32_t(two >> 32), alphaScale);
    }
  }
#endif
  for (; x < to; ++x, uf += du, vf += dv) {
    store(&row[x],
          bilinearInside(bits, pitch, int(uf >> 16), int(vf >> 16), uint32_t(uf >> 8) & 0xFF,
                         uint32_t(vf >> 8) & 0xFF),
          alphaScale);
  }
}

#if defined(__x86_64__)
// With SSSE3 the vertical blend is one pmaddubsw on the interleaved rows:
// unsigned weights (128 - w, w) against the pixels biased to signed bytes
// (p - 128), which keeps every sum inside 16 bits; the bias comes back out
// as a constant after the horizontal blend.
struct ByteWeights {
  __m128i vertical[128];
  ByteWeights() {
    for (int w = 0; w < 128; ++w) {
      vertical[w] = _mm_set1_epi16(short(uint16_t(128 - w) | uint16_t(w << 8)));
    }
  }
};
const ByteWeights kByteWeights;

// One pixel's blend before rounding: four channels scaled by 2^14, biased.
__attribute__((target("ssse3"))) inline __m128i blendSsse3(const uint8_t* bits, size_t pitch,
                                                           int64_t uf, int64_t vf) {
  const uint8_t* p = bits + size_t(vf >> 16) * pitch + size_t(uf >> 16) * 4;
  const uint32_t wx = uint32_t(uf >> 9) & 0x7F, wy = uint32_t(vf >> 9) & 0x7F;
  __m128i rows = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)));
  rows = _mm_xor_si128(rows, _mm_set1_epi8(char(0x80)));
  const __m128i v = _mm_maddubs_epi16(kByteWeights.vertical[wy], rows);
  return _mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), kWeights.horizontal[wx]);
}

__attribute__((target("ssse3"))) void interiorRunSsse3(uint32_t* row, int from, int to,
                                                       const uint8_t* bits, size_t pitch,
                                                       int64_t uf, int64_t vf, int64_t du,
                                                       int64_t dv, uint32_t alphaScale) {
  const __m128i unbiasAndRound = _mm_set1_epi32(128 * 128 * 128 + (1 << 13));
  int x = from;
  for (; x + 1 < to; x += 2, uf += 2 * du, vf += 2 * dv) {
    const __m128i a = _mm_srli_epi32(_mm_add_epi32(blendSsse3(bits, pitch, uf, vf), unbiasAndRound), 14);
    const __m128i b = _mm_srli_epi32(
        _mm_add_epi32(blendSsse3(bits, pitch, uf + du, vf + dv), unbiasAndRound), 14);
    const __m128i h = _mm_packs_epi32(a, b);
    const uint64_t two = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(h, h)));
    if (alphaScale == 256 && (two & 0xFF000000FF000000ull) == 0xFF000000FF000000ull) {
      std::memcpy(&row[x], &two, 8);
    } else {
      store(&row[x], uint32_t(two), alphaScale);
      store(&row[x + 1], uint32_t(two >> 32), alphaScale);
    }
  }
  if (x < to) {
    __m128i h = _mm_srli_epi32(_mm_add_epi32(blendSsse3(bits, pitch, uf, vf), unbiasAndRound), 14);
    h = _mm_packs_epi32(h, h);
    store(&row[x], uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(h, h))), alphaScale);
  }
}
#endif

InteriorRun chooseInteriorRun() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) return interiorRunSsse3;
#endif
  return interiorRunPlain;
}

// Distance kept from the bitmap's last pixel centres by the unclamped
// interior loop: more than the fixed-point stepping can drift over a row.
constexpr double kMargin = 0.05;
// Largest bitmap side (the surface limit).
constexpr double kMaxSurfaceSideF = 16384;

// An edge distance in target pixels, affine along a row: d(x) = d0 + dx * x
// for the centre of pixel x.
struct Edge {
  double d0;
  double dx;
};

// The x range [lo, hi) where every edge satisfies d(x) > limit.
void span(const Edge* edges, int count, double limit, int width, int* lo, int* hi) {
  double from = 0, to = width;
  for (int i = 0; i < count; ++i) {
    const Edge& e = edges[i];
    if (e.dx == 0) {
      if (!(e.d0 > limit)) {
        *lo = *hi = 0;
        return;
      }
      continue;
    }
    // x + 0.5 is the centre; d0 is taken at the centre of pixel 0.
    const double crossing = (limit - e.d0) / e.dx;
    if (e.dx > 0) {
      from = std::max(from, std::floor(crossing) + 1);
    } else {
      to = std::min(to, std::ceil(crossing));
    }
  }
  *lo = int(std::clamp(from, 0.0, double(width)));
  *hi = int(std::clamp(to, double(*lo), double(width)));
}

}  // namespace

void drawBitmapAffine(const PixelBuffer& target, const PixelBuffer& bitmap,
                      const Rect& destination, const Rect& source,
                      const Affine& transform, float opacity) {
  // Target -> user space.
  const double m11 = transform.m11, m12 = transform.m12, m21 = transform.m21,
               m22 = transform.m22, tdx = transform.dx, tdy = transform.dy;
  const double det = m11 * m22 - m12 * m21;
  if (!(std::fabs(det) > 1e-12) || !(opacity > 0)) return;
  // px = ia * X + ib * Y + ic, py = id * X + ie * Y + if_.
  const double ia = m22 / det, ib = -m21 / det, ic = (m21 * tdy - m22 * tdx) / det;
  const double id = -m12 / det, ie = m11 / det, if_ = (m12 * tdx - m11 * tdy) / det;

  // User space -> bitmap pixels.
  const double left = std::min(destination.left, destination.right);
  const double right = std::max(destination.left, destination.right);
  const double top = std::min(destination.top, destination.bottom);
  const double bottom = std::max(destination.top, destination.bottom);
  const double su = double(source.right - source.left) / (destination.right - destination.left);
  const double sv = double(source.bottom - source.top) / (destination.bottom - destination.top);
  const double u0 = source.left - destination.left * su;
  const double v0 = source.top - destination.top * sv;

  // Distances in target pixels: user-space distance times the target's
  // pixels per user unit across that edge.
  const double gx = 1.0 / std::hypot(ia, ib);
  const double gy = 1.0 / std::hypot(id, ie);

  // Bounding rows of the transformed destination, one pixel wider for the
  // antialiased edges.
  double minY = 1e30, maxY = -1e30;
  for (double x : {left, right}) {
    for (double y : {top, bottom}) {
      const double ty = x * m12 + y * m22 + tdy;
      minY = std::min(minY, ty);
      maxY = std::max(maxY, ty);
    }
  }
  const int rowFrom = int(std::clamp(std::floor(minY) - 1, 0.0, double(target.height)));
  const int rowTo = int(std::clamp(std::ceil(maxY) + 1, 0.0, double(target.height)));

  static const InteriorRun interiorRun = chooseInteriorRun();
  const uint32_t alphaScale = uint32_t(std::lround(std::min(opacity, 1.0f) * 256));
  const int bw = bitmap.width, bh = bitmap.height;
  const auto* bits = bitmap.pixels;
  const size_t bpitch = bitmap.rowPitch;

  for (int y = rowFrom; y < rowTo; ++y) {
    const double cy = y + 0.5;
    // User-space point at the centre of pixel 0 of this row, and its step.
    const double px0 = ia * 0.5 + ib * cy + ic, py0 = id * 0.5 + ie * cy + if_;
    const Edge edges[4] = {{(px0 - left) * gx, ia * gx},
                           {(right - px0) * gx, -ia * gx},
                           {(py0 - top) * gy, id * gy},
                           {(bottom - py0) * gy, -id * gy}};
    int lo, hi, innerLo, innerHi;
    span(edges, 4, -0.5, target.width, &lo, &hi);
    if (lo >= hi) continue;
    span(edges, 4, 0.5, target.width, &innerLo, &innerHi);
    innerLo = std::clamp(innerLo, lo, hi);
    innerHi = std::clamp(innerHi, innerLo, hi);

    auto* row = reinterpret_cast<uint32_t*>(target.pixels + size_t(y) * target.rowPitch);
    // Bitmap sample position (pixel centres at .5, so minus a half), 16.16.
    const double uStart = (px0 * su + u0) - 0.5, vStart = (py0 * sv + v0) - 0.5;
    const double uStep = ia * su, vStep = id * sv;

    auto sampleAt = [&](int x) -> uint64_t {
      // Clamping here first keeps the fixed-point values in range for any
      // mapping; the result is the same as clamping the neighbours.
      const double u = std::clamp(uStart + uStep * x, -1.0, double(bw));
      const double v = std::clamp(vStart + vStep * x, -1.0, double(bh));
      const int32_t uf = int32_t(std::lround(u * 65536.0));
      const int32_t vf = int32_t(std::lround(v * 65536.0));
      const int xi = uf >> 16, yi = vf >> 16;
      const uint32_t fx = (uint32_t(uf) >> 8) & 0xFF, fy = (uint32_t(vf) >> 8) & 0xFF;
      const int x0 = std::clamp(xi, 0, bw - 1), x1 = std::clamp(xi + 1, 0, bw - 1);
      const int y0 = std::clamp(yi, 0, bh - 1), y1 = std::clamp(yi + 1, 0, bh - 1);
      const auto* r0 = reinterpret_cast<const uint32_t*>(bits + size_t(y0) * bpitch);
      const auto* r1 = reinterpret_cast<const uint32_t*>(bits + size_t(y1) * bpitch);
      return spread(bilinear(r0[x0], r0[x1], r1[x0], r1[x1], fx, fy));
    };
    auto edgePixel = [&](int x) {
      double coverage = 1;
      for (const Edge& e : edges) coverage *= std::clamp(e.d0 + e.dx * x + 0.5, 0.0, 1.0);
      const uint32_t f = uint32_t(std::lround(coverage * alphaScale));
      if (f == 0) return;
      uint64_t s = sampleAt(x);
      if (f < 256) s = ((s * f) >> 8) & kLanes;
      row[x] = over(s, row[x]);
    };

    for (int x = lo; x < innerLo; ++x) edgePixel(x);
    // The interior: full coverage, stepping the sample position in fixed
    // point. Where the 2 x 2 footprint lies inside the bitmap (with a margin
    // for the stepping's rounding), no clamping is needed.
    const Edge footprint[4] = {{uStart - kMargin, uStep},
                               {(bw - 1) - kMargin - uStart, -uStep},
                               {vStart - kMargin, vStep},
                               {(bh - 1) - kMargin - vStart, -vStep}};
    int fastLo = innerLo, fastHi = innerLo;
    // A step of more than a bitmap's largest side leaves no unclamped run
    // worth having, and would not fit the fixed point.
    if (std::fabs(uStep) < kMaxSurfaceSideF && std::fabs(vStep) < kMaxSurfaceSideF) {
      span(footprint, 4, 0, target.width, &fastLo, &fastHi);
    }
    fastLo = std::clamp(fastLo, innerLo, innerHi);
    fastHi = std::clamp(fastHi, fastLo, innerHi);
    auto clamped = [&](int from, int to) {
      for (int x = from; x < to; ++x) store(&row[x], pack(sampleAt(x)), alphaScale);
    };
    clamped(innerLo, fastLo);
    if (fastLo < fastHi) {
      int64_t uf = std::llround((uStart + uStep * fastLo) * 65536.0);
      int64_t vf = std::llround((vStart + vStep * fastLo) * 65536.0);
      const int64_t du = std::llround(uStep * 65536.0), dv = std::llround(vStep * 65536.0);
      interiorRun(row, fastLo, fastHi, bits, bpitch, uf, vf, du, dv, alphaScale);
    }
    clamped(fastHi, innerHi);
    for (int x = std::max(innerHi, innerLo); x < hi; ++x) edgePixel(x);
  }
}

}  // namespace ostrel::render
