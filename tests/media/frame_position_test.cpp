// A frame number shows the picture nearest its instant: on files whose
// muxer wrote each picture a tick or a tenth of a millisecond before its
// slot, every way of asking for frame n (fetch, thumbnail, export seek,
// seek-and-prepare) shows picture n, not n + 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <ostrel/media.h>

#include "media_session.h"

namespace {

using ostrel::test::MediaSession;

// The next frame of export reading (0 is a packet of the sound; read on).
int32_t nextFrame(MediaContext* ctx) {
  int32_t rc = 0;
  for (int i = 0; i < 100 && rc == 0; ++i) rc = GetNextFrameSequential(ctx, 0, 0, nullptr);
  return rc;
}

class EarlyTimestamps : public ::testing::TestWithParam<const char*> {};

TEST_P(EarlyTimestamps, EveryPathShowsTheAskedPicture) {
  MediaSession s(GetParam());
  ASSERT_NE(s.ctx, nullptr);
  ASSERT_GT(s.frames, 40);
  std::vector<uint8_t> thumb(s.pixels.size());
  for (int64_t n = 0; n < s.frames; ++n) {
    ASSERT_EQ(GetFrameAt(s.ctx, n, 0, 0, nullptr), 0) << n;
    EXPECT_EQ(s.targetFrame(), n);
    ASSERT_EQ(GetFrameAtSamune(s.ctx, n, thumb.data(), int32_t(thumb.size()), nullptr), 0) << n;
    EXPECT_EQ(s.frameIn(thumb), n) << "thumbnail";
  }
  for (int64_t n : {1, 2, 5, 10, 11, 30}) {
    ASSERT_EQ(ExportSeek(s.ctx, n, 0, 0, nullptr), 1) << n;
    EXPECT_EQ(s.targetFrame(), n) << "export seek";
    ASSERT_EQ(nextFrame(s.ctx), 1);
    EXPECT_EQ(s.targetFrame(), n + 1) << "after the export seek";
    ASSERT_EQ(SeekAndPrepare(s.ctx, n, 0, 0, nullptr), 0) << n;
    EXPECT_EQ(s.targetFrame(), n) << "seek and prepare";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, EarlyTimestamps, ::testing::Values("truncated_ticks.ts", "early_tenth_ms.mp4"),
                         [](const auto& info) { return ostrel::test::caseName(info.param); });

}  // namespace
