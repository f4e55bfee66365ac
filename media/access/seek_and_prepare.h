// SeekAndPrepare: repositions a context used for real-time playback.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Quiesces the playback threads (idle hand-off), empties their queues, seeks
// to the frame, delivers it into the frame target, sets the clock to its time,
// pre-fills the packet queues and lets the threads go on: running set, paused
// as before. Results: 0 delivered; 1 the seek failed, the file ended or the
// search bound passed; -1 no video stream or decoder (nothing changed); -5 a
// packet or frame could not be allocated.
int32_t seekAndPrepare(MediaContext& ctx, int64_t frameNumber, double* outSeconds);

}  // namespace ostrel::media
