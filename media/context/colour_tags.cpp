/*
 * Reduces the colour fields of a frame, codec context or parameter set to one ColourTags. Each
 * readColourTags overload passes readTags its source plus the two fields that FFmpeg's structs
 * name differently, and each field goes through checkedTag before it is stored.
 */
#include "context/colour_tags.h"

#include <cstring>

namespace ostrel::media {
namespace {

// The field's bits as an int, never as the enum: the value may be one the
// enum does not list.
template <typename Enum>
Enum checkedTag(const Enum& field, int count, Enum unspecified) {
  // The memcpy below takes sizeof(int) bytes from the field, so a narrower enum would be read past
  // its end.
  static_assert(sizeof(Enum) == sizeof(int), "FFmpeg's colour enums are int-sized");
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  // `count` is one past the last value accepted: -1 and `count` itself both come back as
  // `unspecified`.
  return value >= 0 && value < count ? static_cast<Enum>(value) : unspecified;
}

// Matrix and chroma location come by reference: by value, the call itself would load the unchecked
// enum.
template <typename Source>
ColourTags readTags(const Source& source, const AVColorSpace& matrix, const AVChromaLocation& chroma) {
  ColourTags tags;
  tags.primaries = checkedTag(source.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
  tags.transfer = checkedTag(source.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
  tags.matrix = checkedTag(matrix, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  tags.range = checkedTag(source.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
  tags.chromaLocation = checkedTag(chroma, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED);
  return tags;
}

}  // namespace

ColourTags readColourTags(const AVFrame& frame) {
  return readTags(frame, frame.colorspace, frame.chroma_location);
}

ColourTags readColourTags(const AVCodecContext& codec) {
  return readTags(codec, codec.colorspace, codec.chroma_sample_location);
}

ColourTags readColourTags(const AVCodecParameters& parameters) {
  return readTags(parameters, parameters.color_space, parameters.chroma_location);
}

}  // namespace ostrel::media
