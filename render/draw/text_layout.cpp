/*
 * Lays out UTF-16 text with Pango and reports it as metrics, as glyph runs for a sink, or as
 * direct Cairo drawing. Pango works on a UTF-8 copy, and a byte-to-UTF-16 index leads its run
 * positions back to the caller's text. Pango aligns lines horizontally only when it has a width;
 * blockOffsetX covers the unbounded case and blockOffsetY all vertical placement. Metrics, runs
 * and drawing add the same two offsets, so they agree on where the text stands.
 */
#include "text_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "text_fonts.h"

namespace ostrel::render {

namespace {

// Widths beyond this many pixels are laid out as unbounded: Pango measures in
// 1/1024 pixel in an int.
constexpr float kMaxPangoWidth = 1.0e6f;

constexpr float fromPango(int v) { return static_cast<float>(v) / PANGO_SCALE; }

// Used to find where a line's visible text ends, so a trailing ideographic space (U+3000) does not
// add to TextMetrics::width.
bool isWhitespace(gunichar c) { return g_unichar_isspace(c) || c == 0x3000; }

struct IterDeleter {
  void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};

}  // namespace

std::unique_ptr<TextLayout> TextLayout::create(const char16_t* text, long length, const TextFormat* format,
                                               float maxWidth, float maxHeight) {
  // Written as negated comparisons so that NaN is rejected along with negative sizes. Infinity
  // passes and means no limit on that side.
  if (format == nullptr || (text == nullptr && length > 0) || !(maxWidth >= 0.0f) || !(maxHeight >= 0.0f)) {
    return nullptr;
  }
  std::unique_ptr<TextLayout> layout(new TextLayout);
  if (text != nullptr) {
    if (length < 0) {
      length = 0;
      while (text[length] != 0) ++length;
    }
    // The layout keeps its own copy because glyph runs later hand out pointers into it.
    layout->text_.assign(text, static_cast<size_t>(length));
  }
  // The explicit length lets NUL units inside the text through the conversion; they are replaced
  // next.
  if (!utf16ToUtf8(layout->text_.data(), static_cast<long>(layout->text_.size()), layout->utf8_)) return nullptr;
  // Pango takes NUL for invalid UTF-8 and would show a replacement glyph; a
  // NUL code unit lays out as nothing, like a zero-width space.
  for (size_t at = layout->utf8_.find('\0'); at != std::string::npos; at = layout->utf8_.find('\0', at)) {
    // Done before the index is built, since it changes byte offsets. The three new bytes still
    // decode to one UTF-16 unit, so positions in text_ stay right.
    layout->utf8_.replace(at, 1, "\xE2\x80\x8B");
  }

  // Byte offset -> UTF-16 position, for the run descriptions.
  layout->utf16Index_.assign(layout->utf8_.size() + 1, 0);
  uint32_t position = 0;
  for (size_t byte = 0; byte < layout->utf8_.size();) {
    unsigned char lead = static_cast<unsigned char>(layout->utf8_[byte]);
    size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Every byte of a character maps to its first UTF-16 unit. Characters of 1, 2 and 4 bytes give
    // 0, 1 1, 2 2 2 2, and the end entry below becomes 4.
    for (size_t k = 0; k < bytes; ++k) layout->utf16Index_[byte + k] = position;
    position += bytes == 4 ? 2 : 1;
    byte += bytes;
  }
  // The extra entry lets a run that ends with the text look up its end offset.
  layout->utf16Index_.back() = position;

  layout->maxWidth_ = maxWidth;
  layout->maxHeight_ = maxHeight;
  layout->textAlignment_ = format->textAlignment();
  layout->paragraphAlignment_ = format->paragraphAlignment();
  layout->wordWrapping_ = format->wordWrapping();
  // The context belongs to the calling thread's font map, so the layout must be used on the thread
  // that made it.
  layout->layout_.reset(pango_layout_new(textContext()));
  PangoLayout* p = layout->layout_.get();
  // Directions are not guessed from the text: leading is always the left.
  pango_layout_set_auto_dir(p, FALSE);
  // Pango copies the description, and the paragraph settings were copied above, so the format need
  // not outlive the layout.
  pango_layout_set_font_description(p, format->description());
  pango_layout_set_text(p, layout->utf8_.data(), static_cast<int>(layout->utf8_.size()));
  layout->setTextAlignment(layout->textAlignment_);
  layout->applyWidth();
  return layout;
}

// Hands the width limit to Pango; it must run again whenever wordWrapping_ changes. A limit of 200
// pixels becomes 204800 units. Infinity exceeds kMaxPangoWidth and so takes the unbounded branch,
// never reaching lround.
void TextLayout::applyWidth() {
  PangoLayout* p = layout_.get();
  bool bounded = wordWrapping_ == WordWrapping::Wrap && maxWidth_ <= kMaxPangoWidth;
  if (bounded) {
    pango_layout_set_width(p, static_cast<int>(std::lround(maxWidth_ * PANGO_SCALE)));
    // Breaks between words, and inside a word only when it does not fit on a line by itself.
    pango_layout_set_wrap(p, PANGO_WRAP_WORD_CHAR);
  } else {
    // With no width, Pango aligns lines only against the widest one; blockOffsetX then places the
    // block in the box.
    pango_layout_set_width(p, -1);
  }
}

void TextLayout::setTextAlignment(TextAlignment alignment) {
  textAlignment_ = alignment;
  PangoLayout* p = layout_.get();
  pango_layout_set_justify(p, alignment == TextAlignment::Justified);
  // Justified falls to left alignment, which places the lines that Pango does not stretch.
  pango_layout_set_alignment(p, alignment == TextAlignment::Trailing ? PANGO_ALIGN_RIGHT
                                : alignment == TextAlignment::Center ? PANGO_ALIGN_CENTER
                                                                     : PANGO_ALIGN_LEFT);
}

void TextLayout::setParagraphAlignment(ParagraphAlignment alignment) { paragraphAlignment_ = alignment; }

void TextLayout::setWordWrapping(WordWrapping wrapping) {
  wordWrapping_ = wrapping;
  applyWidth();
}

float TextLayout::blockOffsetX() const {
  // With a width set, Pango has already aligned the lines inside it, and a further offset would
  // shift them twice.
  if (pango_layout_get_width(layout_.get()) >= 0 || !std::isfinite(maxWidth_)) return 0.0f;
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  // With maxWidth_ 300 and text 120 wide, spare is 180: trailing moves by 180, center by 90. Text
  // 340 wide gives -40, so centered text overhangs 20 on each side.
  float spare = maxWidth_ - fromPango(logical.width);
  switch (textAlignment_) {
    case TextAlignment::Trailing: return spare;
    case TextAlignment::Center: return spare * 0.5f;
    default: return 0.0f;
  }
}

float TextLayout::blockOffsetY() const {
  if (!std::isfinite(maxHeight_)) return 0.0f;
  PangoRectangle logical;
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  // A 40 pixel block in a height of 100 moves down 60 for Far and 30 for Center; a block taller
  // than the box gets a negative offset.
  float spare = maxHeight_ - fromPango(logical.height);
  switch (paragraphAlignment_) {
    case ParagraphAlignment::Far: return spare;
    case ParagraphAlignment::Center: return spare * 0.5f;
    default: return 0.0f;
  }
}

// Walks the lines once, taking the widest line with and without its trailing whitespace and the
// leftmost line start. The sums stay in Pango units and are converted at the end.
TextMetrics TextLayout::metrics() const {
  PangoLayout* p = layout_.get();
  PangoRectangle logical;
  pango_layout_get_extents(p, nullptr, &logical);
  TextMetrics m{};
  m.layoutWidth = maxWidth_;
  m.layoutHeight = maxHeight_;
  m.lineCount = static_cast<uint32_t>(pango_layout_get_line_count(p));
  m.height = fromPango(logical.height);
  m.top = blockOffsetY() + fromPango(logical.y);

  int widest = 0;
  int widestInk = 0;
  int left = INT_MAX;
  std::unique_ptr<PangoLayoutIter, IterDeleter> iter(pango_layout_get_iter(p));
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter.get());
    PangoRectangle lineRect;
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &lineRect);
    PangoRectangle ownRect;
    pango_layout_line_get_extents(line, nullptr, &ownRect);
    widest = std::max(widest, lineRect.width);
    left = std::min(left, lineRect.x);
    // The line's width up to the trailing edge of its last visible character.
    const char* start = utf8_.data() + line->start_index;
    // start_index is a byte offset into the text given to Pango, which is utf8_, so utf8_ must not
    // change after create.
    const char* end = start + line->length;
    const char* lastVisible = nullptr;
    for (const char* c = start; c < end; c = g_utf8_next_char(c)) {
      if (!isWhitespace(g_utf8_get_char(c))) lastVisible = c;
    }
    // A line of whitespace alone adds nothing to width, though it still counts in
    // widthIncludingTrailingWhitespace.
    if (lastVisible != nullptr) {
      int x = 0;
      // TRUE asks for the trailing edge, so the last visible character's own width is included.
      pango_layout_line_index_to_x(line, static_cast<int>(lastVisible - utf8_.data()), TRUE, &x);
      widestInk = std::max(widestInk, x - ownRect.x);
    }
  } while (pango_layout_iter_next_line(iter.get()));

  m.widthIncludingTrailingWhitespace = fromPango(widest);
  m.width = fromPango(widestInk);
  m.left = blockOffsetX() + fromPango(left == INT_MAX ? 0 : left);
  return m;
}

// Sends each run to the sink with its baseline origin and source text. The face and the glyph
// arrays are reused or destroyed after each call, so a sink that needs them later must copy them.
TextResult TextLayout::forEachGlyphRun(GlyphRunSink* sink, float originX, float originY) const {
  if (sink == nullptr) return TextResult::NullArgument;
  float x0 = originX + blockOffsetX();
  float y0 = originY + blockOffsetY();
  std::vector<uint32_t> indices;
  std::vector<float> advances;
  std::vector<GlyphOffset> offsets;
  std::unique_ptr<PangoLayoutIter, IterDeleter> iter(pango_layout_get_iter(layout_.get()));
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter.get());
    // In a do-while loop, continue goes to the condition, which advances the iterator, so this
    // cannot loop on the same run.
    if (run == nullptr) continue;  // the end of a line
    PangoRectangle runRect;
    pango_layout_iter_get_run_extents(iter.get(), nullptr, &runRect);
    float baseline = fromPango(pango_layout_iter_get_baseline(iter.get()));

    const PangoGlyphString* glyphs = run->glyphs;
    size_t count = static_cast<size_t>(glyphs->num_glyphs);
    indices.resize(count);
    advances.resize(count);
    offsets.resize(count);
    bool rtl = (run->item->analysis.level & 1) != 0;
    // Pango stores glyphs in visual order; runs go out in logical order.
    for (size_t i = 0; i < count; ++i) {
      // For three right-to-left glyphs the source order is 2, 1, 0.
      const PangoGlyphInfo& g = glyphs->glyphs[rtl ? count - 1 - i : i];
      indices[i] = g.glyph;
      advances[i] = fromPango(g.geometry.width);
      // FontFace::outlineGlyphs subtracts the advance offset in right-to-left runs, so negating it
      // here keeps Pango's rightward shift. Pango's y offset grows downwards and ascenderOffset
      // upwards, hence the second sign.
      offsets[i] = GlyphOffset{rtl ? -fromPango(g.geometry.x_offset) : fromPango(g.geometry.x_offset),
                               -fromPango(g.geometry.y_offset)};
    }
    PangoFont* font = run->item->analysis.font;
    PangoFontDescription* described = pango_font_describe_with_absolute_size(font);
    float emSize = static_cast<float>(pango_font_description_get_size(described)) / PANGO_SCALE;
    pango_font_description_free(described);
    FontFace face(font);
    GlyphRun glyphRun{&face,         emSize, static_cast<uint32_t>(count), indices.data(), advances.data(),
                      offsets.data(), false, static_cast<uint32_t>(run->item->analysis.level)};
    // Run offsets are in UTF-8 bytes; the index turns them into a range of the original UTF-16
    // text.
    uint32_t first = utf16Index_[static_cast<size_t>(run->item->offset)];
    uint32_t last = utf16Index_[static_cast<size_t>(run->item->offset + run->item->length)];
    GlyphRunText runText{text_.data() + first, last - first, first};
    // A right-to-left run starts at its right edge because its pen moves left: a run at x 40, 30
    // wide, has its origin at 70.
    float runX = fromPango(runRect.x) + (rtl ? fromPango(runRect.width) : 0.0f);
    TextResult result = sink->glyphRun(x0 + runX, y0 + baseline, glyphRun, runText);
    // The first result other than Ok ends the walk and goes to the caller unchanged.
    if (result != TextResult::Ok) return result;
  } while (pango_layout_iter_next_run(iter.get()));
  return TextResult::Ok;
}

void drawTextLayout(cairo_t* cr, float x, float y, const TextLayout& layout, float red, float green,
                    float blue, float alpha, Clip clip) {
  if (cr == nullptr) return;
  cairo_save(cr);
  // Clears any path the caller left, which would otherwise join the clip rectangle. Save and
  // restore do not cover the path, so the caller's path is lost.
  cairo_new_path(cr);
  if (clip == Clip::Yes) {
    // The clip is the whole layout box at (x, y), not the aligned block, so text overflowing the
    // box is cut on any side.
    cairo_rectangle(cr, x, y, layout.maxWidth(), layout.maxHeight());
    cairo_clip(cr);
  }
  cairo_set_source_rgba(cr, red, green, blue, alpha);
  cairo_move_to(cr, x + layout.blockOffsetX(), y + layout.blockOffsetY());
  pango_cairo_show_layout(cr, layout.pangoLayout());
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace ostrel::render
