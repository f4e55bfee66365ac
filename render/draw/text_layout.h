// A text layout: a string laid out with a text format inside a box of a
// maximum width and height, with wrapping, text alignment (leading, trailing,
// centre, justified) and paragraph alignment (near, centre, far). It reports
// its metrics, hands its glyph runs to a GlyphRunSink, and draws itself onto a
// Cairo context, optionally clipped to its box.
//
// Coordinates are canvas pixels relative to the layout's origin (the top left
// corner of its box), y down. The text layer uses one-character layouts for
// glyph outlines; the table layer uses wrapped, aligned layouts per cell.
// A layout uses the fonts of the thread that made it: make, draw and destroy
// it on one thread.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <string>
#include <vector>

#include "text_format.h"
#include "glyph_run.h"

namespace ostrel::render {

struct TextMetrics {
  float left;    // left edge of the widest line's text, from the box's left
  float top;     // top of the first line, from the box's top (paragraph alignment)
  float width;   // widest line without its trailing whitespace
  float widthIncludingTrailingWhitespace;
  float height;  // all lines, each as tall as its font's ascent plus descent
  float layoutWidth;   // the maximum width given
  float layoutHeight;  // the maximum height given
  uint32_t lineCount;
};

// Whether drawTextLayout clips to the layout's box.
enum class Clip { No, Yes };

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};

class TextLayout {
 public:
  // Lays out `length` UTF-16 code units of `text` (a negative length: up to
  // the first NUL) with `format`'s font and paragraph defaults. `maxWidth`
  // and `maxHeight` are the box in pixels; they must not be negative or NaN.
  // With wrapping on, lines break at word boundaries, inside a word only when
  // a word alone is wider than the box. Returns null on a null format, a null
  // text with a positive length, ill-formed UTF-16 or an invalid box.
  static std::unique_ptr<TextLayout> create(const char16_t* text, long length, const TextFormat* format,
                                            float maxWidth, float maxHeight);

  void setTextAlignment(TextAlignment alignment);
  void setParagraphAlignment(ParagraphAlignment alignment);
  void setWordWrapping(WordWrapping wrapping);

  TextMetrics metrics() const;

  // Calls sink->glyphRun once per glyph run, in visual line order, with the
  // run's baseline origin offset by (originX, originY). Returns Ok, the first
  // result of the sink other than Ok, or NullArgument for a null sink.
  TextResult forEachGlyphRun(GlyphRunSink* sink, float originX, float originY) const;

  // The UTF-16 text as laid out.
  const std::u16string& text() const { return text_; }
  PangoLayout* pangoLayout() const { return layout_.get(); }

  // Offset of the line block inside the box, from the alignments: x for
  // unwrapped text (Pango aligns wrapped lines itself), y for the paragraph.
  float blockOffsetX() const;
  float blockOffsetY() const;
  float maxWidth() const { return maxWidth_; }
  float maxHeight() const { return maxHeight_; }

 private:
  TextLayout() = default;
  void applyWidth();

  std::u16string text_;
  std::string utf8_;
  std::vector<uint32_t> utf16Index_;  // UTF-8 byte offset -> UTF-16 position
  std::unique_ptr<PangoContext, GObjectDeleter> context_;
  std::unique_ptr<PangoLayout, GObjectDeleter> layout_;
  float maxWidth_ = 0.0f;
  float maxHeight_ = 0.0f;
  TextAlignment textAlignment_ = TextAlignment::Leading;
  ParagraphAlignment paragraphAlignment_ = ParagraphAlignment::Near;
  WordWrapping wordWrapping_ = WordWrapping::Wrap;
};

// Fills the layout's glyphs at (x, y) (the box's top left corner) with a
// straight-alpha colour in the current transform of `cr`; with Clip::Yes
// nothing outside the box (x, y, maxWidth, maxHeight) is touched. Source and
// clip of `cr` are restored; its current path is cleared.
void drawTextLayout(cairo_t* cr, float x, float y, const TextLayout& layout, float red, float green,
                    float blue, float alpha, Clip clip);

}  // namespace ostrel::render
