#include "export_timing.h"

#include <algorithm>
#include <cmath>

namespace ostrel::host {

namespace {

// Source and output times come from different rationals through doubles;
// a time exactly between two output frames still goes to the later one, as
// the fps filter's rounding does.
constexpr double kTieSlack = 1e-6;

}  // namespace

ExportTiming::ExportTiming(double startSeconds, double outputRate, double sourceFrameSeconds)
    : start_(startSeconds), rate_(outputRate), nominalSpacing_(sourceFrameSeconds) {}

int64_t ExportTiming::firstOutputFrame(double seconds) const {
  return static_cast<int64_t>(std::floor((seconds - start_) * rate_ + 0.5 + kTieSlack));
}

void ExportTiming::noteSource(double previousSeconds, double seconds) {
  const double spacing = seconds - previousSeconds;
  if (spacing <= 0) return;
  lastSpacing_ = spacing;
  closestSpacing_ = closestSpacing_ > 0 ? std::min(closestSpacing_, spacing) : spacing;
}

bool ExportTiming::nextMayBeDue(double seconds, int64_t outputFrame) const {
  // Before any spacing is known the next frame has to be looked at.
  if (closestSpacing_ <= 0) return true;
  return dueBy(seconds + closestSpacing_, outputFrame);
}

bool ExportTiming::lastCovers(double seconds, int64_t outputFrame) const {
  const double spacing = lastSpacing_ > 0 ? lastSpacing_ : nominalSpacing_;
  return !dueBy(seconds + spacing, outputFrame);
}

int64_t outputFrameCount(int64_t frameNumbers, double countRate, double outputRate) {
  if (countRate <= 0 || outputRate <= 0 || countRate == outputRate) return frameNumbers;
  return std::llround(static_cast<double>(frameNumbers) * outputRate / countRate);
}

}  // namespace ostrel::host
