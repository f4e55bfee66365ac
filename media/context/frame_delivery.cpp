#include "context/frame_delivery.h"

#include <cstring>
#include <limits>

#include "context/media_context.h"
#include "context/picture_convert.h"
#include "context/planar_delivery.h"
#include "context/premultiply.h"

namespace ostrel::media {
namespace {

bool scalerMatches(const MediaContext& ctx, const AVFrame& frame) {
  return ctx.outputPixelFormat == AV_PIX_FMT_BGRA && frame.format == ctx.scalerSourceFormat &&
         frame.width == ctx.scalerSourceWidth && frame.height == ctx.scalerSourceHeight;
}

// The converter's scaler for `frame`, made anew when the source changed.
SwsContext* scalerFor(const MediaContext& ctx, BgraConverter& converter, const AVFrame& frame) {
  if (!converter.scaler || frame.format != converter.format || frame.width != converter.width ||
      frame.height != converter.height) {
    converter.scaler.reset(
        makePictureScaler(frame.width, frame.height, frame.format, ctx.outputWidth, ctx.outputHeight, AV_PIX_FMT_BGRA));
    converter.format = frame.format;
    converter.width = frame.width;
    converter.height = frame.height;
  }
  return converter.scaler.get();
}

// Converts with `scaler` into `pixels` at `pitch`, alpha premultiplied.
bool convertWith(const MediaContext& ctx, SwsContext* scaler, const AVFrame& frame, uint8_t* pixels, int pitch) {
  if (!scaler) return false;
  const PictureDestination to{pixels, pitch, ctx.outputWidth, ctx.outputHeight, 4};
  if (convertPicture(scaler, frame, to) <= 0) return false;
  // The scaler keeps a source's alpha straight; targets hold it premultiplied.
  if (formatHasAlpha(frame.format)) premultiplyRows(pixels, ctx.outputWidth, ctx.outputHeight, size_t(pitch));
  return true;
}

}  // namespace

bool targetHoldsOutput(const MediaContext& ctx) {
  // The block is only known by its registered size: never write beyond it.
  return ctx.outputWidth > 0 && ctx.outputHeight > 0 && ctx.targetWidth >= ctx.outputWidth &&
         ctx.targetHeight >= ctx.outputHeight && ctx.targetWidth <= std::numeric_limits<int>::max() / 4;
}

bool deliverFrame(MediaContext& ctx, const AVFrame& decoded, uint8_t* destination) {
  const AVFrame& frame = ctx.deliveryConverter.toneMap.sdr(decoded);
  if (ctx.targetFormat == TargetFormat::Yuv420p) return deliverPlanes(ctx, frame, destination);
  if (!destination || !ctx.scaler || !targetHoldsOutput(ctx)) return false;
  // Else the thumbnail path rebuilt the scaler for another output format,
  // or the source changed size.
  SwsContext* scaler = scalerMatches(ctx, frame) ? ctx.scaler.get() : scalerFor(ctx, ctx.deliveryConverter, frame);
  return convertWith(ctx, scaler, frame, destination, 4 * ctx.targetWidth);
}

bool convertToBgra(const MediaContext& ctx, BgraConverter& converter, const AVFrame& decoded, uint8_t* pixels,
                   int pitch) {
  if (!pixels || ctx.outputWidth <= 0 || ctx.outputHeight <= 0) return false;
  const AVFrame& frame = converter.toneMap.sdr(decoded);
  return convertWith(ctx, scalerFor(ctx, converter, frame), frame, pixels, pitch);
}

bool deliverConverted(const MediaContext& ctx, const uint8_t* bgra, uint8_t* destination) {
  if (!destination || !bgra || !ctx.scaler || !targetHoldsOutput(ctx)) return false;
  const size_t rowBytes = size_t(ctx.outputWidth) * 4, pitch = size_t(ctx.targetWidth) * 4;
  if (pitch == rowBytes) {
    std::memcpy(destination, bgra, rowBytes * ctx.outputHeight);
  } else {
    for (int y = 0; y < ctx.outputHeight; ++y) std::memcpy(destination + y * pitch, bgra + y * rowBytes, rowBytes);
  }
  return true;
}

}  // namespace ostrel::media
