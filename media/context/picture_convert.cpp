#include "context/picture_convert.h"

#include <cstring>
#include <vector>

namespace ostrel::media {
namespace {

// The widest pixel block swscale's vector converters write at once (16
// pixels for the AVX2 converters, 8 for the SSSE3 ones): a width that is a
// multiple of it is written exactly.
constexpr int kConverterBlockPixels = 16;
// Slack after each padded row and after the last one, beyond the rounding up
// to whole blocks.
constexpr int kPaddingBytes = 64;

// Padded memory of this thread: a conversion on one thread never waits for,
// or shares memory with, a conversion on another.
std::vector<uint8_t>& threadScratch() {
  thread_local std::vector<uint8_t> scratch;
  return scratch;
}

}  // namespace

int convertPicture(SwsContext* scaler, const AVFrame& frame, const PictureDestination& destination) {
  const int rowBytes = destination.width * destination.bytesPerPixel;
  if (destination.width % kConverterBlockPixels == 0) {
    uint8_t* planes[4] = {destination.pixels, nullptr, nullptr, nullptr};
    const int pitches[4] = {destination.pitch, 0, 0, 0};
    return sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, pitches);
  }
  const int blocks = (destination.width + kConverterBlockPixels - 1) / kConverterBlockPixels;
  const int paddedPitch = blocks * kConverterBlockPixels * destination.bytesPerPixel + kPaddingBytes;
  std::vector<uint8_t>& scratch = threadScratch();
  const size_t needed = static_cast<size_t>(paddedPitch) * destination.rows + kPaddingBytes;
  if (scratch.size() < needed) scratch.resize(needed);
  uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
  const int pitches[4] = {paddedPitch, 0, 0, 0};
  const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, pitches);
  if (rows <= 0) return rows;
  for (int y = 0; y < destination.rows; ++y) {
    std::memcpy(destination.pixels + static_cast<size_t>(y) * destination.pitch,
                scratch.data() + static_cast<size_t>(y) * paddedPitch, rowBytes);
  }
  return rows;
}

}  // namespace ostrel::media
