#include "playback/packet_queue.h"

namespace ostrel::media {

void pushPacket(MediaContext& ctx, std::deque<PacketPtr>& queue, PacketPtr packet) {
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    queue.push_back(std::move(packet));
  }
  ctx.packetQueueCond.notify_all();
}

void flushPacketQueues(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
  ctx.audioPacketQueue.clear();
  ctx.videoPacketQueue.clear();
}

void flushFrameQueue(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
  ctx.frameQueue.clear();
}

}  // namespace ostrel::media
