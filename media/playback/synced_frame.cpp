#include "playback/synced_frame.h"

#include <algorithm>
#include <chrono>

#include "context/frame_delivery.h"
#include "playback/output_clock.h"

namespace ostrel::media {

namespace {

// How far ahead of the clock a frame counts as due: half the host's pull
// interval (at most half a frame). A frame shown at a pull stays up until
// the next one, so it is centred on its sound instead of always late by up
// to a whole interval. frameQueueMutex held.
double dueLead(MediaContext& ctx) {
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (ctx.lastPullSeconds >= 0.0) {
    // A pause or a stall in the host is not its pace: one long gap moves
    // the average by a tenth of at most 100 ms.
    const double interval = std::min(now - ctx.lastPullSeconds, 0.1);
    ctx.pullIntervalSeconds =
        ctx.pullIntervalSeconds > 0.0 ? 0.9 * ctx.pullIntervalSeconds + 0.1 * interval : interval;
  }
  ctx.lastPullSeconds = now;
  const double frameDuration = ctx.frameRate > 0.0 ? 1.0 / ctx.frameRate : 0.0;
  return std::min(ctx.pullIntervalSeconds, frameDuration) / 2.0;
}

}  // namespace

int32_t getSyncedFrame(MediaContext& ctx, uint8_t* buffer, SyncedFrameInfo* info) {
  QueuedFrame due;
  // Read once, before the queue lock: the sample being heard at this call.
  const double clock = playbackClock(ctx);
  {
    std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
    const double dueBy = clock + dueLead(ctx);
    auto& queue = ctx.frameQueue;
    if (queue.empty()) return kSyncedQueueEmpty;
    while (queue.size() >= 2 && dueBy >= queue[1].seconds) {
      queue.pop_front();
      ++ctx.droppedFrames;
    }
    if (queue.front().seconds > dueBy) return kSyncedNotYetDue;
    due = std::move(queue.front());
    queue.pop_front();
  }
  // Converted ahead by the video thread: a copy. Else converted here.
  if (buffer && due.bgra) {
    deliverConverted(ctx, due.bgra->data, buffer);
  } else if (buffer && due.frame && ctx.scaler && targetHoldsOutput(ctx)) {
    // With a converter of its own: a seek on another thread may be
    // converting with the context's.
    convertToBgra(ctx, ctx.syncedConverter, *due.frame, buffer, 4 * ctx.targetWidth);
  }
  if (info) {
    info->width = ctx.targetWidth;
    info->height = ctx.targetHeight;
    info->bytesPerPixel = 4;
    info->seconds = due.seconds;
  }
  return kSyncedDelivered;
}

}  // namespace ostrel::media
