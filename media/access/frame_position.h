// Frame numbers and frame times of the sequential readers. A frame number is
// a zero-based count at the video stream's average frame rate; a frame
// reaches a target when its best-effort timestamp is at or after it.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// The frame number's timestamp in the video stream's time base (one frame
// duration per number, rounded to nearest). A stream that records no average
// rate is counted at the context's frame rate, so the number still means a
// frame rather than garbage.
int64_t targetTimestamp(const MediaContext& ctx, int64_t frameNumber);

// True when the frame's best-effort timestamp is known and >= target.
bool reachesTarget(const AVFrame& frame, int64_t target);

// The frame's time in seconds on the stream's time line (0.0 for a time base
// with numerator 0).
double frameSeconds(const MediaContext& ctx, const AVFrame& frame);

}  // namespace ostrel::media
