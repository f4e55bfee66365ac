#include "playback/playback_hold.h"

#include "playback/handoff.h"

namespace ostrel::media {

PlaybackHold::PlaybackHold(MediaContext& ctx, When when) : ctx_(ctx) {
  // A context whose threads never started has nothing to wait for.
  if (!ctx.demuxThread.joinable() && !ctx.videoThread.joinable() && !ctx.audioThread.joinable()) return;
  if (when == When::WhilePaused && ctx.running && !ctx.paused) return;
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    if (ctx.playbackHolds++ == 0) ctx.runningBeforeHolds = ctx.running;
  }
  held_ = true;
  quiescePlayback(ctx);  // clears running and waits for every thread's idle mark
}

PlaybackHold::~PlaybackHold() {
  if (!held_) return;
  {
    std::lock_guard<std::mutex> lock(ctx_.packetQueueMutex);
    if (--ctx_.playbackHolds == 0) ctx_.running = ctx_.runningBeforeHolds;
  }
  ctx_.packetQueueCond.notify_all();
}

void setRunningLocked(MediaContext& ctx) {
  if (ctx.playbackHolds > 0)
    ctx.runningBeforeHolds = true;
  else
    ctx.running = true;
}

}  // namespace ostrel::media
