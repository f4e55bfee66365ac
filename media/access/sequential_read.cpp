// The export readers. At the end of the file each of them drains the video
// decoder before it reports the end, so the pictures that reordering holds
// back are delivered too: reading a whole file yields every frame once.
#include "access/sequential_read.h"

#include "access/frame_position.h"
#include "access/picture_walk.h"
#include "access/target_seek.h"
#include "context/frame_delivery.h"

namespace ostrel::media {

namespace {

// Bounds of one call. Only video packets count (and, fast forward, the
// frames it drops): the audio packets read on the way are not decoded, and
// counting them would make the reach depend on the audio codec. An export
// seek reads on over several calls towards its target, each call at most
// kExportSeekPacketLimit packets, until the search's own bound (counted from
// the key frame the target needs, access/target_seek.h) is used up: then it
// reports the end.
constexpr int kExportSeekPacketLimit = 100;
constexpr int kFastForwardStepLimit = 1000;

struct CallBuffers {
  PacketPtr packet{av_packet_alloc()};
  FramePtr frame{av_frame_alloc()};
  bool ok() const { return packet && frame; }
};

// Converts into the frame target; false when no rows were converted.
bool deliverToTarget(MediaContext& ctx, const AVFrame& frame) {
  return deliverFrame(ctx, frame, ctx.targetPixels);
}

// Delivers the held picture of a settled walk into the frame target and
// keeps the frame that settled it for the next read in order. False when
// nothing could be written (no target or scaler, no rows).
bool deliverChoice(MediaContext& ctx, PictureWalk& walk, double* outSeconds) {
  if (!ctx.scaler || !ctx.targetPixels || !deliverToTarget(ctx, walk.held())) return false;
  const double seconds = frameSeconds(ctx, walk.held());
  if (outSeconds) *outSeconds = seconds;
  ctx.clockSeconds = seconds;
  ctx.pendingFrame = walk.takePending();
  walk.takeHeld();
  return true;
}

// Offers the frames the decoder has ready to the export seek's walk: the
// first that settles it ends the receiving. Kept: 1 delivered, 0 not.
int32_t offerToExportSeek(MediaContext& ctx, AVFrame* frame, PictureWalk& walk, TargetSeek& seek,
                          double* outSeconds) {
  while (avcodec_receive_frame(ctx.videoDecoder.get(), frame) == 0) {
    placeUntimedFrame(ctx, *frame);
    if (seek.reseekIfPast(*frame)) {
      av_frame_unref(frame);
      walk = PictureWalk(walk.instant());
      continue;
    }
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
      av_frame_unref(frame);
      continue;
    }
    if (!walk.offer(*frame)) continue;
    if (deliverChoice(ctx, walk, outSeconds)) return kReadDelivered;
    // Nothing written: the search goes on from the next picture.
    walk.declineHeld();
    return kReadNothing;
  }
  return kReadNothing;
}

// Delivery of the sequential and fast-forward readers; outSeconds only with
// a frame written. The thumbnail path's converter, format and alpha flag
// stay as they are (frame delivery writes BGRA whatever they are), so a
// context used by both paths gives the thumbnails of a fresh one.
int32_t deliverStep(MediaContext& ctx, const AVFrame& frame, double* outSeconds, int32_t withoutTarget) {
  if (!ctx.scaler || !ctx.targetPixels) return withoutTarget;
  if (!deliverToTarget(ctx, frame)) return kReadNoRows;
  if (outSeconds) *outSeconds = frameSeconds(ctx, frame);
  return kReadDelivered;
}

// The next frame in order: the one a choice left pending, else the next one
// the decoder gives out, reading at most one packet.
int32_t readInOrder(MediaContext& ctx, CallBuffers& call, double* outSeconds) {
  if (ctx.pendingFrame) {
    FramePtr pending = std::move(ctx.pendingFrame);
    return deliverStep(ctx, *pending, outSeconds, kReadDelivered);
  }
  AVCodecContext* decoder = ctx.videoDecoder.get();
  int status = avcodec_receive_frame(decoder, call.frame.get());
  if (status == AVERROR(EAGAIN)) {
    AVPacket* packet = call.packet.get();
    if (readContextPacket(ctx, packet) < 0) {
      avcodec_send_packet(decoder, nullptr);  // drain: the held-back pictures come next
      status = avcodec_receive_frame(decoder, call.frame.get());
      if (status < 0) return kReadEnd;
    } else {
      const bool video = packet->stream_index == ctx.videoStreamIndex;
      const bool sent = video && avcodec_send_packet(decoder, packet) == 0;
      av_packet_unref(packet);
      if (!sent) return kReadNothing;
      status = avcodec_receive_frame(decoder, call.frame.get());
      if (status < 0) return kReadNothing;
    }
  } else if (status == AVERROR_EOF) {
    return kReadEnd;
  } else if (status < 0) {
    return kReadNothing;
  }
  placeUntimedFrame(ctx, *call.frame);
  return deliverStep(ctx, *call.frame, outSeconds, kReadDelivered);
}

}  // namespace

int32_t exportSeek(MediaContext& ctx, int64_t frameNumber, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder) return kReadInvalid;
  std::lock_guard<std::mutex> access(ctx.accessMutex);
  ++ctx.positionMoves;
  CallBuffers call;
  if (!call.ok()) return kReadNoMemory;
  const FrameInstant instant = frameInstant(ctx, frameNumber);
  const int64_t target = seekTimestamp(instant);
  // Asking for the same target again reads on from the current position,
  // and goes on watching where the seek landed: with key frames far apart
  // the frame that shows it can come out only in a later call. Once the
  // number's picture was delivered, the next frame in order comes.
  TargetSeek seek(ctx, target, ctx.exportSeekState);
  if (!ctx.exportSeekDone || ctx.exportSeekTarget != target) {
    ctx.exportSeekState = TargetSeekState{};
    ctx.exportSeekHeld.reset();
    ctx.exportSeekDelivered = false;
    if (!seek.seek()) return kReadSeekFailed;
    ctx.exportSeekTarget = target;
    ctx.exportSeekDone = true;
  } else if (ctx.exportSeekDelivered) {
    // Within the call's bound, as a search reads (each read takes at most
    // one packet).
    for (int reads = 0; reads < kExportSeekPacketLimit; ++reads) {
      double seconds = 0;
      const int32_t rc = readInOrder(ctx, call, &seconds);
      if (rc == kReadNothing) continue;
      if (rc == kReadDelivered) {
        ctx.clockSeconds = seconds;
        if (outSeconds) *outSeconds = seconds;
      }
      return rc;
    }
    return kReadNothing;
  }
  PictureWalk walk(instant, std::move(ctx.exportSeekHeld));
  auto delivered = [&] {
    ctx.exportSeekDelivered = true;
    return kReadDelivered;
  };
  // Frames left in the decoder by an earlier call come first.
  if (offerToExportSeek(ctx, call.frame.get(), walk, seek, outSeconds) == kReadDelivered) return delivered();
  int videoPackets = 0;
  while (videoPackets < kExportSeekPacketLimit) {
    AVPacket* packet = call.packet.get();
    if (readContextPacket(ctx, packet) < 0) {
      const int seeks = seek.seeks();
      avcodec_send_packet(ctx.videoDecoder.get(), nullptr);
      if (offerToExportSeek(ctx, call.frame.get(), walk, seek, outSeconds) == kReadDelivered) return delivered();
      if (seek.readOnAtEnd(seeks)) {  // read again from further back
        walk = PictureWalk(instant);
        continue;
      }
      // The last picture is the answer unless the number lies past it.
      if (walk.settleAtEnd(ctx.accessFrameEnd) && deliverChoice(ctx, walk, outSeconds)) return delivered();
      return kReadEnd;
    }
    int32_t result = kReadNothing;
    if (packet->stream_index == ctx.videoStreamIndex) {
      ++videoPackets;
      if (!seek.countPacket(*packet)) {
        av_packet_unref(packet);
        return kReadEnd;
      }
      if (avcodec_send_packet(ctx.videoDecoder.get(), packet) == 0) {
        result = offerToExportSeek(ctx, call.frame.get(), walk, seek, outSeconds);
      }
    }
    av_packet_unref(packet);
    if (result == kReadDelivered) return delivered();
  }
  ctx.exportSeekHeld = walk.takeHeld();
  return kReadNothing;
}

int32_t nextFrameSequential(MediaContext& ctx, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder || !ctx.scaler) return kReadInvalid;
  std::lock_guard<std::mutex> access(ctx.accessMutex);
  ++ctx.positionMoves;
  CallBuffers call;
  if (!call.ok()) return kReadNoMemory;
  return readInOrder(ctx, call, outSeconds);
}

int32_t frameFastForward(MediaContext& ctx, int64_t frameNumber, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder) return kReadInvalid;
  std::lock_guard<std::mutex> access(ctx.accessMutex);
  ++ctx.positionMoves;
  CallBuffers call;
  if (!call.ok()) return kReadNoMemory;
  AVCodecContext* decoder = ctx.videoDecoder.get();
  AVFrame* frame = call.frame.get();
  // The walk starts from the next frame in order, whatever its time.
  PictureWalk walk(frameInstant(ctx, frameNumber));
  auto settled = [&]() -> int32_t {
    if (!ctx.scaler || !ctx.targetPixels) return kReadNothing;
    if (!deliverToTarget(ctx, walk.held())) return kReadNoRows;
    if (outSeconds) *outSeconds = frameSeconds(ctx, walk.held());
    ctx.pendingFrame = walk.takePending();
    return kReadDelivered;
  };
  if (FramePtr pending = std::move(ctx.pendingFrame); pending && walk.offer(*pending)) return settled();
  for (int step = 0; step < kFastForwardStepLimit;) {
    const int status = avcodec_receive_frame(decoder, frame);
    if (status == AVERROR(EAGAIN)) {
      AVPacket* packet = call.packet.get();
      if (readContextPacket(ctx, packet) < 0) {
        // Drain; the decoder then reports its end once it is empty.
        avcodec_send_packet(decoder, nullptr);
        continue;
      }
      if (packet->stream_index == ctx.videoStreamIndex) {
        ++step;
        avcodec_send_packet(decoder, packet);
      }
      av_packet_unref(packet);
      continue;
    }
    if (status < 0) {
      if (walk.settleAtEnd(ctx.accessFrameEnd)) return settled();
      return kReadEnd;
    }
    placeUntimedFrame(ctx, *frame);
    if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
      av_frame_unref(frame);
      continue;
    }
    ++step;
    if (walk.offer(*frame)) return settled();
  }
  // Bound used up: the frame held is the next one in order.
  ctx.pendingFrame = walk.takeHeld();
  return kReadNothing;
}

}  // namespace ostrel::media
