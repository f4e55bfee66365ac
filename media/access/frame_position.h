// Frame numbers and frame times. A frame number is a zero-based count at the
// rate recorded in the context at open (the video stream's average rate),
// counted from the video stream's start time (see context/video_stream.h):
// frame 0 is the stream's first frame also when a container starts its clock
// elsewhere (MPEG-TS about 1.4 s, an MP4 without an edit list or an AVI
// after its B-frame delay). A frame reaches a target when its best-effort timestamp is
// at or after it; the target lies a rounding tolerance (half a millisecond,
// at least a tick, less than half a frame) before the number's exact time,
// so a picture that a muxer wrote a hair early is still that number's.
// Every path that turns a frame number into a timestamp goes through here.
//
// Times handed back to the host stay on the stream's own time line (the
// timestamp times the time base): they are the times the playback clock and
// the audio use, so frame 0 of a stream starting at 1.44 s reports 1.44 s.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// The frame number's target in the video stream's time base: the start
// timestamp plus one frame duration per number, rounded to nearest, less
// the rounding tolerance.
int64_t targetTimestamp(const MediaContext& ctx, int64_t frameNumber);

// How far before a frame number's time a picture may sit and still be that
// number's picture, in the stream's time base: half a millisecond, at least
// one tick; always less than half a frame, so in a time base as coarse as
// the frames (one tick each) the picture before never takes a number's
// place. A target plus this is the number's exact time.
int64_t roundingTolerance(const MediaContext& ctx);

// True when the frame's best-effort timestamp is known and >= target.
bool reachesTarget(const AVFrame& frame, int64_t target);

// Gives a frame that the decoder handed out without any timestamp (the last
// pictures drained from MPEG-4 Part 2 with B-frames in AVI) the time right
// after the frame before it: that frame's best-effort timestamp plus its
// duration, or one frame at the count rate when it states none. Every
// frame-access path calls it on each frame it receives, under accessMutex,
// so such a frame is delivered in its place instead of at no time at all.
void placeUntimedFrame(MediaContext& ctx, AVFrame& frame);

// The frame's time in seconds on the stream's time line (0.0 for a time base
// with numerator 0).
double frameSeconds(const MediaContext& ctx, const AVFrame& frame);

}  // namespace ostrel::media
