#include "mask_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "blend_lanes.h"
#include "row_bands.h"

namespace ostrel::render {
namespace {

bool whole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e7; }

// The premultiplied pixel Cairo composites for this colour: asked of Cairo
// itself (a one-pixel fill), so its clamping and rounding of the channels
// are those of the draw being replaced.
bool solidPixel(double r, double g, double b, double a, uint32_t& pixel) {
  cairo_surface_t* one = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  if (cairo_surface_status(one) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(one);
    return false;
  }
  cairo_t* cr = cairo_create(one);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_paint(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(one);
  std::memcpy(&pixel, cairo_image_surface_get_data(one), 4);
  cairo_surface_destroy(one);
  return drawn;
}

// One row: `count` target pixels each taking the colour (spread over the
// 16-bit lanes of two pixels) through its mask byte, four at a time.
void blendRow(uint8_t* to, const uint8_t* mask, int count, __m128i colour) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    int32_t four;
    std::memcpy(&four, mask + x, 4);
    if (four == 0) continue;  // the blend would leave them as they are
    // Each mask byte in the four lanes of its pixel.
    const __m128i bytes = _mm_cvtsi32_si128(four);
    const __m128i pairs = _mm_unpacklo_epi8(bytes, bytes);
    const __m128i quads = _mm_unpacklo_epi16(pairs, pairs);
    __m128i* out = reinterpret_cast<__m128i*>(to + x * 4);
    const __m128i d = _mm_loadu_si128(out);
    const __m128i lo = overSpread(colour, _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(quads, zero), true);
    const __m128i hi = overSpread(colour, _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(quads, zero), true);
    _mm_storeu_si128(out, _mm_packus_epi16(lo, hi));
  }
  for (; x < count; ++x) {
    if (mask[x] == 0) continue;
    uint32_t d;
    std::memcpy(&d, to + x * 4, 4);
    const __m128i one = overSpread(colour, _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(d)), zero),
                                   _mm_set1_epi16(short(mask[x])), true);
    const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(one, one)));
    std::memcpy(to + x * 4, &out, 4);
  }
}

struct ClipList {
  void operator()(cairo_rectangle_list_t* list) const { cairo_rectangle_list_destroy(list); }
};

}  // namespace

bool maskSolidColour(cairo_t* cr, double r, double g, double b, double a, cairo_surface_t* mask, double x, double y) {
  if (cr == nullptr || mask == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
      cairo_surface_get_type(mask) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  if (ctm.xx != 1 || ctm.yy != 1 || ctm.xy != 0 || ctm.yx != 0 || ctm.x0 != 0 || ctm.y0 != 0) return false;
  double ox = 0, oy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (sx != 1 || sy != 1 || !whole(ox) || !whole(oy) || !whole(x) || !whole(y)) return false;
  // The clip as rectangles in user space (here the target's pixels less the
  // device offset; without a clip, the target's extent). A clip that is not
  // such a list (a path, fractional edges) is left to Cairo.
  std::unique_ptr<cairo_rectangle_list_t, ClipList> clip(cairo_copy_clip_rectangle_list(cr));
  if (clip == nullptr || clip->status != CAIRO_STATUS_SUCCESS) return false;
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    if (!whole(c.x) || !whole(c.y) || !whole(c.width) || !whole(c.height)) return false;
  }
  uint32_t pixel = 0;
  if (!solidPixel(r, g, b, a, pixel)) return false;

  cairo_surface_flush(target);
  cairo_surface_flush(mask);
  uint8_t* pixels = cairo_image_surface_get_data(target);
  const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const int tStride = cairo_image_surface_get_stride(target);
  const uint8_t* bytes = cairo_image_surface_get_data(mask);
  const int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
  const int mStride = cairo_image_surface_get_stride(mask);
  if (pixels == nullptr || bytes == nullptr) return false;
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(pixel)), _mm_setzero_si128());
  // The mask's place in target pixels.
  const int64_t left = int64_t(x + ox), top = int64_t(y + oy);
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& c = clip->rectangles[i];
    const int64_t cl = int64_t(c.x + ox), ct = int64_t(c.y + oy);
    const int64_t x0 = std::max<int64_t>({0, cl, left}), x1 = std::min<int64_t>({tw, cl + int64_t(c.width), left + mw});
    const int64_t y0 = std::max<int64_t>({0, ct, top}), y1 = std::min<int64_t>({th, ct + int64_t(c.height), top + mh});
    if (x1 <= x0 || y1 <= y0) continue;
    const int count = int(x1 - x0);
    forEachRowBand(int(y1 - y0), size_t(count) * 5, [&](int first, int end) {
      for (int64_t row = y0 + first; row < y0 + end; ++row)
        blendRow(pixels + row * tStride + x0 * 4, bytes + (row - top) * mStride + (x0 - left), count, colour);
    });
  }
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace ostrel::render
