// Where the mixer's sound comes from: a file's sound as interleaved float
// stereo at kMixRate on the file's own time line, read from any position.
// The export feeds it from the media library's audio reader; tests may
// feed it from decoded samples of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ostrel::host {

class SoundFeed {
 public:
  virtual ~SoundFeed() = default;
  // Positions the next read at source sample `sample` (any value: outside
  // the sound the reads give silence). False with `error` on failure.
  virtual bool seek(int64_t sample, std::string& error) = 0;
  // Writes `frames` stereo frames (2 x frames floats, left first) from the
  // position on and moves the position by `frames`; silence outside the
  // sound. False with `error` on failure.
  virtual bool read(float* interleaved, int64_t frames, std::string& error) = 0;
};

// Opens the sound of the file at `path`, positioned anywhere; null with
// `error` on failure.
using FeedOpener = std::function<std::unique_ptr<SoundFeed>(const std::string& path, std::string& error)>;

}  // namespace ostrel::host
