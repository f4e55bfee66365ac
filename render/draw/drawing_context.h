// The drawing context: 2-D drawing into a bitmap over Cairo.
//
// It draws into its target bitmap between beginDraw and endDraw, in
// premultiplied B, G, R, A with source-over, antialiased edges, and bitmap
// sampling clamped at the bitmap's edges. The current transform (row-vector
// convention, see draw_types.h) applies to everything drawn, also to what a
// caller draws straight through cairo().
//
// Callers that draw paths or text themselves take cairo() while drawing: its
// matrix is always the current transform. They leave the cairo_t as they
// found it (cairo_save/cairo_restore around their work) and change the
// transform only through setTransform.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap.h"
#include "draw_types.h"
#include "surface.h"

namespace ostrel::render {

// How a drawing ended.
enum class DrawResult {
  Done,
  NotDrawing,      // endDraw without beginDraw, or drawing without a target
  PushesLeftOpen,  // clips or layers were still pushed (they are popped)
  CairoFailed,
};

enum class InterpolationMode { NearestNeighbor, Linear };
enum class AntialiasMode { PerPrimitive, Aliased };

struct SolidColorBrush {
  Rgba color;
  float opacity = 1;
};

struct LayerParameters {
  // In user space under the transform at push time; an infinite layer when
  // hasContentBounds is false.
  Rect contentBounds;
  bool hasContentBounds = false;
  float opacity = 1;
};

class DrawingContext {
 public:
  DrawingContext() = default;
  ~DrawingContext();
  DrawingContext(const DrawingContext&) = delete;
  DrawingContext& operator=(const DrawingContext&) = delete;

  // Bitmaps made on this context. Null on failure (size out of range, no
  // memory, no surface).
  std::shared_ptr<Bitmap> createBitmap(int32_t width, int32_t height,
                                       BitmapOptions options = BitmapOptions::None);
  std::shared_ptr<Bitmap> createBitmapOverSurface(std::shared_ptr<Surface> memory,
                                                  BitmapOptions options = BitmapOptions::None);
  SolidColorBrush createSolidColorBrush(Rgba color, float opacity = 1) const {
    return {color, opacity};
  }

  // The bitmap drawn into; null for none. Not changed while drawing.
  void setTarget(std::shared_ptr<Bitmap> target);
  const std::shared_ptr<Bitmap>& target() const { return target_; }

  void beginDraw();
  // Ends drawing (see DrawResult). The target's memory holds the finished
  // drawing afterwards.
  DrawResult endDraw();
  bool isDrawing() const { return drawing_; }

  void setTransform(const Affine& transform);
  const Affine& transform() const { return transform_; }

  // Every drawing call below does nothing unless drawing with a target.

  // Sets every pixel inside the current clips to the colour, ignoring the
  // transform; a layer's opacity does not apply to its content yet.
  void clear(Rgba color);
  // Sets the pixels of the rectangle (whole pixels, in target pixels, cut
  // to the target) to the colour, ignoring transform and clips.
  void clearRect(Rgba color, int32_t x, int32_t y, int32_t width, int32_t height);
  void fillRectangle(const Rect& rect, const SolidColorBrush& brush);
  // Draws `source` (whole bitmap when null) of the bitmap into `destination`
  // (whole bitmap's size at the origin when null) with the opacity.
  void drawBitmap(const Bitmap& bitmap, const Rect* destination, float opacity,
                  InterpolationMode mode, const Rect* source);

  // Layers compose their content with their opacity at popLayer.
  void pushLayer(const LayerParameters& parameters);
  void popLayer();
  // popLayer that also hands back the layer's content (the caller owns the
  // reference; null when nothing was pushed), so that paintLayerContent can
  // compose the same content again on a later frame.
  cairo_pattern_t* popLayerKeepingContent();
  // Composes content that popLayerKeepingContent handed back exactly as
  // popLayer did, under the same parameters and the current transform.
  void paintLayerContent(cairo_pattern_t* content, const LayerParameters& parameters);
  // True while no clip or layer is pushed.
  bool nothingPushed() const { return stack_.empty(); }
  // Gives the target the clear colour that clear() left to the rows below
  // the first, if that is still pending. Everything that touches the target
  // through the context does it first; code that reads the target's memory
  // while a frame is open calls it itself.
  void settle() const;
  // The clip is the axis-aligned bounding box of `rect` under the current
  // transform.
  void pushAxisAlignedClip(const Rect& rect, AntialiasMode mode);
  void popAxisAlignedClip();

  // While drawing, the cairo_t over the target (or the open layer), its
  // matrix set to the current transform; null otherwise, and null while the
  // transform cannot be inverted (nothing is drawn then). Owned by the
  // context.
  cairo_t* cairo() const {
    if (cr_) settle();
    return singular_ ? nullptr : cr_;
  }
  // Makes the brush cairo()'s source.
  void applyBrush(const SolidColorBrush& brush);

 private:
  enum class Pushed { Clip, Layer };
  struct StackEntry {
    Pushed kind;
    float opacity;
  };
  void applyTransform();
  void drawBitmapWithCairo(const Bitmap& bitmap, const Rect& destination, float opacity,
                           InterpolationMode mode, const Rect& source);

  std::shared_ptr<Bitmap> target_;
  cairo_t* cr_ = nullptr;
  bool drawing_ = false;
  bool wrongState_ = false;
  bool singular_ = false;
  Affine transform_;
  std::vector<StackEntry> stack_;
  // A clear of the whole target whose rows below the first are not filled yet.
  mutable bool clearPending_ = false;
  uint32_t pendingClear_ = 0;
};

}  // namespace ostrel::render
