// The GetSyncedFrame rule against a frame queue and clock set up directly:
// stale frames are dropped, the due frame is taken, a frame that is not yet
// due stays, a lone frame is never dropped. And the volume rule on samples.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "media/playback/sample_volume.h"

namespace {

using namespace std::chrono_literals;

struct SyncCase {
  const char* name;
  std::vector<double> queued;  // frame times, front first
  double clock;
  double fps;
  int32_t result;
  double deliveredSeconds;  // when result is 0
  std::vector<double> left;  // the queue afterwards
};

std::vector<double> queueTimes(MediaContext& ctx) {
  std::vector<double> times;
  for (const auto& f : ctx.frameQueue) times.push_back(f.seconds);
  return times;
}

class SyncRule : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncRule, DropsStaleTakesDueKeepsEarly) {
  const SyncCase& c = GetParam();
  MediaContext ctx;
  ctx.frameRate = c.fps;
  ctx.targetWidth = 64;
  ctx.targetHeight = 48;
  ctx.clockSeconds = c.clock;
  for (double t : c.queued) ctx.frameQueue.push_back({nullptr, t});
  int32_t width = 0, height = 0, bpp = 0;
  double seconds = -1.0;
  const int32_t result = GetSyncedFrame(&ctx, nullptr, 0, &width, &height, &bpp, &seconds);
  EXPECT_EQ(result, c.result);
  if (c.result == 0) {
    EXPECT_DOUBLE_EQ(seconds, c.deliveredSeconds);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(bpp, 4);
  } else {
    EXPECT_EQ(seconds, -1.0);  // nothing reported
  }
  EXPECT_EQ(queueTimes(ctx), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncRule,
    ::testing::Values(
        SyncCase{"StaleDroppedDueDelivered", {1.00, 1.04, 1.08}, 1.05, 25, 0, 1.04, {1.08}},
        SyncCase{"OnTimeNothingDropped", {1.00, 1.04, 1.08}, 1.00, 25, 0, 1.00, {1.04, 1.08}},
        SyncCase{"NotYetDue", {1.20}, 1.00, 25, -4, 0, {1.20}},
        SyncCase{"NotDueBeforeItsTimeIsHeard", {1.03}, 1.00, 25, -4, 0, {1.03}},
        SyncCase{"DueOnceItsTimeIsHeard", {1.03}, 1.03, 25, 0, 1.03, {}},
        SyncCase{"LoneStaleFrameStillShown", {0.10}, 5.00, 25, 0, 0.10, {}},
        SyncCase{"SeveralStaleDropped", {1.00, 1.04, 1.08, 1.12}, 1.10, 25, 0, 1.08, {1.12}},
        SyncCase{"StaleDroppedThenSuccessorNotDue", {0.0, 1.00, 3.00}, 1.00, 25, 0, 1.00, {3.00}},
        SyncCase{"EmptyQueue", {}, 1.00, 25, -3, 0, {}}),
    [](const auto& info) { return info.param.name; });

TEST(SyncRule, EachFrameIsHandedOutOnce) {
  MediaContext ctx;
  ctx.frameRate = 25;
  ctx.clockSeconds = 1.0;
  ctx.frameQueue.push_back({nullptr, 1.0});
  EXPECT_EQ(GetSyncedFrame(&ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(GetSyncedFrame(&ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);
}

TEST(SyncRule, DueHalfTheHostsPullIntervalAheadAtMostHalfAFrame) {
  // Pulls at least 20 ms apart at 25 fps: a frame 9 ms ahead of the clock
  // is due. Pulls 100 ms apart lead by half a frame (20 ms), no more. (The
  // sleeps only set a pace that a loaded machine can lengthen, never
  // shorten; the cases hold either way.)
  struct Case {
    std::chrono::milliseconds interval;
    double ahead;
    int32_t result;
  };
  for (const Case& c : {Case{20ms, 0.009, 0}, Case{100ms, 0.019, 0}, Case{100ms, 0.025, -4}}) {
    SCOPED_TRACE(c.ahead);
    MediaContext ctx;
    ctx.frameRate = 25;
    ctx.clockSeconds = 1.0;
    for (int pull = 0; pull < 5; ++pull) {  // the host's pace, with nothing queued
      EXPECT_EQ(GetSyncedFrame(&ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);
      std::this_thread::sleep_for(c.interval);
    }
    ctx.frameQueue.push_back({nullptr, 1.0 + c.ahead});
    EXPECT_EQ(GetSyncedFrame(&ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), c.result);
  }
}

TEST(SyncRule, NullContext) {
  EXPECT_EQ(GetSyncedFrame(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -1);
}

struct VolumeCase {
  float volume;
  std::vector<int16_t> in;
  std::vector<int16_t> out;
};

TEST(SampleVolume, TruncatesTowardZeroAndSaturates) {
  const VolumeCase cases[] = {
      {0.5f, {-3, 7, 0, 32767, -32768}, {-1, 3, 0, 16383, -16384}},
      {0.0f, {-3, 7, 32767}, {0, 0, 0}},
      {1.0f, {-32768, 1, 32767}, {-32768, 1, 32767}},
      {2.0f, {20000, -20000, 100}, {32767, -32768, 200}},  // clips, never wraps
      {-1.0f, {-32768, 5}, {32767, -5}},
  };
  for (const VolumeCase& c : cases) {
    std::vector<int16_t> out(c.in.size(), 12345);
    ostrel::media::applyVolume(c.in.data(), out.data(), c.in.size(), c.volume);
    EXPECT_EQ(out, c.out) << "volume " << c.volume;
  }
}

}  // namespace
