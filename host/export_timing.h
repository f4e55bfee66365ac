// When each source frame of an export is shown. Output frame k stands for
// the source time start + k / output rate (start: the time of the first
// source frame read), and shows the last source frame due by then, so
// source frames repeat or are skipped as the two rates demand, as ffmpeg's
// fps filter does: a source frame is due from the output frame nearest its
// time on. The sound is cut from the same start, so picture and sound stay
// together on sources of variable frame rate too.
#pragma once

#include <cstdint>

namespace ostrel::host {

class ExportTiming {
 public:
  // startSeconds: the first source frame's time (the frame readers' time
  // line). sourceFrameSeconds: the nominal spacing of source frames (one
  // over the rate frame numbers count at), until real spacings are seen.
  ExportTiming(double startSeconds, double outputRate, double sourceFrameSeconds);

  double startSeconds() const { return start_; }

  // The first output frame on which a source frame at `seconds` is shown.
  int64_t firstOutputFrame(double seconds) const;
  bool dueBy(double seconds, int64_t outputFrame) const { return firstOutputFrame(seconds) <= outputFrame; }

  // Records the spacing of two successive source frames.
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
  double start_, rate_;
  double nominalSpacing_, closestSpacing_ = 0, lastSpacing_ = 0;
};

// Output frames of a range of `frameNumbers` source frame numbers counted at
// `countRate`, shown at `outputRate` (equal rates: the same number).
int64_t outputFrameCount(int64_t frameNumbers, double countRate, double outputRate);

}  // namespace ostrel::host
