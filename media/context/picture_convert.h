// swscale runs into memory it may not overrun. Its vector converters write
// whole blocks of pixels: a row whose width is not a multiple of the block is
// written past its end (into the next row, into the bytes a wider target
// keeps, or past the last row of the block). Such widths are converted into
// padded memory of the calling thread and copied row by row; widths that are
// a multiple of the block are converted in place.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ostrel::media {

// Where a converted picture goes: `rows` rows of `width` pixels of
// `bytesPerPixel` bytes each, row y at pixels + y x pitch. Nothing outside
// those width x bytesPerPixel bytes of each row is ever written.
struct PictureDestination {
  uint8_t* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next, at least width x bytesPerPixel
  int width = 0;  // the scaler's output width
  int rows = 0;   // the scaler's output height
  int bytesPerPixel = 4;
};

// A scaler's colour details, as sws_getColorspaceDetails reports them; the
// tables point into the scaler.
struct ScalerColour {
  int* sourceTable = nullptr;
  int sourceRange = 0;
  int* destinationTable = nullptr;
  int destinationRange = 0;
  int brightness = 0, contrast = 0, saturation = 0;
};
// False when the scaler has no colour details to read.
bool readScalerColour(SwsContext* scaler, ScalerColour& colour);
void writeScalerColour(SwsContext* scaler, const ScalerColour& colour);

// The matrix a conversion reads a frame tagged `tagged` with: its own, or
// BT.601 (AVCOL_SPC_BT470BG) for the ones swscale has no table for
// (unspecified, reserved, RGB, YCgCo, and numbers beyond its list).
AVColorSpace conversionMatrix(AVColorSpace tagged);

// True for the formats that are full range by their name (yuvj*).
bool isFullRangeFormat(int format);

// Sets the scaler's source colour matrix and range to the frame's own
// (`colorspace`, `color_range`), as the ffmpeg program's scale filter does:
// an untagged matrix is BT.601, an untagged range is limited except for the
// full-range (yuvj) formats. Leaves RGB and palette sources alone, and does
// nothing when the scaler already has them.
void matchFrameColour(SwsContext* scaler, const AVFrame& frame);

// Converts the whole of `frame` with `scaler` (built for the frame's format
// and size, producing destination.width x destination.rows pixels) into
// `destination`, with the frame's own colour matrix and range. Returns
// sws_scale's result (the rows written, 0 or less on failure; after a
// failure in padded memory nothing reaches the destination).
// A large unscaled picture of 8-bit samples whose rows convert on their own
// is converted in `bands` bands of rows side by side (0: as many as the
// library's conversion workers take, fewer for a smaller picture; 1: in one
// piece), into the same bytes; when the workers are busy with another
// picture it is converted in one piece.
int convertPicture(SwsContext* scaler, const AVFrame& frame, const PictureDestination& destination,
                   int bands = 0);

// How many bands the library's conversion workers take at once.
int conversionBands();

// The converter every decode path builds for `format` pictures of width x
// height into outWidth x outHeight pixels of outFormat (null when FFmpeg
// refuses). 8-bit sources convert nearest-neighbour, as they always have
// (their unscaled 4:2:0 converter reads each chroma sample as is, which is
// what the ffmpeg program does too). Deeper samples go through swscale's
// general path, where nearest-neighbour chroma leaves colour edges up to a
// hundred levels off; they get the ffmpeg program's own filter (bicubic),
// and an unscaled picture is converted by swscale's slice threads (the
// same bytes as on one thread, in a fraction of the time: a 4K 10-bit
// frame takes about 15 ms on one core).
SwsContext* makePictureScaler(int width, int height, int format, int outWidth, int outHeight, int outFormat);

}  // namespace ostrel::media
