#include "playback/packet_queue.h"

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
  const bool timed = packet && packetSeconds(ctx, *packet, &seconds);
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    queue.push_back(std::move(packet));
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

}  // namespace ostrel::media
