// Export reading through the exports: ExportSeek, GetNextFrameSequential and
// GetFrameFastForward on files with B-frames and short GOPs, read back from
// the frame numbers painted into the pixels.
#include <gtest/gtest.h>

#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "tests/media/media_session.h"

namespace {

using ostrel::test::MediaSession;
using ostrel::test::Target;

struct ReadResult {
  std::vector<int64_t> numbers;  // in delivery order
  int nothing = 0;               // results 0
  int last = 0;
};

ReadResult readToEnd(MediaSession& s) {
  ReadResult r;
  for (int calls = 0; calls < 10000; ++calls) {
    double seconds = -1;
    const int32_t result = GetNextFrameSequential(s.ctx, 0, 0, &seconds);
    if (result == 1) {
      r.numbers.push_back(s.targetFrame());
    } else if (result == 0) {
      ++r.nothing;
    } else {
      r.last = result;
      break;
    }
  }
  return r;
}

class WholeFileExport : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeFileExport, DeliversEveryFrameOnceInOrderThenTheEnd) {
  MediaSession s(GetParam());
  ASSERT_TRUE(s.ctx);
  double seconds = -1;
  ASSERT_EQ(ExportSeek(s.ctx, 0, 0, 0, &seconds), 1);
  EXPECT_EQ(s.targetFrame(), 0);
  const ReadResult r = readToEnd(s);
  EXPECT_EQ(r.last, 2);
  std::vector<int64_t> expected;
  for (int64_t n = 1; n < s.frames; ++n) expected.push_back(n);
  EXPECT_EQ(r.numbers, expected);  // also the frames the decoder held back at the end
  EXPECT_GT(r.nothing, 0);         // the audio packets
  EXPECT_EQ(GetNextFrameSequential(s.ctx, 0, 0, nullptr), 2);  // and it stays at the end
}

INSTANTIATE_TEST_SUITE_P(Files, WholeFileExport,
                         ::testing::Values("h264_aac.mp4", "h264_aac.mkv", "mpeg4_pcm.mov", "vp9_opus.webm",
                                           "long.mp4"));

TEST(ExportSeek, SameFrameAgainDeliversTheNextOneWithoutSeeking) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  double seconds = -1;
  ASSERT_EQ(ExportSeek(s.ctx, 20, 0, 0, &seconds), 1);
  EXPECT_EQ(s.targetFrame(), 20);
  EXPECT_DOUBLE_EQ(seconds, 0.8);
  ASSERT_EQ(ExportSeek(s.ctx, 20, 0, 0, &seconds), 1);
  EXPECT_EQ(s.targetFrame(), 21);
  EXPECT_DOUBLE_EQ(seconds, 0.84);
  ASSERT_EQ(ExportSeek(s.ctx, 7, 0, 0, nullptr), 1);  // another frame: seeks again, back
  EXPECT_EQ(s.targetFrame(), 7);
  EXPECT_DOUBLE_EQ(s.ctx->clockSeconds.load(), 0.28);  // the clock follows, without outSeconds
}

TEST(ExportSeek, PastTheEndAndNullContext) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  EXPECT_EQ(ExportSeek(s.ctx, 49, 0, 0, nullptr), 1);  // the very last frame
  EXPECT_EQ(s.targetFrame(), 49);
  EXPECT_EQ(ExportSeek(s.ctx, 500, 0, 0, nullptr), 2);
  EXPECT_EQ(ExportSeek(nullptr, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(GetNextFrameSequential(nullptr, 0, 0, nullptr), -1);
  EXPECT_EQ(GetFrameFastForward(nullptr, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(SeekAndPrepare(nullptr, 0, 0, 0, nullptr), -1);
}

TEST(FastForward, MovesAheadWithoutSeekingAndNeverBack) {
  MediaSession s("long.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(ExportSeek(s.ctx, 5, 0, 0, nullptr), 1);
  double seconds = -1;
  ASSERT_EQ(GetFrameFastForward(s.ctx, 90, 0, 0, &seconds), 1);
  EXPECT_EQ(s.targetFrame(), 90);
  EXPECT_DOUBLE_EQ(seconds, 3.6);
  ASSERT_EQ(GetFrameFastForward(s.ctx, 10, 0, 0, &seconds), 1);  // behind: the next frame
  EXPECT_EQ(s.targetFrame(), 91);
  ASSERT_EQ(readToEnd(s).numbers.front(), 92);  // sequential reading goes on from there
  EXPECT_EQ(GetFrameFastForward(s.ctx, 10, 0, 0, nullptr), 2);
}

TEST(FastForward, ToTheLastFramesHeldBackByTheDecoder) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(ExportSeek(s.ctx, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(GetFrameFastForward(s.ctx, 49, 0, 0, nullptr), 1);
  EXPECT_EQ(s.targetFrame(), 49);
  EXPECT_EQ(GetFrameFastForward(s.ctx, 60, 0, 0, nullptr), 2);
}

TEST(SequentialRead, WithoutATargetCountsFramesAndWritesNothing) {
  MediaSession s("long.mp4", Target::No);  // 150 frames
  ASSERT_TRUE(s.ctx);
  EXPECT_EQ(ExportSeek(s.ctx, 0, 0, 0, nullptr), 0);  // nothing can be delivered: 100 video packets read
  ASSERT_EQ(ExportSeek(s.ctx, 0, 0, 0, nullptr), 2);  // and the other 50 to the end of the file
  MediaSession fresh("h264_aac.mp4", Target::No);
  int frames = 0, result = 0;
  double seconds = -7.0;
  while ((result = GetNextFrameSequential(fresh.ctx, 0, 0, &seconds)) == 0 || result == 1) frames += result;
  EXPECT_EQ(result, 2);
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(seconds, -7.0);  // a time only with a frame written
  EXPECT_EQ(GetFrameFastForward(fresh.ctx, 0, 0, 0, nullptr), 2);
}

TEST(SequentialRead, KeepsWritingBgraAfterTheThumbnailPathChangedTheFormat) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  // What the thumbnail path leaves behind after a source change: a 3-byte
  // converter for the current source.
  MediaContext& ctx = *s.ctx;
  ctx.scaler.reset(sws_getContext(ctx.scalerSourceWidth, ctx.scalerSourceHeight,
                                  AVPixelFormat(ctx.scalerSourceFormat), ctx.outputWidth, ctx.outputHeight,
                                  AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
  ctx.outputPixelFormat = AV_PIX_FMT_BGR24;
  ctx.hasAlpha = false;
  ASSERT_EQ(ExportSeek(s.ctx, 10, 0, 0, nullptr), 1);
  EXPECT_EQ(s.targetFrame(), 10);  // 4-byte rows, or the stripes would not read back
  EXPECT_EQ(s.pixels[3], 255);     // alpha
  for (int i = 0; i < 10 && s.targetFrame() != 11; ++i) GetNextFrameSequential(s.ctx, 0, 0, nullptr);
  EXPECT_EQ(s.targetFrame(), 11);
  // The thumbnail path's converter is its own: left as it was.
  EXPECT_EQ(ctx.outputPixelFormat, AV_PIX_FMT_BGR24);
  int32_t bpp = 0;
  GetVideoInfo(s.ctx, nullptr, nullptr, &bpp, nullptr, nullptr);
  EXPECT_EQ(bpp, 3);
}

}  // namespace
