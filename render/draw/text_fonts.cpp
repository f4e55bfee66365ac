#include "text_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <memory>
#include <mutex>
#include <string>

namespace ostrel::render {

namespace {

// Windows family names map to installed fonts of the same kind: the Liberation
// fonts are metric twins of Arial, Times New Roman and Courier New; every
// Japanese family (Latin and Japanese spellings) maps to the Noto CJK fonts,
// never to a Latin one.
struct FamilyAlias {
  const char* name;
  const char* preferred;  // comma-separated, best first
};

constexpr const char* kLatinSans = "Liberation Sans,DejaVu Sans";
constexpr const char* kWideSans = "DejaVu Sans,Liberation Sans";
constexpr const char* kLatinSerif = "Liberation Serif,DejaVu Serif";
constexpr const char* kLatinMono = "Liberation Mono,DejaVu Sans Mono";
constexpr const char* kJapaneseSans = "Noto Sans CJK JP";
constexpr const char* kJapaneseSerif = "Noto Serif CJK JP,Noto Sans CJK JP";

constexpr FamilyAlias kFamilyAliases[] = {
    {"Arial", kLatinSans},
    {"Helvetica", kLatinSans},
    {"Segoe UI", kLatinSans},
    {"Calibri", kLatinSans},
    {"Microsoft Sans Serif", kLatinSans},
    {"Tahoma", kWideSans},
    {"Verdana", kWideSans},
    {"Times New Roman", kLatinSerif},
    {"Georgia", kLatinSerif},
    {"Cambria", kLatinSerif},
    {"Courier New", kLatinMono},
    {"Consolas", kLatinMono},
    {"Meiryo", kJapaneseSans},
    {"Meiryo UI", kJapaneseSans},
    {"メイリオ", kJapaneseSans},
    {"Yu Gothic", kJapaneseSans},
    {"Yu Gothic UI", kJapaneseSans},
    {"游ゴシック", kJapaneseSans},
    {"游ゴシック体", kJapaneseSans},
    {"MS Gothic", kJapaneseSans},
    {"MS PGothic", kJapaneseSans},
    {"MS UI Gothic", kJapaneseSans},
    {"ＭＳ ゴシック", kJapaneseSans},
    {"ＭＳ Ｐゴシック", kJapaneseSans},
    {"BIZ UDGothic", kJapaneseSans},
    {"BIZ UDPGothic", kJapaneseSans},
    {"Hiragino Sans", kJapaneseSans},
    {"MS Mincho", kJapaneseSerif},
    {"MS PMincho", kJapaneseSerif},
    {"ＭＳ 明朝", kJapaneseSerif},
    {"ＭＳ Ｐ明朝", kJapaneseSerif},
    {"Yu Mincho", kJapaneseSerif},
    {"游明朝", kJapaneseSerif},
    {"游明朝体", kJapaneseSerif},
    {"BIZ UDMincho", kJapaneseSerif},
};

// The fontconfig document of the aliases. "same" binding keeps the strength
// of the requested name. The last rule appends the Japanese CJK font to every
// request, so that kanji and kana missing from a Latin family fall back to
// Japanese glyph forms rather than to whichever CJK font ranks first.
std::string buildAliasDocument() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  for (const FamilyAlias& alias : kFamilyAliases) {
    xml += "  <alias binding=\"same\"><family>";
    xml += alias.name;
    xml += "</family><prefer>";
    std::string list = alias.preferred;
    for (size_t from = 0; from <= list.size();) {
      size_t comma = list.find(',', from);
      if (comma == std::string::npos) comma = list.size();
      xml += "<family>" + list.substr(from, comma - from) + "</family>";
      from = comma + 1;
    }
    xml += "</prefer></alias>\n";
  }
  xml += "  <match target=\"pattern\">\n"
         "    <edit name=\"family\" mode=\"append_last\" binding=\"strong\"><string>";
  xml += kJapaneseSans;
  xml += "</string></edit>\n  </match>\n</fontconfig>\n";
  return xml;
}

struct FontMapDeleter {
  void operator()(PangoFontMap* map) const { g_object_unref(map); }
};

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

std::unique_ptr<PangoFontMap, FontMapDeleter> makeFontMap() {
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (map == nullptr) map = pango_cairo_font_map_new();
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (config != nullptr && PANGO_IS_FC_FONT_MAP(map)) {
    FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(textFontAliases()), FcFalse);
    // The font map takes its own reference.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config.get());
  }
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
  return std::unique_ptr<PangoFontMap, FontMapDeleter>(map);
}

// Fontconfig's default configuration is built once, here, to its end, before
// any font map exists. A Pango font map otherwise starts that build on a
// thread of its own ("[pango] FcInit") and lets the creating thread go on
// while it runs; fontconfig orders the two with atomics that a thread checker
// cannot see, so every string the set-up thread writes looks raced by the
// text code that later reads it. Built synchronously, the set-up thread finds
// the configuration made and does nothing, and the family listing waits for
// it to end. Every thread's first font map comes through here, so a thread
// that draws text before the set-up has ended waits on the once-flag.
void loadFontsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (map == nullptr) map = pango_cairo_font_map_new();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    g_free(families);
    g_object_unref(map);
  });
}

}  // namespace

PangoFontMap* textFontMap() {
  loadFontsOnce();
  // Pango font maps are not safe to share between threads; each thread that
  // draws text gets its own, built once.
  thread_local std::unique_ptr<PangoFontMap, FontMapDeleter> map = makeFontMap();
  return map.get();
}

PangoContext* createTextContext() {
  PangoContext* context = pango_font_map_create_context(textFontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  // Outlines are positioned with sub-pixel precision, as a vector renderer
  // does; hinting would bend them to the pixel grid of the em size.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96.0);
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

PangoContext* textContext() {
  struct ContextDeleter {
    void operator()(PangoContext* c) const { g_object_unref(c); }
  };
  thread_local std::unique_ptr<PangoContext, ContextDeleter> context(createTextContext());
  return context.get();
}

const char* textFontAliases() {
  static const std::string document = buildAliasDocument();
  return document.c_str();
}

}  // namespace ostrel::render
