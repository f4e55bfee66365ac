// The demux thread: sorts the file's packets into the audio and video packet
// queues while playback runs, and rests at the end of the file until a seek.
#include <chrono>
#include <thread>

#include "context/log_bridge.h"
#include "playback/handoff.h"
#include "playback/packet_queue.h"
#include "playback/playback_threads.h"

namespace ostrel::media {

namespace {

constexpr auto kIdleSleep = std::chrono::milliseconds(10);
// At the end of the file the thread only watches the flags; 100 ms bounds
// how late it sees a stop.
constexpr auto kAtEndSleep = std::chrono::milliseconds(100);

// packetQueueMutex held.
bool bothQueuesFull(const MediaContext& ctx) {
  // Without an audio stream its queue never fills; the video queue alone
  // decides, or the whole file would be read into memory.
  const bool audioFull =
      ctx.audioStreamIndex < 0 || packetQueueFullLocked(ctx, ctx.audioPacketQueue, ctx.maxAudioPackets);
  return audioFull && packetQueueFullLocked(ctx, ctx.videoPacketQueue, ctx.maxVideoPackets);
}

}  // namespace

void runDemuxThread(MediaContext& ctx) {
  LogMessage("Demux Thread: Started.");
  while (!ctx.stopRequested) {
    if (!mayWork(ctx, ctx.demuxIdle) || ctx.demuxAtEnd) {
      ctx.demuxIdle = true;
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    bool full;
    {
      std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
      full = bothQueuesFull(ctx);
    }
    if (full) {
      ctx.demuxIdle = true;
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
      ctx.demuxIdle = true;
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    if (readContextPacket(ctx, packet.get()) < 0) {
      packet.reset();
      LogMessage("Demux Thread: Reached EOF.");
      ctx.demuxAtEnd = true;
      ctx.demuxIdle = true;
      while (ctx.demuxAtEnd && !ctx.stopRequested) std::this_thread::sleep_for(kAtEndSleep);
      continue;
    }
    if (packet->stream_index == ctx.audioStreamIndex) {
      pushPacket(ctx, ctx.audioPacketQueue, std::move(packet));
    } else if (packet->stream_index == ctx.videoStreamIndex) {
      pushPacket(ctx, ctx.videoPacketQueue, std::move(packet));
    }
  }
  ctx.demuxIdle = true;
  LogMessage("Demux Thread: Finished.");
}

}  // namespace ostrel::media
