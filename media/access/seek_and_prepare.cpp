#include "access/seek_and_prepare.h"

#include "access/frame_position.h"
#include "context/frame_delivery.h"
#include "playback/handoff.h"
#include "playback/packet_queue.h"

namespace ostrel::media {

namespace {

constexpr int kSearchPacketLimit = 2000;  // bounds the decode work of one seek
constexpr int kPrefillPacketLimit = 500;
// What the video thread finds queued when it resumes: enough that playback
// restarts without waiting for the demux thread.
constexpr size_t kPrefillVideoPackets = 60;

constexpr int32_t kDelivered = 0;
constexpr int32_t kNotFound = 1;
constexpr int32_t kNoMemory = -5;

// Receives the decoder's frames; true once one reaching the target was
// delivered (the context has a target and a scaler).
bool deliverFromDecoder(MediaContext& ctx, AVFrame* frame, int64_t target, double* outSeconds) {
  while (avcodec_receive_frame(ctx.videoDecoder.get(), frame) == 0) {
    if (reachesTarget(*frame, target) && ctx.targetPixels && ctx.scaler) {
      deliverFrame(ctx, *frame, ctx.targetPixels);
      const double seconds = frameSeconds(ctx, *frame);
      if (outSeconds) *outSeconds = seconds;
      ctx.clockSeconds = seconds;
      av_frame_unref(frame);
      return true;
    }
    av_frame_unref(frame);
  }
  return false;
}

int32_t searchTarget(MediaContext& ctx, int64_t frameNumber, AVPacket* packet, AVFrame* frame,
                     double* outSeconds) {
  const int64_t target = targetTimestamp(ctx, frameNumber);
  if (av_seek_frame(ctx.formatContext.get(), ctx.videoStreamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) {
    return kNotFound;
  }
  avcodec_flush_buffers(ctx.videoDecoder.get());
  for (int read = 0; read < kSearchPacketLimit; ++read) {
    if (av_read_frame(ctx.formatContext.get(), packet) < 0) {
      // The last pictures of the file are still in the decoder (reordering).
      avcodec_send_packet(ctx.videoDecoder.get(), nullptr);
      return deliverFromDecoder(ctx, frame, target, outSeconds) ? kDelivered : kNotFound;
    }
    bool delivered = false;
    if (packet->stream_index == ctx.videoStreamIndex && avcodec_send_packet(ctx.videoDecoder.get(), packet) == 0) {
      delivered = deliverFromDecoder(ctx, frame, target, outSeconds);
    }
    av_packet_unref(packet);
    if (delivered) return kDelivered;
  }
  return kNotFound;
}

size_t queuedVideoPackets(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
  return ctx.videoPacketQueue.size();
}

void prefillQueues(MediaContext& ctx, AVPacket* packet) {
  for (int read = 0; read < kPrefillPacketLimit && queuedVideoPackets(ctx) < kPrefillVideoPackets; ++read) {
    if (av_read_frame(ctx.formatContext.get(), packet) < 0) {
      ctx.demuxAtEnd = true;
      return;
    }
    if (packet->stream_index == ctx.videoStreamIndex) {
      if (PacketPtr copy{av_packet_clone(packet)}) pushPacket(ctx, ctx.videoPacketQueue, std::move(copy));
    } else if (packet->stream_index == ctx.audioStreamIndex) {
      if (PacketPtr copy{av_packet_clone(packet)}) pushPacket(ctx, ctx.audioPacketQueue, std::move(copy));
    }
    av_packet_unref(packet);
  }
}

}  // namespace

int32_t seekAndPrepare(MediaContext& ctx, int64_t frameNumber, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder) return -1;
  const bool wasPaused = ctx.paused;
  quiescePlayback(ctx);
  int32_t result = kNotFound;
  {
    std::lock_guard<std::mutex> access(ctx.accessMutex);
    ctx.demuxAtEnd = false;
    flushPacketQueues(ctx);
    flushFrameQueue(ctx);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
      result = kNoMemory;
    } else {
      result = searchTarget(ctx, frameNumber, packet.get(), frame.get(), outSeconds);
      av_packet_unref(packet.get());
      if (result == kDelivered) prefillQueues(ctx, packet.get());
    }
  }
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    ctx.running = true;
    ctx.paused = wasPaused;
  }
  ctx.packetQueueCond.notify_all();
  return result;
}

}  // namespace ostrel::media
