// Puts a caller's picture (the composed canvas in B, G, R, A, or 4:2:0 the
// caller converted itself) into the encoder's frame. The conversions the
// export uses most are written straight from the caller's memory into the
// frame's planes in row bands on the writer's own workers: BGRA to
// limited-range 4:2:0 with the BT.709 or BT.601 matrix (the encoder pipe's
// bytes), BGRA to BGRA, 4:2:0 to 4:2:0. Any other encoder format goes
// through swscale with the same matrix and range.
#pragma once

#include <cstdint>
#include <memory>

#include "common/band_workers.h"
#include "context/ffmpeg_ptr.h"

namespace ostrel::media {

// The layouts a caller hands over (OSTREL_EXPORT_PIXELS_*).
enum class CallerPixels : int32_t { Bgra = 0, Yuv420p = 1 };

class ExportPicture {
 public:
  // For frames of width x height in `format` (the encoder's), with the
  // 4:2:0 matrix `colorspace` (AVCOL_SPC_BT709 or AVCOL_SPC_SMPTE170M).
  ExportPicture(int width, int height, AVPixelFormat format, AVColorSpace colorspace);

  // Writes the picture into `frame` (a writable frame of the size and
  // format above). `pitch` is the bytes of one row of B, G, R, A, or of one
  // Y row (the two chroma planes then follow, each (height + 1) / 2 rows of
  // (pitch + 1) / 2 bytes). False when swscale cannot convert.
  bool write(AVFrame& frame, const uint8_t* pixels, CallerPixels layout, int32_t pitch);

 private:
  bool writeScaled(AVFrame& frame, const uint8_t* pixels, CallerPixels layout, int32_t pitch);

  int width_, height_;
  AVPixelFormat format_;
  AVColorSpace colorspace_;
  common::BandWorkers workers_;
  SwsContextPtr scaler_;  // made on first use, for one caller layout
  CallerPixels scalerLayout_ = CallerPixels::Bgra;
};

}  // namespace ostrel::media
