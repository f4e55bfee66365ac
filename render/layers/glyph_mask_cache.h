// Coverage masks of single characters, kept across frames. A text that
// changes every frame (a typewriter, a counter, any animated title) mostly
// repeats characters it drew before, at the same place or at the same
// sub-pixel offset: each character's fill and each of its edge bands is
// rasterised once into an 8-bit mask and then composited with the band's
// colour, instead of being outlined and stroked again. A mask drawn at a
// whole-pixel offset composites exactly as the stroke or fill it was made
// from, up to Cairo's rounding of the shifted outline (a level at an edge).
#pragma once

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <string>

#include "../draw/geometry.h"

namespace ostrel::render {

// Draws the character's coverage into a mask context whose transform maps
// canvas space to the mask's pixels, with an opaque source.
using CoverageDrawer = std::function<void(cairo_t* mask)>;

struct GlyphCoverage {
  const std::string& glyph;    // what decides the outline's shape: code and font
  const Affine& character;  // the character's matrix (glyph space to canvas)
  float band;                   // 0 for the fill, else the stroke's width
  const GeometryPtr& outline;   // the outline in canvas space
  float reach;                  // canvas pixels the drawing reaches beyond the outline
};

// Composites the coverage with cr's source and operator under cr's
// transform, through a kept mask made by `draw` when there is none. False
// when no mask can stand for it (an outline without finite bounds, a mask of
// more than a few million pixels): the caller then draws directly.
bool drawGlyphCoverage(cairo_t* cr, const GlyphCoverage& coverage, const CoverageDrawer& draw);

// A glyph's outline in its own space (origin on the baseline), kept under
// `glyph` once `make` has made it: laying a character out and extracting its
// outline costs more than compositing its masks. Null, and nothing kept,
// when `make` gives null.
GeometryPtr keptGlyphOutline(const std::string& glyph, const std::function<GeometryPtr()>& make);

// A kept mask and where its top left pixel lands in device space; a null
// surface: the coverage has no ink. Valid until the next call of this file.
struct PlacedMask {
  cairo_surface_t* surface;  // A8
  int x, y;
};

// The kept mask for `coverage` seen through `device` (canvas to device
// space), made by `draw` when there is none; false as drawGlyphCoverage.
bool placedGlyphMask(const cairo_matrix_t& device, const GlyphCoverage& coverage, const CoverageDrawer& draw,
                     PlacedMask& placed);

// Drops every kept mask and outline.
void clearGlyphMasks();

// Kept masks and their bytes, for tests.
size_t glyphMaskCount();
size_t glyphMaskBytes();

}  // namespace ostrel::render
