// A character's coverage composited through a kept mask against the same
// drawing made directly, over a noisy background, under the transforms and
// sub-pixel offsets a text layer meets; and the kept masks serving the same
// shape again at another whole-pixel place, but not at another fraction.
#include "render/layers/glyph_mask_cache.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/noise.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

using render::CoverageDrawer;
using render::GeometryPtr;
using render::GlyphCoverage;
using render::Affine;
using render::Point;

constexpr int kW = 160, kH = 120;

struct Surface {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* cr = nullptr;
  Surface() {
    // Premultiplied noise, so a blend with what lies below shows.
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::vector<uint8_t> noise = premultipliedNoise(size_t(kW) * kH, 99);
    for (int y = 0; y < kH; ++y) std::memcpy(data + y * stride, &noise[size_t(y) * kW * 4], size_t(kW) * 4);
    cairo_surface_mark_dirty(surface);
    cr = cairo_create(surface);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  std::vector<uint8_t> pixels() {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    return {data, data + size_t(cairo_image_surface_get_stride(surface)) * kH};
  }
};

// A glyph-like outline: an ellipse with a square hole, in its own space
// around (0, 0), placed in canvas space by `character`.
GeometryPtr outlineFor(const Affine& character) {
  GeometryPtr ring = render::createEllipseGeometry(Point{0, -12}, 10, 14);
  GeometryPtr hole = render::createRectangleGeometry(render::Rect{-3, -15, 3, -9});
  GeometryPtr shape = render::combineWithGeometry(ring, hole, render::CombineMode::Exclude, nullptr, render::kFillTolerance);
  return render::createTransformedGeometry(shape, character);
}

// The band: the outline widened by `width` and filled; the fill: the
// outline filled. Either is what the cache must reproduce.
CoverageDrawer drawerFor(const GeometryPtr& outline, float width) {
  return [outline, width](cairo_t* cr) {
    if (width > 0) render::fillGeometry(cr, render::widen(outline, width, nullptr, nullptr, render::kFillTolerance));
    else render::fillGeometry(cr, outline);
  };
}

struct Case {
  const char* name;
  Affine character;  // glyph space to canvas
  Affine device;     // canvas to device (the layer's rotation)
  float band;
  double alpha;          // of the source colour
};

// Largest channel difference, and how many bytes differ at all.
std::pair<int, size_t> compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    worst = std::max(worst, d);
    differing += d > 0;
  }
  return {worst, differing};
}

// Draws the case directly and through the cache; returns both pictures.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> drawBoth(const Case& c, const std::string& glyph) {
  const GeometryPtr outline = outlineFor(c.character);
  const cairo_matrix_t device{c.device.m11, c.device.m12, c.device.m21, c.device.m22, c.device.dx, c.device.dy};
  Surface direct, cached;
  for (Surface* s : {&direct, &cached}) {
    cairo_set_matrix(s->cr, &device);
    cairo_set_source_rgba(s->cr, 0.9, 0.3, 0.1, c.alpha);
  }
  drawerFor(outline, c.band)(direct.cr);
  EXPECT_TRUE(render::drawGlyphCoverage(cached.cr, GlyphCoverage{glyph, c.character, c.band, outline, c.band / 2},
                                        drawerFor(outline, c.band)));
  return {direct.pixels(), cached.pixels()};
}

TEST(GlyphMaskCache, CompositesAsTheDrawingItStandsFor) {
  const Affine rotation = Affine::rotation(17, Point{80, 60});
  const Affine skewed = Affine::skew(-12, 0, Point{0, 0}) * Affine::scale(1.3f, 0.8f, Point{0, -10});
  const Case cases[] = {
      {"fill at whole pixels", Affine::translation(40, 70), {}, 0, 1.0},
      {"fill at a fraction, half alpha", Affine::translation(40.37f, 70.81f), {}, 0, 0.5},
      {"band at a fraction", Affine::translation(61.5f, 66.25f), {}, 8, 1.0},
      {"band under the layer's rotation", Affine::translation(50.2f, 75.6f), rotation, 6, 0.7},
      {"skewed, scaled character, rotated layer", skewed * Affine::translation(90.7f, 80.1f), rotation, 4,
       0.9},
      {"turned character", Affine::rotation(-30, Point{0, -10}) * Affine::translation(70, 70.5f), {},
       10, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render::clearGlyphMasks();
    const auto [direct, cached] = drawBoth(c, "g");
    const auto [worst, differing] = compare(direct, cached);
    // Cairo's rounding of the outline shifted by whole pixels: a level, at
    // a few edge pixels.
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing, direct.size() / 200);
    EXPECT_EQ(render::glyphMaskCount(), 1u);
    EXPECT_GT(render::glyphMaskBytes(), 0u);
  }
}

TEST(GlyphMaskCache, ServesTheSameShapeAtAnotherWholePixelButNotAnotherFraction) {
  render::clearGlyphMasks();
  const Case c{"first", Affine::translation(40.25f, 70.5f), {}, 6, 0.8};
  drawBoth(c, "g");
  ASSERT_EQ(render::glyphMaskCount(), 1u);

  struct Move {
    const char* name;
    float dx, dy;
    size_t masksAfter;
  } moves[] = {{"whole pixels on", 37, 4, 1}, {"whole pixels back", -20, -9, 1}, {"half a pixel", 0.5f, 0, 2}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    Case moved = c;
    moved.character.dx += m.dx;
    moved.character.dy += m.dy;
    const auto [direct, cached] = drawBoth(moved, "g");
    const auto [worst, differing] = compare(direct, cached);
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing, direct.size() / 200);
    EXPECT_EQ(render::glyphMaskCount(), m.masksAfter);
  }
  // Another glyph, or another band of the same, has masks of its own; the
  // same place under the layer's rotation is served again.
  drawBoth(c, "h");
  Case band = c;
  band.band = 3;
  drawBoth(band, "g");
  EXPECT_EQ(render::glyphMaskCount(), 4u);
  Case turned = c;
  turned.device = Affine::rotation(5, Point{80, 60});
  drawBoth(turned, "g");
  drawBoth(turned, "g");
  EXPECT_EQ(render::glyphMaskCount(), 5u);
  render::clearGlyphMasks();
  EXPECT_EQ(render::glyphMaskCount(), 0u);
  EXPECT_EQ(render::glyphMaskBytes(), 0u);
}

TEST(GlyphMaskCache, LeavesWhatNoMaskCanHoldToTheCaller) {
  render::clearGlyphMasks();
  Surface s;
  const GeometryPtr outline = outlineFor(Affine::translation(50, 50));
  int drawn = 0;
  const CoverageDrawer count = [&](cairo_t*) { ++drawn; };
  // A band of thousands of pixels: no mask, the caller draws it.
  EXPECT_FALSE(render::drawGlyphCoverage(s.cr, GlyphCoverage{"g", Affine::translation(50, 50), 20000,
                                                             outline, 10000},
                                         count));
  // A position no float can place to the pixel.
  EXPECT_FALSE(render::drawGlyphCoverage(
      s.cr, GlyphCoverage{"g", Affine::translation(3e9f, 0), 0, outline, 0}, count));
  EXPECT_FALSE(render::drawGlyphCoverage(
      s.cr, GlyphCoverage{"g", Affine::translation(NAN, 0), 0, outline, 0}, count));
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(render::glyphMaskCount(), 0u);
}

}  // namespace
}  // namespace ostrel::test
