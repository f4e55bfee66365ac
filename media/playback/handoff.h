// The hand-off between the playback threads and an operation that uses the
// demuxer, the decoders or the queues itself (StopPlayback, SeekAndPrepare).
// In place of fixed sleeps the threads acknowledge that they are idle (the
// demuxIdle, videoIdle and audioIdle flags of the context).
#pragma once

#include "context/media_context.h"

namespace ostrel::media {

// Clears running, wakes the threads waiting for packets, and returns once
// every started playback thread has acknowledged that it is idle (or has
// ended). Returns at once on a context without threads.
void quiescePlayback(MediaContext& ctx);

// Marks the calling playback thread busy, then reports whether it may work:
// running set, paused clear and no stop requested. The order (flag first,
// then the test) is what makes quiescePlayback's acknowledgement reliable.
bool mayWork(MediaContext& ctx, std::atomic<bool>& idleFlag);

}  // namespace ostrel::media
