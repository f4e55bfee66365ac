/*
 * Measures text with Pango and gives each character its own position, so that it can be drawn one
 * by one. Pango works in units of 1/PANGO_SCALE pixel, and results are divided back to pixels
 * here. Letter spacing is not given to Pango but added by hand, both to the total width and to
 * each character's x. Font setup runs once per process, before the first layout.
 */
#include "graph/text_layout.h"

#include <memory>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

namespace ostrel::host {

// Invalid UTF-8 makes GLib return null, which gives an empty string. Characters above U+FFFF
// become two units, so the length can exceed the character count.
std::u16string toUtf16(const std::string& utf8) {
  std::u16string out;
  glong written = 0;
  gunichar2* units = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &written, nullptr);
  if (units) {
    out.assign(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(written));
    g_free(units);
  }
  return out;
}

void loadFonts() {
  // Left to itself, the first Pango font map builds fontconfig's configuration
  // on a thread of its own ("[pango] FcInit") while its caller goes on, with
  // an ordering through fontconfig's atomics that a thread checker cannot see.
  // Built here first, that thread finds nothing to do, and the family listing
  // waits for it to end.
  static std::once_flag once;
  // Threads that arrive during the first call wait here until it has finished.
  std::call_once(once, [] {
    FcInit();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
    // Only the array is ours to free; the families in it belong to the font map.
    g_free(families);
  });
}

TextPlacement placeText(const TextLayer& text) {
  loadFonts();
  TextPlacement placed;
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  std::unique_ptr<PangoContext, decltype(&g_object_unref)> context(pango_font_map_create_context(fontMap),
                                                                    g_object_unref);
  pango_cairo_context_set_resolution(context.get(), 96);
  std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_layout_new(context.get()), g_object_unref);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, text.font.c_str());
  // An absolute size is in device units, so the resolution set above does not scale it.
  pango_font_description_set_absolute_size(desc, text.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(text.weight));
  pango_font_description_set_style(desc, text.style == 2 ? PANGO_STYLE_ITALIC
                                         : text.style == 1 ? PANGO_STYLE_OBLIQUE
                                                           : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout.get(), text.text.c_str(), -1);

  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const float baseline = pango_layout_get_baseline(layout.get()) / static_cast<float>(PANGO_SCALE);
  const float spacing = text.letterSpacing;
  const char* utf8 = text.text.c_str();
  int count = 0;
  for (const char* p = utf8; *p; p = g_utf8_next_char(p)) ++count;
  // Spacing lies between characters, so n of them have n - 1 gaps: a logical width of 100 with 5
  // characters and spacing 2 gives 108. Empty text adds none.
  const float width = logical.width / static_cast<float>(PANGO_SCALE) + spacing * (count > 0 ? count - 1 : 0);
  float left = text.x;
  // Here text.x is the middle of the text, or its right edge for "right"; any other value makes it
  // the left edge.
  if (text.align == "center") left = text.x - width * 0.5f;
  else if (text.align == "right") left = text.x - width;

  int index = 0;
  for (const char* p = utf8; *p; p = g_utf8_next_char(p), ++index) {
    const gunichar c = g_utf8_get_char(p);
    PangoRectangle pos;
    // Pango wants a byte offset into the UTF-8 text, not the character index.
    pango_layout_index_to_pos(layout.get(), static_cast<int>(p - utf8), &pos);
    // `code` holds a single UTF-16 unit, so such characters are left out. The loop still advances
    // `index`, and later characters keep their places.
    if (c > 0xFFFF) continue;
    PlacedChar pc;
    pc.code = static_cast<char16_t>(c);
    // With left 50, a Pango offset of 30 pixels and spacing 2, the character at index 3 lands at
    // 50 + 30 + 6 = 86.
    pc.x = left + pos.x / static_cast<float>(PANGO_SCALE) + spacing * index;
    pc.y = text.y;
    pc.advance = pos.width / static_cast<float>(PANGO_SCALE);
    placed.chars.push_back(pc);
  }
  placed.left = left;
  placed.width = width;
  // Both are distances from the baseline: with the logical top at 0, baseline 15 and height 20,
  // ascent is 15 and descent 5.
  placed.ascent = baseline - logical.y / static_cast<float>(PANGO_SCALE);
  placed.descent = logical.height / static_cast<float>(PANGO_SCALE) - placed.ascent;
  return placed;
}

}  // namespace ostrel::host
