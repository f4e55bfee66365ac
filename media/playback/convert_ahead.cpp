#include "playback/convert_ahead.h"

#include <mutex>

#include "playback/output_clock.h"

namespace ostrel::media {

namespace {

// A new reference to the picture of the first frame to convert, with its
// serial; null when the frames due next are all converted. frameQueueMutex
// held.
FramePtr nextToConvert(const MediaContext& ctx, double clock, uint64_t& serial) {
  const auto& queue = ctx.frameQueue;
  size_t due = 0;
  for (size_t i = 0; i < queue.size() && due < kFramesConvertedAhead; ++i) {
    // GetSyncedFrame drops a frame whose successor the clock has reached.
    if (i + 1 < queue.size() && clock >= queue[i + 1].seconds) continue;
    ++due;
    if (queue[i].bgra || !queue[i].frame) continue;
    serial = queue[i].serial;
    return FramePtr(av_frame_clone(queue[i].frame.get()));
  }
  return nullptr;
}

}  // namespace

void AheadConverter::run(MediaContext& ctx) {
  // outputWidth and outputHeight never change after opening; the context's
  // own scaler belongs to the host threads and is not looked at here.
  if (ctx.outputWidth <= 0 || ctx.outputHeight <= 0) return;
  const size_t bytes = size_t(ctx.outputWidth) * ctx.outputHeight * 4;
  if (!pool_ || poolBytes_ != bytes) {
    // Pictures of the last pool still queued keep it until they are freed.
    pool_.reset(av_buffer_pool_init(bytes, nullptr));
    poolBytes_ = bytes;
    if (!pool_) return;
  }
  for (int turn = 0; turn < kFramesConvertedAhead && !ctx.stopRequested; ++turn) {
    const double clock = playbackClock(ctx);
    uint64_t serial = 0;
    FramePtr picture;
    {
      std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
      picture = nextToConvert(ctx, clock, serial);
    }
    if (!picture) return;
    BufferRefPtr converted(av_buffer_pool_get(pool_.get()));
    if (!converted || !convertToBgra(ctx, converter_, *picture, converted->data, 4 * ctx.outputWidth)) return;
    picture.reset();
    std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
    for (QueuedFrame& queued : ctx.frameQueue) {
      if (queued.serial != serial) continue;
      if (!queued.bgra) {
        queued.bgra = std::move(converted);
        queued.frame.reset();  // back to the decoder's pool
      }
      break;
    }
  }
}

}  // namespace ostrel::media
