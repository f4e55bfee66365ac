// Which source picture a frame shows: the one rule of the media library's
// frame numbers (fetch, export seek, fast forward, playback's seek) and of
// the host's exports (one source, a timeline's clips), in exact integer
// arithmetic on the video stream's timestamps.
//
// A frame stands for an instant on the source's time line and lasts one
// spacing (a frame number: its time, start + n / counting rate, and one
// frame at that rate; an output frame: the source instant it stands for and
// one output frame of source time). It shows the picture nearest to the
// instant among those earlier than the instant plus half a spacing; a tie
// goes to the later picture; when no picture is that early, the first one.
// So:
//  - a picture is never shown before the frame nearest its own time (it
//    stays within half a frame of its sound), and a gap in the pictures
//    holds the one before it;
//  - pictures spaced as the frames are (a drifting clock, timestamps a hair
//    early or late, as other muxers write them) each have a frame of their
//    own as long as they stay within half a frame of it;
//  - a faster source shows, on each frame, the picture nearest its instant
//    (a clip's first frame, at its in point's instant, that very picture).
// The last picture stands for the instants up to half its length after it;
// past that, the stream has ended (its end is judged as one more picture).
//
// Pictures come in presentation order, and the choice walks them: starting
// from one at or before the answer, the next replaces the current one while
// showsNext says so. The distance to the instant falls and then rises
// along the pictures, so the walk stops at the answer, wherever it starts;
// it stops at once on a picture at or after the instant (settlesAt), so
// pictures exactly on their numbers' times need no look ahead.
#pragma once

#include <cstdint>

namespace ostrel {

// An instant and a spacing in ticks of a stream's time base, as fractions
// over one denominator: instant = at / den, spacing = spacing / den.
// 128 bits: a time base of 1/90000 with rates of six decimals and
// timestamps of days stays far inside.
struct FrameInstant {
  __int128 at = 0;
  __int128 spacing = 1;
  __int128 den = 1;  // > 0
};

// The instant `atNum / atDen` seconds with a spacing of `spacingNum /
// spacingDen` seconds, in ticks of `tickNum / tickDen` seconds. Every
// denominator and the tick must be positive.
inline FrameInstant instantInTicks(int64_t atNum, int64_t atDen, int64_t spacingNum, int64_t spacingDen,
                                   int64_t tickNum, int64_t tickDen) {
  FrameInstant instant;
  instant.den = static_cast<__int128>(atDen) * spacingDen * tickNum;
  instant.at = static_cast<__int128>(atNum) * spacingDen * tickDen;
  instant.spacing = static_cast<__int128>(spacingNum) * atDen * tickDen;
  return instant;
}

// Whether the picture at `next` (ticks) is shown instead of the one at
// `previous`, the picture before it, for `frame`: `next` lies before the
// instant plus half a spacing and is at least as near the instant.
inline bool showsNext(const FrameInstant& frame, int64_t previous, int64_t next) {
  const __int128 n = next, p = previous;
  return 2 * n * frame.den < 2 * frame.at + frame.spacing && (p + n) * frame.den <= 2 * frame.at;
}

// Whether `frame` lies past the stream's end, after its last picture at
// `last` that lasts until `end` (ticks): the end, taken as a picture, would
// replace the last one.
inline bool pastEnd(const FrameInstant& frame, int64_t last, int64_t end) {
  return end > last && showsNext(frame, last, end);
}

// Whether the picture at `ticks` may be the answer for `frame` or one
// before it (it lies at or before the instant): a walk may start there.
inline bool atOrBefore(const FrameInstant& frame, int64_t ticks) {
  return static_cast<__int128>(ticks) * frame.den <= frame.at;
}

// Whether the walk may stop at a picture at `ticks` it has reached without
// looking at the next one: a picture at or after the instant is nearer than
// any later one.
inline bool settlesAt(const FrameInstant& frame, int64_t ticks) {
  return static_cast<__int128>(ticks) * frame.den >= frame.at;
}

}  // namespace ostrel
