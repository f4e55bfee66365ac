#include "mix/peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace ostrel::host {

void PeakLimiter::reset() {
  delayLine_.fill(0);
  needed_.fill(1);
  released_.fill(1);
  minFront_ = minBack_ = 0;
  count_ = 0;
  lastReleased_ = 1;
  sum_ = kWindow;
}

void PeakLimiter::process(const float* in, float* out, int64_t frames) {
  const double recovery = 1 - std::exp(-1 / kReleaseSamples);
  for (int64_t i = 0; i < frames; ++i) {
    const float left = in[2 * i], right = in[2 * i + 1];
    const int slot = static_cast<int>(count_ % kWindow);
    // The frame leaving the delay line is the one this output is of.
    const float oldLeft = delayLine_[2 * slot], oldRight = delayLine_[2 * slot + 1];
    const float oldNeeded = needed_[slot];
    delayLine_[2 * slot] = left;
    delayLine_[2 * slot + 1] = right;
    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float need = peak > kCeiling ? kCeiling / peak : 1.0f;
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
    out[2 * i] = oldLeft * gain;
    out[2 * i + 1] = oldRight * gain;
    ++count_;
  }
}

}  // namespace ostrel::host
