// Conversion ahead of the clock: the video thread converts the frames due
// next to BGRA while they wait in the frame queue, so that GetSyncedFrame
// only copies a picture (a 4K frame takes 4 to 15 ms to convert, a good
// part of a frame's 33 ms at 30 fps, and the host's display loop would wait
// for it at every pull).
#pragma once

#include "context/frame_delivery.h"
#include "context/media_context.h"
#include "playback/packet_queue.h"

namespace ostrel::media {

class AheadConverter {
 public:
  // Video thread, while it may work: converts the first
  // kFramesConvertedAhead frames of the queue that the clock has not passed
  // and that are not converted yet, one at a time outside the queue lock. A frame GetSyncedFrame took
  // meanwhile is converted by that call itself; its conversion here is
  // dropped.
  void run(MediaContext& ctx);

 private:
  BgraConverter converter_;
  BufferPoolPtr pool_;  // pictures of poolBytes_, reused from frame to frame
  size_t poolBytes_ = 0;
};

}  // namespace ostrel::media
