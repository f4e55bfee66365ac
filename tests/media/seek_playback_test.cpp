// SeekAndPrepare: repositioning a context used for real-time playback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "tests/media/media_session.h"

namespace {

using ostrel::test::MediaSession;
using ostrel::test::Target;
using ostrel::test::waitUntil;
using namespace std::chrono_literals;

// Seeks contexts that are playing, paused, at the end or without a target, and judges each result
// by the frame number read back from the pixels and by the context's flags, clock and queues.
// Where playback is followed to the end, InitializePlayback and Play come first, and pullToEnd
// then stands in for the host and collects what is shown. The helpers lock the queues they read,
// since playback can be changing them at the same time.
bool queuesEmpty(MediaContext& ctx) {
  std::lock_guard<std::mutex> packets(ctx.packetQueueMutex);
  // Both locks are held together so that the three queues are judged at one moment; otherwise a
  // packet could leave its queue and turn up as a frame between the checks.
  std::lock_guard<std::mutex> frames(ctx.frameQueueMutex);
  return ctx.audioPacketQueue.empty() && ctx.videoPacketQueue.empty() && ctx.frameQueue.empty();
}

size_t videoPackets(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
  return ctx.videoPacketQueue.size();
}

// Pulls at 60 Hz until the end of the file; the frame numbers shown.
std::vector<int64_t> pullToEnd(MediaSession& s) {
  std::vector<int64_t> numbers;
  std::vector<uint8_t> buffer(size_t(s.width) * s.height * 4);
  // Bounds the wait: if the end is never reported, the numbers gathered so far are returned and
  // the caller's check of the last frame fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const int32_t r = GetSyncedFrame(s.ctx, buffer.data(), 0, nullptr, nullptr, nullptr, nullptr);
    if (r == 0) numbers.push_back(s.frameIn(buffer));
    // -3 alone only means that no frame is queued, which can also happen while decoding catches up
    // after a seek, so both flags must confirm the end.
    if (r == -3 && s.ctx->paused && s.ctx->demuxAtEnd) break;
    std::this_thread::sleep_for(16667us);
  }
  return numbers;
}

TEST(SeekAndPrepare, OnAPlayingContextPlaysOnFromTheTarget) {
  MediaSession s("long.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  std::this_thread::sleep_for(300ms);
  double seconds = -1;
  ASSERT_EQ(SeekAndPrepare(s.ctx, 100, 0, 0, &seconds), 0);
  EXPECT_EQ(s.targetFrame(), 100);
  EXPECT_DOUBLE_EQ(seconds, 4.0);
  EXPECT_TRUE(s.ctx->running);
  EXPECT_FALSE(s.ctx->paused);
  const std::vector<int64_t> shown = pullToEnd(s);
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(shown.front(), 100);  // the frames after the target
  // The clock may run on while decoding restarts and stale frames are dropped, so the first frame
  // may be any from 101 to 111.
  EXPECT_LT(shown.front(), 112);
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
  EXPECT_EQ(shown.back(), 149);
}

TEST(SeekAndPrepare, OnAPausedContextStaysPaused) {
  MediaSession s("long.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  std::this_thread::sleep_for(300ms);
  Pause(s.ctx);
  ASSERT_EQ(SeekAndPrepare(s.ctx, 40, 0, 0, nullptr), 0);
  EXPECT_EQ(s.targetFrame(), 40);
  EXPECT_TRUE(s.ctx->paused);
  EXPECT_TRUE(s.ctx->running);
  // Frame 40 at 25 fps is 40 / 25 = 1.6 s.
  EXPECT_DOUBLE_EQ(s.ctx->clockSeconds.load(), 1.6);
  EXPECT_GE(videoPackets(*s.ctx), 60u);  // pre-filled
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(GetSyncedFrame(s.ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);  // nothing decoded
  EXPECT_DOUBLE_EQ(s.ctx->clockSeconds.load(), 1.6);

  Play(s.ctx);
  const std::vector<int64_t> shown = pullToEnd(s);
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(shown.front(), 40);
  EXPECT_EQ(shown.back(), 149);
}

TEST(SeekAndPrepare, AfterTheEndPlaysAgain) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  ASSERT_EQ(pullToEnd(s).back(), 49);
  ASSERT_TRUE(s.ctx->paused);
  ASSERT_EQ(SeekAndPrepare(s.ctx, 10, 0, 0, nullptr), 0);
  // Reaching the end left the context paused and the seek keeps that state, so playback needs its
  // own Play.
  Play(s.ctx);
  const std::vector<int64_t> shown = pullToEnd(s);
  ASSERT_FALSE(shown.empty());
  EXPECT_GT(shown.front(), 10);
  EXPECT_EQ(shown.back(), 49);
}

TEST(SeekAndPrepare, WithoutATargetFindsNothingAndLeavesTheQueuesEmpty) {
  MediaSession s("h264_aac.mp4", Target::No);
  ASSERT_TRUE(s.ctx);
  EXPECT_EQ(SeekAndPrepare(s.ctx, 10, 0, 0, nullptr), 1);
  EXPECT_TRUE(queuesEmpty(*s.ctx));
  EXPECT_TRUE(s.ctx->running);
}

TEST(SeekAndPrepare, NearTheEndThePrefillReachesTheEnd) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(SeekAndPrepare(s.ctx, 45, 0, 0, nullptr), 0);
  EXPECT_EQ(s.targetFrame(), 45);
  // The file has only 50 frames, so the pre-fill runs out of file before it can gather 60 video
  // packets.
  EXPECT_TRUE(s.ctx->demuxAtEnd);
  EXPECT_EQ(SeekAndPrepare(s.ctx, 49, 0, 0, nullptr), 0);  // the last frame, held back by the decoder
  EXPECT_EQ(s.targetFrame(), 49);
  EXPECT_EQ(SeekAndPrepare(s.ctx, 400, 0, 0, nullptr), 1);  // beyond the last frame

  MediaSession longer("long.mp4", Target::Yes, 6);
  ASSERT_TRUE(longer.ctx);
  ASSERT_EQ(SeekAndPrepare(longer.ctx, 5, 0, 0, nullptr), 0);
  EXPECT_EQ(longer.targetFrame(), 5);
  EXPECT_FALSE(longer.ctx->demuxAtEnd);  // the pre-fill stopped at 60 video packets
  EXPECT_EQ(videoPackets(*longer.ctx), 60u);
}

}  // namespace
