/*
 * Converts between PNG files and tightly or loosely packed premultiplied BGRA rows, with a Cairo
 * ARGB32 surface as the go-between in both directions. Cairo picks its own row stride, so pixels
 * are copied row by row rather than in one block. Surfaces are held by a deleter that releases
 * them on every return path.
 */
#include "graph/png_io.h"

#include <cstring>
#include <memory>

#include <cairo.h>

namespace ostrel::host {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

}  // namespace

bool loadPng(const std::string& path, BgraImage& image, std::string& error) {
  Surface png(cairo_image_surface_create_from_png(path.c_str()));
  // Cairo reports a failed load through the status of the surface it returns, not through a null
  // pointer. On failure `image` keeps its former contents.
  if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) {
    error = path + ": " + cairo_status_to_string(cairo_surface_status(png.get()));
    return false;
  }
  const int w = cairo_image_surface_get_width(png.get());
  const int h = cairo_image_surface_get_height(png.get());
  // Draw into an ARGB32 surface so every PNG kind (grey, RGB, palette) comes
  // out as premultiplied BGRA.
  Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  cairo_t* cr = cairo_create(argb.get());
  cairo_set_source_surface(cr, png.get(), 0, 0);
  // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the surface's memory before its bytes are read directly.
  cairo_surface_flush(argb.get());
  const int stride = cairo_image_surface_get_stride(argb.get());
  const uint8_t* data = cairo_image_surface_get_data(argb.get());
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<size_t>(w) * h * 4);
  // Drops any padding at the end of Cairo's rows: row y starts at y * stride in the surface but at
  // y * w * 4 in `pixels`.
  for (int y = 0; y < h; ++y) std::memcpy(&image.pixels[static_cast<size_t>(y) * w * 4], data + y * stride, w * 4);
  return true;
}

bool savePng(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
             std::string& error) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  const int stride = cairo_image_surface_get_stride(s.get());
  uint8_t* data = cairo_image_surface_get_data(s.get());
  for (int y = 0; y < height; ++y) std::memcpy(data + y * stride, pixels + static_cast<size_t>(y) * pitch, width * 4);
  // The pixels were written behind Cairo's back; this tells it to discard anything it cached about
  // them before the surface is encoded.
  cairo_surface_mark_dirty(s.get());
  if (cairo_surface_write_to_png(s.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
    error = path + ": cannot write the PNG";
    return false;
  }
  return true;
}

}  // namespace ostrel::host
