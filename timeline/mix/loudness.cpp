#include "mix/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "mix/audio_reader_feed.h"

namespace ostrel::host {
namespace {

constexpr double kMostRaise = 30;
// How near the limited mix must come to its target, and how often it is
// measured again: each pass mixes the whole timeline's sound once more, and
// two or three bring a drum track within the tolerance.
constexpr double kNearEnoughLu = 0.1;
constexpr int kMostPasses = 5;
constexpr int64_t kBlock = 8192;

struct MeterDeleter {
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

// The integrated loudness of `frames` stereo frames that `next(block, n)`
// writes n at a time (up to kBlock) into a block; false with `error` when
// it fails or the meter does.
bool measureFrames(int64_t frames, const std::function<bool(float*, int64_t, std::string&)>& next, double& lufs,
                   std::string& error) {
  Meter meter(ebur128_init(2, kMixRate, EBUR128_MODE_I));
  if (!meter) {
    error = "the loudness meter could not be set up";
    return false;
  }
  std::vector<float> block(2 * kBlock);
  for (int64_t done = 0; done < frames;) {
    const int64_t n = std::min<int64_t>(kBlock, frames - done);
    if (!next(block.data(), n, error)) return false;
    if (ebur128_add_frames_float(meter.get(), block.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS) {
      error = "the loudness meter failed";
      return false;
    }
    done += n;
  }
  if (ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS) {
    error = "the loudness could not be measured";
    return false;
  }
  return true;
}

// Measures the mix of `pieces` with `options` over [0, samples), keeping
// the first `keep` frames it mixes (interleaved stereo, mixed on past
// `samples` when `keep` is longer) in `kept`.
bool measureMix(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples, double& lufs,
                std::string& error, const MixOptions& options, std::vector<float>* kept, int64_t keep) {
  Mixer mixer(pieces, open, options);
  const auto next = [&](float* block, int64_t n, std::string& message) {
    if (!mixer.mix(block, n, message)) return false;
    if (kept) kept->insert(kept->end(), block, block + 2 * std::clamp<int64_t>(keep - int64_t(kept->size() / 2), 0, n));
    return true;
  };
  if (!measureFrames(samples, next, lufs, error)) return false;
  // The rest of what is kept, past the measured samples.
  std::vector<float> block(2 * kBlock);
  while (kept && int64_t(kept->size() / 2) < keep)
    if (!next(block.data(), std::min<int64_t>(kBlock, keep - int64_t(kept->size() / 2)), error)) return false;
  return true;
}

// Measures `raw` (the unlimited sum at gain 0) as the mixer with `options`
// gives it: scaled by the gain, then through the limiter, which takes
// delay() frames before its first output, as Mixer::mix feeds it.
bool measureKept(const std::vector<float>& raw, int64_t samples, const MixOptions& options, double& lufs,
                 std::string& error) {
  const float gain = static_cast<float>(gainOfDecibels(options.gainDb));
  PeakLimiter limiter = limiterFor(options);
  int64_t taken = 0;  // frames of `raw` given to the limiter
  std::vector<float> scaled(2 * std::max<int64_t>(kBlock, limiter.delay()));
  const auto limit = [&](float* out, int64_t n) {
    for (int64_t i = 0; i < 2 * n; ++i) scaled[i] = raw[2 * taken + i] * gain;
    limiter.process(scaled.data(), out, n);
    taken += n;
  };
  std::vector<float> dropped(scaled.size());
  limit(dropped.data(), limiter.delay());
  const auto next = [&](float* block, int64_t n, std::string&) {
    limit(block, n);
    return true;
  };
  return measureFrames(samples, next, lufs, error);
}

}  // namespace

bool measureLoudness(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples,
                     double& lufs, std::string& error, const MixOptions& options) {
  return measureMix(pieces, open, samples, lufs, error, options, nullptr, 0);
}

double normalisationGainDb(double measured, double target) {
  if (!std::isfinite(measured)) return 0;
  return std::min(kMostRaise, target - measured);
}

bool normaliseLoudness(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples,
                       double target, MixOptions& options, double& reached, std::string& error,
                       int64_t keptBytes) {
  // The limited mix of samples [0, samples) takes the raw sum up to the
  // limiter's delay past them.
  const int64_t keep = samples + limiterFor(options).delay();
  const bool keeping = options.limit && keep <= keptBytes / int64_t{2 * sizeof(float)};
  std::vector<float> kept;
  double raw = 0;
  if (!measureMix(pieces, open, samples, raw, error, MixOptions{0, false, {}}, keeping ? &kept : nullptr,
                  keeping ? keep : 0))
    return false;
  options.gainDb = normalisationGainDb(raw, target);
  reached = raw + options.gainDb;
  if (!std::isfinite(raw) || !options.limit) return true;
  // Each pass raises the gain by what the limited mix lacks over how much
  // the last raise gave (the limiter gives less than a dB for a dB).
  double slope = 1, gainBefore = 0, reachedBefore = 0;
  MixOptions best = options;
  double bestReached = -HUGE_VAL;
  for (int pass = 0; pass < kMostPasses; ++pass) {
    if (keeping ? !measureKept(kept, samples, options, reached, error)
                : !measureLoudness(pieces, open, samples, reached, error, options))
      return false;
    if (std::fabs(target - reached) < std::fabs(target - bestReached)) {
      best = options;
      bestReached = reached;
    }
    const double lacking = target - reached;
    if (std::fabs(lacking) <= kNearEnoughLu || (lacking > 0 && options.gainDb >= kMostRaise)) break;
    if (pass > 0 && options.gainDb != gainBefore)
      slope = std::clamp((reached - reachedBefore) / (options.gainDb - gainBefore), 0.1, 1.0);
    gainBefore = options.gainDb;
    reachedBefore = reached;
    options.gainDb = std::min(kMostRaise, options.gainDb + lacking / slope);
  }
  options = best;
  reached = bestReached;
  return true;
}

bool measureFileSound(const std::string& path, SoundLevels& levels, std::string& error) {
  int64_t end = 0;
  if (!soundEndOf(path, end, error)) return false;
  std::unique_ptr<SoundFeed> feed = audioReaderFeeds()(path, error);
  if (!feed || !feed->seek(0, error)) return false;
  Meter meter(ebur128_init(2, kMixRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
  if (!meter) {
    error = "the loudness meter could not be set up";
    return false;
  }
  std::vector<float> block(2 * kBlock);
  for (int64_t done = 0; done < end;) {
    const int64_t n = std::min<int64_t>(kBlock, end - done);
    if (!feed->read(block.data(), n, error)) return false;
    if (ebur128_add_frames_float(meter.get(), block.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS) {
      error = "the loudness meter failed";
      return false;
    }
    done += n;
  }
  double peak = 0;
  for (unsigned channel = 0; channel < 2; ++channel) {
    double p = 0;
    if (ebur128_true_peak(meter.get(), channel, &p) != EBUR128_SUCCESS) {
      error = "the true peak could not be measured";
      return false;
    }
    peak = std::max(peak, p);
  }
  if (ebur128_loudness_global(meter.get(), &levels.lufs) != EBUR128_SUCCESS) {
    error = "the loudness could not be measured";
    return false;
  }
  levels.truePeakDb = 20 * std::log10(peak);
  return true;
}

}  // namespace ostrel::host
