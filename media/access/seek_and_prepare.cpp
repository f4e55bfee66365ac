#include "access/seek_and_prepare.h"

#include <deque>

#include "access/frame_position.h"
#include "access/picture_walk.h"
#include "access/target_seek.h"
#include "context/frame_delivery.h"
#include "playback/handoff.h"
#include "playback/packet_queue.h"
#include "playback/playback_hold.h"

namespace ostrel::media {

namespace {

// The search for the target is bounded by the seek (access/target_seek.h:
// video packets from the key frame the target needs; audio packets read
// meanwhile do not count, they are not decoded).
constexpr int kPrefillPacketLimit = 500;
// What the video thread finds queued when it resumes: enough that playback
// restarts without waiting for the demux thread.
constexpr size_t kPrefillVideoPackets = 60;

constexpr int32_t kDelivered = 0;
constexpr int32_t kNotFound = 1;
constexpr int32_t kNoMemory = -5;

// The audio packets read while looking for the target that sound at or
// after it. A decoder holds frames back (reordering, frame threads), so the
// demuxer is past the target frame when it is delivered; without these the
// sound, and with it the clock, would resume that far ahead of the picture.
class AudioFromTarget {
 public:
  AudioFromTarget(const MediaContext& ctx, int64_t target) : ctx_(ctx), target_(target) {}

  void offer(const AVPacket& packet) {
    if (packet.stream_index != ctx_.audioStreamIndex || !ctx_.audioStream) return;
    const int64_t end = packet.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet.pts + packet.duration;
    if (end != AV_NOPTS_VALUE &&
        av_compare_ts(end, ctx_.audioStream->time_base, target_, ctx_.videoStream->time_base) <= 0) {
      return;
    }
    if (PacketPtr copy{av_packet_clone(&packet)}) kept_.push_back(std::move(copy));
  }
  // Forgets the kept packets: the search reads again from further back.
  void clear() { kept_.clear(); }
  // Hands the kept packets to the audio queue, oldest first.
  void queue(MediaContext& ctx) {
    for (PacketPtr& packet : kept_) pushPacket(ctx, ctx.audioPacketQueue, std::move(packet));
    kept_.clear();
  }

 private:
  const MediaContext& ctx_;
  int64_t target_;
  std::deque<PacketPtr> kept_;
};

// Where the search stands: the seek it made, the walk to the number's
// picture, the sound kept.
struct Search {
  TargetSeek seek;
  PictureWalk walk;
  AudioFromTarget& audio;
};

// Delivers the walk's picture; true when the converter wrote it. The frame
// that settled the choice, already out of the decoder, is queued as the
// first one playback shows after it.
bool deliverChoice(MediaContext& ctx, Search& search, double* outSeconds) {
  AVFrame& chosen = search.walk.held();
  if (!ctx.targetPixels || !ctx.scaler || !deliverFrame(ctx, chosen, ctx.targetPixels)) return false;
  const double seconds = frameSeconds(ctx, chosen);
  if (outSeconds) *outSeconds = seconds;
  ctx.clockSeconds = seconds;
  if (FramePtr pending = search.walk.takePending()) {
    QueuedFrame queued;
    queued.seconds = frameSeconds(ctx, *pending);
    queued.frame = std::move(pending);
    // Apart from the video thread's count, which starts at 1.
    queued.serial = UINT64_MAX;
    const double end = queued.seconds + (ctx.frameRate > 0.0 ? 1.0 / ctx.frameRate : 0.0);
    if (end > ctx.videoEndSeconds.load()) ctx.videoEndSeconds = end;
    std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
    ctx.frameQueue.push_back(std::move(queued));
  }
  return true;
}

// Receives the decoder's frames; true once the number's picture was
// delivered (the context has a target and a scaler, and the converter wrote
// it).
bool deliverFromDecoder(MediaContext& ctx, AVFrame* frame, Search& search, double* outSeconds) {
  while (avcodec_receive_frame(ctx.videoDecoder.get(), frame) == 0) {
    placeUntimedFrame(ctx, *frame);
    if (search.seek.reseekIfPast(*frame)) {
      // Reading again from further back: the sound kept so far comes again.
      search.audio.clear();
      search.walk = PictureWalk(search.walk.instant());
    } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE && search.walk.offer(*frame)) {
      if (deliverChoice(ctx, search, outSeconds)) return true;
      search.walk.declineHeld();
    }
    av_frame_unref(frame);
  }
  return false;
}

int32_t searchTarget(MediaContext& ctx, const FrameInstant& instant, AVPacket* packet, AVFrame* frame,
                     AudioFromTarget& audio, double* outSeconds) {
  Search search{TargetSeek(ctx, seekTimestamp(instant)), PictureWalk(instant), audio};
  if (!search.seek.seek()) return kNotFound;
  for (;;) {
    if (readContextPacket(ctx, packet) < 0) {
      // The last pictures of the file are still in the decoder (reordering).
      const int seeks = search.seek.seeks();
      avcodec_send_packet(ctx.videoDecoder.get(), nullptr);
      if (deliverFromDecoder(ctx, frame, search, outSeconds)) return kDelivered;
      if (search.seek.readOnAtEnd(seeks)) {
        search.audio.clear();
        search.walk = PictureWalk(instant);
        continue;
      }
      if (search.walk.settleAtEnd(ctx.accessFrameEnd) && deliverChoice(ctx, search, outSeconds)) return kDelivered;
      return kNotFound;
    }
    bool delivered = false;
    if (packet->stream_index == ctx.videoStreamIndex) {
      if (!search.seek.countPacket(*packet)) {
        av_packet_unref(packet);
        return kNotFound;
      }
      if (avcodec_send_packet(ctx.videoDecoder.get(), packet) == 0) {
        delivered = deliverFromDecoder(ctx, frame, search, outSeconds);
      }
    } else {
      audio.offer(*packet);
    }
    av_packet_unref(packet);
    if (delivered) return kDelivered;
  }
}

size_t queuedVideoPackets(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
  return ctx.videoPacketQueue.size();
}

void prefillQueues(MediaContext& ctx, AVPacket* packet) {
  for (int read = 0; read < kPrefillPacketLimit && queuedVideoPackets(ctx) < kPrefillVideoPackets; ++read) {
    if (readContextPacket(ctx, packet) < 0) {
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
    ++ctx.positionMoves;
    ctx.demuxAtEnd = false;
    flushPacketQueues(ctx);
    flushFrameQueue(ctx);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
      result = kNoMemory;
    } else {
      const FrameInstant instant = frameInstant(ctx, frameNumber);
      AudioFromTarget audio(ctx, seekTimestamp(instant));
      result = searchTarget(ctx, instant, packet.get(), frame.get(), audio, outSeconds);
      av_packet_unref(packet.get());
      if (result == kDelivered) {
        audio.queue(ctx);
        prefillQueues(ctx, packet.get());
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    setRunningLocked(ctx);
    ctx.paused = wasPaused;
  }
  ctx.packetQueueCond.notify_all();
  return result;
}

}  // namespace ostrel::media
