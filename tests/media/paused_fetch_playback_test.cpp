// Fetching while paused: Pause only asks the playback threads to stop at
// their next step, so a frame fetch right after it must wait until they have
// (the demux thread may be inside av_read_frame, the video thread inside
// avcodec_send_packet, on the demuxer and decoder the fetch seeks and
// flushes), and playback must resume after it. And the controls on one
// thread while another pulls frames: every frame handed out is the picture
// of its time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::frameNumberIn;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kFps = 25;
constexpr int kFrames = 100;

// A 720p H.264 clip with sound whose pictures carry their numbers (the
// stripes of support/frame_number.h); key frames 5 apart keep each fetch
// short. Made once for the whole test program (the stripes drawn small and
// scaled up: drawing each pixel of 720p frames takes seconds).
const std::string& clip() {
  static TempDir dir;
  static const std::string path = [] {
    const std::string file = dir.file("clip720.mp4");
    const std::string numbered =
        "color=c=black:s=160x90:r=25:d=4,format=yuv444p,geq=lum='if(lt(Y,H/2),if(mod(floor(N/pow(2,15-floor(X*16/"
        "W))),2),235,16),128)':cb=128:cr=128,scale=1280:720:flags=neighbor";
    EXPECT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i \"" + numbered +
                         "\" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -c:v libx264 -pix_fmt "
                         "yuv420p -preset ultrafast -bf 2 -g 5 -c:a aac -shortest '" +
                         file + "'"),
              0);
    return file;
  }();
  return path;
}

class PausedFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    pixels_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    SetGlobalVideoTargetPointer(9, pixels_.data(), kWidth, kHeight);
    ASSERT_EQ(OpenMedia(clip().c_str(), &ctx_, 0, 1, 9), 0);
    ASSERT_EQ(GetVideoTiming(ctx_, nullptr, nullptr, &start_, nullptr), 0);
    ASSERT_EQ(InitializePlayback(ctx_), 0);
  }
  void TearDown() override {
    CloseMedia(ctx_);
    SetGlobalVideoTargetPointer(9, nullptr, 0, 0);
  }
  // The picture number of a frame's time on the stream's time line.
  int64_t numberAt(double seconds) const { return std::llround((seconds - start_) * kFps); }

  std::vector<uint8_t> pixels_;
  MediaContext* ctx_ = nullptr;
  double start_ = 0;
};

TEST_F(PausedFetch, AFetchRightAfterPauseGetsItsFrameAndPlaybackResumes) {
  std::mt19937 random(27);
  std::uniform_int_distribution<int> sleepMs(0, 20), frame(0, kFrames - 1);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(Play(ctx_), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs(random)));
    ASSERT_EQ(Pause(ctx_), 0);
    const int64_t n = frame(random);
    double seconds = -1;
    SCOPED_TRACE("iteration " + std::to_string(i) + ", frame " + std::to_string(n));
    ASSERT_EQ(GetFrameAt(ctx_, n, 0, 0, &seconds), 0);
    ASSERT_EQ(frameNumberIn(pixels_.data(), kWidth, kHeight, kWidth * 4), n);
    ASSERT_NEAR(seconds, start_ + n / kFps, 0.5 / kFps);
  }
  // Playback goes on: from a prepared position, frames come again.
  double seconds = -1;
  ASSERT_EQ(SeekAndPrepare(ctx_, 10, 0, 0, &seconds), 0);
  ASSERT_EQ(Play(ctx_), 0);
  std::vector<uint8_t> shown(pixels_.size());
  int64_t picture = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (picture < 0 && std::chrono::steady_clock::now() < deadline) {
    if (GetSyncedFrame(ctx_, shown.data(), 0, nullptr, nullptr, nullptr, &seconds) == 0)
      picture = frameNumberIn(shown.data(), kWidth, kHeight, kWidth * 4);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(picture, 10);
  EXPECT_EQ(picture, numberAt(seconds));
}

TEST_F(PausedFetch, ControlsOnOneThreadWhileAnotherPullsFrames) {
  std::atomic<bool> done{false};
  std::atomic<int> pulled{0}, wrong{0};
  std::thread puller([&] {
    std::vector<uint8_t> shown(pixels_.size());
    while (!done) {
      double seconds = -1;
      if (GetSyncedFrame(ctx_, shown.data(), 0, nullptr, nullptr, nullptr, &seconds) == 0) {
        ++pulled;
        if (frameNumberIn(shown.data(), kWidth, kHeight, kWidth * 4) != numberAt(seconds)) ++wrong;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  std::mt19937 random(2727);
  std::uniform_int_distribution<int> action(0, 3), sleepMs(0, 30), frame(0, kFrames - 1);
  for (int i = 0; i < 60; ++i) {
    switch (action(random)) {
      case 0: Play(ctx_); break;
      case 1: Pause(ctx_); break;
      case 2: StopPlayback(ctx_); break;
      case 3: {
        const int64_t n = frame(random);
        double seconds = -1;
        if (SeekAndPrepare(ctx_, n, 0, 0, &seconds) == 0) {
          EXPECT_EQ(frameNumberIn(pixels_.data(), kWidth, kHeight, kWidth * 4), n);
          EXPECT_NEAR(seconds, start_ + n / kFps, 0.5 / kFps);
        }
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs(random)));
  }
  // Last, plain playback from the start: frames still come.
  StopPlayback(ctx_);
  Play(ctx_);
  const int before = pulled;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pulled < before + 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  puller.join();
  EXPECT_GE(pulled, before + 3);
  EXPECT_EQ(wrong, 0) << "of " << pulled << " frames";
}

}  // namespace
