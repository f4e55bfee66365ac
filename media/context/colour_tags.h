// A file's colour description as its decoder or demuxer passed it on. A
// damaged file can leave numbers in these fields that none of FFmpeg's enums
// list (a chroma location of 33, say), and loading such a field as its enum
// type is undefined behaviour. The fields are read here as plain integers
// and anything outside the enum's list becomes "unspecified".
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace ostrel::media {

struct ColourTags {
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
};

ColourTags readColourTags(const AVFrame& frame);
ColourTags readColourTags(const AVCodecContext& codec);
ColourTags readColourTags(const AVCodecParameters& parameters);

}  // namespace ostrel::media
