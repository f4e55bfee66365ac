// The text factory: what the engine holds to make text formats and layouts
// (the text and table layers reach fonts only through it). Fonts are resolved
// and cached below it, per thread (text_fonts.h); the factory itself holds
// no state, so one shared instance serves every caller.
#pragma once

#include <memory>

#include "text_format.h"
#include "text_layout.h"

namespace ostrel::render {

struct TextFactory {
  // See TextFormat::create; null for an invalid request.
  std::unique_ptr<TextFormat> createTextFormat(const char16_t* family, int32_t weight, int32_t style,
                                               int32_t stretch, float sizePixels) const {
    return TextFormat::create(family, weight, style, stretch, sizePixels);
  }
  // See TextLayout::create; null for invalid arguments.
  std::unique_ptr<TextLayout> createTextLayout(const char16_t* text, long length, const TextFormat* format,
                                               float maxWidth, float maxHeight) const {
    return TextLayout::create(text, length, format, maxWidth, maxHeight);
  }
};

// The factory for the engine; never null.
std::shared_ptr<TextFactory> createTextFactory();

}  // namespace ostrel::render
