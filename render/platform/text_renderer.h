// The text renderer interface: a layout hands each of its glyph runs to a
// renderer object (TextLayout::draw), which decides what to do with it -- for
// example turn the glyphs into outline paths instead of pixels. The interface
// is reference counted and can be asked for the interfaces it implements, in
// the manner of COM objects: a renderer is an Unknown, a PixelSnapping and a
// TextRenderer, in that order of virtual slots.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>

#include "geometry.h"

namespace ostrel::render {

// Result codes of these interfaces (HRESULT numbers).
constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

// A 128-bit interface identifier.
struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  friend bool operator==(const InterfaceId&, const InterfaceId&) = default;
};

constexpr InterfaceId kUnknownId{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr InterfaceId kPixelSnappingId{0xeaf3a2da, 0xecf4, 0x4d24, {0xb6, 0x44, 0xb3, 0x4f, 0x68, 0x42, 0x02, 0x4b}};
constexpr InterfaceId kTextRendererId{0xef8a8135, 0x5cc6, 0x45fe, {0x88, 0x25, 0xc5, 0xa0, 0x72, 0x4e, 0xb8, 0x19}};

enum class MeasuringMode : int32_t { Natural = 0, GdiClassic = 1, GdiNatural = 2 };

// Offset of one glyph from its pen position: advanceOffset along the advance
// direction, ascenderOffset upward.
struct GlyphOffset {
  float advanceOffset;
  float ascenderOffset;
};

// One font of a glyph run; lives as long as the run it belongs to.
class FontFace {
 public:
  explicit FontFace(PangoFont* font) : font_(font) {}
  PangoFont* font() const { return font_; }

  // Appends the outlines of `glyphCount` glyphs to the current path of
  // `target`, in its user space, the first glyph origin at (0, 0), y down (ink
  // above the baseline has negative y), scaled to `emSize` pixels. Glyph i
  // sits at the sum of the advances before it plus its offset; with
  // `isRightToLeft` the pen moves left instead. `glyphAdvances` and
  // `glyphOffsets` may be null (the font's own advances, no offsets).
  // `isSideways` is not supported (kInvalidArg). Glyphs that have no outline
  // (empty or missing glyphs) add nothing. kPointer for a null target or a
  // null index array with glyphs, kFail when the font has no outlines.
  int32_t GetGlyphRunOutline(float emSize, const uint32_t* glyphIndices, const float* glyphAdvances,
                             const GlyphOffset* glyphOffsets, uint32_t glyphCount,
                             bool isSideways, bool isRightToLeft, cairo_t* target) const;

  // The same outlines as figures of a path being built (a geometry sink):
  // one closed filled figure per contour, fill mode Winding.
  int32_t GetGlyphRunOutline(float emSize, const uint32_t* glyphIndices, const float* glyphAdvances,
                             const GlyphOffset* glyphOffsets, uint32_t glyphCount,
                             bool isSideways, bool isRightToLeft, PathBuilder* geometrySink) const;

 private:
  PangoFont* font_;  // not owned: the layout holds it during the draw
};

// Glyphs in logical order; all arrays hold glyphCount entries.
struct GlyphRun {
  const FontFace* fontFace;
  float fontEmSize;  // pixels
  uint32_t glyphCount;
  const uint32_t* glyphIndices;
  const float* glyphAdvances;
  const GlyphOffset* glyphOffsets;
  bool isSideways;
  uint32_t bidiLevel;  // odd: right to left
};

// Where a run's text lies in the layout's string (UTF-16 code units).
struct GlyphRunDescription {
  const char16_t* localeName;
  const char16_t* string;  // the run's first code unit; not NUL-terminated
  uint32_t stringLength;
  uint32_t textPosition;
};

class Unknown {
 public:
  virtual int32_t QueryInterface(const InterfaceId& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~Unknown() = default;  // objects end through Release
};

class PixelSnapping : public Unknown {
 public:
  virtual int32_t IsPixelSnappingDisabled(void* clientContext, int32_t* isDisabled) = 0;
  virtual int32_t GetCurrentTransform(void* clientContext, Matrix3x2F* transform) = 0;
  virtual int32_t GetPixelsPerDip(void* clientContext, float* pixelsPerDip) = 0;

 protected:
  ~PixelSnapping() = default;
};

class TextRenderer : public PixelSnapping {
 public:
  // One run of glyphs whose baseline starts at (baselineOriginX,
  // baselineOriginY) in layout coordinates plus the draw origin. `run` and
  // `description` are valid for the duration of the call.
  virtual int32_t DrawGlyphRun(void* clientContext, float baselineOriginX, float baselineOriginY,
                               MeasuringMode measuringMode, const GlyphRun* run,
                               const GlyphRunDescription* description, Unknown* drawingEffect) = 0;
  virtual int32_t DrawUnderline(void* clientContext, float baselineOriginX, float baselineOriginY,
                                const void* underline, Unknown* drawingEffect) = 0;
  virtual int32_t DrawStrikethrough(void* clientContext, float baselineOriginX, float baselineOriginY,
                                    const void* strikethrough, Unknown* drawingEffect) = 0;
  virtual int32_t DrawInlineObject(void* clientContext, float originX, float originY,
                                   Unknown* inlineObject, int32_t isSideways, int32_t isRightToLeft,
                                   Unknown* drawingEffect) = 0;

 protected:
  ~TextRenderer() = default;
};

}  // namespace ostrel::render
