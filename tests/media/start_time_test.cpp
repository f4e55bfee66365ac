// Files whose video does not start at timestamp 0 (MPEG-TS files, whose muxer
// starts the clock near 1.4 s, and an MP4 without an edit list, whose video
// starts after the B-frame delay): every path from a frame number to a frame
// counts from the video's first frame, and the times handed back stay on the
// file's own time line. A file starting at 0 is the control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ostrel/media.h>

#include "tests/media/media_session.h"

namespace {

using ostrel::test::MediaSession;

struct StartCase {
  const char* fixture;
  double startSeconds;  // the video stream's first timestamp
  int64_t frames;
};

class LateStart : public ::testing::TestWithParam<StartCase> {};

// Frame numbers across key frames (GOPs of 12), up to the file's last GOP.
const std::vector<int64_t> kFrames = {0, 9, 18, 27, 50, 63};

double frameTime(const StartCase& c, int64_t n) { return c.startSeconds + n / 25.0; }

TEST_P(LateStart, VideoTimingReportsTheStart) {
  MediaSession s(GetParam().fixture);
  ASSERT_NE(s.ctx, nullptr);
  int32_t num = 0, den = 0, variable = -1;
  double start = -1;
  ASSERT_EQ(GetVideoTiming(s.ctx, &num, &den, &start, &variable), 0);
  EXPECT_EQ(num, 25);
  EXPECT_EQ(den, 1);
  EXPECT_NEAR(start, GetParam().startSeconds, 1e-6);
  EXPECT_EQ(variable, 0);
  EXPECT_EQ(s.frames, GetParam().frames);
}

TEST_P(LateStart, RandomAccessFetchesCountFromTheFirstFrame) {
  const StartCase& c = GetParam();
  MediaSession s(c.fixture);
  ASSERT_NE(s.ctx, nullptr);
  std::vector<uint8_t> thumb(s.pixels.size());
  for (int64_t n : kFrames) {
    SCOPED_TRACE(n);
    double seconds = -1;
    ASSERT_EQ(GetFrameAt(s.ctx, n, 0, 0, &seconds), 0);
    EXPECT_EQ(s.targetFrame(), n);
    EXPECT_NEAR(seconds, frameTime(c, n), 1e-3);
    seconds = -1;
    ASSERT_EQ(GetFrameAtSamune(s.ctx, n, thumb.data(), static_cast<int32_t>(thumb.size()), &seconds), 0);
    EXPECT_EQ(s.frameIn(thumb), n);
    EXPECT_NEAR(seconds, frameTime(c, n), 1e-3);
  }
}

TEST_P(LateStart, ExportReadingCountsFromTheFirstFrame) {
  const StartCase& c = GetParam();
  for (int64_t n : kFrames) {
    SCOPED_TRACE(n);
    MediaSession s(c.fixture);
    ASSERT_NE(s.ctx, nullptr);
    double seconds = -1;
    // 0: 100 packets read without reaching the frame yet (decoder threads
    // hold frames back); asking again reads on.
    int32_t seek = 0;
    for (int calls = 0; calls < 20 && (seek = ExportSeek(s.ctx, n, 0, 0, &seconds)) == 0; ++calls) {
    }
    ASSERT_EQ(seek, 1);
    EXPECT_EQ(s.targetFrame(), n);
    EXPECT_NEAR(seconds, frameTime(c, n), 1e-3);
    int32_t rc = 0;
    while ((rc = GetNextFrameSequential(s.ctx, 0, 0, &seconds)) == 0) {
    }
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(s.targetFrame(), n + 1);
    EXPECT_NEAR(seconds, frameTime(c, n + 1), 1e-3);
    // Fast-forward from here, a few frames on.
    ASSERT_EQ(GetFrameFastForward(s.ctx, n + 5, 0, 0, &seconds), 1);
    EXPECT_EQ(s.targetFrame(), n + 5);
    EXPECT_NEAR(seconds, frameTime(c, n + 5), 1e-3);
  }
}

TEST_P(LateStart, SeekAndPrepareShowsTheFrameAndSetsTheClockToItsTime) {
  const StartCase& c = GetParam();
  MediaSession s(c.fixture);
  ASSERT_NE(s.ctx, nullptr);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  for (int64_t n : {int64_t{50}, int64_t{0}, int64_t{27}}) {
    SCOPED_TRACE(n);
    double seconds = -1;
    ASSERT_EQ(SeekAndPrepare(s.ctx, n, 0, 0, &seconds), 0);
    EXPECT_EQ(s.targetFrame(), n);
    EXPECT_NEAR(seconds, frameTime(c, n), 1e-3);
  }
}

// The last group of pictures, each on a fresh context: a seek this close to
// the end can land after the last key frame (MPEG-TS seeks to any packet),
// where nothing decodes before the file ends.
TEST_P(LateStart, TheLastFramesAreReachedByEverySeekingPath) {
  const StartCase& c = GetParam();
  for (int64_t n = c.frames - 6; n < c.frames; ++n) {
    SCOPED_TRACE(n);
    {
      MediaSession s(c.fixture);
      ASSERT_NE(s.ctx, nullptr);
      ASSERT_EQ(GetFrameAt(s.ctx, n, 0, 0, nullptr), 0);
      EXPECT_EQ(s.targetFrame(), n);
    }
    {
      MediaSession s(c.fixture);
      ASSERT_NE(s.ctx, nullptr);
      int32_t seek = 0;
      for (int calls = 0; calls < 20 && (seek = ExportSeek(s.ctx, n, 0, 0, nullptr)) == 0; ++calls) {
      }
      ASSERT_EQ(seek, 1);
      EXPECT_EQ(s.targetFrame(), n);
    }
    {
      MediaSession s(c.fixture);
      ASSERT_NE(s.ctx, nullptr);
      ASSERT_EQ(InitializePlayback(s.ctx), 0);
      ASSERT_EQ(SeekAndPrepare(s.ctx, n, 0, 0, nullptr), 0);
      EXPECT_EQ(s.targetFrame(), n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LateStart,
                         ::testing::Values(StartCase{"late_start_mpeg2.ts", 1.44, 75},
                                           StartCase{"late_start_no_editlist.mp4", 0.08, 75},
                                           StartCase{"long_gop.ts", 1.48, 250},
                                           StartCase{"long.mp4", 0.0, 150}),
                         [](const auto& info) { return ostrel::test::caseName(info.param.fixture); });

}  // namespace
