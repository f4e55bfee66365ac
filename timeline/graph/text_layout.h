// The host lays a text layer out itself (the render library draws one
// character per record): Pango measures where each character of the string
// lands on the baseline, with kerning and the font's advances.
#pragma once

#include <string>
#include <vector>

#include "model/scene_model.h"

namespace ostrel::host {

struct PlacedChar {
  char16_t code = 0;      // one UTF-16 code unit
  float x = 0, y = 0;     // glyph origin on the baseline, canvas pixels
  float advance = 0;      // pixels
};

struct TextPlacement {
  std::vector<PlacedChar> chars;
  float left = 0, width = 0;       // ink-independent logical extent on the baseline
  float ascent = 0, descent = 0;   // pixels above and below the baseline
};

// Builds fontconfig's configuration and the fonts Pango lists, to their end,
// once per process, on the calling thread (later callers wait for it).
// placeText calls it; the command line calls it at start-up, before any of
// its threads lays text out, so that the font set-up never runs beside them.
void loadFonts();

// Places every character of `text`; characters outside the Basic
// Multilingual Plane are left out (a record holds one UTF-16 code unit).
TextPlacement placeText(const TextLayer& text);

// UTF-8 to UTF-16 (NUL-terminated in the returned string's storage).
std::u16string toUtf16(const std::string& utf8);

}  // namespace ostrel::host
