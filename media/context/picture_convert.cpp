#include "context/picture_convert.h"

#include "context/colour_tags.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// swscale's x86 converters write each row in blocks of 8 pixels (FFmpeg 5.1
// rounds a row up to the next block wherever the row pitch leaves room, and
// a very short last row past the end); 16 leaves room for wider vector
// units. A width that is a multiple of it is written exactly.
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

// The coefficients for a frame's matrix; the ones swscale has no table for
// (unspecified, reserved, YCgCo, and numbers beyond its list) are BT.601.
const int* matrixCoefficients(AVColorSpace colorspace) {
  if (colorspace < AVCOL_SPC_BT709 || colorspace > AVCOL_SPC_BT2020_CL || colorspace == AVCOL_SPC_YCGCO) {
    colorspace = AVCOL_SPC_BT470BG;
  }
  return sws_getCoefficients(colorspace);
}

}  // namespace

bool isFullRangeFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
  }
}

bool readScalerColour(SwsContext* scaler, ScalerColour& c) {
  return sws_getColorspaceDetails(scaler, &c.sourceTable, &c.sourceRange, &c.destinationTable, &c.destinationRange,
                                  &c.brightness, &c.contrast, &c.saturation) >= 0;
}

void writeScalerColour(SwsContext* scaler, const ScalerColour& c) {
  sws_setColorspaceDetails(scaler, c.sourceTable, c.sourceRange, c.destinationTable, c.destinationRange,
                           c.brightness, c.contrast, c.saturation);
}

void matchFrameColour(SwsContext* scaler, const AVFrame& frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return;
  ScalerColour colour;
  if (!readScalerColour(scaler, colour)) return;
  const ColourTags tags = readColourTags(frame);
  const int* wantedTable = matrixCoefficients(tags.matrix);
  const int wantedRange = tags.range == AVCOL_RANGE_JPEG   ? 1
                          : tags.range == AVCOL_RANGE_MPEG ? 0
                                                                  : isFullRangeFormat(frame.format);
  if (colour.sourceRange == wantedRange && std::memcmp(colour.sourceTable, wantedTable, 4 * sizeof(int)) == 0) {
    return;
  }
  colour.sourceTable = const_cast<int*>(wantedTable);
  colour.sourceRange = wantedRange;
  writeScalerColour(scaler, colour);
}

int convertPicture(SwsContext* scaler, const AVFrame& frame, const PictureDestination& destination) {
  matchFrameColour(scaler, frame);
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
