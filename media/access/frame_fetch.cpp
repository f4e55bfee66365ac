#include "access/frame_fetch.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "access/frame_position.h"
#include "access/picture_walk.h"
#include "access/target_seek.h"
#include "context/frame_delivery.h"
#include "context/picture_convert.h"
#include "context/premultiply.h"

namespace ostrel::media {
namespace {

// How a fetch ends when no frame was delivered.
struct FetchCodes {
  int32_t seekFailed;
  int32_t tooManyPackets;
};
constexpr int32_t kEndOfFile = 1;

// What a delivery makes of a frame that reached the target: a result ends
// the fetch with it; nothing declines the frame and decoding goes on.
using Offer = std::optional<int32_t>;

// True when the fetch can decode on from where the last one left the
// demuxer and decoder: nothing else moved them since, the last answer lies
// at or before this instant (so this answer is that one or a later one),
// and a seek would land on a key frame that the demuxer has already passed
// (so it would bring the decoder no nearer). Decoding on gives the very
// frames a seek would: the decoder's output goes on in presentation order.
bool decodeOnFromPlace(const MediaContext& ctx, const FrameInstant& instant, int64_t target) {
  const FetchPlace& place = ctx.fetchPlace;
  if (!place.valid || place.moves != ctx.positionMoves.load()) return false;
  if (!place.answer || !atOrBefore(instant, walkTicks(*place.answer))) return false;
  // The key frame a seek to the target lands on, from the demuxer's index.
  const int entry = av_index_search_timestamp(ctx.videoStream, target, AVSEEK_FLAG_BACKWARD);
  const AVIndexEntry* key = entry >= 0 ? avformat_index_get_entry(ctx.videoStream, entry) : nullptr;
  return key && key->pos >= 0 && place.lastVideoPacket >= 0 && key->pos <= place.lastVideoPacket;
}

// Decodes forward to the picture frame number `frameNumber` shows
// (common/picture_choice.h), seeking first unless the place the last fetch
// left allows decoding on, and offers it to `deliver`. Leaves the
// context's place where this fetch left the demuxer and decoder.
template <typename Deliver>
int32_t fetchFrame(MediaContext& ctx, AVPacket* packet, AVFrame* frame, int64_t frameNumber,
                   const FetchCodes& codes, Deliver&& deliver) {
  AVCodecContext* decoder = ctx.videoDecoder.get();
  const FrameInstant instant = frameInstant(ctx, frameNumber);
  const int64_t target = seekTimestamp(instant);
  TargetSeek seek(ctx, target);
  const bool decodeOn = decodeOnFromPlace(ctx, instant, target) && seek.resume(ctx.fetchPlace.counts);
  // Whatever happens below moves the decoder: only a fetch that ends
  // with a picture leaves a place to decode on from; and the export
  // reading's pending frame is no longer next.
  FetchPlace place = std::move(ctx.fetchPlace);
  ctx.fetchPlace = FetchPlace{};
  ctx.pendingFrame.reset();
  PictureWalk walk(instant);
  if (decodeOn) {
    walk = PictureWalk(instant, std::move(place.answer));
  } else {
    if (!seek.seek()) return codes.seekFailed;
    place = FetchPlace{};
    place.valid = true;
  }
  auto finish = [&](int32_t result) {
    place.answer = walk.takeHeld();
    place.pending = walk.takePending();
    place.moves = ctx.positionMoves.load();
    place.counts = seek.counts();
    ctx.fetchPlace = std::move(place);
    return result;
  };
  // The held picture once the walk settled; nothing when it declines it
  // (the walk then goes on from the next one).
  auto settle = [&]() -> Offer {
    Offer offer = deliver(walk.held());
    if (!offer) walk.declineHeld();
    return offer;
  };
  auto offerFrame = [&](AVFrame& taken) -> Offer {
    if (!walk.offer(taken)) return std::nullopt;
    return settle();
  };
  auto receiveAll = [&]() -> Offer {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      placeUntimedFrame(ctx, *frame);
      if (seek.reseekIfPast(*frame)) {
        // Read again from further back.
        av_frame_unref(frame);
        walk = PictureWalk(instant);
        continue;
      }
      // A frame without a time cannot be placed among the others.
      if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
        av_frame_unref(frame);
        continue;
      }
      if (Offer offer = offerFrame(*frame)) return offer;
    }
    return std::nullopt;
  };

  // The frame the last fetch took from the decoder comes first, then those
  // it left there; and a decoder with frames ready refuses new packets
  // until they are taken.
  if (decodeOn) {
    if (place.pending) {
      FramePtr pending = std::move(place.pending);
      if (Offer offer = offerFrame(*pending)) return finish(*offer);
    }
    if (Offer offer = receiveAll()) return finish(*offer);
  }
  for (;;) {
    if (readContextPacket(ctx, packet) < 0) {
      // The decoder still holds the pictures its reordering and its threads
      // delayed (the last frames of the stream): drain them before giving
      // up. Once draining, the decoder refuses the end marker again but
      // still gives out what it holds, so a later fetch ahead takes the rest
      // from here instead of seeking back.
      const int seeks = seek.seeks();
      avcodec_send_packet(decoder, nullptr);
      if (Offer offer = receiveAll()) return finish(*offer);
      if (seek.readOnAtEnd(seeks)) {  // read again from further back
        walk = PictureWalk(instant);
        place = FetchPlace{};
        place.valid = true;
        continue;
      }
      // The last picture is the answer unless the instant lies past it.
      if (walk.settleAtEnd(ctx.accessFrameEnd)) {
        if (Offer offer = deliver(walk.held())) return finish(*offer);
      }
      return kEndOfFile;
    }
    if (packet->stream_index != ctx.videoStreamIndex) {
      av_packet_unref(packet);
      continue;
    }
    place.lastVideoPacket = packet->pos;
    if (!seek.countPacket(*packet)) {
      av_packet_unref(packet);
      return codes.tooManyPackets;
    }
    Offer offer;
    if (avcodec_send_packet(decoder, packet) >= 0) offer = receiveAll();
    av_packet_unref(packet);
    if (offer) return finish(*offer);
  }
}

bool usable(const MediaContext* ctx) {
  return ctx && ctx->videoStream && ctx->videoDecoder && ctx->scaler;
}

void writeSeconds(const MediaContext& ctx, const AVFrame& frame, double* outSeconds) {
  if (outSeconds) *outSeconds = frameSeconds(ctx, frame);
}

// Rebuilds the thumbnail scaler when the frame's source differs from the one
// the current scaler was built for: BGRA for sources with alpha, else BGR.
// Also when a frame-target path left a BGRA scaler with the alpha flag clear,
// so that the copy's bytes per pixel are always what the scaler writes.
void matchScalerToSource(MediaContext& ctx, const AVFrame& frame) {
  const bool formatMatchesFlag = (ctx.outputPixelFormat == AV_PIX_FMT_BGRA) == ctx.hasAlpha;
  if (frame.format == ctx.scalerSourceFormat && frame.width == ctx.scalerSourceWidth &&
      frame.height == ctx.scalerSourceHeight && formatMatchesFlag) {
    return;
  }
  ctx.hasAlpha = formatHasAlpha(frame.format);
  ctx.outputPixelFormat = ctx.hasAlpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  ctx.scaler.reset(makePictureScaler(frame.width, frame.height, frame.format, ctx.outputWidth, ctx.outputHeight,
                                     ctx.outputPixelFormat));
  ctx.scalerSourceFormat = frame.format;
  ctx.scalerSourceWidth = frame.width;
  ctx.scalerSourceHeight = frame.height;
}

}  // namespace

int32_t getFrameAt(MediaContext* ctx, int64_t frameNumber, double* outSeconds) {
  if (!usable(ctx)) return -1;
  std::lock_guard<std::mutex> lock(ctx->accessMutex);
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return -1;
  return fetchFrame(*ctx, packet.get(), frame.get(), frameNumber, FetchCodes{-1, -1},
                    [&](const AVFrame& decoded) -> Offer {
                      if (!deliverFrame(*ctx, decoded, ctx->targetPixels)) return std::nullopt;
                      writeSeconds(*ctx, decoded, outSeconds);
                      return 0;
                    });
}

int32_t getFrameAtSamune(MediaContext* ctx, int64_t frameNumber, uint8_t* buffer,
                         int32_t bufferBytes, double* outSeconds) {
  if (!usable(ctx) || !buffer) return -1;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  std::lock_guard<std::mutex> lock(ctx->accessMutex);
  if (!packet || !frame) return -5;
  return fetchFrame(
      *ctx, packet.get(), frame.get(), frameNumber, FetchCodes{-2, -21},
      [&](const AVFrame& decoded) -> Offer {
        // HDR pictures tone-mapped to SDR as every delivery maps them.
        const AVFrame& picture = ctx->deliveryConverter.toneMap.sdr(decoded);
        matchScalerToSource(*ctx, picture);
        if (!ctx->scaler) return std::nullopt;
        const auto format = static_cast<AVPixelFormat>(ctx->outputPixelFormat);
        if (av_image_get_buffer_size(format, ctx->outputWidth, ctx->outputHeight, 1) < 0) return -4;
        const int bytesPerPixel = ctx->hasAlpha ? 4 : 3;
        const int64_t bytes = int64_t{bytesPerPixel} * ctx->outputHeight * ctx->outputWidth;
        if (bufferBytes < bytes) return -3;
        // Tightly packed rows straight into the caller's buffer; the
        // converter never writes beyond them.
        if (convertPicture(ctx->scaler.get(), picture,
                           PictureDestination{buffer, bytesPerPixel * ctx->outputWidth, ctx->outputWidth,
                                              ctx->outputHeight, bytesPerPixel}) <= 0) {
          return std::nullopt;
        }
        writeSeconds(*ctx, decoded, outSeconds);
        return 0;
      });
}

}  // namespace ostrel::media
