// Glyph runs: what a text layout hands out, one run at a time, to a
// GlyphRunSink (TextLayout::forEachGlyphRun), which decides what to do with
// it -- the text layer turns the glyphs into outline paths instead of pixels.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>

#include "geometry.h"

namespace ostrel::render {

// How a glyph run's outline or hand-over ended.
enum class TextResult {
  Ok,
  Failed,        // the font has no outlines, or Cairo failed
  NullArgument,  // a target, a run or an index array that must be there is null
  Unsupported,   // sideways glyphs
};

// Offset of one glyph from its pen position: advanceOffset along the advance
// direction, ascenderOffset upward.
struct GlyphOffset {
  float advanceOffset;
  float ascenderOffset;
};

// One font of a glyph run; lives as long as the run it belongs to.
class FontFace {
 public:
  explicit FontFace(PangoFont* font) : font_(font) {}
  PangoFont* font() const { return font_; }

  // Appends the outlines of `glyphCount` glyphs to the current path of
  // `target`, in its user space, the first glyph origin at (0, 0), y down (ink
  // above the baseline has negative y), scaled to `emSize` pixels. Glyph i
  // sits at the sum of the advances before it plus its offset; with
  // `isRightToLeft` the pen moves left instead. `glyphAdvances` and
  // `glyphOffsets` may be null (the font's own advances, no offsets).
  // `isSideways` is not supported (Unsupported). Glyphs that have no outline
  // (empty or missing glyphs) add nothing. NullArgument for a null target or
  // a null index array with glyphs, Failed when the font has no outlines.
  TextResult outlineGlyphs(float emSize, const uint32_t* glyphIndices, const float* glyphAdvances,
                           const GlyphOffset* glyphOffsets, uint32_t glyphCount, bool isSideways,
                           bool isRightToLeft, cairo_t* target) const;

  // The same outlines as figures of a path being built: one closed filled
  // figure per contour, fill mode Winding.
  TextResult outlineGlyphs(float emSize, const uint32_t* glyphIndices, const float* glyphAdvances,
                           const GlyphOffset* glyphOffsets, uint32_t glyphCount, bool isSideways,
                           bool isRightToLeft, PathBuilder* builder) const;

 private:
  PangoFont* font_;  // not owned: the layout holds it during the hand-over
};

// Glyphs in logical order; all arrays hold glyphCount entries.
struct GlyphRun {
  const FontFace* fontFace;
  float fontEmSize;  // pixels
  uint32_t glyphCount;
  const uint32_t* glyphIndices;
  const float* glyphAdvances;
  const GlyphOffset* glyphOffsets;
  bool isSideways;
  uint32_t bidiLevel;  // odd: right to left
};

// Where a run's text lies in the layout's string (UTF-16 code units).
struct GlyphRunText {
  const char16_t* string;  // the run's first code unit; not NUL-terminated
  uint32_t stringLength;
  uint32_t textPosition;
};

// Receives the glyph runs of a layout.
class GlyphRunSink {
 public:
  virtual ~GlyphRunSink() = default;
  // One run of glyphs whose baseline starts at (baselineOriginX,
  // baselineOriginY) in layout coordinates plus the hand-over's origin. `run`
  // and `text` are valid for the duration of the call; a result other than
  // Ok ends the hand-over with it.
  virtual TextResult glyphRun(float baselineOriginX, float baselineOriginY, const GlyphRun& run,
                              const GlyphRunText& text) = 0;
};

}  // namespace ostrel::render
