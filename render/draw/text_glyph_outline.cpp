// Glyph outlines as Cairo paths, from the font's own scalable outlines.
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <vector>

#include "glyph_run.h"

namespace ostrel::render {

namespace {

struct ScaledFontDeleter {
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};

// Pango's empty glyph has no ink, and a value with the unknown flag carries a character code
// instead of a glyph index. Neither may reach Cairo as an index.
bool hasOutline(uint32_t glyph) {
  return glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
}

}  // namespace

// Appends the outlines to target's current path, with the run's origin at (0, 0) and y growing
// downwards. Whatever path target already holds stays in front of them.
TextResult FontFace::outlineGlyphs(float emSize, const uint32_t* glyphIndices, const float* glyphAdvances,
                                     const GlyphOffset* glyphOffsets, uint32_t glyphCount, bool isSideways,
                                     bool isRightToLeft, cairo_t* target) const {
  // Null indices are accepted for an empty run, which then returns Ok further down.
  if (target == nullptr || (glyphIndices == nullptr && glyphCount > 0)) return TextResult::NullArgument;
  if (isSideways) return TextResult::Unsupported;
  if (glyphCount == 0) return TextResult::Ok;
  if (font_ == nullptr || !PANGO_IS_CAIRO_FONT(font_)) return TextResult::Failed;
  cairo_scaled_font_t* base = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_));
  if (base == nullptr || cairo_scaled_font_status(base) != CAIRO_STATUS_SUCCESS) return TextResult::Failed;

  // The font's matrix carries its nominal size and any synthetic slant; scale
  // it so that the em becomes emSize pixels.
  cairo_matrix_t fontMatrix;
  cairo_scaled_font_get_font_matrix(base, &fontMatrix);
  PangoFontDescription* described = pango_font_describe_with_absolute_size(font_);
  double nominal = pango_font_description_get_size(described) / static_cast<double>(PANGO_SCALE);
  pango_font_description_free(described);
  std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter> scaled;
  cairo_scaled_font_t* font = base;
  // The tolerance is relative: at a nominal 16 pixels, a difference up to 0.0016 reuses the base
  // font. For emSize 24 the factor is 1.5 and a new scaled font is made.
  if (nominal > 0.0 && std::fabs(nominal - emSize) > 1e-4 * nominal) {
    double factor = emSize / nominal;
    // Scaling both axes by the same factor keeps the slant's proportions.
    cairo_matrix_scale(&fontMatrix, factor, factor);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_get_font_options(base, options);
    scaled.reset(cairo_scaled_font_create(cairo_scaled_font_get_font_face(base), &fontMatrix, &identity, options));
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled.get()) != CAIRO_STATUS_SUCCESS) return TextResult::Failed;
    font = scaled.get();
  }

  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(glyphCount);
  double pen = 0.0;
  for (uint32_t i = 0; i < glyphCount; ++i) {
    double advance;
    if (glyphAdvances != nullptr) {
      advance = glyphAdvances[i];
    } else {
      cairo_glyph_t g{glyphIndices[i], 0.0, 0.0};
      cairo_text_extents_t extents;
      // Measured on the font already scaled to emSize, so the fallback advance is in the same
      // pixels as the outlines.
      cairo_scaled_font_glyph_extents(font, &g, 1, &extents);
      advance = hasOutline(glyphIndices[i]) ? extents.x_advance : 0.0;
    }
    double along = glyphOffsets != nullptr ? glyphOffsets[i].advanceOffset : 0.0;
    double up = glyphOffsets != nullptr ? glyphOffsets[i].ascenderOffset : 0.0;
    // A right-to-left pen moves before the glyph is placed, a left-to-right pen after it. Advances
    // 10 and 8 put the glyphs at -10 and -18, or at 0 and 10.
    if (isRightToLeft) pen -= advance;
    // Glyphs without an outline are left out, but a supplied advance still moves the pen, so
    // spaces keep their width.
    if (hasOutline(glyphIndices[i])) {
      double x = isRightToLeft ? pen - along : pen + along;
      // ascenderOffset points up while Cairo's y points down, hence the sign.
      glyphs.push_back(cairo_glyph_t{glyphIndices[i], x, -up});
    }
    if (!isRightToLeft) pen += advance;
  }
  if (glyphs.empty()) return TextResult::Ok;
  cairo_save(target);  // the path is not part of the saved state
  cairo_set_scaled_font(target, font);
  cairo_glyph_path(target, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_restore(target);
  return cairo_status(target) == CAIRO_STATUS_SUCCESS ? TextResult::Ok : TextResult::Failed;
}

// Runs the Cairo overload on a per-thread scratch context, then replays the resulting path into
// builder as closed figures. The builder is not touched unless the outline was made and copied
// successfully.
TextResult FontFace::outlineGlyphs(float emSize, const uint32_t* glyphIndices, const float* glyphAdvances,
                                     const GlyphOffset* glyphOffsets, uint32_t glyphCount, bool isSideways,
                                     bool isRightToLeft, PathBuilder* builder) const {
  if (builder == nullptr) return TextResult::NullArgument;
  // Cairo builds the outline; a scratch context on a 1 x 1 surface holds it.
  thread_local struct Scratch {
    // Declared before cr because members initialize in order and the context is created on this
    // surface.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch() {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  } scratch;
  cairo_new_path(scratch.cr);
  TextResult result = outlineGlyphs(emSize, glyphIndices, glyphAdvances, glyphOffsets, glyphCount, isSideways,
                                      isRightToLeft, scratch.cr);
  if (result != TextResult::Ok) {
    // A failed call may leave part of an outline behind; it is dropped so that the scratch path
    // stays empty between calls.
    cairo_new_path(scratch.cr);
    return result;
  }
  // The copy is independent of the context, so the scratch path can be cleared at once; the copy
  // must be freed on every way out.
  cairo_path_t* path = cairo_copy_path(scratch.cr);
  cairo_new_path(scratch.cr);
  if (path == nullptr || path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    return TextResult::Failed;
  }
  // With winding fill, overlapping contours that run the same way stay solid, where an even-odd
  // fill would cut a hole.
  builder->setFillMode(FillMode::Winding);
  // A figure begins with its first segment: Cairo repeats a move after every
  // close, which must not become an empty figure of its own.
  bool open = false;
  Point start{};
  auto point = [](const cairo_path_data_t& d) { return Point{float(d.point.x), float(d.point.y)}; };
  // Called by each drawing segment, so a move only records start. Move, line, line, close, move
  // therefore yields one figure, and the last move yields none.
  auto begin = [&] {
    if (!open) builder->beginFigure(start, FigureBegin::Filled);
    open = true;
  };
  // The header's length counts itself plus its points: 2 for a move or line, 4 for a curve, 1 for
  // a close.
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        // A contour that was never closed is ended as closed here.
        if (open) builder->endFigure(FigureEnd::Closed);
        open = false;
        start = point(d[1]);
        break;
      case CAIRO_PATH_LINE_TO:
        begin();
        builder->addLine(point(d[1]));
        break;
      case CAIRO_PATH_CURVE_TO:
        begin();
        builder->addBezier(point(d[1]), point(d[2]), point(d[3]));
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (open) builder->endFigure(FigureEnd::Closed);
        open = false;
        break;
    }
  }
  // Covers a path whose last contour has no close element.
  if (open) builder->endFigure(FigureEnd::Closed);
  cairo_path_destroy(path);
  return TextResult::Ok;
}

}  // namespace ostrel::render
