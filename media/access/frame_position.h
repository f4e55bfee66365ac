// Frame numbers and frame times. A frame number is a zero-based count at the
// rate recorded in the context at open (the video stream's average rate),
// counted from the video stream's start time (see context/video_stream.h):
// frame 0 is the stream's first frame also when a container starts its clock
// elsewhere (MPEG-TS about 1.4 s, an MP4 without an edit list or an AVI
// after its B-frame delay). Number n stands for the instant start + n / rate
// and shows the picture that common/picture_choice.h chooses for it, with a
// spacing of one frame at that rate (access/picture_walk.h walks the decoded
// frames to it). Every path that turns a frame number into a timestamp goes
// through here.
//
// Times handed back to the host stay on the stream's own time line (the
// timestamp times the time base): they are the times the playback clock and
// the audio use, so frame 0 of a stream starting at 1.44 s reports 1.44 s.
#pragma once

#include <cstdint>

#include "common/picture_choice.h"
#include "context/media_context.h"

namespace ostrel::media {

// The instant and spacing of frame number `frameNumber`, in ticks of the
// video stream's time base, exactly: start + n x rate.den / rate.num.
FrameInstant frameInstant(const MediaContext& ctx, int64_t frameNumber);

// Where a search for the picture of `instant` seeks to: the last timestamp
// at or before the instant (saturated to the 64-bit range), so that the
// pictures on both sides of it are decoded.
int64_t seekTimestamp(const FrameInstant& instant);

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
