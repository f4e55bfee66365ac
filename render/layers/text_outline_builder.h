// TextOutlineBuilder: a glyph run sink that turns the glyph runs of a layout
// into a path geometry (their outlines) instead of pixels. Used on one thread.
#pragma once

#include <memory>

#include "../draw/geometry.h"
#include "../draw/glyph_run.h"

namespace ostrel::render {

class TextOutlineBuilder final : public GlyphRunSink {
 public:
  // Outlines the run into the open path, its origin at (0, 0): the baseline
  // origin is not applied. Failed without an open path, NullArgument for a
  // run without a font; otherwise the result of the outline.
  TextResult glyphRun(float baselineOriginX, float baselineOriginY, const GlyphRun& run,
                      const GlyphRunText& text) override;

  // Starts a new path: drops the held path geometry and opens a path into
  // which the runs are outlined. True when the path is open.
  bool openPath();
  // Whether a path is open.
  bool pathOpen() const { return path_ != nullptr; }
  // Closes the open path into the path geometry; the geometry stays null
  // when the figures were out of order. Nothing happens without an open path.
  void closePath();
  // The path geometry (a new reference), or null.
  GeometryPtr pathGeometry() const { return pathGeometry_; }

 private:
  GeometryPtr pathGeometry_;           // one reference; may be null
  std::unique_ptr<PathBuilder> path_;  // null when not open
};

}  // namespace ostrel::render
