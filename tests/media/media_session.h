// A context opened on a fixture with a frame target of exactly the output
// size, for the playback and reading tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/frame_number.h"

namespace ostrel::test {

enum class Target { Yes, No };

class MediaSession {
 public:
  // Opens `fixture` at full size, capturing target slot `slot` registered with
  // a block of the output size (Target::No opens without a target).
  explicit MediaSession(const std::string& fixture, Target target = Target::Yes, int slot = 5) {
    const std::string path = fixturePath(fixture);
    MediaContext* probe = nullptr;
    EXPECT_EQ(OpenMedia(path.c_str(), &probe, 0, 1, -1), 0) << fixture;
    if (!probe) return;
    int32_t bpp = 0;
    GetVideoInfo(probe, &width, &height, &bpp, &fps, &frames);
    CloseMedia(probe);
    if (target == Target::Yes) {
      pixels.assign(static_cast<size_t>(width) * height * 4, 0);
      SetGlobalVideoTargetPointer(slot, pixels.data(), width, height);
    }
    EXPECT_EQ(OpenMedia(path.c_str(), &ctx, 0, 1, target == Target::Yes ? slot : -1), 0);
  }
  ~MediaSession() { CloseMedia(ctx); }
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  // The frame number painted into the target, or -1.
  int64_t targetFrame() const { return frameNumberIn(pixels.data(), width, height, width * 4); }
  int64_t frameIn(const std::vector<uint8_t>& block) const {
    return frameNumberIn(block.data(), width, height, width * 4);
  }

  MediaContext* ctx = nullptr;
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  double fps = 0.0;
  int64_t frames = 0;
};

// Polls `done` every 5 ms until it holds or `limit` passes; returns whether
// it held. Bounds waits on the playback threads; never measures speed.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ostrel::test
