/*
 * Converts UTF-16 text to UTF-8 and turns a host's numeric font request into a Pango font
 * description. The request is checked before anything is allocated, and a family name that fails
 * conversion discards the half-built format.
 */
#include "text_format.h"

#include <cmath>

namespace ostrel::render {

bool utf16ToUtf8(const char16_t* text, long length, std::string& out) {
  // On failure, out keeps what was converted before the bad unit, so callers must drop it.
  out.clear();
  if (text == nullptr) return length <= 0;
  for (long i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // When the input ends after a high surrogate, low becomes 0 and fails the range test, so
      // nothing beyond the end is read.
      bool more = length < 0 ? text[i + 1] != 0 : i + 1 < length;
      uint32_t low = more ? text[i + 1] : 0;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
      // continuation byte.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

std::unique_ptr<TextFormat> TextFormat::create(const char16_t* family, int32_t weight, int32_t style,
                                               int32_t stretch, float sizePixels) {
  if (family == nullptr || weight < 1 || weight > 999 || style < 0 || style > 2 || stretch < 1 ||
      stretch > 9 || !std::isfinite(sizePixels) || sizePixels <= 0.0f || sizePixels > kMaxFontSize) {
    return nullptr;
  }
  std::unique_ptr<TextFormat> format(new TextFormat);
  if (!utf16ToUtf8(family, -1, format->family_)) return nullptr;
  format->weight_ = weight;
  format->style_ = static_cast<FontStyle>(style);
  format->stretch_ = stretch;
  format->size_ = sizePixels;

  format->description_.reset(pango_font_description_new());
  PangoFontDescription* d = format->description_.get();
  // Pango reads commas in a family as a list separator; an empty name falls
  // back to the default sans-serif family.
  pango_font_description_set_family(d, format->family_.empty() ? "sans-serif" : format->family_.c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(d, style == 2   ? PANGO_STYLE_ITALIC
                                      : style == 1 ? PANGO_STYLE_OBLIQUE
                                                   : PANGO_STYLE_NORMAL);
  // Pango numbers the stretches 0-8, hosts 1-9.
  pango_font_description_set_stretch(d, static_cast<PangoStretch>(stretch - 1));
  // Absolute size is in device units, which are canvas pixels here.
  pango_font_description_set_absolute_size(d, static_cast<double>(sizePixels) * PANGO_SCALE);
  return format;
}

}  // namespace ostrel::render
