// Seeking so that decoding reaches a target timestamp, and the bound on the
// work of one search. av_seek_frame with AVSEEK_FLAG_BACKWARD puts the
// demuxer before the target, but some demuxers (MPEG-TS, which searches by
// timestamps of any packet) land between the key frame the target needs and
// the target: decoding then begins at the next key frame, past the target.
// The seek watches the first frame decoded after it; when that one is
// already past the target it seeks again from further back (just before
// that key frame's decoding time, then 25, 50, ... 1600 frames before the
// target), and the caller reads on from the new position. So it does when
// the file ends before any frame came out of the seek.
//
// The bound counts video packets from the key frame the target needs: the
// count starts where the seek landed and starts again at every key frame at
// or before the target, so the packets a seek from further back reads on the
// way to that key frame never cut the target off. A frame up to
// kMaxKeyFrameDistance frames after its key frame is always reached.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Key frames this far apart (screen recorders and conferencing tools write
// intervals of 10 to 30 s; x264's default is 250) still have every frame
// between them reachable.
inline constexpr int64_t kMaxKeyFrameDistance = 1200;

class TargetSeek {
 public:
  // A seek whose state lasts as long as this object.
  // `target` as frame_position.h gives it (the last timestamp at or before
  // the number's instant).
  TargetSeek(MediaContext& ctx, int64_t target) : ctx_(ctx), target_(target), state_(own_) {}
  // A seek whose state is kept in `state` between calls that search for the
  // same target (the export seek).
  TargetSeek(MediaContext& ctx, int64_t target, TargetSeekState& state)
      : ctx_(ctx), target_(target), state_(state) {}
  TargetSeek(const TargetSeek&) = delete;
  TargetSeek& operator=(const TargetSeek&) = delete;

  // Seeks the video stream to the target and flushes the video decoder
  // (and drops the frame a choice left pending, access/picture_walk.h).
  // False when av_seek_frame fails.
  bool seek();

  // Reads on from where an earlier search (`counts`) left the demuxer and
  // the decoder, without seeking, when the last key frame it read lies at or
  // before this target: the bound then stands where a seek to that key frame
  // would have it. False (nothing changed) otherwise.
  bool resume(const SearchCounts& counts);

  // Called with each video packet read; false once the bound is used up (the
  // packet is still the caller's to decode or drop).
  bool countPacket(const AVPacket& packet);
  const SearchCounts& counts() const { return state_.counts; }

  // Called with each frame decoded after seek(). True when the seek was
  // made again from further back (the decoder is flushed: the caller drops
  // this frame and reads on).
  bool reseekIfPast(const AVFrame& frame);

  // Called when the file has ended and the drained decoder gave nothing that
  // reaches the target; `seeksBeforeDrain` is seeks() from before draining.
  // True when reading goes on: a drained frame lay past the target and the
  // seek was already made again, or no frame came out since the last seek
  // (an MPEG-TS seek near the end can land after the last key frame, where
  // nothing decodes) and it is made again now from further back. Either way
  // the decoder is flushed and the caller reads on.
  bool readOnAtEnd(int seeksBeforeDrain);

  // How many seeks were made.
  int seeks() const { return state_.retries + 1; }

 private:
  bool seekTo(int64_t timestamp);
  bool seekFurtherBack();

  MediaContext& ctx_;
  int64_t target_;
  TargetSeekState own_;
  TargetSeekState& state_;
};

}  // namespace ostrel::media
