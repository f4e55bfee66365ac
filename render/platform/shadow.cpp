#include "shadow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ostrel::render {

namespace {

// Radius of the kernel in whole pixels: beyond 3 sigma the weights are
// below 0.5 % of the centre and vanish in 8-bit alpha.
int kernelRadius(float sigma) { return static_cast<int>(std::ceil(3.0f * sigma)); }

std::vector<float> gaussianKernel(float sigma, int radius) {
  std::vector<float> k(static_cast<size_t>(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    double w = std::exp(-(static_cast<double>(i) * i) / (2.0 * sigma * sigma));
    k[static_cast<size_t>(i + radius)] = static_cast<float>(w);
    sum += w;
  }
  for (float& w : k) w = static_cast<float>(w / sum);
  return k;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

}  // namespace

void gaussianBlurAlpha(uint8_t* alpha, int width, int height, int stride, float sigma) {
  if (alpha == nullptr || width <= 0 || height <= 0 || !(sigma > 0.0f)) return;
  int radius = kernelRadius(sigma);
  if (radius < 1) return;
  std::vector<float> k = gaussianKernel(sigma, radius);
  const size_t w = static_cast<size_t>(width);

  // Horizontal pass into floats, rows padded by the radius on both sides so
  // the inner loop needs no bounds checks.
  std::vector<float> padded(w + 2 * static_cast<size_t>(radius), 0.0f);
  std::vector<float> horizontal(w * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = alpha + static_cast<ptrdiff_t>(y) * stride;
    for (size_t x = 0; x < w; ++x) padded[x + static_cast<size_t>(radius)] = row[x];
    float* out = horizontal.data() + static_cast<size_t>(y) * w;
    std::fill(out, out + w, 0.0f);
    for (int t = 0; t <= 2 * radius; ++t) {
      const float weight = k[static_cast<size_t>(t)];
      const float* in = padded.data() + t;
      for (size_t x = 0; x < w; ++x) out[x] += weight * in[x];
    }
  }

  // Vertical pass, one output row at a time as a weighted sum of rows.
  std::vector<float> acc(w);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    int from = std::max(0, y - radius), to = std::min(height - 1, y + radius);
    for (int s = from; s <= to; ++s) {
      const float weight = k[static_cast<size_t>(s - y + radius)];
      const float* in = horizontal.data() + static_cast<size_t>(s) * w;
      for (size_t x = 0; x < w; ++x) acc[x] += weight * in[x];
    }
    uint8_t* row = alpha + static_cast<ptrdiff_t>(y) * stride;
    for (size_t x = 0; x < w; ++x) {
      float v = acc[x] + 0.5f;
      row[x] = static_cast<uint8_t>(v >= 255.0f ? 255.0f : v);
    }
  }
}

void drawShadow(cairo_t* cr, const CommandList& input, float sigma, ShadowColor color, float offsetX,
                float offsetY) {
  if (cr == nullptr || !input.closed()) return;
  IntRect ink = input.inkBounds();
  if (ink.empty()) return;
  int pad = sigma > 0.0f ? kernelRadius(sigma) + 1 : 1;
  int width = ink.width + 2 * pad, height = ink.height + 2 * pad;
  // A picture this large is not a caption; refuse rather than allocate it.
  if (static_cast<int64_t>(width) * height > (int64_t{1} << 28)) return;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  double left = ink.x - pad, top = ink.y - pad;
  {
    cairo_t* m = cairo_create(mask.get());
    input.replay(m, -left, -top);
    cairo_destroy(m);
  }
  cairo_surface_flush(mask.get());
  gaussianBlurAlpha(cairo_image_surface_get_data(mask.get()), width, height,
                    cairo_image_surface_get_stride(mask.get()), sigma);
  cairo_surface_mark_dirty(mask.get());

  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.get());
  cairo_matrix_t place;
  cairo_matrix_init_translate(&place, -(left + offsetX), -(top + offsetY));
  cairo_pattern_set_matrix(pattern, &place);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_mask(cr, pattern);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

}  // namespace ostrel::render
