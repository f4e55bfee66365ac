#include "export/export_timing.h"

#include <algorithm>
#include <cmath>

namespace ostrel::host {

namespace {

// Source and output times come from different rationals through doubles;
// a time exactly between two output frames still goes to the later one, as
// the fps filter's rounding does.
constexpr double kTieSlack = 1e-6;
// How far before a frame number's time a source frame still is that
// number's (the media library's rounding tolerance: muxers that truncate
// timestamps write frames a hair early).
constexpr double kRoundingSeconds = 0.0005 + kTieSlack;

}  // namespace

ExportTiming::ExportTiming(double startSeconds, double outputRate, double sourceFrameSeconds)
    : start_(startSeconds),
      rate_(outputRate),
      nominalSpacing_(sourceFrameSeconds),
      countingRate_(std::fabs(outputRate * sourceFrameSeconds - 1.0) < 1e-9),
      shown_(startSeconds) {}

void ExportTiming::useFrameTimes(std::function<double(int64_t)> earliest) {
  if (earliest && earliest(0) <= start_ && start_ < earliest(1)) earliest_ = std::move(earliest);
}

double ExportTiming::earliestFor(int64_t outputFrame) const {
  if (earliest_) return earliest_(outputFrame);
  return start_ + static_cast<double>(outputFrame) / rate_ - kRoundingSeconds;
}

bool ExportTiming::passedBy(double seconds, int64_t outputFrame) const { return seconds < earliestFor(outputFrame); }

bool ExportTiming::dueBy(double seconds, int64_t outputFrame) const {
  if (countingRate_) return passedBy(shown_, outputFrame);
  return firstOutputFrame(seconds) <= outputFrame;
}

int64_t ExportTiming::firstOutputFrame(double seconds) const {
  return static_cast<int64_t>(std::floor((seconds - start_) * rate_ + 0.5 + kTieSlack));
}

void ExportTiming::noteSource(double previousSeconds, double seconds) {
  shown_ = seconds;
  const double spacing = seconds - previousSeconds;
  if (spacing <= 0) return;
  lastSpacing_ = spacing;
  closestSpacing_ = closestSpacing_ > 0 ? std::min(closestSpacing_, spacing) : spacing;
}

bool ExportTiming::nextMayBeDue(double seconds, int64_t outputFrame) const {
  if (countingRate_) return passedBy(seconds, outputFrame);
  // Before any spacing is known the next frame has to be looked at.
  if (closestSpacing_ <= 0) return true;
  return dueBy(seconds + closestSpacing_, outputFrame);
}

bool ExportTiming::lastCovers(double seconds, int64_t outputFrame) const {
  const double spacing = lastSpacing_ > 0 ? lastSpacing_ : nominalSpacing_;
  // The last frame lasts one spacing; at the counting rate it stands for
  // the output frames whose time comes within half of it.
  if (countingRate_) return earliestFor(outputFrame) <= seconds + spacing / 2;
  return firstOutputFrame(seconds + spacing) > outputFrame;
}

int64_t outputFrameCount(int64_t frameNumbers, double countRate, double outputRate) {
  if (countRate <= 0 || outputRate <= 0 || countRate == outputRate) return frameNumbers;
  return std::llround(static_cast<double>(frameNumbers) * outputRate / countRate);
}

}  // namespace ostrel::host
