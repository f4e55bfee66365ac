// Which source picture each output frame of a one-source export shows:
// the rule of common/picture_choice.h, the one the media library's frame
// numbers follow, on the source's timestamps exactly. Output frame k stands
// for the source instant of the in point's number plus k output frames and
// lasts one output frame; at the source's own counting rate that is the
// instant of frame number in + k, so the export shows what a fetch of that
// number shows. The first output frame shows the in point's picture (what
// the export seek delivers). The sound is cut from the same instant, so a
// picture is never more than half an output frame from its sound, on
// sources of variable frame rate too.
#pragma once

#include <cstdint>

#include "common/picture_choice.h"

namespace ostrel::host {

// A source's clock as the media library reports it (GetVideoTiming,
// GetVideoTimeBase): its time base, frame 0's timestamp, the counting rate.
struct SourceClock {
  int32_t timeBaseNum = 1, timeBaseDen = 1;
  int64_t startTimestamp = 0;
  int32_t rateNum = 25, rateDen = 1;
};

class ExportTiming {
 public:
  // Output frames at outNum / outDen per second from source frame number
  // `inFrame` on.
  ExportTiming(const SourceClock& clock, int64_t inFrame, int32_t outNum, int32_t outDen);

  // Output frame 0's instant in seconds on the readers' time line: where
  // the sound starts.
  double startSeconds() const;
  // A time the readers hand back, as the timestamp it was made from.
  int64_t ticks(double seconds) const;

  // Whether the source picture at `next` (ticks), the one after `shown`,
  // is shown instead of it on `outputFrame`.
  bool dueBy(int64_t shown, int64_t next, int64_t outputFrame) const;
  // Records the spacing of two successive source pictures.
  void noteSource(int64_t previous, int64_t next);
  // Whether the picture after `shown`, not read yet, may already be due on
  // `outputFrame`: only then must its reading finish before that frame is
  // composed. Judged by a picture at least half the closest spacing seen
  // after `shown` (a tick before any), so a source whose spacing more than
  // halves at once may show its first closer picture one output frame late.
  bool nextMayBeDue(int64_t shown, int64_t outputFrame) const;
  // Whether the last source picture, at `last`, still covers `outputFrame`
  // (it lasts one spacing, the last seen or else one frame at the counting
  // rate).
  bool lastCovers(int64_t last, int64_t outputFrame) const;

 private:
  FrameInstant instantOf(int64_t outputFrame) const;

  SourceClock clock_;
  // Output frame k's instant in ticks: (first_ + k x step_) / den_; one
  // output frame is step_ / den_ ticks.
  __int128 first_ = 0, step_ = 1, den_ = 1;
  int64_t nominalSpacing_ = 1;  // ticks of one frame at the counting rate
  int64_t closestSpacing_ = 0, lastSpacing_ = 0;
};

// Output frames of a range of `frameNumbers` source frame numbers counted at
// `countRate`, shown at `outputRate` (equal rates: the same number).
int64_t outputFrameCount(int64_t frameNumbers, double countRate, double outputRate);

}  // namespace ostrel::host
