// Holding the playback threads idle for an export that uses the demuxer, the
// decoders or the converters itself while playback is paused (a frame fetch
// for scrubbing, the export readers). Pause only asks the threads to stop at
// their next step; until they have, the demux thread may be inside
// av_read_frame and the video thread inside avcodec_send_packet, on the very
// objects the fetch seeks and flushes. A hold waits for their idle
// acknowledgements as SeekAndPrepare does (playback/handoff.h) and, when the
// last hold ends, lets them work again as they were, so playback resumes on
// the next Play as if nothing had happened.
#pragma once

#include "context/media_context.h"

namespace ostrel::media {

class PlaybackHold {
 public:
  // Always: the threads are made idle whatever they do (the frame access).
  // WhilePaused: waited for only while playback is paused or stopped, for
  // the info exports, which read nothing the threads write and need not
  // stall a playing file.
  enum class When { Always, WhilePaused };

  explicit PlaybackHold(MediaContext& ctx, When when = When::Always);
  ~PlaybackHold();
  PlaybackHold(const PlaybackHold&) = delete;
  PlaybackHold& operator=(const PlaybackHold&) = delete;

 private:
  MediaContext& ctx_;
  bool held_ = false;
};

// Lets the threads work (sets running); while a hold is on, sets instead what
// the last hold gives back, so Play or a seek on another thread never starts
// them under a fetch. packetQueueMutex held.
void setRunningLocked(MediaContext& ctx);

}  // namespace ostrel::media
