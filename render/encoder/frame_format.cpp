/*
 * Turns rows of B, G, R, A pixels into the byte layout an encoder reads: packed BGRA, or planar
 * 4:2:0 YUV with one of two coefficient sets. encoderFrameBytes gives the room that
 * writeEncoderFrame needs in its buffer for the same format and size. writeEncoderFrame picks the
 * converter, which splits the picture into row bands that fill separate parts of that buffer.
 */
#include "encoder/frame_format.h"

#include <ostrel/render.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/bgra_to_yuv.h"
#include "draw/row_bands.h"

namespace ostrel::render {

// Ties the enum to the public constants: if either side is renumbered, the build stops.
static_assert(int32_t(EncoderPixelFormat::Bgra) == OSTREL_ENCODER_BGRA);
static_assert(int32_t(EncoderPixelFormat::Yuv420pBt601) == OSTREL_ENCODER_YUV420P_BT601);
static_assert(int32_t(EncoderPixelFormat::Yuv420pBt709) == OSTREL_ENCODER_YUV420P_BT709);

bool isEncoderPixelFormat(int32_t value) {
  return value == int32_t(EncoderPixelFormat::Bgra) || value == int32_t(EncoderPixelFormat::Yuv420pBt601) ||
         value == int32_t(EncoderPixelFormat::Yuv420pBt709);
}

size_t encoderFrameBytes(EncoderPixelFormat format, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t pixels = int64_t{width} * height;
  // An odd side rounds up: 3 x 3 in YUV has 9 luma bytes and two 2 x 2 chroma planes, 9 + 2 * 4 =
  // 17 bytes.
  const int64_t chroma = (int64_t{width} + 1) / 2 * ((int64_t{height} + 1) / 2);
  const int64_t bytes = format == EncoderPixelFormat::Bgra ? pixels * 4 : pixels + 2 * chroma;
  return bytes > std::numeric_limits<int32_t>::max() ? 0 : static_cast<size_t>(bytes);
}

namespace {

using common::copyOpaque;
using common::kBt601;
using common::kBt709;
using common::Yuv420Planes;
using common::YuvCoefficients;
using common::writeYuv420Rows;

void writeBgra(uint8_t* frame, const uint8_t* pixels, size_t pitch, int32_t width, int32_t height) {
  const size_t rowBytes = size_t(width) * 4;
  forEachRowBand(height, rowBytes * 2, [&](int first, int end) {
    // Without row padding the band's rows lie end to end on both sides, so one call covers them.
    // The return ends this band only.
    if (pitch == rowBytes) {
      copyOpaque(frame + size_t(first) * rowBytes, pixels + size_t(first) * pitch,
                 size_t(width) * size_t(end - first));
      return;
    }
    for (int row = first; row < end; ++row)
      copyOpaque(frame + size_t(row) * rowBytes, pixels + size_t(row) * pitch, size_t(width));
  });
}

void writeYuv420p(const YuvCoefficients& k, uint8_t* frame, const uint8_t* pixels, size_t pitch, int32_t width,
                  int32_t height) {
  const int32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  // The planes follow each other without gaps. For 5 x 3, luma starts at 0 and the 3 x 2 chroma
  // planes at 15 and 21; the end, 27, equals encoderFrameBytes.
  const Yuv420Planes planes{frame, frame + size_t(width) * height,
                            frame + size_t(width) * height + size_t(chromaWidth) * chromaHeight, size_t(width),
                            size_t(chromaWidth)};
  // A band is a run of chroma rows, each with its two luma rows.
  forEachRowBand(chromaHeight, size_t(width) * 8, [&](int first, int end) {
    writeYuv420Rows(k, planes, pixels, pitch, width, height, first, end);
  });
}

}  // namespace

void writeEncoderFrame(EncoderPixelFormat format, uint8_t* frame, const uint8_t* pixels, size_t pitch,
                       int32_t width, int32_t height) {
  switch (format) {
    case EncoderPixelFormat::Bgra:
      writeBgra(frame, pixels, pitch, width, height);
      return;
    case EncoderPixelFormat::Yuv420pBt601:
      writeYuv420p(kBt601, frame, pixels, pitch, width, height);
      return;
    case EncoderPixelFormat::Yuv420pBt709:
      writeYuv420p(kBt709, frame, pixels, pitch, width, height);
      return;
  }
}

}  // namespace ostrel::render
