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
  // Opens `fixture` (or a file by its absolute path) at full size, capturing
  // target slot `slot` registered with a block of the output size
  // (Target::No opens without a target); with `options`, through
  // OpenMediaWithOptions.
  explicit MediaSession(const std::string& fixture, Target target = Target::Yes, int slot = 5,
                        const MediaOpenOptions* options = nullptr) {
    const std::string path = fixture.rfind('/', 0) == 0 ? fixture : fixturePath(fixture);
    const auto open = [&](MediaContext** out, int32_t targetSlot) {
      return options ? OpenMediaWithOptions(path.c_str(), out, 1, targetSlot, options)
                     : OpenMedia(path.c_str(), out, 0, 1, targetSlot);
    };
    MediaContext* probe = nullptr;
    EXPECT_EQ(open(&probe, -1), 0) << fixture;
    if (!probe) return;
    int32_t bpp = 0;
    GetVideoInfo(probe, &width, &height, &bpp, &fps, &frames);
    CloseMedia(probe);
    if (target == Target::Yes) {
      pixels.assign(static_cast<size_t>(width) * height * 4, 0);
      SetGlobalVideoTargetPointer(slot, pixels.data(), width, height);
    }
    EXPECT_EQ(open(&ctx, target == Target::Yes ? slot : -1), 0);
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

// Options that accept a file without sound.
inline const MediaOpenOptions* acceptNoAudio() {
  static const MediaOpenOptions options{sizeof(MediaOpenOptions), OSTREL_OPEN_ACCEPT_NO_AUDIO};
  return &options;
}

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
