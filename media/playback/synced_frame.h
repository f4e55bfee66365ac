// GetSyncedFrame: hands out the video frame that is due by the audio clock.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

inline constexpr int32_t kSyncedDelivered = 0;
inline constexpr int32_t kSyncedQueueEmpty = -3;
inline constexpr int32_t kSyncedNotYetDue = -4;

struct SyncedFrameInfo {
  int32_t width = 0;  // the context's targetWidth
  int32_t height = 0;  // the context's targetHeight
  int32_t bytesPerPixel = 0;
  double seconds = 0.0;  // the delivered frame's time
};

// The rule, against the clock read once per call (the sample being heard,
// playbackClock):
//  - the clock counts half the host's pull interval ahead (at most half a
//    frame): a frame shown at one pull stays up until the next, and so is
//    centred on the moment its sound is heard;
//  - a front frame whose successor's time that has reached is dropped
//    (stale frames are never shown late; a lone frame is never dropped);
//  - the front frame is due once that has reached its time, and is then
//    taken: each frame is handed out at most once;
//  - otherwise kSyncedNotYetDue, and the frame stays queued.
// A taken frame is written into `buffer` (when not null and the frame has
// a picture) outside the queue lock, at a row pitch of 4 x targetWidth: a
// copy of the BGRA picture the video thread converted ahead, or converted
// here when it has not yet.
int32_t getSyncedFrame(MediaContext& ctx, uint8_t* buffer, SyncedFrameInfo* info);

}  // namespace ostrel::media
