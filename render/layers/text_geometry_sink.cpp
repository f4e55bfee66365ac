/*
 * Collects the glyph outlines a text layout hands over while drawing. The owner calls openPath,
 * lets the layout draw into the object, calls closePath and then takes pathGeometry. geometrySink_
 * holds the path under construction and pathGeometry_ the finished one; runs are written only to
 * the former, so a run drawn outside an open path fails.
 */
#include "text_geometry_sink.h"

#include <new>

namespace ostrel::render {

TextGeometrySink* TextGeometrySink::create(const void* factory) {
  return new (std::nothrow) TextGeometrySink(factory);
}

int32_t TextGeometrySink::QueryInterface(const InterfaceId& iid, void** out) {
  if (out == nullptr) return kPointer;
  if (iid == kUnknownId || iid == kPixelSnappingId || iid == kTextRendererId) {
    // One object behind all three interfaces: single inheritance keeps their
    // pointers equal.
    *out = static_cast<TextRenderer*>(this);
    AddRef();
    return kOk;
  }
  *out = nullptr;
  return kNoInterface;
}

uint32_t TextGeometrySink::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t TextGeometrySink::Release() {
  // Acquire-release ordering makes the other holders' work visible before destruction. The count
  // is kept in a local because refCount_ no longer exists after delete this.
  uint32_t count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    closePath();
    geometrySink_.reset();
    pathGeometry_.reset();
    delete this;
  }
  return count;
}

int32_t TextGeometrySink::IsPixelSnappingDisabled(void*, int32_t* isDisabled) {
  if (isDisabled != nullptr) *isDisabled = 0;
  return kOk;
}

int32_t TextGeometrySink::GetCurrentTransform(void*, Matrix3x2F* transform) {
  if (transform == nullptr) return kPointer;
  *transform = Matrix3x2F::identity();
  return kOk;
}

int32_t TextGeometrySink::GetPixelsPerDip(void*, float* pixelsPerDip) {
  if (pixelsPerDip != nullptr) *pixelsPerDip = 1.0f;
  return kOk;
}

int32_t TextGeometrySink::DrawGlyphRun(void*, float, float, MeasuringMode, const GlyphRun* run,
                                       const GlyphRunDescription*, Unknown*) {
  if (geometrySink_ == nullptr) return kFail;
  if (run == nullptr || run->fontFace == nullptr) return kPointer;
  // An odd bidi level means right to left, so level 1 passes true and level 2 false. Successive
  // runs go to the same open builder.
  return run->fontFace->GetGlyphRunOutline(run->fontEmSize, run->glyphIndices, run->glyphAdvances,
                                           run->glyphOffsets, run->glyphCount, run->isSideways,
                                           (run->bidiLevel & 1) != 0, geometrySink_.get());
}

int32_t TextGeometrySink::DrawUnderline(void*, float, float, const void*, Unknown*) { return kOk; }

int32_t TextGeometrySink::DrawStrikethrough(void*, float, float, const void*, Unknown*) { return kOk; }

int32_t TextGeometrySink::DrawInlineObject(void*, float, float, Unknown*, int32_t, int32_t, Unknown*) {
  return kOk;
}

bool TextGeometrySink::openPath() {
  pathGeometry_.reset();
  // Replaces a builder that is still open without closing it, so its figures are dropped.
  geometrySink_.reset(new (std::nothrow) PathBuilder);
  return geometrySink_ != nullptr;
}

void TextGeometrySink::closePath() {
  // A repeated call ends here and leaves the finished path in place.
  if (geometrySink_ == nullptr) return;
  pathGeometry_ = geometrySink_->close();
  geometrySink_.reset();
}

}  // namespace ostrel::render
