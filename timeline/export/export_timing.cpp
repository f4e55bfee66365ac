/*
 * Keeps each output frame's instant as an exact fraction of source ticks, so no rounding builds up
 * over a long export. The constructor fixes the fraction's terms; the due and end tests build an
 * instant from them and leave the choice to the shared picture rule. Spacings noted as pictures
 * are read feed the look-ahead and end tests.
 */
#include "export/export_timing.h"

#include <algorithm>
#include <cmath>

namespace ostrel::host {

ExportTiming::ExportTiming(const SourceClock& clock, int64_t inFrame, int32_t outNum, int32_t outDen)
    : clock_(clock) {
  // Ticks: start + in x rateDen x tbDen / (rateNum x tbNum) + k x outDen x
  // tbDen / (outNum x tbNum), over one denominator.
  const __int128 rateNum = std::max(1, clock.rateNum), rateDen = std::max(1, clock.rateDen);
  const __int128 tbNum = std::max(1, clock.timeBaseNum), tbDen = std::max(1, clock.timeBaseDen);
  const __int128 oNum = std::max(1, outNum), oDen = std::max(1, outDen);
  den_ = rateNum * oNum * tbNum;
  // With a 1/1000 time base, 25 fps counting, 50 fps output, start 0 and in frame 10: den_ 1250,
  // first_ 500000 (tick 400), step_ 25000 (20 ticks).
  first_ = static_cast<__int128>(clock.startTimestamp) * den_ + static_cast<__int128>(inFrame) * rateDen * tbDen * oNum;
  step_ = oDen * tbDen * rateNum;
  nominalSpacing_ = std::max<int64_t>(1, static_cast<int64_t>(rateDen * tbDen / (rateNum * tbNum)));
}

FrameInstant ExportTiming::instantOf(int64_t outputFrame) const {
  FrameInstant instant;
  instant.at = first_ + static_cast<__int128>(outputFrame) * step_;
  instant.spacing = step_;
  instant.den = den_;
  return instant;
}

double ExportTiming::startSeconds() const {
  return static_cast<double>(first_) / static_cast<double>(den_) * clock_.timeBaseNum / clock_.timeBaseDen;
}

int64_t ExportTiming::ticks(double seconds) const {
  // Rounds because a double just under 400 must give 400, not 399.
  return std::llround(seconds * clock_.timeBaseDen / clock_.timeBaseNum);
}

bool ExportTiming::dueBy(int64_t shown, int64_t next, int64_t outputFrame) const {
  // The first output frame shows the in point's picture.
  return outputFrame > 0 && showsNext(instantOf(outputFrame), shown, next);
}

void ExportTiming::noteSource(int64_t previous, int64_t next) {
  const int64_t spacing = next - previous;
  // Repeated or backward timestamps leave both spacings alone; 0 keeps meaning none seen.
  if (spacing <= 0) return;
  lastSpacing_ = spacing;
  closestSpacing_ = closestSpacing_ > 0 ? std::min(closestSpacing_, spacing) : spacing;
}

bool ExportTiming::nextMayBeDue(int64_t shown, int64_t outputFrame) const {
  // Closest spacing 40 tests shown + 20.
  const int64_t soonest = shown + std::max<int64_t>(1, closestSpacing_ / 2);
  return dueBy(shown, soonest, outputFrame);
}

bool ExportTiming::lastCovers(int64_t last, int64_t outputFrame) const {
  const int64_t spacing = lastSpacing_ > 0 ? lastSpacing_ : nominalSpacing_;
  return !pastEnd(instantOf(outputFrame), last, last + spacing);
}

int64_t outputFrameCount(int64_t frameNumbers, double countRate, double outputRate) {
  if (countRate <= 0 || outputRate <= 0 || countRate == outputRate) return frameNumbers;
  // 100 numbers at 25, shown at 30, give 120.
  return std::llround(static_cast<double>(frameNumbers) * outputRate / countRate);
}

}  // namespace ostrel::host
