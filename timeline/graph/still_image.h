// Stills for the timeline's image clips: PNG (through Cairo), JPEG
// (libjpeg-turbo) and WebP (libwebp), told apart by their first bytes, any
// size a camera makes, turned upright by their EXIF orientation (libexif;
// a JPEG's APP1 segment, a PNG's eXIf chunk, a WebP's EXIF chunk),
// decoded once into premultiplied BGRA that the clip keeps while it shows.
#pragma once

#include <string>

#include "graph/png_io.h"

namespace ostrel::host {

// The largest still taken: 100 megapixels (a 24-megapixel photo is a
// quarter of it), 400 MB of BGRA, and no side above 30000 pixels.
constexpr int64_t kMostStillPixels = 100'000'000;
constexpr int kMostStillSide = 30000;

// Decodes the still at `path` upright into `image`. False with `error`
// (naming the file) when it is not a PNG, JPEG or WebP, is damaged, or is
// larger than the limits above.
bool loadStill(const std::string& path, BgraImage& image, std::string& error);

// EXIF orientation 1-8 applied to premultiplied BGRA: the picture as it is
// meant to be seen (2 mirrored, 3 turned 180 degrees, 6 turned 90 degrees
// clockwise, ...). Other values leave it as it is.
BgraImage orientedImage(BgraImage image, int orientation);

}  // namespace ostrel::host
