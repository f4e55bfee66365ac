// A sound played faster or slower. With its pitch kept, by the Rubber Band
// library in its real-time mode (it takes and gives any number of samples
// at a time, which the mixer's blocks need); its own delay is taken off: the
// first output sample is the sound at the first source sample fed.
//
// Resampled instead, the pitch following the speed as on tape (libswresample,
// the source's samples taken as if at kMixRate times the speed), when the
// clip lets the pitch go or when the speed is within 1% of 1 (the pitch then
// moves by at most 17 cents, and a resampler keeps every transient and
// costs a fraction of the stretcher). The first output sample is the first
// source sample fed, too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mix/sound_feed.h"
#include "model/rational.h"

struct RubberBandState_;
struct SwrContext;

namespace ostrel::host {

class TimeStretch {
 public:
  // Whether a sound at `speed` is resampled rather than stretched: the pitch
  // is let go, or the speed is within 1% of 1.
  static bool resamples(Rational speed, bool keepPitch);

  // speed: source samples per output sample, 1/10 to 10. keepPitch false:
  // resampled, the pitch following the speed.
  explicit TimeStretch(Rational speed, bool keepPitch = true);
  ~TimeStretch();
  TimeStretch(const TimeStretch&) = delete;
  TimeStretch& operator=(const TimeStretch&) = delete;

  // Writes `frames` stretched stereo frames into `out`, reading the source
  // on from where `feed` stands. False with `error` when the feed fails.
  bool render(SoundFeed& feed, float* out, int64_t frames, std::string& error);
  // Starts afresh, as a new stretcher would: the next render's first sample
  // is the feed's position.
  void reset();

 private:
  void start();  // makes the Rubber Band state or the resampler
  void stop();
  bool stretch(SoundFeed& feed, float* out, int64_t frames, std::string& error);
  bool resample(SoundFeed& feed, float* out, int64_t frames, std::string& error);

  Rational speed_;
  double ratio_ = 1;  // output samples per source sample
  bool resampled_ = false;
  bool started_ = false;
  int64_t toDrop_ = 0;  // output samples still to drop (the stretcher's delay)
  RubberBandState_* state_ = nullptr;
  SwrContext* resampler_ = nullptr;
  std::vector<float> interleaved_, left_, right_;
};

}  // namespace ostrel::host
