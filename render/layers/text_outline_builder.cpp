/*
 * Runs outlined between openPath and closePath gather in one path, which becomes the held geometry
 * only on closing.
 */
#include "text_outline_builder.h"

#include <new>

namespace ostrel::render {

TextResult TextOutlineBuilder::glyphRun(float, float, const GlyphRun& run, const GlyphRunText&) {
  if (path_ == nullptr) return TextResult::Failed;
  if (run.fontFace == nullptr) return TextResult::NullArgument;
  // An odd bidi level means right to left: level 1 passes true, level 2 false.
  return run.fontFace->outlineGlyphs(run.fontEmSize, run.glyphIndices, run.glyphAdvances, run.glyphOffsets,
                                     run.glyphCount, run.isSideways, (run.bidiLevel & 1) != 0, path_.get());
}

bool TextOutlineBuilder::openPath() {
  pathGeometry_.reset();
  path_.reset(new (std::nothrow) PathBuilder);
  return path_ != nullptr;
}

void TextOutlineBuilder::closePath() {
  if (path_ == nullptr) return;
  pathGeometry_ = path_->close();
  path_.reset();
}

}  // namespace ostrel::render
