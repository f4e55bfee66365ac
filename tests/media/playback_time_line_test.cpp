// Playback over the whole video whatever the sound does: the clock is the
// sample being heard, it runs from the video's first frame when the sound
// starts late, on past sound that ends early, and on a silent clock for a
// file without sound; playback pauses itself once both have ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "tests/media/media_session.h"

namespace {

using ostrel::test::acceptNoAudio;
using ostrel::test::MediaSession;
using ostrel::test::Target;
using ostrel::test::waitUntil;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Pulled {
  std::vector<int64_t> numbers;  // painted into each delivered frame
  bool pausedAtTheEnd = false;
};

// SeekAndPrepare to frame 0, Play, then GetSyncedFrame at 60 Hz until
// playback has paused itself with nothing left, or `limit` passes.
Pulled playFromTheStart(MediaSession& s, std::chrono::seconds limit) {
  Pulled p;
  EXPECT_EQ(InitializePlayback(s.ctx), 0);
  double seconds = -1;
  EXPECT_EQ(SeekAndPrepare(s.ctx, 0, 0, 0, &seconds), 0);
  EXPECT_EQ(s.targetFrame(), 0);
  Play(s.ctx);
  std::vector<uint8_t> buffer(s.pixels.size());
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const int32_t r = GetSyncedFrame(s.ctx, buffer.data(), 0, nullptr, nullptr, nullptr, &seconds);
    if (r == 0) {
      p.numbers.push_back(s.frameIn(buffer));
    } else if (r == -3 && s.ctx->paused && s.ctx->demuxAtEnd) {
      p.pausedAtTheEnd = true;
      break;
    }
    std::this_thread::sleep_for(16667us);
  }
  return p;
}

struct TimeLineCase {
  const char* name;
  const char* fixture;
  int64_t frames;
  int64_t soundFrom, soundTo;  // the frames the sound spans
};

class PlaybackTimeLine : public ::testing::TestWithParam<TimeLineCase> {};

TEST_P(PlaybackTimeLine, EveryFrameIsPlayedAtItsTimeToTheLast) {
  const TimeLineCase& c = GetParam();
  MediaSession s(c.fixture, Target::Yes, 5, acceptNoAudio());
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(s.frames, c.frames);
  const Pulled p = playFromTheStart(s, 30s);
  ASSERT_FALSE(p.numbers.empty());
  EXPECT_TRUE(std::is_sorted(p.numbers.begin(), p.numbers.end()));
  EXPECT_EQ(p.numbers.back(), c.frames - 1) << "the clock ran to the last frame";
  EXPECT_TRUE(p.pausedAtTheEnd);
  // Where there is no sound the frames still come at their pace: a clock
  // that waits for the sound skips them (the host pulls at twice the frame
  // rate, so a loaded machine may still drop a few).
  for (const auto& [from, to] : {std::pair{int64_t{1}, c.soundFrom}, std::pair{c.soundTo, c.frames}}) {
    if (to - from < 10) continue;
    const auto shown = std::count_if(p.numbers.begin(), p.numbers.end(),
                                     [&](int64_t n) { return n >= from && n < to; });
    EXPECT_GE(shown, (to - from) * 3 / 4) << "frames " << from << " to " << to;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sound, PlaybackTimeLine,
    ::testing::Values(TimeLineCase{"StartsTwoSecondsLate", "late_audio.mp4", 180, 60, 180},
                      TimeLineCase{"EndsAfterTwoSeconds", "short_audio.mp4", 180, 0, 60},
                      TimeLineCase{"None", "video_only.mp4", 50, 50, 50}),
    [](const auto& info) { return info.param.name; });

TEST(PlaybackClock, NeverAheadOfWhatTheEndpointHasPlayed) {
  // The silent endpoint plays at the real rate from its start, which comes
  // after Play: the clock can lead the time since Play only if it counts
  // sound still buffered (83 ms of it) as heard.
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  double start = -1;
  ASSERT_EQ(SeekAndPrepare(s.ctx, 0, 0, 0, &start), 0);
  const auto playedFrom = Clock::now();
  Play(s.ctx);
  int delivered = 0;
  double latest = start;
  while (Clock::now() < playedFrom + 1500ms) {
    double seconds = -1;
    if (GetSyncedFrame(s.ctx, nullptr, 0, nullptr, nullptr, nullptr, &seconds) == 0) {
      ++delivered;
      // At most half a frame ahead: centred on its sound between two pulls.
      EXPECT_LE(seconds, s.ctx->clockSeconds.load() + 0.5 / s.fps + 1e-9) << "shown before its sound";
    }
    const double clock = s.ctx->clockSeconds.load();
    const double played = std::chrono::duration<double>(Clock::now() - playedFrom).count();
    EXPECT_LE(clock - start, played + 0.002);
    EXPECT_GE(clock, latest) << "the clock went back";
    latest = clock;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GT(delivered, 10);
  EXPECT_GT(latest, start + 0.5) << "the clock runs";
}

TEST(ContextWithoutSound, FetchesAndReadsLikeAnyOther) {
  MediaSession s("video_only.mp4", Target::Yes, 6, acceptNoAudio());
  ASSERT_TRUE(s.ctx);
  double seconds = -1;
  ASSERT_EQ(GetFrameAt(s.ctx, 30, 0, 0, &seconds), 0);
  EXPECT_EQ(s.targetFrame(), 30);
  EXPECT_NEAR(seconds, 30 / 25.0, 1e-6);
  std::vector<uint8_t> thumb(size_t(s.width) * s.height * 4);
  ASSERT_EQ(GetFrameAtSamune(s.ctx, 7, thumb.data(), int32_t(thumb.size()), nullptr), 0);
  ASSERT_EQ(ExportSeek(s.ctx, 10, 0, 0, &seconds), 1);
  EXPECT_EQ(s.targetFrame(), 10);
  for (int64_t expected = 11; expected < 50; ++expected) {
    int32_t r;
    while ((r = GetNextFrameSequential(s.ctx, 0, 0, &seconds)) == 0) {
    }
    ASSERT_EQ(r, 1) << "frame " << expected;
    ASSERT_EQ(s.targetFrame(), expected);
  }
  int32_t r;
  while ((r = GetNextFrameSequential(s.ctx, 0, 0, &seconds)) == 0) {
  }
  EXPECT_EQ(r, 2);
}

}  // namespace
