// The packet queues and the decoded-frame queue of a playing context.
// Packet queues are guarded by packetQueueMutex, the frame queue by
// frameQueueMutex; lock order is packetQueueMutex before frameQueueMutex.
#pragma once

#include <deque>

#include "context/media_context.h"

namespace ostrel::media {

// demuxedSeconds of queues that have just been flushed.
inline constexpr double kNothingDemuxed = -1.0e300;

// Appends `packet` at the back of `queue` (one of ctx's two packet queues)
// under packetQueueMutex, moves demuxedSeconds up to its time, then wakes
// every waiter on packetQueueCond.
void pushPacket(MediaContext& ctx, std::deque<PacketPtr>& queue, PacketPtr packet);

// Frees every packet of both packet queues and forgets how far they had
// come. Takes packetQueueMutex; the Locked form expects it held.
void flushPacketQueues(MediaContext& ctx);
void clearPacketQueuesLocked(MediaContext& ctx);

// Frees every queued frame. Takes frameQueueMutex.
void flushFrameQueue(MediaContext& ctx);

}  // namespace ostrel::media
