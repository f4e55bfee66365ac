#include "shadow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ostrel::render {

namespace {

// Reach of the blur in whole pixels: beyond 3 sigma a Gaussian's weights are
// below 0.5 % of the centre and vanish in 8-bit alpha. A reach beyond
// kMaxReach (wider than any canvas) counts as kMaxReach, so that a huge
// value from a record cannot overflow the sizes computed from it; the mask
// of such a shadow is then too large and the shadow is left out.
constexpr int kMaxReach = 16384;

// From this standard deviation on, the shadow is computed on a coarser grid
// on which the blur keeps a standard deviation of 4 to 8 grid pixels: so a
// pass never needs more than 49 taps, whatever the record asks.
constexpr float kCoarseGridSigma = 8.0f;
constexpr float kCoarseGridTargetSigma = 4.0f;

// How many canvas pixels one pixel of the blur's grid spans.
int gridDivisor(float sigma) {
  if (!(sigma >= kCoarseGridSigma)) return 1;
  return static_cast<int>(std::min(sigma, static_cast<float>(kMaxReach)) / kCoarseGridTargetSigma);
}

int kernelRadius(float sigma) {
  const float reach = std::ceil(3.0f * sigma);
  if (!(reach < static_cast<float>(kMaxReach))) return kMaxReach;
  return static_cast<int>(reach);
}

// The sampled Gaussian of `sigma`, taps 0..radius of the symmetric kernel,
// normalised so that the whole kernel (both sides) sums to 1: a blur keeps
// the mass of what it blurs.
std::vector<float> gaussianKernel(float sigma, int radius) {
  std::vector<double> taps(static_cast<size_t>(radius) + 1);
  const double twoSigmaSquared = 2.0 * double(sigma) * double(sigma);
  double sum = 0.0;
  for (int k = 0; k <= radius; ++k) {
    taps[static_cast<size_t>(k)] = std::exp(-double(k) * double(k) / twoSigmaSquared);
    sum += k == 0 ? taps[0] : 2.0 * taps[static_cast<size_t>(k)];
  }
  std::vector<float> kernel(taps.size());
  for (size_t k = 0; k < taps.size(); ++k) kernel[k] = static_cast<float>(taps[k] / sum);
  return kernel;
}

// One horizontal pass over every row, zeros outside. Each row is copied into
// `padded` with `radius` zeros on both sides, so the inner loops run along
// memory without bounds tests.
void convolveRows(const float* __restrict in, float* __restrict out, size_t w, size_t h,
                  const std::vector<float>& kernel, std::vector<float>& padded) {
  const size_t r = kernel.size() - 1;
  padded.assign(w + 2 * r, 0.0f);
  float* __restrict line = padded.data();
  for (size_t y = 0; y < h; ++y) {
    const float* row = in + y * w;
    float* __restrict dst = out + y * w;
    for (size_t x = 0; x < w; ++x) line[r + x] = row[x];
    const float* centre = line + r;
    for (size_t x = 0; x < w; ++x) dst[x] = kernel[0] * centre[x];
    for (size_t k = 1; k <= r; ++k) {
      const float weight = kernel[k];
      const float* left = centre - k;
      const float* right = centre + k;
      for (size_t x = 0; x < w; ++x) dst[x] += weight * (left[x] + right[x]);
    }
  }
}

// One vertical pass, an output row at a time from the rows around it (zeros
// beyond the top and bottom), so that the inner loop runs along memory.
void convolveColumns(const float* __restrict in, float* __restrict out, size_t w, size_t h,
                     const std::vector<float>& kernel) {
  const ptrdiff_t r = static_cast<ptrdiff_t>(kernel.size()) - 1;
  const ptrdiff_t height = static_cast<ptrdiff_t>(h);
  for (ptrdiff_t y = 0; y < height; ++y) {
    float* __restrict dst = out + static_cast<size_t>(y) * w;
    const float* __restrict centre = in + static_cast<size_t>(y) * w;
    for (size_t x = 0; x < w; ++x) dst[x] = kernel[0] * centre[x];
    for (ptrdiff_t k = 1; k <= r; ++k) {
      const float weight = kernel[static_cast<size_t>(k)];
      const float* __restrict above = y - k >= 0 ? in + static_cast<size_t>(y - k) * w : nullptr;
      const float* __restrict below = y + k < height ? in + static_cast<size_t>(y + k) * w : nullptr;
      if (above != nullptr && below != nullptr) {
        for (size_t x = 0; x < w; ++x) dst[x] += weight * (above[x] + below[x]);
      } else if (above != nullptr) {
        for (size_t x = 0; x < w; ++x) dst[x] += weight * above[x];
      } else if (below != nullptr) {
        for (size_t x = 0; x < w; ++x) dst[x] += weight * below[x];
      }
    }
  }
}

#if defined(__SSE2__)
// out[x] = kernel[0] * centre[x] + the sum over t = 1..r of
// kernel[t] * (lo[t][x] + hi[t][x]), for x < n: the sums of convolveRows and
// convolveColumns in the same order (so the same floats), eight columns at a
// time kept in registers across all taps instead of passing over `out` once
// per tap.
void weighTaps(float* __restrict out, const float* centre, const float* const* lo, const float* const* hi,
               const std::vector<float>& kernel, size_t n, size_t x = 0) {
  const size_t r = kernel.size() - 1;
  const __m128 k0 = _mm_set1_ps(kernel[0]);
  for (; x + 8 <= n; x += 8) {
    __m128 a = _mm_mul_ps(k0, _mm_loadu_ps(centre + x));
    __m128 b = _mm_mul_ps(k0, _mm_loadu_ps(centre + x + 4));
    for (size_t t = 1; t <= r; ++t) {
      const __m128 weight = _mm_set1_ps(kernel[t]);
      a = _mm_add_ps(a, _mm_mul_ps(weight, _mm_add_ps(_mm_loadu_ps(lo[t] + x), _mm_loadu_ps(hi[t] + x))));
      b = _mm_add_ps(b, _mm_mul_ps(weight, _mm_add_ps(_mm_loadu_ps(lo[t] + x + 4), _mm_loadu_ps(hi[t] + x + 4))));
    }
    _mm_storeu_ps(out + x, a);
    _mm_storeu_ps(out + x + 4, b);
  }
  for (; x < n; ++x) {
    float v = kernel[0] * centre[x];
    for (size_t t = 1; t <= r; ++t) v += kernel[t] * (lo[t][x] + hi[t][x]);
    out[x] = v;
  }
}

// weighTaps sixteen columns at a time in AVX registers (multiplies and adds
// kept apart, as there), the rest of the row by weighTaps.
__attribute__((target("avx"))) void weighTapsAvx(float* __restrict out, const float* centre, const float* const* lo,
                                                 const float* const* hi, const std::vector<float>& kernel,
                                                 size_t n) {
  const size_t r = kernel.size() - 1;
  const __m256 k0 = _mm256_set1_ps(kernel[0]);
  size_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m256 a = _mm256_mul_ps(k0, _mm256_loadu_ps(centre + x));
    __m256 b = _mm256_mul_ps(k0, _mm256_loadu_ps(centre + x + 8));
    for (size_t t = 1; t <= r; ++t) {
      const __m256 weight = _mm256_set1_ps(kernel[t]);
      a = _mm256_add_ps(a, _mm256_mul_ps(weight, _mm256_add_ps(_mm256_loadu_ps(lo[t] + x), _mm256_loadu_ps(hi[t] + x))));
      b = _mm256_add_ps(
          b, _mm256_mul_ps(weight, _mm256_add_ps(_mm256_loadu_ps(lo[t] + x + 8), _mm256_loadu_ps(hi[t] + x + 8))));
    }
    _mm256_storeu_ps(out + x, a);
    _mm256_storeu_ps(out + x + 8, b);
  }
  weighTaps(out, centre, lo, hi, kernel, n, x);
}

using WeighTaps = void (*)(float*, const float*, const float* const*, const float* const*, const std::vector<float>&,
                           size_t);

// The widest registers this processor has.
WeighTaps weighTapsHere() {
  static const WeighTaps chosen = __builtin_cpu_supports("avx")
                                      ? weighTapsAvx
                                      : [](float* out, const float* centre, const float* const* lo,
                                           const float* const* hi, const std::vector<float>& kernel, size_t n) {
                                          weighTaps(out, centre, lo, hi, kernel, n);
                                        };
  return chosen;
}

// convolveRows with weighTaps; `padded` as there.
void weighRows(const float* __restrict in, float* __restrict out, size_t w, size_t h,
               const std::vector<float>& kernel, std::vector<float>& padded) {
  const size_t r = kernel.size() - 1;
  padded.assign(w + 2 * r, 0.0f);
  float* line = padded.data();
  const float* centre = line + r;
  std::vector<const float*> lo(r + 1), hi(r + 1);
  for (size_t t = 1; t <= r; ++t) {
    lo[t] = centre - t;
    hi[t] = centre + t;
  }
  const WeighTaps weigh = weighTapsHere();
  for (size_t y = 0; y < h; ++y) {
    std::copy(in + y * w, in + (y + 1) * w, line + r);
    weigh(out + y * w, centre, lo.data(), hi.data(), kernel, w);
  }
}

// convolveColumns with weighTaps: rows beyond the top and bottom read as a
// row of zeros, which adds exactly nothing to values that are never negative.
void weighColumns(const float* __restrict in, float* __restrict out, size_t w, size_t h,
                  const std::vector<float>& kernel) {
  const ptrdiff_t r = static_cast<ptrdiff_t>(kernel.size()) - 1;
  const ptrdiff_t height = static_cast<ptrdiff_t>(h);
  const std::vector<float> zeros(w, 0.0f);
  std::vector<const float*> lo(static_cast<size_t>(r) + 1), hi(static_cast<size_t>(r) + 1);
  const WeighTaps weigh = weighTapsHere();
  for (ptrdiff_t y = 0; y < height; ++y) {
    for (ptrdiff_t t = 1; t <= r; ++t) {
      lo[static_cast<size_t>(t)] = y - t >= 0 ? in + static_cast<size_t>(y - t) * w : zeros.data();
      hi[static_cast<size_t>(t)] = y + t < height ? in + static_cast<size_t>(y + t) * w : zeros.data();
    }
    weigh(out + static_cast<size_t>(y) * w, in + static_cast<size_t>(y) * w, lo.data(), hi.data(), kernel, w);
  }
}
#endif

// Float planes kept from one blur to the next, a set per thread: a
// caption's planes are megabytes, which fresh allocations would fault in and
// clear every time. Planes beyond kKeptFloats are let go after use.
constexpr size_t kKeptFloats = size_t{4} << 20;

struct Planes {
  std::vector<float> plane, across, padded;
};

Planes& keptPlanes() {
  thread_local Planes planes;
  return planes;
}

void releaseLargePlanes() {
  Planes& p = keptPlanes();
  for (std::vector<float>* v : {&p.plane, &p.across, &p.padded})
    if (v->capacity() > kKeptFloats) std::vector<float>().swap(*v);
}

// Blurs a plane of w x h values in place with the Gaussian of `sigma`, as
// gaussianBlurAlpha does. `vectorRows` false takes the plain loops, which
// compute the same sums one value at a time.
void blurPlane(std::vector<float>& plane, size_t w, size_t h, float sigma, bool vectorRows = true) {
  // A larger sigma would overflow the kernel's size; the picture is a haze then.
  sigma = std::min(sigma, static_cast<float>(kMaxReach) / 3.0f);
  // The true Gaussian, applied as two one-dimensional passes: at every sigma
  // within 1/255 of the exact blur. Three box filters, which cost less for a
  // wide blur, are off by 1.3 to 2.5 levels of 255 on a straight edge at any
  // sigma, and below a sigma of about 1.2 their odd widths cannot follow sigma
  // at all (every sigma up to 1.15 gave no blur, and 1.2 to 2.0 one result).
  const std::vector<float> kernel = gaussianKernel(sigma, kernelRadius(sigma));
  std::vector<float>& across = keptPlanes().across;  // every value is written before it is read
  std::vector<float>& padded = keptPlanes().padded;
  across.resize(w * h);
#if defined(__SSE2__)
  if (vectorRows) {
    weighRows(plane.data(), across.data(), w, h, kernel, padded);
    weighColumns(across.data(), plane.data(), w, h, kernel);
    return;
  }
#endif
  convolveRows(plane.data(), across.data(), w, h, kernel, padded);
  convolveColumns(across.data(), plane.data(), w, h, kernel);
}

// An 8-bit alpha plane (`stride` bytes a row) as w x h packed floats, in
// `plane` (the kept one, usually).
void loadPlane(const uint8_t* alpha, size_t w, size_t h, int stride, std::vector<float>& plane) {
  plane.resize(w * h);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = alpha + static_cast<ptrdiff_t>(y) * stride;
    float* out = plane.data() + y * w;
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= w; x += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
      _mm_storeu_ps(out + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
      _mm_storeu_ps(out + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
      _mm_storeu_ps(out + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
      _mm_storeu_ps(out + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#endif
    for (; x < w; ++x) out[x] = row[x];
  }
}

// The mean of every scale x scale block of an 8-bit plane (zeros beyond its
// right and bottom edges), as a plane of gw x gh values.
std::vector<float> blockMeans(const uint8_t* in, int width, int height, int stride, int scale, size_t gw,
                              size_t gh) {
  std::vector<float> grid(gw * gh, 0.0f);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = in + static_cast<ptrdiff_t>(y) * stride;
    float* cell = grid.data() + static_cast<size_t>(y / scale) * gw;
    for (int x = 0; x < width; ++x) cell[x / scale] += row[x];
  }
  const float inv = 1.0f / float(scale * scale);
  for (float& v : grid) v *= inv;
  return grid;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// out[x] = (1 - f) * a[x] + f * b[x] for x < n, in the vector rows as in
// the plain loop (multiplies and the add kept apart, so the same floats).
void mixRows(const float* a, const float* b, size_t n, float f, float* out) {
  const float keep = 1.0f - f;
  size_t x = 0;
#if defined(__SSE2__)
  const __m128 k = _mm_set1_ps(keep), m = _mm_set1_ps(f);
  for (; x + 4 <= n; x += 4)
    _mm_storeu_ps(out + x, _mm_add_ps(_mm_mul_ps(k, _mm_loadu_ps(a + x)), _mm_mul_ps(m, _mm_loadu_ps(b + x))));
#endif
  for (; x < n; ++x) out[x] = keep * a[x] + f * b[x];
}

// mixRows' values as 8-bit, rounded and limited to 0..255: (v + 0.5) cut to
// a whole number, in one pass. The vector rows give the plain loop's bytes.
void mixRowsRounded(const float* a, const float* b, size_t n, float f, uint8_t* out) {
  const float keep = 1.0f - f;
  size_t x = 0;
#if defined(__SSE2__)
  const __m128 k = _mm_set1_ps(keep), m = _mm_set1_ps(f);
  const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  auto four = [&](size_t at) {
    const __m128 v = _mm_add_ps(_mm_mul_ps(k, _mm_loadu_ps(a + at)), _mm_mul_ps(m, _mm_loadu_ps(b + at)));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v, half), zero), top));
  };
  for (; x + 16 <= n; x += 16) {
    const __m128i lo = _mm_packs_epi32(four(x), four(x + 4)), hi = _mm_packs_epi32(four(x + 8), four(x + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < n; ++x) {
    const float r = (keep * a[x] + f * b[x]) + 0.5f;
    out[x] = static_cast<uint8_t>(r >= 255.0f ? 255.0f : r <= 0.0f ? 0.0f : r);
  }
}

// Values as 8-bit, rounded and limited to 0..255 (1 * v + 0 * v is v).
void roundRow(const float* v, size_t n, uint8_t* out) { mixRowsRounded(v, v, n, 0.0f, out); }

// Writes a plane back as 8-bit values, rounded and limited to 0..255.
void storePlane(const std::vector<float>& plane, size_t w, size_t h, uint8_t* out, int stride) {
  for (size_t y = 0; y < h; ++y) roundRow(plane.data() + y * w, w, out + static_cast<ptrdiff_t>(y) * stride);
}

// The blurred silhouette (`plane`, w x h) shifted right and down by fx and
// fy (each in [0, 1)) onto whole pixels: the bilinear weights with which
// Cairo samples the mask at such an offset, applied once to the values
// before they are rounded. (w + 1) x (h + 1) pixels where a shift needs the
// extra column or row; zeros beyond the plane, as Cairo's sampling sees.
std::unique_ptr<cairo_surface_t, SurfaceDeleter> shiftedMask(const std::vector<float>& plane, size_t w, size_t h,
                                                             float fx, float fy) {
  const size_t ow = w + (fx > 0.0f), oh = h + (fy > 0.0f);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> out(cairo_image_surface_create(CAIRO_FORMAT_A8, int(ow), int(oh)));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(out.get());
  uint8_t* data = cairo_image_surface_get_data(out.get());
  const int stride = cairo_image_surface_get_stride(out.get());
  // Each source row shifted across, then each output row the mix of two,
  // rounded. Beyond the row's ends the neighbour is a zero, which adds
  // nothing to the weighed sum: the first column is its own value weighed,
  // the extra one its left neighbour's.
  std::vector<float> current(ow, 0.0f), previous(ow, 0.0f);
  const float keepX = 1.0f - fx;
  auto shiftRow = [&](size_t y, std::vector<float>& into) {
    if (y >= h) {
      std::fill(into.begin(), into.end(), 0.0f);
      return;
    }
    const float* row = plane.data() + y * w;
    into[0] = keepX * row[0];
    mixRows(row + 1, row, w - 1, fx, into.data() + 1);
    if (ow > w) into[w] = fx * row[w - 1];
  };
  for (size_t y = 0; y < oh; ++y) {
    std::swap(current, previous);  // previous: row y - 1 shifted (zeros for y = 0)
    shiftRow(y, current);
    mixRowsRounded(current.data(), previous.data(), ow, fy, data + static_cast<ptrdiff_t>(y) * stride);
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

}  // namespace

void gaussianBlurAlpha(uint8_t* alpha, int width, int height, int stride, float sigma) {
  if (alpha == nullptr || width <= 0 || height <= 0 || !(sigma > 0.0f)) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<float>& plane = keptPlanes().plane;
  loadPlane(alpha, w, h, stride, plane);
  blurPlane(plane, w, h, sigma);
  storePlane(plane, w, h, alpha, stride);
  releaseLargePlanes();
}

void drawShadow(cairo_t* cr, const CommandList& input, float sigma, ShadowColor color, float offsetX,
                float offsetY, const IntRect* inputBounds) {
  if (cr == nullptr || !input.closed()) return;
  const IntRect ink = inputBounds != nullptr ? *inputBounds : input.inkBounds();
  drawShadow(cr, [&](cairo_t* silhouette) { input.replay(silhouette, 0, 0); }, ink, sigma, color, offsetX, offsetY);
}

void drawShadow(cairo_t* cr, const SilhouettePainter& paint, const IntRect& ink, float sigma, ShadowColor color,
                float offsetX, float offsetY) {
  paintShadowMask(cr, makeShadowMask(cr, paint, ink, sigma, offsetX, offsetY), color);
}

size_t ShadowMask::bytes() const {
  if (!surface) return 0;
  return size_t(cairo_image_surface_get_stride(surface.get())) * size_t(cairo_image_surface_get_height(surface.get()));
}

ShadowMask makeShadowMask(cairo_t* cr, const SilhouettePainter& paint, const IntRect& ink, float sigma, float offsetX,
                          float offsetY) {
  ShadowMask made;
  if (cr == nullptr || ink.empty()) return made;
  struct ReleaseLargePlanes {
    ~ReleaseLargePlanes() { releaseLargePlanes(); }
  } onReturn;
  const int64_t pad = sigma > 0.0f ? kernelRadius(sigma) + 1 : 1;
  const int64_t wide = int64_t{ink.width} + 2 * pad, high = int64_t{ink.height} + 2 * pad;
  // The blur works on two float planes of this size: beyond 16 M pixels
  // (a blur of several hundred pixels over a caption) the shadow is left out
  // rather than taking hundreds of megabytes.
  if (wide > 32767 || high > 32767 || wide * high > (int64_t{1} << 24)) return made;
  // The silhouette is rasterised at full resolution, with its edges where
  // the input puts them.
  const int fullWidth = static_cast<int>(wide), fullHeight = static_cast<int>(high);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> full(
      cairo_image_surface_create(CAIRO_FORMAT_A8, fullWidth, fullHeight));
  if (cairo_surface_status(full.get()) != CAIRO_STATUS_SUCCESS) return made;
  const double left = static_cast<double>(ink.x - pad), top = static_cast<double>(ink.y - pad);
  {
    // Whole pixels: the input lands on the silhouette's pixels as on any.
    cairo_t* m = cairo_create(full.get());
    cairo_translate(m, -left, -top);
    paint(m);
    cairo_destroy(m);
  }
  cairo_surface_flush(full.get());
  // A wide blur leaves no detail finer than a few pixels: it is computed on
  // a grid `scale` times coarser (block means) and sampled back up
  // bilinearly. The block means add (scale^2 - 1) / 12 to the variance and
  // the bilinear sampling scale^2 / 6 on average; the blur on the grid is
  // narrowed by as much, so the result stays the Gaussian of `sigma`.
  const int scale = gridDivisor(sigma);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  if (scale == 1 && ctm.xx == 1 && ctm.yy == 1 && ctm.xy == 0 && ctm.yx == 0) {
    // Under a plain translation the shadow is shifted onto whole device
    // pixels here, with the weights Cairo's bilinear sampling would use, and
    // composited without resampling: the sampling of a caption-sized mask at
    // a fractional offset cost more than the blur.
    const size_t w = static_cast<size_t>(fullWidth), h = static_cast<size_t>(fullHeight);
    std::vector<float>& plane = keptPlanes().plane;
    loadPlane(cairo_image_surface_get_data(full.get()), w, h, cairo_image_surface_get_stride(full.get()), plane);
    full.reset();
    if (sigma > 0.0f) blurPlane(plane, w, h, sigma);
    const double x = left + offsetX + ctm.x0, y = top + offsetY + ctm.y0;
    const double wholeX = std::floor(x), wholeY = std::floor(y);
    if (!std::isfinite(wholeX + wholeY) || std::fabs(wholeX) > 1e7 || std::fabs(wholeY) > 1e7) return made;
    mask = shiftedMask(plane, w, h, float(x - wholeX), float(y - wholeY));
    if (!mask) return made;
    made.surface.reset(mask.release(), cairo_surface_destroy);
    made.whole = true;
    made.x = wholeX;
    made.y = wholeY;
    return made;
  }
  if (scale == 1) {
    gaussianBlurAlpha(cairo_image_surface_get_data(full.get()), fullWidth, fullHeight,
                      cairo_image_surface_get_stride(full.get()), sigma);
    cairo_surface_mark_dirty(full.get());
    mask = std::move(full);
  } else {
    const float s2 = float(scale) * float(scale);
    const float gridSigma = std::sqrt(sigma * sigma - (s2 - 1.0f) / 12.0f - s2 / 6.0f) / float(scale);
    const size_t gw = static_cast<size_t>((wide + scale - 1) / scale), gh = static_cast<size_t>((high + scale - 1) / scale);
    std::vector<float> grid = blockMeans(cairo_image_surface_get_data(full.get()), fullWidth, fullHeight,
                                         cairo_image_surface_get_stride(full.get()), scale, gw, gh);
    full.reset();
    blurPlane(grid, gw, gh, gridSigma);
    mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, int(gw), int(gh)));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return made;
    cairo_surface_flush(mask.get());
    storePlane(grid, gw, gh, cairo_image_surface_get_data(mask.get()), cairo_image_surface_get_stride(mask.get()));
    cairo_surface_mark_dirty(mask.get());
  }
  made.surface.reset(mask.release(), cairo_surface_destroy);
  cairo_matrix_init_scale(&made.place, 1.0 / scale, 1.0 / scale);
  cairo_matrix_translate(&made.place, -(left + offsetX), -(top + offsetY));
  return made;
}

void paintShadowMask(cairo_t* cr, const ShadowMask& mask, ShadowColor color) {
  if (cr == nullptr || !mask.surface) return;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  if (mask.whole) {
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, mask.surface.get(), mask.x, mask.y);
  } else {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.surface.get());
    cairo_pattern_set_matrix(pattern, &mask.place);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
  }
  cairo_restore(cr);
}

}  // namespace ostrel::render
