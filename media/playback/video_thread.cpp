// The video decode thread: decodes video packets into the frame queue, each
// picture kept in the decoder's own format with its time in seconds, and
// converts the few due next to BGRA ahead of the clock (convert_ahead.h),
// so that the host's GetSyncedFrame only copies them. The queue is bounded
// by frames and by bytes (packet_queue.h); what the clock has passed is
// dropped here too.
#include <chrono>
#include <thread>

#include "context/log_bridge.h"
#include "playback/convert_ahead.h"
#include "playback/handoff.h"
#include "playback/output_clock.h"
#include "playback/packet_queue.h"
#include "playback/playback_threads.h"

namespace ostrel::media {

namespace {

constexpr auto kIdleSleep = std::chrono::milliseconds(10);
// Bounds each wait for a packet, so flags set without a wake-up (Pause) and
// the end of the file are noticed.
constexpr auto kPacketWait = std::chrono::milliseconds(100);
// While frames wait to be converted ahead, a wait for a packet is cut this
// short: the clock moves on and the next frame must be ready when it is due.
constexpr auto kConvertingPacketWait = std::chrono::milliseconds(5);

struct QueueState {
  bool full = false;   // maxQueuedFrames frames or maxQueuedFrameBytes bytes
  bool empty = true;
};

// The frame queue, after dropping frames the clock has left behind when it
// is full: a frame whose successor is due is never shown (GetSyncedFrame
// drops it too), so a full queue that no host empties still lets decoding
// follow the clock to the end of the file, where playback pauses itself.
QueueState frameQueueState(MediaContext& ctx) {
  const double clock = playbackClock(ctx);
  std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
  auto& queue = ctx.frameQueue;
  if (frameQueueFullLocked(ctx)) {
    while (queue.size() >= 2 && clock >= queue[1].seconds) {
      queue.pop_front();
      ++ctx.droppedFrames;
    }
  }
  return {frameQueueFullLocked(ctx), queue.empty()};
}

double frameSeconds(const MediaContext& ctx, const AVFrame& frame, double previousSeconds) {
  const AVRational tb = ctx.videoStream->time_base;
  if (tb.num == 0) return 0.0;
  if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
    // No timestamp at all: one frame duration after the previous picture.
    return ctx.frameRate > 0.0 ? previousSeconds + 1.0 / ctx.frameRate : previousSeconds;
  }
  return static_cast<double>(frame.best_effort_timestamp) * tb.num / tb.den;
}

// Moves every frame the decoder has ready into the frame queue; `serial`
// counts the frames queued.
void receiveFrames(MediaContext& ctx, AVFrame* working, double& lastSeconds, uint64_t& serial) {
  while (!ctx.stopRequested && avcodec_receive_frame(ctx.videoDecoder.get(), working) == 0) {
    QueuedFrame queued;
    queued.frame.reset(av_frame_clone(working));  // null on failure: queued without a picture
    queued.serial = ++serial;
    queued.seconds = frameSeconds(ctx, *working, lastSeconds);
    lastSeconds = queued.seconds;
    const double end = queued.seconds + (ctx.frameRate > 0.0 ? 1.0 / ctx.frameRate : 0.0);
    if (end > ctx.videoEndSeconds.load()) ctx.videoEndSeconds = end;
    av_frame_unref(working);
    std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
    ctx.frameQueue.push_back(std::move(queued));
  }
}

}  // namespace

void runVideoThread(MediaContext& ctx) {
  LogMessage("Video Thread: Started.");
  FramePtr working(av_frame_alloc());
  AheadConverter ahead;
  double lastSeconds = 0.0;
  uint64_t serial = 0;
  // Set once the decoder has been drained at the end of the file; cleared
  // when new packets arrive or playback went idle (a seek or stop flushes the
  // decoder while the thread is idle).
  bool drained = false;
  while (!ctx.stopRequested) {
    const bool mayDecode = mayWork(ctx, ctx.videoIdle) && working;
    if (mayDecode) ahead.run(ctx);
    const QueueState queue = mayDecode ? frameQueueState(ctx) : QueueState{};
    if (!mayDecode || queue.full) {
      if (!ctx.running || ctx.paused) {
        drained = false;
        ctx.videoFinished = false;
      }
      ctx.videoIdle = true;
      std::this_thread::sleep_for(kIdleSleep);
      continue;
    }
    PacketPtr packet;
    bool drainNow = false;
    {
      std::unique_lock<std::mutex> lock(ctx.packetQueueMutex);
      ctx.packetQueueCond.wait_for(lock, queue.empty ? kPacketWait : kConvertingPacketWait, [&] {
        return !ctx.videoPacketQueue.empty() || ctx.stopRequested || !ctx.running ||
               (ctx.demuxAtEnd && !drained);
      });
      if (ctx.stopRequested) break;
      if (!ctx.running) continue;  // a hand-off: go idle without taking work
      if (!ctx.videoPacketQueue.empty()) {
        packet = std::move(ctx.videoPacketQueue.front());
        ctx.videoPacketQueue.pop_front();
      } else if (ctx.running && ctx.demuxAtEnd && !drained) {
        drainNow = true;
      }
    }
    if (packet) {
      ctx.packetQueueCond.notify_all();
      drained = false;
      ctx.videoFinished = false;
      if (avcodec_send_packet(ctx.videoDecoder.get(), packet.get()) == 0) {
        receiveFrames(ctx, working.get(), lastSeconds, serial);
      }
    } else if (drainNow) {
      // The file has ended and every packet is decoded: release the pictures
      // the decoder holds back (reordering), so the last frames are shown.
      drained = true;
      avcodec_send_packet(ctx.videoDecoder.get(), nullptr);
      receiveFrames(ctx, working.get(), lastSeconds, serial);
      ctx.videoFinished = true;  // the audio thread may end playback now
    }
  }
  ctx.videoIdle = true;
  LogMessage("Video Thread: Finished.");
}

}  // namespace ostrel::media
