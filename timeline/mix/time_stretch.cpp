#include "mix/time_stretch.h"

#include <rubberband/rubberband-c.h>

#include <algorithm>

namespace ostrel::host {
namespace {

// Source frames fed to the stretcher at most at once (its buffers are sized
// for this).
constexpr unsigned kChunk = 2048;

}  // namespace

TimeStretch::TimeStretch(Rational speed) : ratio_(1.0 / speed.toDouble()) {
  start();
  interleaved_.resize(2 * kChunk);
  left_.resize(kChunk);
  right_.resize(kChunk);
}

void TimeStretch::start() {
  // Real time: any block size, no study pass. Channels together: the stereo
  // image stays where it was. No threads of its own: the mixer runs on one.
  // The finer engine: the faster one dips a steady tone by half for a few
  // milliseconds about once a second.
  const RubberBandOptions options = RubberBandOptionProcessRealTime | RubberBandOptionChannelsTogether |
                                    RubberBandOptionThreadingNever | RubberBandOptionEngineFiner;
  state_ = rubberband_new(48000, 2, options, ratio_, 1.0);
  rubberband_set_max_process_size(state_, kChunk);
}

TimeStretch::~TimeStretch() { rubberband_delete(state_); }

void TimeStretch::reset() {
  // A new stretcher: after rubberband_reset the output still depends on what
  // the stretcher was given before, and a sound must not change with when
  // it was played before.
  if (!started_) return;  // nothing given since it was made
  rubberband_delete(state_);
  start();
  started_ = false;
}

bool TimeStretch::render(SoundFeed& feed, float* out, int64_t frames, std::string& error) {
  float* channels[2] = {left_.data(), right_.data()};
  if (!started_) {
    // The stretcher's first output lines up with its first input only after
    // it has been given its preferred padding and its start delay is dropped.
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
    for (unsigned pad = rubberband_get_preferred_start_pad(state_); pad > 0;) {
      const unsigned n = std::min(pad, kChunk);
      rubberband_process(state_, channels, n, 0);
      pad -= n;
    }
    toDrop_ = rubberband_get_start_delay(state_);
    started_ = true;
  }
  int64_t written = 0;
  while (written < frames) {
    const int available = rubberband_available(state_);
    if (available > 0) {
      const unsigned n = static_cast<unsigned>(
          std::min<int64_t>({available, kChunk, toDrop_ > 0 ? toDrop_ : frames - written}));
      rubberband_retrieve(state_, channels, n);
      if (toDrop_ > 0) {
        toDrop_ -= n;
        continue;
      }
      for (unsigned i = 0; i < n; ++i) {
        out[2 * (written + i)] = left_[i];
        out[2 * (written + i) + 1] = right_[i];
      }
      written += n;
      continue;
    }
    const unsigned wanted = std::clamp(rubberband_get_samples_required(state_), 256u, kChunk);
    if (!feed.read(interleaved_.data(), wanted, error)) return false;
    for (unsigned i = 0; i < wanted; ++i) {
      left_[i] = interleaved_[2 * i];
      right_[i] = interleaved_[2 * i + 1];
    }
    rubberband_process(state_, channels, wanted, 0);
  }
  return true;
}

}  // namespace ostrel::host
