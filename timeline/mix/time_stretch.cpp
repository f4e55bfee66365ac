#include "mix/time_stretch.h"

#include <rubberband/rubberband-c.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

#include "model/timeline.h"

namespace ostrel::host {
namespace {

// Source frames fed to the stretcher at most at once (its buffers are sized
// for this).
constexpr unsigned kChunk = 2048;

}  // namespace

bool TimeStretch::resamples(Rational speed, bool keepPitch) {
  if (!keepPitch) return true;
  const Rational off = subtract(speed, Rational{1, 1});
  return compare(off, Rational{1, 100}) <= 0 && compare(off, Rational{-1, 100}) >= 0;
}

TimeStretch::TimeStretch(Rational speed, bool keepPitch)
    : speed_(speed), ratio_(1.0 / speed.toDouble()), resampled_(resamples(speed, keepPitch)) {
  start();
  interleaved_.resize(2 * kChunk);
  left_.resize(kChunk);
  right_.resize(kChunk);
}

void TimeStretch::start() {
  if (resampled_) {
    // The source taken as played at num/den of the mix's rate: exact where
    // both terms are at most 2^14 (1.005 is 201/200); a finer speed (up to
    // six decimals) is brought to the nearest such fraction, off by under
    // 10^-8 (the piece's length and place stay exact: the mixer sets them).
    int in = 0, out = 0;
    av_reduce(&in, &out, speed_.num, speed_.den, 1 << 14);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_FLT, kMixRate * out, &stereo, AV_SAMPLE_FMT_FLT,
                        kMixRate * in, 0, nullptr);
    if (resampler_ && swr_init(resampler_) < 0) swr_free(&resampler_);  // render says so
    return;
  }
  // Real time: any block size, no study pass. Channels together: the stereo
  // image stays where it was. No threads of its own: the mixer runs on one.
  // The finer engine: the faster one dips a steady tone by half for a few
  // milliseconds about once a second.
  const RubberBandOptions options = RubberBandOptionProcessRealTime | RubberBandOptionChannelsTogether |
                                    RubberBandOptionThreadingNever | RubberBandOptionEngineFiner;
  state_ = rubberband_new(48000, 2, options, ratio_, 1.0);
  rubberband_set_max_process_size(state_, kChunk);
}

TimeStretch::~TimeStretch() { stop(); }

void TimeStretch::stop() {
  if (state_) rubberband_delete(state_);
  state_ = nullptr;
  swr_free(&resampler_);
}

void TimeStretch::reset() {
  // A new stretcher: after rubberband_reset the output still depends on what
  // the stretcher was given before, and a sound must not change with when
  // it was played before.
  if (!started_) return;  // nothing given since it was made
  stop();
  start();
  started_ = false;
}

bool TimeStretch::render(SoundFeed& feed, float* out, int64_t frames, std::string& error) {
  return resampled_ ? resample(feed, out, frames, error) : stretch(feed, out, frames, error);
}

bool TimeStretch::resample(SoundFeed& feed, float* out, int64_t frames, std::string& error) {
  // The resampler keeps what it was given beyond the output asked for and
  // gives it first next time; it is fed only when it has nothing left. Its
  // start is aligned: it mirrors the first samples into its filter's
  // history rather than delaying them.
  if (!resampler_) {
    error = "the resampler could not be opened";
    return false;
  }
  started_ = true;
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved_.data())};
  int given = 0;
  for (int64_t written = 0;;) {
    uint8_t* to[1] = {reinterpret_cast<uint8_t*>(out + 2 * written)};
    const int want = static_cast<int>(std::min<int64_t>(frames - written, kChunk));
    const int got = swr_convert(resampler_, to, want, in, given);
    if (got < 0) {
      error = "the resampler failed";
      return false;
    }
    written += got;
    if (written == frames) return true;
    given = 0;
    if (got == want) continue;  // the output was full: what it holds comes first
    // Enough source for the rest, and a little over for the filter.
    given = static_cast<int>(
        std::clamp<int64_t>(std::llround(static_cast<double>(frames - written) / ratio_) + 32, 64, kChunk));
    if (!feed.read(interleaved_.data(), given, error)) return false;
  }
}

bool TimeStretch::stretch(SoundFeed& feed, float* out, int64_t frames, std::string& error) {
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
