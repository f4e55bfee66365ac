#include "playback/synced_frame.h"

#include "context/frame_delivery.h"

namespace ostrel::media {

int32_t getSyncedFrame(MediaContext& ctx, uint8_t* buffer, SyncedFrameInfo* info) {
  QueuedFrame due;
  {
    std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
    auto& queue = ctx.frameQueue;
    if (queue.empty()) return kSyncedQueueEmpty;
    while (queue.size() >= 2 && ctx.clockSeconds.load() >= queue[1].seconds) queue.pop_front();
    const double frameDuration = ctx.frameRate > 0.0 ? 1.0 / ctx.frameRate : 0.0;
    if (queue.front().seconds > ctx.clockSeconds.load() + frameDuration) return kSyncedNotYetDue;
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
