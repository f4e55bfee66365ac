// The one mix of a timeline's sound: the pieces of a sound plan
// (timeline/sound_plan.h) played from their feeds at their gains into
// interleaved float stereo at kMixRate, sample-exact, summed, given the
// master gain and kept below full scale by the peak limiter. It pulls: each
// call mixes the next block, so the export streams it beside the video and
// a preview can seek it and ask for the blocks its audio output wants.
//
// A piece's feed is opened when its first sample comes within kOpenAhead of
// the block being mixed and closed after its last, so a long timeline holds
// only the readers of what is heard around the play position. A piece at
// another speed is time-stretched from then on by a worker of its own up to
// a quarter of a second ahead, so that the stretching of overlapping pieces
// runs side by side and beside the mixing. Not thread-safe: one thread
// mixes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mix/peak_limiter.h"
#include "mix/sound_feed.h"
#include "mix/time_stretch.h"
#include "model/sound_plan.h"

namespace ostrel::host {

struct MixOptions {
  double gainDb = 0;  // on the whole mix, before the limiter (loudness normalisation)
  bool limit = true;  // false: the raw sum, which may exceed full scale (for measuring)
  // The limiter's ceiling as a true peak in dBTP (the export's "truePeak");
  // none: sample peaks below PeakLimiter::kCeiling.
  std::optional<double> truePeakDb;
  // Each piece at another speed is stretched ahead on a thread of its own
  // (mix_ahead.h); false: on the mixing thread as it is mixed. The samples
  // are the same either way.
  bool stretchAhead = true;
};

// The limiter a mix with `options` ends in: the true-peak ceiling the
// options name, else sample peaks below PeakLimiter::kCeiling.
PeakLimiter limiterFor(const MixOptions& options);

class Mixer {
 public:
  // Half a second: a feed opened that early has its first samples decoded
  // long before they are mixed.
  static constexpr int64_t kOpenAhead = 24000;

  Mixer(std::vector<SoundPiece> pieces, FeedOpener open, MixOptions options = {});
  ~Mixer();

  // The next output sample mix() writes.
  int64_t position() const { return position_; }
  // Moves the play position; the next mix() starts at `sample`.
  void seek(int64_t sample);
  // Writes output samples [position, position + frames) as interleaved
  // stereo into `out` and moves the position on. False with `error` (naming
  // the piece) when a feed cannot be opened or read.
  bool mix(float* out, int64_t frames, std::string& error);
  // Feeds open now (for checks that long timelines keep few).
  size_t openFeeds() const;

 private:
  struct Voice;
  // Sums pieces into `sum` for output samples [first, first + frames)
  // before gain and limiter.
  bool mixRaw(float* sum, int64_t first, int64_t frames, std::string& error);
  // Closes the voice's feed, if open, and hands what its decoder freed
  // back to the system (freed_memory.h).
  void closeVoice(std::unique_ptr<Voice>& voice);
  // Plays `piece` on output samples [first, first + frames) into `out`,
  // repositioning its feed where the samples do not follow on.
  bool renderPiece(const SoundPiece& piece, Voice& voice, int64_t first, int64_t frames, float* out,
                   std::string& error);

  std::vector<SoundPiece> pieces_;
  FeedOpener open_;
  MixOptions options_;
  float gain_ = 1;
  std::vector<std::unique_ptr<Voice>> voices_;  // by piece; null while closed
  PeakLimiter limiter_;
  int64_t position_ = 0;
  int64_t rawPosition_ = 0;  // the next raw sample: ahead of position_ by the limiter's delay
  bool primed_ = false;
  std::vector<float> block_, piece_;
};

}  // namespace ostrel::host
