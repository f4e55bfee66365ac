// TextGeometrySink: a text renderer that turns the glyph runs of a layout
// into a path geometry (their outlines) instead of pixels. Reference counted
// like a COM object: made with a count of 1, ended by the Release that takes
// the count to 0. Used on one thread; the count itself is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "../platform/geometry.h"
#include "../platform/text_renderer.h"

namespace ostrel::render {

class TextGeometrySink final : public TextRenderer {
 public:
  // A sink with a count of 1 and neither a path nor an open geometry sink.
  // `factory` is kept for the owner's use only (not owned, never used here).
  static TextGeometrySink* create(const void* factory);

  // Unknown: kPointer for a null `out`; for kUnknownId, kPixelSnappingId and
  // kTextRendererId stores this object, adds a reference and returns kOk;
  // otherwise stores null and returns kNoInterface.
  int32_t QueryInterface(const InterfaceId& iid, void** out) override;
  // The new count. Release frees the object when it reaches 0, closing an
  // open geometry sink first.
  uint32_t AddRef() override;
  uint32_t Release() override;

  // PixelSnapping: snapping is never disabled (false, kOk); the transform is
  // the identity (kPointer for a null destination); one pixel per DIP.
  int32_t IsPixelSnappingDisabled(void* clientContext, int32_t* isDisabled) override;
  int32_t GetCurrentTransform(void* clientContext, Matrix3x2F* transform) override;
  int32_t GetPixelsPerDip(void* clientContext, float* pixelsPerDip) override;

  // Outlines the run into the open geometry sink, its origin at (0, 0): the
  // baseline origin is not applied. kFail without an open geometry sink,
  // kPointer for a null run; otherwise the result of the outline.
  int32_t DrawGlyphRun(void* clientContext, float baselineOriginX, float baselineOriginY,
                       MeasuringMode measuringMode, const GlyphRun* run,
                       const GlyphRunDescription* description, Unknown* drawingEffect) override;
  // Decorations and inline objects add nothing (kOk).
  int32_t DrawUnderline(void* clientContext, float baselineOriginX, float baselineOriginY,
                        const void* underline, Unknown* drawingEffect) override;
  int32_t DrawStrikethrough(void* clientContext, float baselineOriginX, float baselineOriginY,
                            const void* strikethrough, Unknown* drawingEffect) override;
  int32_t DrawInlineObject(void* clientContext, float originX, float originY, Unknown* inlineObject,
                           int32_t isSideways, int32_t isRightToLeft, Unknown* drawingEffect) override;

  // Starts a new path: drops the held path geometry and opens a geometry sink
  // into which the runs are outlined. True when the sink is open.
  bool openPath();
  // Whether a geometry sink is open.
  bool pathOpen() const { return geometrySink_ != nullptr; }
  // Closes the open geometry sink into the path geometry and releases the
  // sink; the path stays null when the figures were out of order. Nothing
  // happens without an open sink.
  void closePath();
  // The path geometry (a new reference), or null.
  GeometryPtr pathGeometry() const { return pathGeometry_; }
  const void* factory() const { return factory_; }

 private:
  explicit TextGeometrySink(const void* factory) : factory_(factory) {}
  ~TextGeometrySink() = default;

  const void* factory_;                         // stored, not owned
  GeometryPtr pathGeometry_;                    // one reference; may be null
  std::unique_ptr<PathBuilder> geometrySink_;   // null when not open
  std::atomic<uint32_t> refCount_{1};
};

// Holds one reference to a TextGeometrySink and releases it on destruction.
struct TextGeometrySinkRelease {
  void operator()(TextGeometrySink* sink) const {
    if (sink != nullptr) sink->Release();
  }
};
using TextGeometrySinkPtr = std::unique_ptr<TextGeometrySink, TextGeometrySinkRelease>;

}  // namespace ostrel::render
