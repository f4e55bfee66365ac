#include "shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace ostrel::render {

namespace {

// Reach of the blur in whole pixels: beyond 3 sigma a Gaussian's weights are
// below 0.5 % of the centre and vanish in 8-bit alpha. A reach beyond
// kMaxReach (wider than any canvas) counts as kMaxReach, so that a huge
// value from a record cannot overflow the sizes computed from it; the mask
// of such a shadow is then too large and the shadow is left out.
constexpr int kMaxReach = 16384;

// From this standard deviation on, the shadow is computed at half resolution.
constexpr float kHalfResolutionSigma = 4.0f;
int kernelRadius(float sigma) {
  const float reach = std::ceil(3.0f * sigma);
  if (!(reach < static_cast<float>(kMaxReach))) return kMaxReach;
  return static_cast<int>(reach);
}

// Widths of three box filters whose succession has the variance of a
// Gaussian of `sigma` (odd widths, the first `m` of width wl, the rest wl+2).
std::array<int, 3> boxWidths(double sigma) {
  constexpr int n = 3;
  double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int wl = static_cast<int>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  if (wl < 1) wl = 1;
  const int wu = wl + 2;
  const double mIdeal = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
  const int m = static_cast<int>(std::lround(mIdeal));
  std::array<int, 3> widths{};
  for (int i = 0; i < n; ++i) widths[static_cast<size_t>(i)] = i < m ? wl : wu;
  return widths;
}

// One horizontal box pass of radius r over every row, zeros outside.
void boxRows(const float* __restrict in, float* __restrict out, size_t w, size_t h, int r) {
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  const ptrdiff_t width = static_cast<ptrdiff_t>(w);
  for (size_t y = 0; y < h; ++y) {
    const float* row = in + y * w;
    float* dst = out + y * w;
    double acc = 0.0;
    for (ptrdiff_t x = 0; x <= r && x < width; ++x) acc += row[x];
    for (ptrdiff_t x = 0; x < width; ++x) {
      dst[x] = static_cast<float>(acc) * inv;
      if (x + r + 1 < width) acc += row[x + r + 1];
      if (x - r >= 0) acc -= row[x - r];
    }
  }
}

// One vertical box pass of radius r, a row at a time so that the inner loop
// runs along memory.
void boxColumns(const float* __restrict in, float* __restrict out, size_t w, size_t h, int r,
                std::vector<float>& accumulator) {
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  const ptrdiff_t height = static_cast<ptrdiff_t>(h);
  accumulator.assign(w, 0.0f);
  float* __restrict acc = accumulator.data();
  for (ptrdiff_t y = 0; y <= r && y < height; ++y) {
    const float* __restrict row = in + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) acc[x] += row[x];
  }
  for (ptrdiff_t y = 0; y < height; ++y) {
    float* __restrict dst = out + static_cast<size_t>(y) * w;
    const float* __restrict add = y + r + 1 < height ? in + static_cast<size_t>(y + r + 1) * w : nullptr;
    const float* __restrict sub = y - r >= 0 ? in + static_cast<size_t>(y - r) * w : nullptr;
    for (size_t x = 0; x < w; ++x) dst[x] = acc[x] * inv;
    if (add != nullptr && sub != nullptr) {
      for (size_t x = 0; x < w; ++x) acc[x] += add[x] - sub[x];
    } else if (add != nullptr) {
      for (size_t x = 0; x < w; ++x) acc[x] += add[x];
    } else if (sub != nullptr) {
      for (size_t x = 0; x < w; ++x) acc[x] -= sub[x];
    }
  }
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

}  // namespace

void gaussianBlurAlpha(uint8_t* alpha, int width, int height, int stride, float sigma) {
  if (alpha == nullptr || width <= 0 || height <= 0 || !(sigma > 0.0f)) return;
  // Box widths of a larger sigma would overflow; the picture is a haze then.
  sigma = std::min(sigma, static_cast<float>(kMaxReach) / 3.0f);
  // Three box passes per direction: within about 1 % of full scale of the
  // true Gaussian, at a cost that does not grow with sigma.
  const std::array<int, 3> widths = boxWidths(sigma);
  if (widths[2] <= 1) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<float> a(w * h), b(w * h), acc;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = alpha + static_cast<ptrdiff_t>(y) * stride;
    for (size_t x = 0; x < w; ++x) a[y * w + x] = row[x];
  }
  for (int width3 : widths) {
    boxRows(a.data(), b.data(), w, h, (width3 - 1) / 2);
    std::swap(a, b);
  }
  for (int width3 : widths) {
    boxColumns(a.data(), b.data(), w, h, (width3 - 1) / 2, acc);
    std::swap(a, b);
  }
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = alpha + static_cast<ptrdiff_t>(y) * stride;
    for (size_t x = 0; x < w; ++x) {
      float v = a[y * w + x] + 0.5f;
      row[x] = static_cast<uint8_t>(v >= 255.0f ? 255.0f : v <= 0.0f ? 0.0f : v);
    }
  }
}

void drawShadow(cairo_t* cr, const CommandList& input, float sigma, ShadowColor color, float offsetX,
                float offsetY, const IntRect* inputBounds) {
  if (cr == nullptr || !input.closed()) return;
  IntRect ink = inputBounds != nullptr ? *inputBounds : input.inkBounds();
  if (ink.empty()) return;
  const int64_t pad = sigma > 0.0f ? kernelRadius(sigma) + 1 : 1;
  const int64_t wide = int64_t{ink.width} + 2 * pad, high = int64_t{ink.height} + 2 * pad;
  // The blur works on two float planes of this size: beyond 16 M pixels
  // (a blur of several hundred pixels over a caption) the shadow is left out
  // rather than taking hundreds of megabytes.
  if (wide > 32767 || high > 32767 || wide * high > (int64_t{1} << 24)) return;
  // A wide blur leaves no detail finer than a few pixels: it is computed at
  // half resolution (a quarter of the pixels to rasterise and blur) and
  // sampled back up bilinearly.
  const int scale = sigma >= kHalfResolutionSigma ? 2 : 1;
  const int width = static_cast<int>((wide + scale - 1) / scale), height = static_cast<int>((high + scale - 1) / scale);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  const double left = static_cast<double>(ink.x - pad), top = static_cast<double>(ink.y - pad);
  {
    cairo_t* m = cairo_create(mask.get());
    cairo_scale(m, 1.0 / scale, 1.0 / scale);
    input.replay(m, -left, -top);
    cairo_destroy(m);
  }
  cairo_surface_flush(mask.get());
  gaussianBlurAlpha(cairo_image_surface_get_data(mask.get()), width, height,
                    cairo_image_surface_get_stride(mask.get()), sigma / scale);
  cairo_surface_mark_dirty(mask.get());

  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.get());
  cairo_matrix_t place;
  cairo_matrix_init_scale(&place, 1.0 / scale, 1.0 / scale);
  cairo_matrix_translate(&place, -(left + offsetX), -(top + offsetY));
  cairo_pattern_set_matrix(pattern, &place);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_mask(cr, pattern);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

}  // namespace ostrel::render
