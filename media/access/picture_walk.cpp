/*
 * Holds the best picture so far and, once a later one loses to it, keeps that one as pending.
 */
#include "access/picture_walk.h"

namespace ostrel::media {

bool PictureWalk::offer(AVFrame& frame) {
  FramePtr taken(av_frame_alloc());
  if (!taken) return false;
  // Moving the reference leaves the caller's frame blank for the next receive.
  av_frame_move_ref(taken.get(), &frame);
  if (!held_ || showsNext(instant_, walkTicks(*held_), walkTicks(*taken))) {
    held_ = std::move(taken);
    // No later picture is nearer than one at or after the instant.
    return settlesAt(instant_, walkTicks(*held_));
  }
  pending_ = std::move(taken);
  return true;
}

bool PictureWalk::settleAtEnd(int64_t end) const {
  if (!held_) return false;
  return end == AV_NOPTS_VALUE || !pastEnd(instant_, walkTicks(*held_), end);
}

void PictureWalk::startFrom(const AVFrame& frame) {
  FramePtr copy(av_frame_clone(&frame));
  // When the clone fails, the frame held before stays.
  if (copy) held_ = std::move(copy);
}

}  // namespace ostrel::media
