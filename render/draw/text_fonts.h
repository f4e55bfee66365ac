// Font resolution for the text layer and the table layer: one Pango font map
// per thread over a fontconfig configuration of our own, so that the family
// names Windows hosts send (Arial, Meiryo, Yu Gothic, MS Gothic, Segoe UI, ...)
// resolve to installed fonts, Japanese names to a CJK font, and characters a
// family lacks are drawn from a font that has them (fontconfig fallback).
//
// Fonts, the font map and its glyph caches are created on first use and kept
// for the life of the thread: text objects of the callers are made afresh on
// every call, the fonts under them are not.
#pragma once

#include <pango/pango.h>

namespace ostrel::render {

// The calling thread's font map (a PangoCairoFontMap with the aliases below);
// never null, owned by the thread, valid until the thread ends.
PangoFontMap* textFontMap();

// A new Pango context on textFontMap() set up for outline work: 96 DPI (one
// point of Pango's absolute size is one canvas pixel), no hinting, no metric
// rounding, unrounded glyph positions, no base language. The caller owns the
// reference (g_object_unref).
PangoContext* createTextContext();

// The calling thread's shared context made by createTextContext(); borrowed
// (the caller takes a reference to keep it beyond the thread's life). Layouts
// take their own reference to it.
PangoContext* textContext();

// The fontconfig alias rules applied by textFontMap() (an XML document), for
// diagnostics and tests.
const char* textFontAliases();

}  // namespace ostrel::render
