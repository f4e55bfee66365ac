// A sound played faster or slower with its pitch kept, by the Rubber Band
// library in its real-time mode (it takes and gives any number of samples
// at a time, which the mixer's blocks need). Its own delay is taken off:
// the first output sample is the sound at the first source sample fed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mix/sound_feed.h"
#include "model/rational.h"

struct RubberBandState_;

namespace ostrel::host {

class TimeStretch {
 public:
  // speed: source samples per output sample, 1/10 to 10.
  explicit TimeStretch(Rational speed);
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
  void start();  // makes the Rubber Band state

  double ratio_ = 1;  // output samples per source sample
  bool started_ = false;
  int64_t toDrop_ = 0;  // output samples still to drop (the stretcher's delay)
  RubberBandState_* state_ = nullptr;
  std::vector<float> interleaved_, left_, right_;
};

}  // namespace ostrel::host
