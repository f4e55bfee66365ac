/*
 * Ends, reads and times an opened context. Closing joins the playback threads before it frees
 * anything, since they work on the queues, decoders and demuxer released afterwards.
 */
#include "context/media_context.h"

namespace ostrel::media {

void stopPlaybackThreads(MediaContext& ctx) {
  // Without a started thread stopRequested stays as it was.
  if (!ctx.demuxThread.joinable() && !ctx.audioThread.joinable() && !ctx.videoThread.joinable()) {
    return;
  }
  {
    // Setting the flag under the mutex means no waiter can test it and then
    // miss the wake-up.
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    ctx.stopRequested = true;
  }
  ctx.packetQueueCond.notify_all();
  for (std::thread* t : {&ctx.demuxThread, &ctx.audioThread, &ctx.videoThread}) {
    if (t->joinable()) t->join();
  }
}

int readContextPacket(MediaContext& ctx, AVPacket* packet) {
  const int read = av_read_frame(ctx.formatContext.get(), packet);
  if (read >= 0 && ctx.keptLastPicture != AV_NOPTS_VALUE && packet->stream_index == ctx.videoStreamIndex &&
      packet->pts == ctx.keptLastPicture) {
    // Left set, the flag would make the decoder drop this picture.
    packet->flags &= ~AV_PKT_FLAG_DISCARD;
  }
  return read;
}

double playbackStartSeconds(const MediaContext& ctx) {
  const AVStream* video = ctx.videoStream;
  if (!video || video->time_base.num == 0) return 0.0;
  // A start of 9000 in a 1/90000 time base gives 0.1 seconds.
  return static_cast<double>(ctx.videoStartTimestamp) * av_q2d(video->time_base);
}

void closeMediaContext(MediaContext* ctx) {
  if (!ctx) return;
  stopPlaybackThreads(*ctx);
  {
    // The inner scope unlocks the mutex before the context that holds it is deleted.
    std::lock_guard<std::mutex> lock(ctx->frameQueueMutex);
    ctx->frameQueue.clear();
  }
  ctx->audioDevice.reset();
  ctx->audioEvent.reset();
  ctx->scaler.reset();
  ctx->deliveryConverter.scaler.reset();
  ctx->videoDecoder.reset();
  ctx->resampler.reset();
  ctx->audioDecoder.reset();
  // The demuxer owns both streams, so the borrowed pointers are cleared before it closes.
  ctx->videoStream = nullptr;
  ctx->audioStream = nullptr;
  ctx->formatContext.reset();
  ctx->audioPacketQueue.clear();
  ctx->videoPacketQueue.clear();
  delete ctx;
}

}  // namespace ostrel::media
