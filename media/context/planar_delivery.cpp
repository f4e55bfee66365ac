#include "context/planar_delivery.h"

#include <cstring>
#include <mutex>

#include "context/colour_tags.h"
#include "context/frame_delivery.h"
#include "context/media_context.h"
#include "context/open_media.h"
#include "context/picture_convert.h"
#include "common/bgra_to_yuv.h"
#include "common/yuv_matrix.h"

namespace ostrel::media {
namespace {

// The matrix 4:2:0 planes can be handed over in for pictures the BGRA
// conversion reads with `read` (see conversionMatrix): BT.709, or BT.601
// (its two tags share one set of coefficients); unspecified for the others,
// which the export writer has no tag for.
AVColorSpace planarMatrix(AVColorSpace read) {
  switch (read) {
    case AVCOL_SPC_BT709: return AVCOL_SPC_BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return AVCOL_SPC_SMPTE170M;
    default: return AVCOL_SPC_UNSPECIFIED;
  }
}

// The matrix the context's pictures can be handed over in as they are
// decoded, or unspecified when they cannot: 8-bit 4:2:0 in limited range
// without alpha, at an even size that is the output size.
AVColorSpace deliverableMatrix(const MediaContext& ctx) {
  if (!ctx.videoStream || !ctx.videoDecoder) return AVCOL_SPC_UNSPECIFIED;
  const AVCodecContext& decoder = *ctx.videoDecoder;
  const ColourTags tags = readColourTags(decoder);
  if (decoder.pix_fmt != AV_PIX_FMT_YUV420P || tags.range == AVCOL_RANGE_JPEG ||
      streamHasAlphaPlane(*ctx.videoStream) || decoder.width <= 0 || decoder.height <= 0 || decoder.width % 2 != 0 ||
      decoder.height % 2 != 0 || decoder.width != ctx.outputWidth || decoder.height != ctx.outputHeight) {
    return AVCOL_SPC_UNSPECIFIED;
  }
  return planarMatrix(conversionMatrix(tags.matrix));
}

// The matrix of `frame` when it is 8-bit 4:2:0 of the output size in
// limited range, in BT.709 or BT.601: planes that need at most a change of
// matrix; unspecified for any other frame.
AVColorSpace planesMatrix(const MediaContext& ctx, const AVFrame& frame) {
  if (frame.format != AV_PIX_FMT_YUV420P || frame.width != ctx.outputWidth || frame.height != ctx.outputHeight) {
    return AVCOL_SPC_UNSPECIFIED;
  }
  const ColourTags tags = readColourTags(frame);
  return tags.range == AVCOL_RANGE_JPEG ? AVCOL_SPC_UNSPECIFIED : planarMatrix(conversionMatrix(tags.matrix));
}

// Luma weights of the two matrices planes come in.
const common::LumaWeights& weightsOf(AVColorSpace matrix) {
  return matrix == AVCOL_SPC_BT709 ? common::kBt709Weights : common::kBt601Weights;
}

// Re-expresses the planes of `frame` (in `from`) in the context's planar
// matrix into `destination`, back to back.
void changeMatrix(const MediaContext& ctx, const AVFrame& frame, AVColorSpace from, uint8_t* destination) {
  const common::LumaWeights &a = weightsOf(from), &b = weightsOf(ctx.planarMatrix);
  const common::YuvMatrixChange change = common::yuvMatrixChange(a.kr, a.kb, b.kr, b.kb);
  const int width = ctx.outputWidth, height = ctx.outputHeight;
  uint8_t* u = destination + size_t(width) * height;
  uint8_t* v = u + size_t(width / 2) * (height / 2);
  common::changeYuvMatrixRows(change, frame.data[0], frame.data[1], frame.data[2], size_t(frame.linesize[0]),
                              size_t(frame.linesize[1]), destination, u, v, size_t(width), size_t(width / 2), width,
                              0, height / 2);
}

// Copies the three planes of a 4:2:0 `planes` frame of the output size into
// `destination`, back to back, one row at a time.
void copyPlanes(const MediaContext& ctx, const AVFrame& planes, uint8_t* destination) {
  for (int p = 0; p < 3; ++p) {
    const int width = p == 0 ? ctx.outputWidth : ctx.outputWidth / 2;
    const int rows = p == 0 ? ctx.outputHeight : ctx.outputHeight / 2;
    const uint8_t* from = planes.data[p];
    if (planes.linesize[p] == width) {
      std::memcpy(destination, from, size_t(width) * rows);
      destination += size_t(width) * rows;
      continue;
    }
    for (int y = 0; y < rows; ++y, destination += width) {
      std::memcpy(destination, from + ptrdiff_t(y) * planes.linesize[p], size_t(width));
    }
  }
}

// `scaler` for pictures of `format` at width x height, made anew when its
// source changed: its output is limited range in the planes' matrix.
SwsContext* planarScaler(const MediaContext& ctx, PlanarScaler& s, int format, int width, int height) {
  if (s.scaler && s.format == format && s.width == width && s.height == height) return s.scaler.get();
  s.format = -1;
  if (!sws_isSupportedInput(static_cast<AVPixelFormat>(format))) return nullptr;
  s.scaler.reset(makePictureScaler(width, height, format, ctx.outputWidth, ctx.outputHeight, AV_PIX_FMT_YUV420P));
  ScalerColour colour;
  if (!s.scaler || !readScalerColour(s.scaler.get(), colour)) return nullptr;
  colour.destinationTable = const_cast<int*>(sws_getCoefficients(ctx.planarMatrix));
  colour.destinationRange = 0;
  writeScalerColour(s.scaler.get(), colour);
  s.format = format, s.width = width, s.height = height;
  return s.scaler.get();
}

// `picture`, allocated once as an outputWidth x outputHeight 4:2:0 frame
// (padded as FFmpeg pads its own frames, so the converter's whole-block
// writes stay inside); null when it cannot be.
AVFrame* outputPicture(const MediaContext& ctx, FramePtr& picture) {
  if (picture) return picture.get();
  FramePtr made(av_frame_alloc());
  if (!made) return nullptr;
  made->format = AV_PIX_FMT_YUV420P;
  made->width = ctx.outputWidth;
  made->height = ctx.outputHeight;
  if (av_frame_get_buffer(made.get(), 0) < 0) return nullptr;
  picture = std::move(made);
  return picture.get();
}

// Converts `frame` into the converter's planes and copies them out. A frame
// in another matrix than the planes' is converted into theirs: swscale goes
// through RGB when the two Y'CbCr matrices differ.
bool convertPlanes(MediaContext& ctx, const AVFrame& frame, uint8_t* destination) {
  PlanarConverter& c = ctx.planarConverter;
  AVFrame* planes = outputPicture(ctx, c.planes);
  SwsContext* scaler = planarScaler(ctx, c.scaler, frame.format, frame.width, frame.height);
  if (!planes || !scaler) return false;
  matchFrameColour(scaler, frame);
  if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes->data, planes->linesize) <= 0) {
    return false;
  }
  copyPlanes(ctx, *planes, destination);
  return true;
}

}  // namespace

int32_t setTargetFormat(MediaContext* ctx, int32_t format, int32_t* matrix) {
  if (!ctx) return -1;
  if (format != int32_t(TargetFormat::Bgra) && format != int32_t(TargetFormat::Yuv420p)) return -2;
  // The matrix asked for: BT.709, BT.601 or (0) the pictures' own.
  const int32_t wanted = format == int32_t(TargetFormat::Yuv420p) && matrix ? *matrix : 0;
  if (wanted != 0 && wanted != int32_t(AVCOL_SPC_BT709) && wanted != int32_t(AVCOL_SPC_SMPTE170M)) return -2;
  std::lock_guard<std::mutex> access(ctx->accessMutex);
  if (format == int32_t(TargetFormat::Bgra)) {
    ctx->targetFormat = TargetFormat::Bgra;
    return 0;
  }
  const AVColorSpace planes = deliverableMatrix(*ctx);
  if (planes == AVCOL_SPC_UNSPECIFIED) return -3;
  // The converter writes the matrix it was made for.
  if (planes != ctx->planarMatrix) ctx->planarConverter.scaler = PlanarScaler{};
  ctx->targetFormat = TargetFormat::Yuv420p;
  ctx->planarMatrix = wanted != 0 ? AVColorSpace(wanted) : planes;
  if (matrix) *matrix = int32_t(ctx->planarMatrix);  // FFmpeg numbers its matrices as H.273 does
  return 0;
}

bool deliverPlanes(MediaContext& ctx, const AVFrame& frame, uint8_t* destination) {
  // The planes take 3 / 8 of the 4 x outputWidth x outputHeight bytes a
  // target that holds the output has.
  if (!destination || !ctx.scaler || !targetHoldsOutput(ctx)) return false;
  const AVColorSpace decoded = planesMatrix(ctx, frame);
  if (decoded == ctx.planarMatrix) {
    copyPlanes(ctx, frame, destination);
    return true;
  }
  if (decoded != AVCOL_SPC_UNSPECIFIED) {
    changeMatrix(ctx, frame, decoded, destination);
    return true;
  }
  return convertPlanes(ctx, frame, destination);
}

}  // namespace ostrel::media
