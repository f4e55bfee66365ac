// Keeps a mix below a ceiling without wrapping or clipping it: a
// look-ahead peak limiter. Each sample's needed gain (ceiling / peak of its
// two channels, 1 where it is below the ceiling) is held as the minimum
// over the look-ahead window, recovers towards 1 with the release time, and
// is smoothed by a moving average over the window. Every held gain that the
// average takes for a sample was already at or below that sample's needed
// gain, so no output sample exceeds the ceiling, and gain changes are ramps
// of the window's length instead of steps. A mix below the ceiling passes
// unchanged, only delayed.
//
// With Detect::TruePeak a sample's peak is its true peak as EBU R128 and
// ITU-R BS.1770 measure it: the largest of the sample and the values of
// the signal 4x oversampled between it and its neighbours (the
// recommendation's 48-tap interpolation filter), so what a decoder or a
// converter reconstructs between the samples stays below the ceiling too
// (within the little the gain's ramp changes over the filter's 12 taps).
#pragma once

#include <array>
#include <cstdint>

namespace ostrel::host {

class PeakLimiter {
 public:
  // The ceiling of sample peaks by default: just under full scale
  // (-0.09 dBFS), so that an encoder's conversion of the floats to integers
  // never clips either.
  static constexpr float kCeiling = 0.99f;
  // The look-ahead: 5 ms at 48 kHz, short enough to be inaudible as a
  // delay, long enough for a ramp that does not click.
  static constexpr int kWindow = 240;
  // Time constant of the gain's recovery: 100 ms at 48 kHz.
  static constexpr double kReleaseSamples = 4800;
  // Frames of input the true peak of a frame needs after it (the
  // interpolation filter's taps after the interval that follows it).
  static constexpr int kTruePeakLead = 6;

  enum class Detect { SamplePeak, TruePeak };

  explicit PeakLimiter(float ceiling = kCeiling, Detect detect = Detect::SamplePeak);
  // Output frame n is input frame n - delay(): kWindow, and kTruePeakLead
  // more for true peaks.
  int delay() const { return kWindow + (detect_ == Detect::TruePeak ? kTruePeakLead : 0); }
  // Limits `frames` interleaved stereo frames from `in` into `out` (may be
  // the same buffer).
  void process(const float* in, float* out, int64_t frames);
  // Forgets everything heard (after a seek).
  void reset();

 private:
  // The peak of the frame kTruePeakLead before the one just taken into
  // history_ (true peak), or of that frame itself (sample peak).
  float detectedPeak(float left, float right);
  void limit(float left, float right, float peak, float* out);

  float ceiling_;
  Detect detect_;
  // True peaks: the last 13 input frames (ring by count % 13, two
  // channels) and the inter-sample peak of the interval before the frame
  // being detected.
  static constexpr int kHistory = 13;
  std::array<float, 2 * kHistory> history_;
  int64_t taken_ = 0;
  float intervalBefore_ = 0;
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
