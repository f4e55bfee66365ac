/*
 * Draws into the target bitmap through a cairo_t that exists only between beginDraw and endDraw;
 * while it is null the drawing calls return at once. Clips and layers are Cairo save levels
 * mirrored in stack_, so they are popped in reverse order, and popping reapplies transform_
 * because the restore brings back an older matrix. A whole-target clear paints one row and stays
 * pending until settle() or a one-to-one bitmap draw completes it. Bitmaps are written straight to
 * the pixels where nothing is pushed and the case allows it, otherwise through Cairo.
 */
#include "drawing_context.h"

#include "affine_sampler.h"
#include "row_bands.h"
#include "unscaled_blit.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace ostrel::render {
namespace {

// Both sides use row vectors, so the fields go over in order: m12 becomes Cairo's yx and m21 its
// xy.
cairo_matrix_t toCairo(const Affine& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

// Cairo puts a context that meets a NaN or infinite coordinate into an error
// state for good; such shapes are left out instead.
// A colour channel as Cairo may take it: 0 to 1, NaN as 0.
double channel(float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : (v > 0 ? 1.0 : 0.0); }

bool isFinite(const Rect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
         std::isfinite(r.bottom);
}

}  // namespace

DrawingContext::~DrawingContext() {
  if (cr_) cairo_destroy(cr_);
}

std::shared_ptr<Bitmap> DrawingContext::createBitmap(int32_t width, int32_t height,
                                                     BitmapOptions options) {
  return Bitmap::create(width, height, options);
}

std::shared_ptr<Bitmap> DrawingContext::createBitmapOverSurface(std::shared_ptr<Surface> memory,
                                                                BitmapOptions options) {
  return Bitmap::overSurface(std::move(memory), options);
}

void DrawingContext::setTarget(std::shared_ptr<Bitmap> target) {
  // A target swapped in mid-frame would not be the one cr_ draws into, and settle() and endDraw
  // would work on the wrong pixels.
  if (drawing_) return;
  target_ = std::move(target);
}

void DrawingContext::beginDraw() {
  // A nested beginDraw leaves the running frame as it is; the mistake shows up as NotDrawing from
  // endDraw.
  if (drawing_) {
    wrongState_ = true;
    return;
  }
  drawing_ = true;
  wrongState_ = false;
  stack_.clear();
  // Without a target the frame still counts as open, but cr_ stays null, so endDraw closes it and
  // answers NotDrawing.
  if (!target_) return;
  // The pixels may have been written outside Cairo since the last frame.
  cairo_surface_mark_dirty(target_->surface());
  cr_ = cairo_create(target_->surface());
  // A new cairo_t starts with the identity, while transform_ carries over from earlier frames or
  // from a setTransform made before beginDraw.
  applyTransform();
}

DrawResult DrawingContext::endDraw() {
  if (!drawing_) return DrawResult::NotDrawing;
  if (cr_) settle();
  drawing_ = false;
  // The first problem found is the one reported: a wrong call order wins over pushes left open,
  // and those win over a Cairo error.
  DrawResult result = wrongState_ ? DrawResult::NotDrawing : DrawResult::Done;
  if (!cr_) return DrawResult::NotDrawing;
  if (!stack_.empty()) {
    // Popped from the top by kind, since the save levels nest. Layers left open are still composed
    // into the target.
    while (!stack_.empty()) {
      if (stack_.back().kind == Pushed::Layer) {
        popLayer();
      } else {
        popAxisAlignedClip();
      }
    }
    if (result == DrawResult::Done) result = DrawResult::PushesLeftOpen;
  }
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS && result == DrawResult::Done) result = DrawResult::CairoFailed;
  cairo_destroy(cr_);
  cr_ = nullptr;
  // Flushed only after the context is gone, so that the bitmap's memory holds the finished frame.
  cairo_surface_flush(target_->surface());
  return result;
}

void DrawingContext::applyTransform() {
  cairo_matrix_t m = toCairo(transform_);
  // cairo_matrix_invert overwrites its argument, so the test runs on a copy. A scale of 0 by 1,
  // for example, has determinant 0 and sets singular_.
  cairo_matrix_t inverse = m;
  // Cairo refuses a matrix it cannot invert (it would stop drawing for the
  // rest of the frame); under such a transform, or one that is not finite,
  // nothing is drawn instead.
  const float values[] = {transform_.m11, transform_.m12, transform_.m21,
                          transform_.m22, transform_.dx,  transform_.dy};
  singular_ = !std::all_of(std::begin(values), std::end(values),
                           [](float v) { return std::isfinite(v); }) ||
              cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS;
  // When singular_ is set the context keeps its previous matrix, so drawing code must test
  // singular_ and not rely on the matrix. Before beginDraw only the flag is updated.
  if (cr_ && !singular_) cairo_set_matrix(cr_, &m);
}

void DrawingContext::setTransform(const Affine& transform) {
  transform_ = transform;
  applyTransform();
}

void DrawingContext::clear(Rgba color) {
  if (!cr_) return;
  // An earlier pending clear is completed first: this one may be cut by a clip or go into a layer
  // and so not replace it.
  settle();
  // With no clip or layer the whole target takes one pixel value: Cairo
  // makes it in the first row, and the other rows take it when something
  // next touches the target, or in the same pass as a one-to-one draw that
  // comes first (a full-frame video), which then writes the frame once.
  const bool whole = stack_.empty() && target_->height() > 1;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  if (whole) {
    cairo_rectangle(cr_, 0, 0, target_->width(), 1);
    cairo_clip(cr_);
  }
  // SOURCE replaces the pixels, alpha included; source-over with a transparent colour would change
  // nothing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr_, channel(color.r), channel(color.g), channel(color.b),
                        channel(color.a));
  cairo_paint(cr_);
  cairo_restore(cr_);
  if (!whole) return;
  // Pixel 0 is read back after the flush, so pendingClear_ holds exactly the premultiplied bytes
  // Cairo wrote and the remaining rows match the first.
  cairo_surface_flush(target_->surface());
  std::memcpy(&pendingClear_, target_->pixels(), 4);
  clearPending_ = true;
}

void DrawingContext::clearRect(Rgba color, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!cr_) return;
  // Must come before the rectangle is painted, or the pending fill would later overwrite it.
  settle();
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  // Summed in 64 bits so that x + width cannot overflow. With x = -5 and width = 20 the columns 0
  // to 14 are cleared.
  const int64_t right = std::min<int64_t>(int64_t(x) + width, target_->width());
  const int64_t bottom = std::min<int64_t>(int64_t(y) + height, target_->height());
  if (left >= right || top >= bottom) return;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  // Lies inside the save, so the pushed clips are back after the restore. With a layer open the
  // rectangle is cleared in the layer's content.
  cairo_reset_clip(cr_);
  cairo_rectangle(cr_, double(left), double(top), double(right - left), double(bottom - top));
  cairo_clip(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr_, channel(color.r), channel(color.g), channel(color.b), channel(color.a));
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void DrawingContext::settle() const {
  if (!clearPending_) return;
  clearPending_ = false;
  uint8_t* pixels = target_->pixels();
  const size_t pitch = target_->rowPitch();
  const uint32_t value = pendingClear_;
  const int width = target_->width();
  // Row 0 was painted by clear(), so the bands cover height - 1 rows and are shifted down by one:
  // at height 1080 they count 0 to 1078 and fill rows 1 to 1079.
  forEachRowBand(target_->height() - 1, size_t(width) * 4, [&](int first, int end) {
    for (int row = first + 1; row < end + 1; ++row) {
      auto* to = reinterpret_cast<uint32_t*>(pixels + size_t(row) * pitch);
      std::fill(to, to + width, value);
    }
  });
  cairo_surface_mark_dirty(target_->surface());
}

void DrawingContext::applyBrush(const SolidColorBrush& brush) {
  if (!cr_) return;
  // The colour is passed straight and Cairo premultiplies it. The brush's opacity scales alpha
  // alone: alpha 0.5 with opacity 0.5 gives 0.25.
  cairo_set_source_rgba(cr_, channel(brush.color.r), channel(brush.color.g),
                        channel(brush.color.b), channel(brush.color.a * brush.opacity));
}

void DrawingContext::fillRectangle(const Rect& rect, const SolidColorBrush& brush) {
  if (cr_) settle();
  if (!cr_ || singular_ || !isFinite(rect)) return;
  cairo_save(cr_);
  applyBrush(brush);
  cairo_rectangle(cr_, rect.left, rect.top, rectWidth(rect), rectHeight(rect));
  cairo_fill(cr_);
  cairo_restore(cr_);
}

// Tries three routes in turn: an unscaled blend, the affine sampler for turned linear draws, then
// Cairo. The first two write target pixels directly and so need an empty stack, as they know
// nothing of clips or layers.
void DrawingContext::drawBitmap(const Bitmap& bitmap, const Rect* destination, float opacity,
                                InterpolationMode mode, const Rect* source) {
  if (!cr_ || singular_ || &bitmap == target_.get()) return;
  const Rect whole{0, 0, float(bitmap.width()), float(bitmap.height())};
  const Rect src = source ? *source : whole;
  // Without a destination the size is that of the source part: source columns 10 to 30 land at 0
  // to 20.
  const Rect dst = destination ? *destination : Rect{0, 0, rectWidth(src), rectHeight(src)};
  // The negated test also drops a NaN opacity. Zero sizes must go because drawBitmapWithCairo
  // divides by the destination's size.
  if (!(opacity > 0) || rectWidth(dst) == 0 || rectHeight(dst) == 0 || rectWidth(src) == 0 ||
      rectHeight(src) == 0) {
    return;
  }
  if (!isFinite(dst) || !isFinite(src)) return;
  opacity = std::min(opacity, 1.0f);
  // One to one onto the target itself (no clip or layer in the way): a plain
  // blend in row bands.
  if (stack_.empty()) {
    cairo_surface_t* surface = target_->surface();
    cairo_surface_flush(surface);
    // The pending colour is handed along instead of being settled first, so the frame need not be
    // written twice. Success means the blit has dealt with it, and the flag is dropped; otherwise
    // settle() below does the fill.
    const uint32_t* fill = clearPending_ ? &pendingClear_ : nullptr;
    if (drawBitmapUnscaled({target_->pixels(), target_->width(), target_->height(), target_->rowPitch()},
                           {bitmap.pixels(), bitmap.width(), bitmap.height(), bitmap.rowPitch()}, dst, src,
                           transform_, opacity, fill)) {
      clearPending_ = false;
      cairo_surface_mark_dirty(surface);
      return;
    }
  }
  settle();
  // Under rotation or skew, straight into the target when no clip or layer
  // is in the way; Cairo keeps the axis-aligned case, where pixman's scaled
  // paths are fast, and everything else.
  const bool turned = transform_.m12 != 0 || transform_.m21 != 0;
  if (turned && stack_.empty() && mode == InterpolationMode::Linear) {
    cairo_surface_t* surface = target_->surface();
    cairo_surface_flush(surface);
    drawBitmapAffine({target_->pixels(), target_->width(), target_->height(), target_->rowPitch()},
                     {bitmap.pixels(), bitmap.width(), bitmap.height(), bitmap.rowPitch()}, dst,
                     src, transform_, opacity);
    cairo_surface_mark_dirty(surface);
    return;
  }
  drawBitmapWithCairo(bitmap, dst, opacity, mode, src);
}

void DrawingContext::drawBitmapWithCairo(const Bitmap& bitmap, const Rect& dst, float opacity,
                                         InterpolationMode mode, const Rect& src) {
  // The bitmap's memory may have changed since Cairo last looked (a surface
  // that received a new frame).
  cairo_surface_mark_dirty(bitmap.surface());
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap.surface());
  const double sx = double(rectWidth(src)) / rectWidth(dst);
  const double sy = double(rectHeight(src)) / rectHeight(dst);
  cairo_matrix_t m;
  // A pattern matrix maps from user space to the bitmap, the reverse of the drawing direction.
  // Source 0 to 100 into destination 50 to 250 gives sx = 0.5 and offset -25, so x = 50 reads 0
  // and x = 250 reads 100.
  cairo_matrix_init(&m, sx, 0, 0, sy, src.left - dst.left * sx, src.top - dst.top * sy);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, mode == InterpolationMode::Linear ? CAIRO_FILTER_BILINEAR
                                                                        : CAIRO_FILTER_NEAREST);
  // Without padding, bilinear sampling would mix transparent pixels in at the bitmap's edges. The
  // padded pattern has no end, which is why the destination is set as a clip before the paint.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr_);
  cairo_rectangle(cr_, dst.left, dst.top, rectWidth(dst), rectHeight(dst));
  cairo_clip(cr_);
  cairo_set_source(cr_, pattern);
  if (opacity >= 1) {
    cairo_paint(cr_);
  } else {
    cairo_paint_with_alpha(cr_, opacity);
  }
  cairo_restore(cr_);
  cairo_pattern_destroy(pattern);
}

void DrawingContext::pushLayer(const LayerParameters& parameters) {
  if (cr_) settle();
  if (!cr_) return;
  cairo_save(cr_);
  // An empty clip makes the layer's content vanish, yet the layer is still pushed so that the
  // caller's popLayer finds its entry.
  if (singular_ || (parameters.hasContentBounds && !isFinite(parameters.contentBounds))) {
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, 0, 0, 0, 0);
    cairo_clip(cr_);
    applyTransform();
  } else if (parameters.hasContentBounds) {
    const Rect& r = parameters.contentBounds;
    cairo_rectangle(cr_, r.left, r.top, rectWidth(r), rectHeight(r));
    cairo_clip(cr_);
  }
  // The group has a save level of its own, which cairo_pop_group undoes; the cairo_save above is
  // undone by popLayerKeepingContent.
  cairo_push_group(cr_);
  stack_.push_back({Pushed::Layer, std::clamp(parameters.opacity, 0.0f, 1.0f)});
}

void DrawingContext::popLayer() {
  if (cairo_pattern_t* content = popLayerKeepingContent()) cairo_pattern_destroy(content);
}

cairo_pattern_t* DrawingContext::popLayerKeepingContent() {
  if (cr_) settle();
  if (!cr_) return nullptr;
  // A pop that does not match the top entry changes nothing but the state flag; restoring here
  // would undo somebody else's save level.
  if (stack_.empty() || stack_.back().kind != Pushed::Layer) {
    wrongState_ = true;
    return nullptr;
  }
  const float opacity = stack_.back().opacity;
  stack_.pop_back();
  cairo_pattern_t* content = cairo_pop_group(cr_);
  // Painted before the restore, so the clip set by pushLayer still bounds it. The context takes
  // its own reference to the pattern, and the one from cairo_pop_group passes to the caller.
  cairo_set_source(cr_, content);
  cairo_paint_with_alpha(cr_, opacity);
  cairo_restore(cr_);
  // The restore brings back the matrix of push time; a setTransform made while the layer was open
  // has to be applied again.
  applyTransform();
  return content;
}

// Adds nothing to stack_ and leaves the reference to the content with the caller, so the same
// content can be painted repeatedly.
void DrawingContext::paintLayerContent(cairo_pattern_t* content, const LayerParameters& parameters) {
  if (cr_) settle();
  if (!cr_ || !content) return;
  // The clip of pushLayer, then the paint of popLayer.
  cairo_save(cr_);
  if (singular_ || (parameters.hasContentBounds && !isFinite(parameters.contentBounds))) {
    cairo_restore(cr_);
    return;
  }
  if (parameters.hasContentBounds) {
    const Rect& r = parameters.contentBounds;
    cairo_rectangle(cr_, r.left, r.top, rectWidth(r), rectHeight(r));
    cairo_clip(cr_);
  }
  cairo_set_source(cr_, content);
  cairo_paint_with_alpha(cr_, std::clamp(parameters.opacity, 0.0f, 1.0f));
  cairo_restore(cr_);
  applyTransform();
}

void DrawingContext::pushAxisAlignedClip(const Rect& rect, AntialiasMode mode) {
  if (cr_) settle();
  if (!cr_) return;
  const Point corners[] = {transform_.transformPoint({rect.left, rect.top}),
                            transform_.transformPoint({rect.right, rect.top}),
                            transform_.transformPoint({rect.left, rect.bottom}),
                            transform_.transformPoint({rect.right, rect.bottom})};
  // The box spans the four transformed corners: a 10 x 10 square turned by 45 degrees clips to
  // about 14.1 x 14.1. It is in target pixels, hence the identity matrix when it is set.
  float left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
  for (const Point& p : corners) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom)) {
    // An empty rectangle shuts out all drawing until the pop.
    left = top = right = bottom = 0;
  }
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  if (mode == AntialiasMode::Aliased) {
    // Aliased clips snap to whole pixels.
    left = std::round(left);
    top = std::round(top);
    right = std::round(right);
    bottom = std::round(bottom);
  }
  cairo_rectangle(cr_, left, top, right - left, bottom - top);
  cairo_clip(cr_);
  applyTransform();
  stack_.push_back({Pushed::Clip, 1});
}

void DrawingContext::popAxisAlignedClip() {
  if (cr_) settle();
  if (!cr_) return;
  if (stack_.empty() || stack_.back().kind != Pushed::Clip) {
    wrongState_ = true;
    return;
  }
  stack_.pop_back();
  cairo_restore(cr_);
  applyTransform();
}

}  // namespace ostrel::render
