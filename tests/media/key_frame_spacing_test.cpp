// GetKeyFrameSpacing: how far apart the key frames are, read from the
// container's index at open without decoding.
#include <gtest/gtest.h>

#include <ostrel/media.h>

#include "support/fixtures.h"

namespace {

using ostrel::test::fixturePath;

struct Case {
  const char* fixture;
  int32_t result;
  int64_t keyFrames, largestGap;
  double averageGap;
};

TEST(GetKeyFrameSpacing, CountsTheIndexedGapsOrSaysUnknown) {
  const Case cases[] = {
      // Key frames 0 and 300 of 325: the tail after the last one counts too.
      {"long_gop.mp4", 0, 2, 300, 162.5},
      // Every picture a key frame (PNG in MOV).
      {"alpha_png.mov", 0, 5, 1, 1.0},
      // MPEG-TS has no index; Matroska lists key frames alone, read at a seek.
      {"long_gop.ts", -2, -7, -7, -7.0},
      {"vfr_24_30.mkv", -2, -7, -7, -7.0},
  };
  for (const Case& c : cases) {
    MediaContext* ctx = nullptr;
    ASSERT_EQ(OpenMedia(fixturePath(c.fixture).c_str(), &ctx, 0, 1, -1), 0) << c.fixture;
    int64_t keys = -7, gap = -7;
    double average = -7.0;
    EXPECT_EQ(GetKeyFrameSpacing(ctx, &keys, &gap, &average), c.result) << c.fixture;
    EXPECT_EQ(keys, c.keyFrames) << c.fixture;
    EXPECT_EQ(gap, c.largestGap) << c.fixture;
    EXPECT_DOUBLE_EQ(average, c.averageGap) << c.fixture;
    // Null out-pointers are skipped.
    EXPECT_EQ(GetKeyFrameSpacing(ctx, nullptr, nullptr, nullptr), c.result) << c.fixture;
    CloseMedia(ctx);
  }
  EXPECT_EQ(GetKeyFrameSpacing(nullptr, nullptr, nullptr, nullptr), -1);
}

}  // namespace
