#include "glyph_mask_cache.h"

#include <cmath>
#include <list>
#include <unordered_map>
#include <utility>

#include "cache_key.h"

namespace ostrel::render {
namespace {

// Masks of a few thousand characters at title sizes.
constexpr size_t kMaxBytes = size_t{64} << 20;
// A mask larger than this (a huge glyph or band) is not worth keeping.
constexpr double kMaxMaskPixels = 4.0 * 1024 * 1024;
// Rounding and antialiasing reach this far beyond the outline's bounds.
constexpr double kMargin = 2.0;

struct Mask {
  std::string key;
  cairo_surface_t* surface;  // A8; null for a coverage without ink
  int left, top;             // of the mask, from the character's whole-pixel origin
  size_t bytes;
};

// Most recently used first. Used from the rendering thread only, like the
// rest of the engine; releases its surfaces with the library.
struct Masks {
  std::list<Mask> list;
  std::unordered_map<std::string, std::list<Mask>::iterator> byKey;
  size_t bytes = 0;

  ~Masks() { clear(); }
  void clear() {
    for (Mask& m : list)
      if (m.surface) cairo_surface_destroy(m.surface);
    list.clear();
    byKey.clear();
    bytes = 0;
  }
  void trim() {
    while (bytes > kMaxBytes && !list.empty()) {
      Mask& last = list.back();
      bytes -= last.bytes;
      if (last.surface) cairo_surface_destroy(last.surface);
      byKey.erase(last.key);
      list.pop_back();
    }
  }
};

Masks& masks() {
  static Masks kept;
  return kept;
}

// Outlines of the glyphs drawn lately; a few thousand are a few megabytes.
constexpr size_t kMaxOutlines = 4096;

struct Outlines {
  std::list<std::pair<std::string, GeometryPtr>> list;  // most recently used first
  std::unordered_map<std::string, decltype(list)::iterator> byKey;
  void clear() {
    byKey.clear();
    list.clear();
  }
};

Outlines& outlines() {
  static Outlines kept;
  return kept;
}

// Makes the mask for `coverage` seen through `device` (canvas to device)
// with the character's origin at whole pixel (originX, originY). False when
// no mask can be made.
bool makeMask(const GlyphCoverage& coverage, const cairo_matrix_t& device, double originX, double originY,
              const CoverageDrawer& draw, Mask& mask) {
  const Affine ctm{float(device.xx), float(device.yx), float(device.xy),
                       float(device.yy), float(device.x0), float(device.y0)};
  const Rect bounds = geometryBounds(coverage.outline, &ctm);
  if (!(bounds.right >= bounds.left) || !(bounds.bottom >= bounds.top)) {
    // No ink at all: nothing to composite, and nothing to keep but the fact.
    if (bounds.right < bounds.left || bounds.bottom < bounds.top) {
      mask.surface = nullptr;
      mask.left = mask.top = 0;
      mask.bytes = 0;
      return true;
    }
    return false;  // NaN bounds
  }
  // The reach in device pixels: the transform's largest stretch.
  const double stretch = std::fabs(device.xx) + std::fabs(device.xy) + std::fabs(device.yx) + std::fabs(device.yy);
  const double grow = double(coverage.reach) * stretch + kMargin;
  const double left = std::floor(bounds.left - grow), top = std::floor(bounds.top - grow);
  const double right = std::ceil(bounds.right + grow), bottom = std::ceil(bounds.bottom + grow);
  const double width = right - left, height = bottom - top;
  if (!std::isfinite(width + height) || width * height > kMaxMaskPixels || width < 1 || height < 1) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, int(width), int(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  // The same transform shifted by whole pixels: the coverage lands on the
  // mask's pixels as it would on the target's.
  cairo_matrix_t shifted = device;
  shifted.x0 -= left;
  shifted.y0 -= top;
  cairo_set_matrix(cr, &shifted);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  mask.surface = surface;
  mask.left = int(left - originX);
  mask.top = int(top - originY);
  mask.bytes = size_t(cairo_image_surface_get_stride(surface)) * size_t(height);
  return true;
}

}  // namespace

bool placedGlyphMask(const cairo_matrix_t& device, const GlyphCoverage& coverage, const CoverageDrawer& draw,
                     PlacedMask& placed) {
  if (coverage.outline == nullptr) return false;
  // The glyph's whole path to the device: its shape there depends on the
  // linear part and on where its origin falls inside a pixel; a band's
  // width is in canvas space, so the canvas-to-device part counts too.
  const Affine& c = coverage.character;
  const double l11 = c.m11 * device.xx + c.m12 * device.xy, l12 = c.m11 * device.yx + c.m12 * device.yy;
  const double l21 = c.m21 * device.xx + c.m22 * device.xy, l22 = c.m21 * device.yx + c.m22 * device.yy;
  const double ox = c.dx * device.xx + c.dy * device.xy + device.x0;
  const double oy = c.dx * device.yx + c.dy * device.yy + device.y0;
  if (!std::isfinite(l11 + l12 + l21 + l22 + ox + oy) || std::fabs(ox) > 1e7 || std::fabs(oy) > 1e7) return false;
  const double originX = std::floor(ox), originY = std::floor(oy);

  std::string key = coverage.glyph;
  for (double v : {l11, l12, l21, l22, ox - originX, oy - originY, device.xx, device.yx, device.xy, device.yy})
    appendBytes(key, v);
  appendBytes(key, coverage.band);

  Masks& kept = masks();
  auto found = kept.byKey.find(key);
  if (found == kept.byKey.end()) {
    Mask mask{key, nullptr, 0, 0, 0};
    if (!makeMask(coverage, device, originX, originY, draw, mask)) return false;
    kept.list.push_front(std::move(mask));
    kept.byKey.emplace(key, kept.list.begin());
    kept.bytes += kept.list.front().bytes;
    found = kept.byKey.find(key);
  } else {
    kept.list.splice(kept.list.begin(), kept.list, found->second);
  }
  const Mask& mask = *found->second;
  placed = PlacedMask{mask.surface, int(originX) + mask.left, int(originY) + mask.top};
  // From the least recently used end: never the mask just placed.
  kept.trim();
  return true;
}

bool drawGlyphCoverage(cairo_t* cr, const GlyphCoverage& coverage, const CoverageDrawer& draw) {
  if (cr == nullptr) return false;
  cairo_matrix_t device;
  cairo_get_matrix(cr, &device);
  PlacedMask placed{};
  if (!placedGlyphMask(device, coverage, draw, placed)) return false;
  if (placed.surface != nullptr) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, placed.surface, placed.x, placed.y);
    cairo_restore(cr);
  }
  return true;
}

GeometryPtr keptGlyphOutline(const std::string& glyph, const std::function<GeometryPtr()>& make) {
  Outlines& kept = outlines();
  if (auto found = kept.byKey.find(glyph); found != kept.byKey.end()) {
    kept.list.splice(kept.list.begin(), kept.list, found->second);
    return found->second->second;
  }
  GeometryPtr outline = make();
  if (outline == nullptr) return nullptr;
  kept.list.emplace_front(glyph, outline);
  kept.byKey.emplace(glyph, kept.list.begin());
  if (kept.list.size() > kMaxOutlines) {
    kept.byKey.erase(kept.list.back().first);
    kept.list.pop_back();
  }
  return outline;
}

void clearGlyphMasks() {
  masks().clear();
  outlines().clear();
}

size_t glyphMaskCount() { return masks().list.size(); }
size_t glyphMaskBytes() { return masks().bytes; }

}  // namespace ostrel::render
