#include "tools/proxy_colour.h"

#include "context/colour_tags.h"
#include "context/picture_convert.h"
#include "context/tone_map.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// Palette formats count as RGB, since their entries are RGB colours; a format without a descriptor
// does not.
bool isRgb(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// Full range by its tag, or by a yuvj format when untagged.
bool isFullRange(const AVCodecContext& decoder, AVPixelFormat format) {
  const AVColorRange range = readColourTags(decoder).range;
  // A stated range wins over the format: yuvj tagged limited counts as limited.
  if (range != AVCOL_RANGE_UNSPECIFIED) return range == AVCOL_RANGE_JPEG;
  return isFullRangeFormat(format);
}

}  // namespace

void describeProxyColour(const AVCodecContext& decoder, AVCodecContext& encoder) {
  const ColourTags tags = readColourTags(decoder);
  if (isHdrTransfer(tags.transfer)) {
    // Its pictures are tone-mapped to SDR BT.709 in limited range first.
    encoder.color_primaries = AVCOL_PRI_BT709;
    encoder.color_trc = AVCOL_TRC_BT709;
    encoder.colorspace = AVCOL_SPC_BT709;
    encoder.color_range = AVCOL_RANGE_MPEG;
    encoder.chroma_sample_location = AVCHROMA_LOC_LEFT;
    return;
  }
  encoder.color_primaries = tags.primaries;
  encoder.color_trc = tags.transfer;
  if (isRgb(decoder.pix_fmt)) {
    encoder.colorspace = AVCOL_SPC_SMPTE170M;
    encoder.color_range = AVCOL_RANGE_MPEG;
    return;
  }
  encoder.colorspace = tags.matrix;
  encoder.chroma_sample_location = tags.chromaLocation;
  // A yuvj source becomes plain 4:2:0 that says its range.
  encoder.color_range = isFullRange(decoder, decoder.pix_fmt) ? AVCOL_RANGE_JPEG : tags.range;
}

void keepSourceRange(SwsContext* scaler, const AVCodecContext& decoder, AVPixelFormat source) {
  if (!scaler || isRgb(source) || !isFullRange(decoder, source)) return;
  if (isHdrTransfer(readColourTags(decoder).transfer)) return;  // mapped into limited range
  ScalerColour colour;
  if (!readScalerColour(scaler, colour)) return;
  colour.sourceRange = 1;
  colour.destinationRange = 1;
  writeScalerColour(scaler, colour);
}

}  // namespace ostrel::media
