// GetVideoDisplayInfo: the display rotation, pixel aspect ratio, display size
// and colour description of a context's video, for turned phone clips,
// anamorphic pixels and tagged colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <ostrel/media.h>

#include "support/fixtures.h"

namespace {

using ostrel::test::fixturePath;

struct Case {
  const char* fixture;
  int divisor;
  VideoDisplayInfo want;
};

// Source size; rotation; aspect; display size; matrix, primaries, transfer, range.
const Case kCases[] = {
    {"h264_aac.mp4", 1, {320, 240, 0, 1, 1, 320, 240, 2, 2, 2, 0}},
    {"rotated_90.mp4", 1, {192, 108, 90, 1, 1, 108, 192, 2, 2, 2, 0}},
    {"rotated_180.mp4", 1, {192, 108, 180, 1, 1, 192, 108, 2, 2, 2, 0}},
    {"rotated_270.mp4", 1, {192, 108, 270, 1, 1, 108, 192, 2, 2, 2, 0}},
    // At divisor 2 the display size is that of the 96 x 54 conversion.
    {"rotated_90.mp4", 2, {192, 108, 90, 1, 1, 54, 96, 2, 2, 2, 0}},
    {"anamorphic_4x3.mp4", 1, {360, 270, 0, 4, 3, 480, 270, 2, 2, 2, 0}},
    {"anamorphic_4x3.mp4", 2, {360, 270, 0, 4, 3, 240, 134, 2, 2, 2, 0}},
    {"anamorphic_32x27.mp4", 1, {720, 480, 0, 32, 27, 853, 480, 2, 2, 2, 0}},
    {"bars_bt709.mp4", 1, {640, 360, 0, 1, 1, 640, 360, 1, 1, 1, 1}},
    {"bars_bt709_full.webm", 1, {640, 360, 0, 1, 1, 640, 360, 1, 1, 1, 2}},
    {"bars_bt709_full.mp4", 1, {640, 360, 0, 1, 1, 640, 360, 1, 1, 1, 2}},
    // Too small to convert: no display size, the real size all the same.
    {"one_pixel.mkv", 1, {1, 1, 0, 1, 1, 0, 0, 2, 2, 2, 1}},
};

TEST(GetVideoDisplayInfo, ReportsRotationAspectSizeAndColour) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.fixture) + " at divisor " + std::to_string(c.divisor));
    MediaContext* ctx = nullptr;
    ASSERT_EQ(OpenMedia(fixturePath(c.fixture).c_str(), &ctx, 0, c.divisor, -1), 0);
    VideoDisplayInfo got;
    std::memset(&got, 0x7F, sizeof got);
    ASSERT_EQ(GetVideoDisplayInfo(ctx, &got), 0);
    CloseMedia(ctx);
    const VideoDisplayInfo& w = c.want;
    EXPECT_EQ(got.sourceWidth, w.sourceWidth);
    EXPECT_EQ(got.sourceHeight, w.sourceHeight);
    EXPECT_EQ(got.rotation, w.rotation);
    EXPECT_EQ(got.sampleAspectNum, w.sampleAspectNum);
    EXPECT_EQ(got.sampleAspectDen, w.sampleAspectDen);
    EXPECT_EQ(got.displayWidth, w.displayWidth);
    EXPECT_EQ(got.displayHeight, w.displayHeight);
    EXPECT_EQ(got.colorMatrix, w.colorMatrix);
    EXPECT_EQ(got.colorPrimaries, w.colorPrimaries);
    EXPECT_EQ(got.colorTransfer, w.colorTransfer);
    EXPECT_EQ(got.colorRange, w.colorRange);
  }
}

TEST(GetVideoDisplayInfo, NullContextOrRecordIsRefused) {
  VideoDisplayInfo info;
  std::memset(&info, 0x7F, sizeof info);
  EXPECT_EQ(GetVideoDisplayInfo(nullptr, &info), -1);
  EXPECT_EQ(info.rotation, 0x7F7F7F7F);  // untouched
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), &ctx, 0, 1, -1), 0);
  EXPECT_EQ(GetVideoDisplayInfo(ctx, nullptr), -1);
  CloseMedia(ctx);
}

}  // namespace
