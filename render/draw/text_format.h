// A text format: the font request and paragraph defaults from which text
// layouts are made (family, weight, style, stretch, em size in canvas pixels,
// alignment and wrapping). Immutable apart from the paragraph defaults.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ostrel::render {

// Font style codes as hosts send them.
enum class FontStyle : int32_t { Normal = 0, Oblique = 1, Italic = 2 };

// Horizontal placement of each line inside the layout's maximum width.
enum class TextAlignment { Leading, Trailing, Center, Justified };

// Vertical placement of the block of lines inside the layout's maximum height.
enum class ParagraphAlignment { Near, Far, Center };

enum class WordWrapping { Wrap, NoWrap };

constexpr int32_t kFontStretchNormal = 5;

// Largest em size in pixels: Pango holds sizes in 1/1024 units in an int, and
// no canvas shows a larger glyph.
constexpr float kMaxFontSize = 100000.0f;

struct PangoFontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

class TextFormat {
 public:
  // Makes a format, or returns null when the request is invalid: a null
  // family, a family that is not well-formed UTF-16, a weight outside
  // 1-999, a style code other than 0-2, a stretch outside 1-9 (5 normal), or
  // a size that is not a finite number in (0, kMaxFontSize]. `family` is a
  // NUL-terminated UTF-16 family name (a Windows name is fine, see
  // text_fonts.h); it is copied. `sizePixels` is the em size in canvas pixels.
  static std::unique_ptr<TextFormat> create(const char16_t* family, int32_t weight, int32_t style,
                                            int32_t stretch, float sizePixels);

  const std::string& family() const { return family_; }  // UTF-8
  int32_t weight() const { return weight_; }
  FontStyle style() const { return style_; }
  int32_t stretch() const { return stretch_; }
  float size() const { return size_; }
  // The Pango description of the request; owned by the format.
  const PangoFontDescription* description() const { return description_.get(); }

  TextAlignment textAlignment() const { return textAlignment_; }
  ParagraphAlignment paragraphAlignment() const { return paragraphAlignment_; }
  WordWrapping wordWrapping() const { return wordWrapping_; }
  void setTextAlignment(TextAlignment a) { textAlignment_ = a; }
  void setParagraphAlignment(ParagraphAlignment a) { paragraphAlignment_ = a; }
  void setWordWrapping(WordWrapping w) { wordWrapping_ = w; }

 private:
  TextFormat() = default;

  std::string family_;
  int32_t weight_ = 400;
  FontStyle style_ = FontStyle::Normal;
  int32_t stretch_ = kFontStretchNormal;
  float size_ = 0.0f;
  std::unique_ptr<PangoFontDescription, PangoFontDescriptionDeleter> description_;
  TextAlignment textAlignment_ = TextAlignment::Leading;
  ParagraphAlignment paragraphAlignment_ = ParagraphAlignment::Near;
  WordWrapping wordWrapping_ = WordWrapping::Wrap;
};

// UTF-16 to UTF-8; false when the input holds an unpaired surrogate. `length`
// is in code units; a negative length means NUL-terminated.
bool utf16ToUtf8(const char16_t* text, long length, std::string& out);

}  // namespace ostrel::render
