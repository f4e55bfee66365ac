/*
 * Fills, empties and measures the queues that playback's threads share. A push and a flush change
 * demuxedSeconds under the same lock as the packets, so the mark and the queues move together. The
 * fullness checks add up the bytes afresh on each call instead of keeping a total, so code that
 * pops an entry has no count to correct.
 */
#include "playback/packet_queue.h"

#include <algorithm>

namespace ostrel::media {

namespace {

// The packet's time in seconds (its decoding time, else its presentation
// time), or nothing when it carries neither.
bool packetSeconds(const MediaContext& ctx, const AVPacket& packet, double* seconds) {
  const int64_t ts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
  if (ts == AV_NOPTS_VALUE || !ctx.formatContext || packet.stream_index < 0 ||
      static_cast<unsigned>(packet.stream_index) >= ctx.formatContext->nb_streams) {
    return false;
  }
  *seconds = static_cast<double>(ts) * av_q2d(ctx.formatContext->streams[packet.stream_index]->time_base);
  return true;
}

}  // namespace

void pushPacket(MediaContext& ctx, std::deque<PacketPtr>& queue, PacketPtr packet) {
  double seconds = 0.0;
  // Worked out before the move below empties `packet`. A null packet is still queued, but leaves
  // demuxedSeconds alone.
  const bool timed = packet && packetSeconds(ctx, *packet, &seconds);
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    queue.push_back(std::move(packet));
    // Only raised here: a packet at 4.8 s pushed after one at 5.0 s leaves 5.0. The lock keeps a
    // flush from slipping in between the load and the store.
    if (timed && seconds > ctx.demuxedSeconds.load()) ctx.demuxedSeconds = seconds;
  }
  ctx.packetQueueCond.notify_all();
}

void flushPacketQueues(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
  clearPacketQueuesLocked(ctx);
}

void clearPacketQueuesLocked(MediaContext& ctx) {
  ctx.audioPacketQueue.clear();
  ctx.videoPacketQueue.clear();
  ctx.demuxedSeconds = kNothingDemuxed;
}

void flushFrameQueue(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
  ctx.frameQueue.clear();
}

bool packetQueueFullLocked(const MediaContext& ctx, const std::deque<PacketPtr>& queue, uint64_t maxPackets) {
  if (queue.size() >= maxPackets) return true;
  uint64_t bytes = 0;
  // A negative size counts as 0, since it would wrap the unsigned sum.
  for (const PacketPtr& packet : queue) bytes += packet ? uint64_t(std::max(packet->size, 0)) : 0;
  return bytes >= ctx.maxPacketQueueBytes;
}

size_t queuedFrameBytes(const QueuedFrame& queued) {
  if (queued.bgra) return queued.bgra->size;
  size_t bytes = 0;
  if (const AVFrame* frame = queued.frame.get()) {
    for (const AVBufferRef* buffer : frame->buf) bytes += buffer ? buffer->size : 0;
    for (int i = 0; i < frame->nb_extended_buf; ++i) bytes += frame->extended_buf[i]->size;
  }
  return bytes;
}

bool frameQueueFullLocked(const MediaContext& ctx) {
  if (ctx.frameQueue.size() >= ctx.maxQueuedFrames) return true;
  const size_t converted = size_t(std::max(ctx.outputWidth, 0)) * size_t(std::max(ctx.outputHeight, 0)) * 4;
  uint64_t bytes = 0;
  size_t index = 0;
  for (const QueuedFrame& queued : ctx.frameQueue) {
    const size_t held = queuedFrameBytes(queued);
    // At 1920 x 1080 output, a decoded frame of 3.1 MB among the first three counts as 8,294,400
    // bytes.
    bytes += index++ < kFramesConvertedAhead && queued.frame ? std::max(held, converted) : held;
  }
  return bytes >= ctx.maxQueuedFrameBytes;
}

}  // namespace ostrel::media
