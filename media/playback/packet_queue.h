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

// Whether a packet queue holding `queue` is full: `maxPackets` packets or
// maxPacketQueueBytes bytes of them. packetQueueMutex held.
bool packetQueueFullLocked(const MediaContext& ctx, const std::deque<PacketPtr>& queue, uint64_t maxPackets);

// Frames at the front of the frame queue that the video thread converts to
// BGRA ahead of the clock (convert_ahead.h): the one due next and two more,
// so a pull finds its frame ready even when the video thread spent a
// frame's time in the decoder.
inline constexpr size_t kFramesConvertedAhead = 3;

// The memory a queued frame holds: its BGRA picture, or the buffers of its
// decoded picture.
size_t queuedFrameBytes(const QueuedFrame& queued);

// Whether the frame queue holds maxQueuedFrames frames or
// maxQueuedFrameBytes bytes, counting the first kFramesConvertedAhead at
// their BGRA size even before they are converted, so that converting them
// never takes the queue past its bound. frameQueueMutex held.
bool frameQueueFullLocked(const MediaContext& ctx);

}  // namespace ostrel::media
