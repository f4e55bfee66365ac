// Keeps a mix below full scale without wrapping or clipping it: a
// look-ahead peak limiter. Each sample's needed gain (ceiling / peak of its
// two channels, 1 where it is below the ceiling) is held as the minimum
// over the look-ahead window, recovers towards 1 with the release time, and
// is smoothed by a moving average over the window. Every held gain that the
// average takes for a sample was already at or below that sample's needed
// gain, so no output sample exceeds the ceiling, and gain changes are ramps
// of the window's length instead of steps. A mix below the ceiling passes
// unchanged, only delayed by the window.
#pragma once

#include <array>
#include <cstdint>

namespace ostrel::host {

class PeakLimiter {
 public:
  // Highest output level: just under full scale (-0.09 dBFS), so that an
  // encoder's conversion of the floats to integers never clips either.
  static constexpr float kCeiling = 0.99f;
  // The look-ahead: 5 ms at 48 kHz, short enough to be inaudible as a
  // delay, long enough for a ramp that does not click.
  static constexpr int kWindow = 240;
  // Time constant of the gain's recovery: 100 ms at 48 kHz.
  static constexpr double kReleaseSamples = 4800;

  PeakLimiter() { reset(); }
  // Output frame n is input frame n - kDelay.
  static constexpr int kDelay = kWindow;
  // Limits `frames` interleaved stereo frames from `in` into `out` (may be
  // the same buffer).
  void process(const float* in, float* out, int64_t frames);
  // Forgets everything heard (after a seek).
  void reset();

 private:
  // Rings over the last kWindow frames, indexed by frame count % kWindow:
  // the input frames (the delay line), each frame's needed gain, and the
  // released gains the average is taken over.
  std::array<float, 2 * kWindow> delayLine_;
  std::array<float, kWindow> needed_;
  std::array<double, kWindow> released_;
  // The minimum of the needed gains over the delayed frame and the window
  // after it: frames whose needed gains rise from the front (the minimum)
  // to the back.
  struct Need {
    int64_t frame;
    float gain;
  };
  static constexpr int kQueue = kWindow + 2;
  std::array<Need, kQueue> minQueue_;
  int minFront_ = 0, minBack_ = 0;
  int64_t count_ = 0;
  double lastReleased_ = 1;
  double sum_ = 0;  // of released_
};

}  // namespace ostrel::host
