// The export readers. At the end of the file each of them drains the video
// decoder before it reports the end, so the pictures that reordering holds
// back are delivered too: reading a whole file yields every frame once.
#include "access/sequential_read.h"

#include "access/frame_position.h"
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

// Offers the frames the decoder has ready to the export seek: the first that
// reaches the target ends the receiving. Kept: 1 delivered, 0 not.
int32_t offerToExportSeek(MediaContext& ctx, AVFrame* frame, int64_t target, TargetSeek& seek, double* outSeconds) {
  while (avcodec_receive_frame(ctx.videoDecoder.get(), frame) == 0) {
    placeUntimedFrame(ctx, *frame);
    if (seek.reseekIfPast(*frame)) {
      av_frame_unref(frame);
      continue;
    }
    if (!reachesTarget(*frame, target)) {
      av_frame_unref(frame);
      continue;
    }
    const bool delivered = ctx.scaler && ctx.targetPixels && deliverToTarget(ctx, *frame);
    if (delivered) {
      const double seconds = frameSeconds(ctx, *frame);
      if (outSeconds) *outSeconds = seconds;
      ctx.clockSeconds = seconds;
    }
    av_frame_unref(frame);
    return delivered ? kReadDelivered : kReadNothing;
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

}  // namespace

int32_t exportSeek(MediaContext& ctx, int64_t frameNumber, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder) return kReadInvalid;
  std::lock_guard<std::mutex> access(ctx.accessMutex);
  ++ctx.positionMoves;
  CallBuffers call;
  if (!call.ok()) return kReadNoMemory;
  const int64_t target = targetTimestamp(ctx, frameNumber);
  // Asking for the same target again reads on from the current position,
  // and goes on watching where the seek landed: with key frames far apart
  // the frame that shows it can come out only in a later call.
  TargetSeek seek(ctx, target, ctx.exportSeekState);
  if (!ctx.exportSeekDone || ctx.exportSeekTarget != target) {
    ctx.exportSeekState = TargetSeekState{};
    if (!seek.seek()) return kReadSeekFailed;
    ctx.exportSeekTarget = target;
    ctx.exportSeekDone = true;
  }
  // Frames left in the decoder by an earlier call come first.
  if (offerToExportSeek(ctx, call.frame.get(), target, seek, outSeconds) == kReadDelivered) {
    return kReadDelivered;
  }
  int videoPackets = 0;
  while (videoPackets < kExportSeekPacketLimit) {
    AVPacket* packet = call.packet.get();
    if (readContextPacket(ctx, packet) < 0) {
      const int seeks = seek.seeks();
      avcodec_send_packet(ctx.videoDecoder.get(), nullptr);
      if (offerToExportSeek(ctx, call.frame.get(), target, seek, outSeconds) == kReadDelivered) {
        return kReadDelivered;
      }
      if (seek.readOnAtEnd(seeks)) continue;  // read again from further back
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
        result = offerToExportSeek(ctx, call.frame.get(), target, seek, outSeconds);
      }
    }
    av_packet_unref(packet);
    if (result == kReadDelivered) return result;
  }
  return kReadNothing;
}

int32_t nextFrameSequential(MediaContext& ctx, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder || !ctx.scaler) return kReadInvalid;
  std::lock_guard<std::mutex> access(ctx.accessMutex);
  ++ctx.positionMoves;
  CallBuffers call;
  if (!call.ok()) return kReadNoMemory;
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

int32_t frameFastForward(MediaContext& ctx, int64_t frameNumber, double* outSeconds) {
  if (!ctx.videoStream || !ctx.videoDecoder) return kReadInvalid;
  std::lock_guard<std::mutex> access(ctx.accessMutex);
  ++ctx.positionMoves;
  CallBuffers call;
  if (!call.ok()) return kReadNoMemory;
  const int64_t target = targetTimestamp(ctx, frameNumber);
  AVCodecContext* decoder = ctx.videoDecoder.get();
  AVFrame* frame = call.frame.get();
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
    if (status < 0) return kReadEnd;
    placeUntimedFrame(ctx, *frame);
    if (!reachesTarget(*frame, target)) {
      ++step;
      av_frame_unref(frame);
      continue;
    }
    return deliverStep(ctx, *frame, outSeconds, kReadNothing);
  }
  return kReadNothing;
}

}  // namespace ostrel::media
