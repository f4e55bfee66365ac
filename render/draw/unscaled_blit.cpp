#include "unscaled_blit.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "row_bands.h"

namespace ostrel::render {
namespace {

// What a pixel's blend reads (source and target) and writes.
constexpr size_t kBytesPerPixel = 12;
// A video frame's rows are mostly copied, which is bound by memory: a 1080p
// frame (25 MB of blend work) in 2 bands took 7 % less CPU in an export than
// in 6 and as long; a 4K one still needs 6 to keep the composition ahead
// (with 2 its export took a third longer).
constexpr size_t kBytesPerBand = 12 * 1024 * 1024;

bool whole(float v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e8f; }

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
// pixels, the source first scaled by `mask` (opacity, 0..255 in every lane).
inline __m128i overSpread(__m128i s, __m128i d, __m128i mask, bool masked) {
  if (masked) s = mulDiv255(s, mask);
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), alphaLanes(s));
  return _mm_adds_epu8(s, mulDiv255(d, inverse));
}

// True when each of the `count` pixels has an alpha of 255.
bool opaqueRow(const uint8_t* from, int count) {
  const __m128i alphaBytes = _mm_set1_epi32(int(0xFF000000u));
  __m128i all = alphaBytes;
  int x = 0;
  for (; x + 4 <= count; x += 4)
    all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x * 4)));
  bool opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(all, alphaBytes), alphaBytes)) == 0xFFFF;
  for (; x < count; ++x) opaque = opaque && from[x * 4 + 3] == 255;
  return opaque;
}

// One row of `count` pixels, four at a time where it can. Opaque groups are
// copied and transparent ones skipped, as the blend would leave them; a row
// opaque throughout (a video frame's) is copied whole, which costs half of
// going through it group by group. With `under`, the row is blended over
// that one pixel value instead of what `to` holds, and every pixel is
// written: a clear and the draw in one pass.
void blendRow(uint8_t* to, const uint8_t* from, int count, uint32_t opacity, const uint32_t* under) {
  const bool masked = opacity < 255;
  if (!masked && opaqueRow(from, count)) {
    std::memcpy(to, from, size_t(count) * 4);
    return;
  }
  const __m128i mask = _mm_set1_epi16(short(opacity));
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(int(0xFF000000u));
  const __m128i constant = _mm_set1_epi32(under ? int(*under) : 0);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i* out = reinterpret_cast<__m128i*>(to + x * 4);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x * 4));
    const int alphaMask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s, alphaBytes), alphaBytes)) & 0x8888;
    if (!masked && alphaMask == 0x8888) {
      _mm_storeu_si128(out, s);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) {
      if (under) _mm_storeu_si128(out, constant);
      continue;
    }
    const __m128i d = under ? constant : _mm_loadu_si128(out);
    const __m128i lo = overSpread(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), mask, masked);
    const __m128i hi = overSpread(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), mask, masked);
    _mm_storeu_si128(out, _mm_packus_epi16(lo, hi));
  }
  for (; x < count; ++x) {
    uint32_t s, d;
    std::memcpy(&s, from + x * 4, 4);
    if (under) d = *under;
    else std::memcpy(&d, to + x * 4, 4);
    const __m128i one = overSpread(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(s)), zero),
                                   _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(d)), zero), mask, masked);
    const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(one, one)));
    std::memcpy(to + x * 4, &out, 4);
  }
}

}  // namespace

bool drawBitmapUnscaled(const PixelBuffer& target, const PixelBuffer& bitmap,
                        const Rect& destination, const Rect& source,
                        const Affine& transform, float opacity, const uint32_t* fill) {
  if (transform.m11 != 1 || transform.m22 != 1 || transform.m12 != 0 || transform.m21 != 0 ||
      !whole(transform.dx) || !whole(transform.dy))
    return false;
  const Rect d{destination.left + transform.dx, destination.top + transform.dy,
                destination.right + transform.dx, destination.bottom + transform.dy};
  for (float v : {d.left, d.top, d.right, d.bottom, source.left, source.top, source.right, source.bottom})
    if (!whole(v)) return false;
  if (d.right - d.left != source.right - source.left || d.bottom - d.top != source.bottom - source.top ||
      d.right <= d.left || d.bottom <= d.top)
    return false;
  // Outside the bitmap the general path repeats its edge pixels.
  if (source.left < 0 || source.top < 0 || source.right > float(bitmap.width) ||
      source.bottom > float(bitmap.height))
    return false;
  // The opacity as the 8-bit alpha of the solid mask Cairo paints it with.
  const uint32_t alpha = uint32_t(std::clamp(double(opacity), 0.0, 1.0) * 65535.0 + 0.5) >> 8;

  int left = std::max(0, int(d.left)), top = std::max(0, int(d.top));
  int right = std::min(target.width, int(d.right)), bottom = std::min(target.height, int(d.bottom));
  if (right <= left || bottom <= top || alpha == 0) left = right = top = bottom = 0;  // nothing to blend
  if (right == left && !fill) return true;
  const int sourceLeft = int(source.left) + (left - int(d.left));
  const int sourceTop = int(source.top) + (top - int(d.top));
  const int count = right - left;
  // With a fill every row is visited (the first takes the value it has).
  const int firstRow = fill ? 0 : top, endRow = fill ? target.height : bottom;
  forEachRowBand(endRow - firstRow, size_t(fill ? target.width : count) * kBytesPerPixel, [&](int first, int end) {
    for (int row = firstRow + first; row < firstRow + end; ++row) {
      uint8_t* to = target.pixels + size_t(row) * target.rowPitch;
      auto* toPixels = reinterpret_cast<uint32_t*>(to);
      const bool drawn = row >= top && row < bottom;
      // The fill goes where the bitmap does not; under it, the blend takes
      // the fill's value as what lies below.
      if (fill && !drawn) std::fill(toPixels, toPixels + target.width, *fill);
      if (!drawn) continue;
      if (fill) {
        std::fill(toPixels, toPixels + left, *fill);
        std::fill(toPixels + right, toPixels + target.width, *fill);
      }
      blendRow(to + size_t(left) * 4, bitmap.pixels + size_t(sourceTop + row - top) * bitmap.rowPitch +
                                          size_t(sourceLeft) * 4,
               count, alpha, fill);
    }
  }, kBytesPerBand);
  return true;
}

}  // namespace ostrel::render
