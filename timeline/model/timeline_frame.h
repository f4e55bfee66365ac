// What each picture track shows on one output frame: which clips, which
// instant of their sources, and how a transition between two of them looks
// at that frame. Pure; the compositor draws what it says.
#pragma once

#include <cstdint>
#include <vector>

#include "model/timeline.h"
#include "model/timeline_layout.h"

namespace ostrel::host {

// One clip as it is drawn on one output frame.
struct ClipShot {
  size_t clip = 0;         // index in its track
  int64_t clipFrame = 0;   // 0 on the clip's first frame
  // Source clips: the instant this frame stands for on the readers' time
  // line (seconds), and how much source time one output frame lasts: the
  // clip's reader shows the picture the frame-number rule chooses for them
  // (common/picture_choice.h), as the export of one source does.
  Rational sourceSeconds{0, 1};
  Rational sourceSpacing{1, 1};
  // What the transition does to the clip's picture on this frame.
  float opacity = 1;               // multiplies the clip's own opacity
  float shiftX = 0, shiftY = 0;    // moves the picture, in canvas widths and heights
  // The part of the canvas the clip may draw on, in canvas fractions.
  float left = 0, top = 0, right = 1, bottom = 1;
};

// A track on one frame: nothing, one clip, or during a transition the clip
// it comes from (first, drawn below) and the one it goes to.
struct TrackShot {
  std::vector<ClipShot> shots;
  // During a transition: how far it is, 0..1 exclusive, (j + 1/2) / N on
  // its frame j of N, so an odd transition's middle frame is exactly 1/2.
  double progress = 0;
};

// The shots of every track (bottom first) on output frame `frame`. Gaps
// and frames past a track's end show nothing.
std::vector<TrackShot> shotsAt(const Timeline& timeline, const TimelineLayout& layout, int64_t frame);

// The source instant of output frame `clipFrame` of a source clip: its
// file's start, its in point and the frames into it, each to the nearest
// tick (rational.h), so within 2.2 ns of the exact sum and exact where each
// is a whole number of ticks. Throws std::overflow_error past the range;
// layOutTimeline refuses a clip whose instants leave it.
Rational sourceSecondsAt(const Clip& clip, Rational outputRate, Rational clipFrame);

}  // namespace ostrel::host
