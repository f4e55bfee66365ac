// The pixel formats a frame can take on its way into the encoder's standard
// input, their sizes, and the conversion from the canvas's premultiplied
// BGRA into each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel::render {

// The values of StartEncoderWithFormat's pixelFormat (OSTREL_ENCODER_*).
enum class EncoderPixelFormat : int32_t {
  Bgra = 0,
  Yuv420pBt601 = 1,
  Yuv420pBt709 = 2,
};

// True for the values above.
bool isEncoderPixelFormat(int32_t value);

// Bytes of one width x height frame in `format`, rows packed (4:2:0 chroma
// planes are half the size, rounded up); 0 when a size is not positive or
// the count does not fit in int32.
size_t encoderFrameBytes(EncoderPixelFormat format, int32_t width, int32_t height);

// Writes the top-left width x height pixels of a B, G, R, A picture (`pitch`
// bytes a row) into `frame` as `format`. The picture is the canvas over
// opaque black: its colour counts as it stands and its alpha is dropped
// (BGRA frames get A = 255). Runs in row bands on the band workers.
void writeEncoderFrame(EncoderPixelFormat format, uint8_t* frame, const uint8_t* pixels, size_t pitch,
                       int32_t width, int32_t height);

}  // namespace ostrel::render
