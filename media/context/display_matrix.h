// The display matrix of a video stream (the side data that says how a
// picture is turned for display, as phones write it), read and written with
// whichever side-data interface this FFmpeg offers.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

// The stream's 3 x 3 display matrix (16.16 and 2.30 fixed point, as
// libavutil/display.h describes it), or null when it has none.
const int32_t* streamDisplayMatrix(const AVStream& stream);

// The clockwise turn, in degrees 0, 90, 180 or 270 (the nearest quarter
// turn), that shows the stream's pictures upright; 0 without a matrix.
int32_t displayRotationDegrees(const AVStream& stream);

// Attaches a copy of `matrix` to a stream of an output file; call it after
// the stream's codec parameters are final and before the header is written.
// False when memory ran out.
bool attachDisplayMatrix(AVStream& stream, const int32_t* matrix);

}  // namespace ostrel::media
