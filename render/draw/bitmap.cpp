/*
 * Puts a cairo image surface over 32-bit pixels that come from the caller, a fresh zeroed
 * allocation or a shared Surface. The other two factories go through wrap, which takes no
 * ownership, and then record what keeps the pixels alive. The destructor acts on that record.
 */
#include "bitmap.h"

#include <cstdlib>
#include <cstring>

namespace ostrel::render {

std::shared_ptr<Bitmap> Bitmap::wrap(uint8_t* pixels, int32_t width, int32_t height,
                                     BitmapOptions options) {
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  std::shared_ptr<Bitmap> bitmap(new Bitmap());
  bitmap->width_ = width;
  bitmap->height_ = height;
  bitmap->pixels_ = pixels;
  bitmap->options_ = options;
  bitmap->surface_ = surface;
  return bitmap;
}

std::shared_ptr<Bitmap> Bitmap::create(int32_t width, int32_t height, BitmapOptions options) {
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide ||
      height > kMaxSurfaceSide) {
    return nullptr;
  }
  // aligned_alloc wants a multiple of the alignment, hence the rounding: 5 x 5 pixels need 100
  // bytes and get 128.
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // 64-byte rows starts keep the samplers' loads aligned where they can be.
  auto* pixels = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) & ~size_t(63)));
  if (!pixels) return nullptr;
  std::memset(pixels, 0, bytes);
  std::shared_ptr<Bitmap> bitmap = wrap(pixels, width, height, options);
  if (!bitmap) {
    std::free(pixels);
    return nullptr;
  }
  bitmap->ownsPixels_ = true;
  return bitmap;
}

std::shared_ptr<Bitmap> Bitmap::overSurface(std::shared_ptr<Surface> memory,
                                            BitmapOptions options) {
  if (!memory) return nullptr;
  std::shared_ptr<Bitmap> bitmap =
      wrap(memory->pixels(), memory->width(), memory->height(), options);
  // Moved only after wrap has read the pixel pointer; this reference then keeps the pixels alive.
  if (bitmap) bitmap->memory_ = std::move(memory);
  return bitmap;
}

Bitmap::~Bitmap() {
  // The surface goes first because cairo may touch the pixels until then; memory_ is released
  // after this body.
  if (surface_) cairo_surface_destroy(surface_);
  if (ownsPixels_) std::free(pixels_);
}

bool Bitmap::copyFromMemory(const void* source, size_t sourcePitch) {
  if (!source || sourcePitch < rowPitch()) return false;
  // Finishes cairo's pending drawing before the pixels change behind its back; the dirty mark
  // afterwards drops what it cached.
  cairo_surface_flush(surface_);
  const auto* from = static_cast<const uint8_t*>(source);
  if (sourcePitch == rowPitch()) {
    std::memcpy(pixels_, from, rowPitch() * size_t(height_));
  } else {
    for (int32_t y = 0; y < height_; ++y) {
      std::memcpy(pixels_ + size_t(y) * rowPitch(), from + size_t(y) * sourcePitch, rowPitch());
    }
  }
  cairo_surface_mark_dirty(surface_);
  return true;
}

}  // namespace ostrel::render
