// The walk of common/picture_choice.h over decoded frames: the frame-access
// paths offer each frame they take from the video decoder, in presentation
// order, and the walk keeps the one a frame instant shows so far. It
// settles on a picture at or after the instant at once; otherwise the frame
// that settles it (the first one not shown instead) is taken from the
// decoder too: the walk hands it back as the pending frame, which the next
// read in order gives out first (access/sequential_read.h) and a fetch
// ahead starts from (access/frame_fetch.h), so no picture is lost to the
// look ahead.
#pragma once

#include "common/picture_choice.h"
#include "context/media_context.h"

namespace ostrel::media {

class PictureWalk {
 public:
  explicit PictureWalk(const FrameInstant& instant, FramePtr held = nullptr)
      : instant_(instant), held_(std::move(held)) {}

  // Offers a timed frame (moved from). True when the walk has settled: the
  // held frame is the answer, and `frame`'s picture, when it is not that
  // one, is pending.
  bool offer(AVFrame& frame);
  // At the stream's end, after the last frame was offered: true when the
  // held frame is the answer, false when the instant lies past the stream's
  // end (`end`: where the last frame ends, AV_NOPTS_VALUE unknown) or no
  // frame came.
  bool settleAtEnd(int64_t end) const;
  // Starts the walk from a frame known to lie at or before the answer (the
  // last answer of an earlier walk towards an instant not later).
  void startFrom(const AVFrame& frame);

  const FrameInstant& instant() const { return instant_; }
  bool holding() const { return held_ != nullptr; }
  AVFrame& held() { return *held_; }
  // The frame that settled the walk; null before.
  FramePtr takePending() { return std::move(pending_); }
  FramePtr takeHeld() { return std::move(held_); }
  // The held frame could not be delivered: the pending one takes its place
  // and the walk goes on from there.
  void declineHeld() { held_ = std::move(pending_); }

 private:
  FrameInstant instant_;
  FramePtr held_;
  FramePtr pending_;
};

// A frame's timestamp as the walk compares it (best effort; the frame must
// have one).
inline int64_t walkTicks(const AVFrame& frame) { return frame.best_effort_timestamp; }

}  // namespace ostrel::media
