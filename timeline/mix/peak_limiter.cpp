#include "mix/peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace ostrel::host {
namespace {

// ITU-R BS.1770-4 Annex 2: the 48-tap, 4-phase FIR that oversamples by 4
// for true-peak measurement. kPhases[p][i] weighs the i-th of 12
// consecutive samples for the value p/4 of the way after the sixth.
constexpr float kPhases[4][12] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
     0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
     0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
     0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
     0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f}};

}  // namespace

PeakLimiter::PeakLimiter(float ceiling, Detect detect) : ceiling_(ceiling), detect_(detect) { reset(); }

void PeakLimiter::reset() {
  history_.fill(0);
  taken_ = 0;
  intervalBefore_ = 0;
  delayLine_.fill(0);
  needed_.fill(1);
  released_.fill(1);
  minFront_ = minBack_ = 0;
  count_ = 0;
  lastReleased_ = 1;
  sum_ = kWindow;
}

float PeakLimiter::detectedPeak(float left, float right) {
  if (detect_ == Detect::SamplePeak) return std::max(std::fabs(left), std::fabs(right));
  const int newest = static_cast<int>(taken_ % kHistory);
  history_[2 * newest] = left;
  history_[2 * newest + 1] = right;
  ++taken_;
  // The frame detected now is kTruePeakLead before the newest; the interval
  // after it is interpolated from the 12 frames ending with the newest.
  auto frameAt = [&](int back, int channel) {  // back = 0: the newest
    return history_[2 * ((newest - back + kHistory) % kHistory) + channel];
  };
  float after = 0;
  for (int channel = 0; channel < 2; ++channel) {
    for (const auto& phase : kPhases) {
      float v = 0;
      for (int i = 0; i < 12; ++i) v += phase[i] * frameAt(11 - i, channel);
      after = std::max(after, std::fabs(v));
    }
  }
  const float own = std::max(std::fabs(frameAt(kTruePeakLead, 0)), std::fabs(frameAt(kTruePeakLead, 1)));
  const float peak = std::max({own, intervalBefore_, after});
  intervalBefore_ = after;
  return peak;
}

void PeakLimiter::process(const float* in, float* out, int64_t frames) {
  for (int64_t i = 0; i < frames; ++i) {
    const float peak = detectedPeak(in[2 * i], in[2 * i + 1]);
    // The frame the peak is of: the input itself, or kTruePeakLead frames
    // before it.
    float left = in[2 * i], right = in[2 * i + 1];
    if (detect_ == Detect::TruePeak) {
      const int at = static_cast<int>((taken_ - 1 - kTruePeakLead) % kHistory + kHistory) % kHistory;
      left = history_[2 * at];
      right = history_[2 * at + 1];
    }
    limit(left, right, peak, out + 2 * i);
  }
}

void PeakLimiter::limit(float left, float right, float peak, float* out) {
  const double recovery = 1 - std::exp(-1 / kReleaseSamples);
  const int slot = static_cast<int>(count_ % kWindow);
  // The frame leaving the delay line is the one this output is of.
  const float oldLeft = delayLine_[2 * slot], oldRight = delayLine_[2 * slot + 1];
  const float oldNeeded = needed_[slot];
  delayLine_[2 * slot] = left;
  delayLine_[2 * slot + 1] = right;
  const float need = peak > ceiling_ ? ceiling_ / peak : 1.0f;
  needed_[slot] = need;

  // Sliding minimum of the needed gains of frames count_ - kWindow (the
  // one output now) to count_: every released gain the average below
  // takes for the outgoing frame was held at or below its need.
  while (minBack_ != minFront_ && minQueue_[(minBack_ + kQueue - 1) % kQueue].gain >= need)
    minBack_ = (minBack_ + kQueue - 1) % kQueue;
  minQueue_[minBack_] = {count_, need};
  minBack_ = (minBack_ + 1) % kQueue;
  if (minQueue_[minFront_].frame < count_ - kWindow) minFront_ = (minFront_ + 1) % kQueue;
  const double held = minQueue_[minFront_].gain;

  lastReleased_ = std::min(held, lastReleased_ + (1 - lastReleased_) * recovery);
  sum_ += lastReleased_ - released_[slot];
  released_[slot] = lastReleased_;
  // The oldest frame's own needed gain bounds the average too, so that
  // rounding in the running sum can never let a peak through.
  const float gain = static_cast<float>(std::min(sum_ / kWindow, static_cast<double>(oldNeeded)));
  out[0] = oldLeft * gain;
  out[1] = oldRight * gain;
  ++count_;
}

}  // namespace ostrel::host
