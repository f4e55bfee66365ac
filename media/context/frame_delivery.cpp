#include "context/frame_delivery.h"

#include <limits>

#include "context/media_context.h"
#include "context/picture_convert.h"
#include "context/premultiply.h"

namespace ostrel::media {
namespace {

bool scalerMatches(const MediaContext& ctx, const AVFrame& frame) {
  return ctx.outputPixelFormat == AV_PIX_FMT_BGRA && frame.format == ctx.scalerSourceFormat &&
         frame.width == ctx.scalerSourceWidth && frame.height == ctx.scalerSourceHeight;
}

// The BGRA converter for a frame the context's scaler was not built for.
SwsContext* deliveryScalerFor(MediaContext& ctx, const AVFrame& frame) {
  if (!ctx.deliveryScaler || frame.format != ctx.deliveryScalerFormat ||
      frame.width != ctx.deliveryScalerWidth || frame.height != ctx.deliveryScalerHeight) {
    ctx.deliveryScaler.reset(
        makePictureScaler(frame.width, frame.height, frame.format, ctx.outputWidth, ctx.outputHeight, AV_PIX_FMT_BGRA));
    ctx.deliveryScalerFormat = frame.format;
    ctx.deliveryScalerWidth = frame.width;
    ctx.deliveryScalerHeight = frame.height;
  }
  return ctx.deliveryScaler.get();
}

}  // namespace

bool deliverFrame(MediaContext& ctx, const AVFrame& frame, uint8_t* destination) {
  if (!destination || !ctx.scaler) return false;
  // The block is only known by its registered size: never write beyond it.
  if (ctx.outputWidth <= 0 || ctx.outputHeight <= 0 || ctx.targetWidth < ctx.outputWidth ||
      ctx.targetHeight < ctx.outputHeight ||
      ctx.targetWidth > std::numeric_limits<int>::max() / 4) {
    return false;
  }
  SwsContext* scaler = scalerMatches(ctx, frame) ? ctx.scaler.get() : deliveryScalerFor(ctx, frame);
  if (!scaler) return false;
  const PictureDestination to{destination, 4 * ctx.targetWidth, ctx.outputWidth, ctx.outputHeight, 4};
  if (convertPicture(scaler, frame, to) <= 0) return false;
  // The scaler keeps a source's alpha straight; targets hold it premultiplied.
  if (formatHasAlpha(frame.format)) premultiplyRows(destination, ctx.outputWidth, ctx.outputHeight, size_t(to.pitch));
  return true;
}

}  // namespace ostrel::media
