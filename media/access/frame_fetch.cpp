#include "access/frame_fetch.h"

#include <cstring>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "context/frame_delivery.h"
#include "context/picture_convert.h"

namespace ostrel::media {
namespace {

// Packets (of every stream) one fetch may read after its seek: caps the work
// when the target lies far behind its key frame.
constexpr int kMaxPacketsPerFetch = 200;

// How a fetch ends when no frame was delivered.
struct FetchCodes {
  int32_t seekFailed;
  int32_t tooManyPackets;
};
constexpr int32_t kEndOfFile = 1;

// What a delivery makes of a frame that reached the target: a result ends
// the fetch with it; nothing declines the frame and decoding goes on.
using Offer = std::optional<int32_t>;

bool reachesTarget(const AVFrame& frame, int64_t target) {
  return frame.best_effort_timestamp != AV_NOPTS_VALUE && frame.best_effort_timestamp >= target;
}

// Seeks to the key frame at or before `frameNumber` and decodes forward,
// offering each frame at or after the target to `deliver`.
template <typename Deliver>
int32_t fetchFrame(MediaContext& ctx, AVPacket* packet, AVFrame* frame, int64_t frameNumber,
                   const FetchCodes& codes, Deliver&& deliver) {
  AVFormatContext* demuxer = ctx.formatContext.get();
  AVCodecContext* decoder = ctx.videoDecoder.get();
  const int64_t target = frameTimestamp(*ctx.videoStream, frameNumber);
  if (av_seek_frame(demuxer, ctx.videoStreamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) {
    return codes.seekFailed;
  }
  avcodec_flush_buffers(decoder);

  auto receiveAll = [&]() -> Offer {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      Offer offer;
      if (reachesTarget(*frame, target)) offer = deliver(*frame);
      av_frame_unref(frame);
      if (offer) return offer;
    }
    return std::nullopt;
  };

  for (int packets = 0;;) {
    if (av_read_frame(demuxer, packet) < 0) {
      // The decoder still holds the pictures its reordering delayed (the last
      // frames of a stream with B-frames): drain them before giving up.
      if (avcodec_send_packet(decoder, nullptr) >= 0) {
        if (Offer offer = receiveAll()) return *offer;
      }
      return kEndOfFile;
    }
    if (packet->stream_index == ctx.videoStreamIndex && avcodec_send_packet(decoder, packet) >= 0) {
      if (Offer offer = receiveAll()) {
        av_packet_unref(packet);
        return *offer;
      }
    }
    av_packet_unref(packet);
    if (++packets >= kMaxPacketsPerFetch) return codes.tooManyPackets;
  }
}

bool usable(const MediaContext* ctx) {
  return ctx && ctx->videoStream && ctx->videoDecoder && ctx->scaler;
}

void writeSeconds(const MediaContext& ctx, const AVFrame& frame, double* outSeconds) {
  if (outSeconds) *outSeconds = timestampSeconds(*ctx.videoStream, frame.best_effort_timestamp);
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
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  ctx.hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
  ctx.outputPixelFormat = ctx.hasAlpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  ctx.scaler.reset(sws_getContext(frame.width, frame.height,
                                  static_cast<AVPixelFormat>(frame.format), ctx.outputWidth,
                                  ctx.outputHeight, static_cast<AVPixelFormat>(ctx.outputPixelFormat),
                                  SWS_POINT, nullptr, nullptr, nullptr));
  ctx.scalerSourceFormat = frame.format;
  ctx.scalerSourceWidth = frame.width;
  ctx.scalerSourceHeight = frame.height;
}

}  // namespace

int64_t frameTimestamp(const AVStream& stream, int64_t frameNumber) {
  const AVRational frameDuration{stream.avg_frame_rate.den, stream.avg_frame_rate.num};
  return av_rescale_q(frameNumber, frameDuration, stream.time_base);
}

double timestampSeconds(const AVStream& stream, int64_t timestamp) {
  if (stream.time_base.num == 0) return 0.0;
  return static_cast<double>(timestamp) * stream.time_base.num / stream.time_base.den;
}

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
        matchScalerToSource(*ctx, decoded);
        if (!ctx->scaler) return std::nullopt;
        const auto format = static_cast<AVPixelFormat>(ctx->outputPixelFormat);
        if (av_image_get_buffer_size(format, ctx->outputWidth, ctx->outputHeight, 1) < 0) return -4;
        const int bytesPerPixel = ctx->hasAlpha ? 4 : 3;
        const int64_t bytes = int64_t{bytesPerPixel} * ctx->outputHeight * ctx->outputWidth;
        if (bufferBytes < bytes) return -3;
        // Tightly packed rows straight into the caller's buffer; the
        // converter never writes beyond them.
        if (convertPicture(ctx->scaler.get(), decoded,
                           PictureDestination{buffer, bytesPerPixel * ctx->outputWidth, ctx->outputWidth,
                                              ctx->outputHeight, bytesPerPixel}) <= 0) {
          return std::nullopt;
        }
        writeSeconds(*ctx, decoded, outSeconds);
        return 0;
      });
}

}  // namespace ostrel::media
