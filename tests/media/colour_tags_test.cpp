// Colour fields as a damaged file leaves them: numbers no enum lists must
// come out as "unspecified", listed ones unchanged.
#include "context/colour_tags.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace ostrel::media {
namespace {

// Writes a raw number into an enum field without loading it as the enum.
template <typename Enum>
void poke(Enum& field, int value) {
  // The byte count comes from the int, not the field, so Enum must be as wide as int; a narrower
  // field would be overrun.
  std::memcpy(&field, &value, sizeof value);
}

TEST(ColourTags, NumbersNoEnumListsReadAsUnspecified) {
  struct Case {
    int value;
    bool listed;
  };
  // One flag serves five enums, so a value must be listed in all of them or in none. 2 is itself
  // "unspecified" for primaries, transfer and matrix, so only range and chroma location show it
  // passing through unchanged.
  const Case cases[] = {{1, true}, {2, true}, {-1, false}, {33, false}, {1 << 20, false}};
  for (const Case& c : cases) {
    AVFrame frame{};
    poke(frame.color_primaries, c.value);
    poke(frame.color_trc, c.value);
    poke(frame.colorspace, c.value);
    poke(frame.color_range, c.value);
    poke(frame.chroma_location, c.value);
    const ColourTags tags = readColourTags(frame);
    SCOPED_TRACE(c.value);
    // The fallback differs by field: -1 must become 2 in primaries, transfer and matrix, but 0 in
    // range and chroma location.
    EXPECT_EQ(static_cast<int>(tags.primaries), c.listed ? c.value : AVCOL_PRI_UNSPECIFIED);
    EXPECT_EQ(static_cast<int>(tags.transfer), c.listed ? c.value : AVCOL_TRC_UNSPECIFIED);
    EXPECT_EQ(static_cast<int>(tags.matrix), c.listed ? c.value : AVCOL_SPC_UNSPECIFIED);
    EXPECT_EQ(static_cast<int>(tags.range), c.listed ? c.value : AVCOL_RANGE_UNSPECIFIED);
    EXPECT_EQ(static_cast<int>(tags.chromaLocation), c.listed ? c.value : AVCHROMA_LOC_UNSPECIFIED);
  }
}

// The three structs name these fields differently (colorspace or color_space, chroma_location or
// chroma_sample_location), so each readColourTags overload needs its own check.
TEST(ColourTags, CodecContextAndParametersReadTheSameFields) {
  AVCodecContext codec{};
  codec.colorspace = AVCOL_SPC_BT709;
  codec.color_range = AVCOL_RANGE_JPEG;
  poke(codec.chroma_sample_location, 33);
  const ColourTags fromCodec = readColourTags(codec);
  EXPECT_EQ(fromCodec.matrix, AVCOL_SPC_BT709);
  EXPECT_EQ(fromCodec.range, AVCOL_RANGE_JPEG);
  EXPECT_EQ(fromCodec.chromaLocation, AVCHROMA_LOC_UNSPECIFIED);

  AVCodecParameters parameters{};
  parameters.color_primaries = AVCOL_PRI_BT709;
  parameters.color_space = AVCOL_SPC_BT2020_NCL;
  // The unlisted 200 must become 2, and the valid primaries and matrix beside it must survive.
  poke(parameters.color_trc, 200);
  const ColourTags fromParameters = readColourTags(parameters);
  EXPECT_EQ(fromParameters.primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(fromParameters.matrix, AVCOL_SPC_BT2020_NCL);
  EXPECT_EQ(fromParameters.transfer, AVCOL_TRC_UNSPECIFIED);
}

}  // namespace
}  // namespace ostrel::media
