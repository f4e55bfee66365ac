// Bitmaps: premultiplied B, G, R, A images that the drawing context draws
// from or into. A bitmap either owns its pixels (made from host memory) or
// lies over a surface's memory, in which case it shows whatever the surface
// holds at the moment it is drawn, and keeps the surface alive.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "surface.h"

namespace ostrel::render {

enum class BitmapOptions { None, Target };

class Bitmap {
 public:
  // A bitmap of its own memory, zeroed. Null when a side is not in
  // 1..kMaxSurfaceSide or memory cannot be had.
  static std::shared_ptr<Bitmap> create(int32_t width, int32_t height,
                                        BitmapOptions options = BitmapOptions::None);
  // A bitmap over the surface's memory. Null for a null surface.
  static std::shared_ptr<Bitmap> overSurface(std::shared_ptr<Surface> memory,
                                             BitmapOptions options = BitmapOptions::None);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t rowPitch() const { return size_t(width_) * 4; }
  uint8_t* pixels() const { return pixels_; }
  BitmapOptions options() const { return options_; }
  const std::shared_ptr<Surface>& memory() const { return memory_; }

  // CopyFromMemory: width x height pixels from `source`, rows `sourcePitch`
  // bytes apart. False for a null source or a pitch below width x 4.
  bool copyFromMemory(const void* source, size_t sourcePitch);

  // The Cairo image surface over the pixels (owned by the bitmap).
  cairo_surface_t* surface() const { return surface_; }

 private:
  Bitmap() = default;
  static std::shared_ptr<Bitmap> wrap(uint8_t* pixels, int32_t width, int32_t height,
                                      BitmapOptions options);
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint8_t* pixels_ = nullptr;
  bool ownsPixels_ = false;
  BitmapOptions options_ = BitmapOptions::None;
  std::shared_ptr<Surface> memory_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace ostrel::render
