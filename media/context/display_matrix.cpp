/*
 * Reads and writes the display matrix in a stream's side data, and reduces it to a clockwise
 * quarter turn. Both preprocessor branches keep the same contract, so callers needn't know where
 * this FFmpeg stores the data. displayRotationDegrees reads through streamDisplayMatrix and so
 * inherits its size check.
 */
#include "context/display_matrix.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
}

// FFmpeg 6.1 moved stream side data into the codec parameters; FFmpeg 7
// removed the stream's own.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100)
#define OSTREL_CODECPAR_SIDE_DATA 1
#endif

namespace ostrel::media {
namespace {

constexpr size_t kMatrixBytes = 9 * sizeof(int32_t);

}  // namespace

// The pointer leads into the stream's own side data: it is not the caller's to free and must not
// outlive that data.
const int32_t* streamDisplayMatrix(const AVStream& stream) {
#ifdef OSTREL_CODECPAR_SIDE_DATA
  const AVPacketSideData* data = av_packet_side_data_get(stream.codecpar->coded_side_data,
                                                         stream.codecpar->nb_coded_side_data,
                                                         AV_PKT_DATA_DISPLAYMATRIX);
  // A block too short for nine values counts as no matrix, so readers can index all nine.
  if (!data || data->size < kMatrixBytes) return nullptr;
  return reinterpret_cast<const int32_t*>(data->data);
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < kMatrixBytes) return nullptr;
  return reinterpret_cast<const int32_t*>(data);
#endif
}

int32_t displayRotationDegrees(const AVStream& stream) {
  const int32_t* matrix = streamDisplayMatrix(stream);
  if (!matrix) return 0;
  // av_display_rotation_get gives the counter-clockwise angle of the matrix.
  const double counterClockwise = av_display_rotation_get(matrix);
  // A matrix with a zero-length column has no angle and gives NaN, which lround can't turn into a
  // meaningful number.
  if (!std::isfinite(counterClockwise)) return 0;
  // The minus sign turns counter-clockwise into clockwise: 90 gives -1 quarters, and the next line
  // makes that 3, so 270. Adding 4 is needed because % keeps the sign of a negative number.
  const long quarters = std::lround(-counterClockwise / 90.0);
  return static_cast<int32_t>(((quarters % 4) + 4) % 4 * 90);
}

// `matrix` must point to nine values, since kMatrixBytes are copied whatever it holds.
bool attachDisplayMatrix(AVStream& stream, const int32_t* matrix) {
#ifdef OSTREL_CODECPAR_SIDE_DATA
  AVPacketSideData* data = av_packet_side_data_new(&stream.codecpar->coded_side_data,
                                                   &stream.codecpar->nb_coded_side_data,
                                                   AV_PKT_DATA_DISPLAYMATRIX, kMatrixBytes, 0);
  if (!data) return false;
  std::memcpy(data->data, matrix, kMatrixBytes);
#else
  uint8_t* data = av_stream_new_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, kMatrixBytes);
  if (!data) return false;
  std::memcpy(data, matrix, kMatrixBytes);
#endif
  return true;
}

}  // namespace ostrel::media
