// When each source frame of an export is shown. Output frame k stands for
// the source time start + k / output rate (start: the time of the first
// source frame read). At the source's own counting rate, frame k shows what
// frame number in + k shows everywhere else (a fetch, the export seek, a
// proxy): the first source frame at or after that time, within the
// rounding tolerance frame numbers allow (half a millisecond). At another
// rate it shows the last source frame due by then, so source frames repeat
// or are skipped as the two rates demand, as ffmpeg's fps filter does: a
// source frame is due from the output frame nearest its time on. The sound
// is cut from the same start, so picture and sound stay together on sources
// of variable frame rate too.
#pragma once

#include <cstdint>
#include <functional>

namespace ostrel::host {

class ExportTiming {
 public:
  // startSeconds: the first source frame's time (the frame readers' time
  // line). sourceFrameSeconds: the nominal spacing of source frames (one
  // over the rate frame numbers count at), until real spacings are seen; an
  // output rate of one over it is the source's counting rate.
  ExportTiming(double startSeconds, double outputRate, double sourceFrameSeconds);

  double startSeconds() const { return start_; }

  // At the counting rate: the earliest time a source frame may have and be
  // output frame k's, as the media library compares it (GetFrameTime of the
  // in point + k). Unset, the output frames' times less half a millisecond.
  // Taken only when the first source frame read is output frame 0's by
  // them (a file whose timestamps start a frame after its stated start
  // would shift every number by one: the output then keeps its own clock).
  void useFrameTimes(std::function<double(int64_t)> earliest);

  // The first output frame on which a source frame at `seconds` is shown
  // when the rates differ.
  int64_t firstOutputFrame(double seconds) const;
  // Whether the source frame at `seconds`, the one after the last noted
  // (or after the first frame), is due on `outputFrame`: at the counting
  // rate, once the frame before it lies before that output frame's time.
  bool dueBy(double seconds, int64_t outputFrame) const;

  // Records the spacing of two successive source frames; `seconds` is then
  // the frame shown.
  void noteSource(double previousSeconds, double seconds);
  // Whether the source frame after one at `seconds` may already be due on
  // `outputFrame`, judged by the closest spacing seen so far: only then
  // must its reading finish before that output frame is composed. (A
  // source whose rate rises can show its first closer frame one output
  // frame late.)
  bool nextMayBeDue(double seconds, int64_t outputFrame) const;
  // Whether the last source frame, at `seconds`, still covers `outputFrame`
  // (its time plus one spacing has not come).
  bool lastCovers(double seconds, int64_t outputFrame) const;

 private:
  // Whether the frame shown at `seconds` no longer reaches `outputFrame`
  // (at the counting rate).
  bool passedBy(double seconds, int64_t outputFrame) const;
  double earliestFor(int64_t outputFrame) const;

  double start_, rate_;
  double nominalSpacing_, closestSpacing_ = 0, lastSpacing_ = 0;
  bool countingRate_;
  double shown_;  // the time of the source frame shown last
  std::function<double(int64_t)> earliest_;
};

// Output frames of a range of `frameNumbers` source frame numbers counted at
// `countRate`, shown at `outputRate` (equal rates: the same number).
int64_t outputFrameCount(int64_t frameNumbers, double countRate, double outputRate);

}  // namespace ostrel::host
