// Where each clip of a timeline lies in output frames, and the checks that
// need the clips' lengths: overlaps, transitions longer than a clip, a
// range past its source's end. Pure: the sources' timings are in the clips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/timeline.h"

namespace ostrel::host {

struct ClipSpan {
  int64_t start = 0, end = 0;  // output frames [start, end), transitions included
};

struct TimelineLayout {
  Rational outputRate{25, 1};  // output frames per second
  int64_t frameCount = 0;      // the timeline's length: the end of its last clip
  // spans[t][c]: clip c of track t (empty for a sound-only track).
  std::vector<std::vector<ClipSpan>> spans;
};

// The rate a timeline without its own runs at: its first source clip's
// (25 fps without any source clip).
Rational firstSourceRate(const Timeline& timeline);

// Output frames a source clip lasts: its source frames' time divided by its
// speed, at the output rate, to the nearest frame.
int64_t sourceClipFrames(const Clip& clip, Rational outputRate);

// The first output sample of output frame `frame` at kMixRate, to the
// nearest sample: where sound meets picture.
int64_t sampleOfFrame(int64_t frame, Rational outputRate);

// Lays the timeline out. A clip starts where the previous one of its track
// ends, less its transition's frames, or at its "start". Refuses, naming the
// clip (and the other clip where two are involved): an overlap other than a
// transition's, a transition on a track's first clip or after a gap, a
// transition longer than either of its clips or running into the previous
// clip's own transition, a source range past the source's end, and a
// timeline without any clip. The output rate is the timeline's own or the
// first source clip's (25 fps without any source clip).
//
// Sound pieces are checked too, naming the piece (and the other piece where
// two are involved): an in or out point past the end of its file's sound
// (when the end is known, soundEndSample > 0), fades in and out that
// together last longer than the piece, and two pieces of one sound track
// that play at the same time (a looped piece plays to the timeline's end).
bool layOutTimeline(const Timeline& timeline, TimelineLayout& layout, std::string& error);

// Sound a piece's out point may lie past its file's measured end: an AAC
// track ends on a whole 21 ms frame and a file's length is often written
// rounded, so "out": 3 on a 3 s file is its end, not past it.
constexpr int64_t kSoundEndSlackSamples = kMixRate / 20;

// Refuses a timeline on which more than `most` source clips show on one
// output frame (the render library has a fixed number of upload slots),
// naming the frame and the clips.
bool checkSourcesShowingAtOnce(const Timeline& timeline, const TimelineLayout& layout, int most, std::string& error);

}  // namespace ostrel::host
