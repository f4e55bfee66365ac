/*
 * Collects the stream's stored size, turn, pixel shape and colour tags in a local struct, and
 * works out the displayed size from the context's output size. The caller's struct is written
 * once, when the result is complete, and stays untouched on the -1 path.
 */
#include "context/display_info.h"

#include <algorithm>
#include <cmath>

#include "context/colour_tags.h"
#include "context/display_matrix.h"
#include "context/media_context.h"
#include "context/picture_convert.h"

namespace ostrel::media {

int32_t getVideoDisplayInfo(const MediaContext* ctx, VideoDisplayInfo* info) {
  if (!ctx || !info) return -1;
  VideoDisplayInfo out{};
  const AVCodecParameters* video = ctx->videoStream ? ctx->videoStream->codecpar : nullptr;
  // A context without a video stream is no error: the caller gets a zeroed struct and 0.
  if (!video) {
    *info = out;
    return 0;
  }
  out.sourceWidth = video->width;
  out.sourceHeight = video->height;
  out.rotation = displayRotationDegrees(*ctx->videoStream);
  AVRational aspect = av_guess_sample_aspect_ratio(ctx->formatContext.get(), ctx->videoStream, nullptr);
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  out.sampleAspectNum = aspect.num;
  out.sampleAspectDen = aspect.den;
  // The pixel aspect stretches the width alone: 1440 x 1080 at 4:3 gives 1920 x 1080, which a
  // quarter turn then swaps to 1080 x 1920.
  const int64_t shownWidth =
      std::llround(static_cast<double>(ctx->outputWidth) * aspect.num / aspect.den);
  const bool quarterTurn = out.rotation == 90 || out.rotation == 270;
  const int32_t width = static_cast<int32_t>(std::min<int64_t>(shownWidth, INT32_MAX));
  out.displayWidth = quarterTurn ? ctx->outputHeight : width;
  out.displayHeight = quarterTurn ? width : ctx->outputHeight;
  const ColourTags tags = readColourTags(*video);
  out.colorMatrix = tags.matrix;
  out.colorPrimaries = tags.primaries;
  out.colorTransfer = tags.transfer;
  out.colorRange = tags.range;
  // The pixel format decides only when the stream states no range; a stated one stands.
  if (out.colorRange == AVCOL_RANGE_UNSPECIFIED && isFullRangeFormat(video->format)) {
    out.colorRange = AVCOL_RANGE_JPEG;
  }
  *info = out;
  return 0;
}

}  // namespace ostrel::media
