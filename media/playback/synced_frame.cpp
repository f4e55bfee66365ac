#include "playback/synced_frame.h"

#include "context/frame_delivery.h"
#include "playback/output_clock.h"

namespace ostrel::media {

int32_t getSyncedFrame(MediaContext& ctx, uint8_t* buffer, SyncedFrameInfo* info) {
  QueuedFrame due;
  // Read once, before the queue lock: the sample being heard at this call.
  const double clock = playbackClock(ctx);
  {
    std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
    auto& queue = ctx.frameQueue;
    if (queue.empty()) return kSyncedQueueEmpty;
    while (queue.size() >= 2 && clock >= queue[1].seconds) queue.pop_front();
    if (queue.front().seconds > clock) return kSyncedNotYetDue;
    due = std::move(queue.front());
    queue.pop_front();
  }
  if (buffer && due.frame) deliverFrame(ctx, *due.frame, buffer);
  if (info) {
    info->width = ctx.targetWidth;
    info->height = ctx.targetHeight;
    info->bytesPerPixel = 4;
    info->seconds = due.seconds;
  }
  return kSyncedDelivered;
}

}  // namespace ostrel::media
