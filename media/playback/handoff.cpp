#include "playback/handoff.h"

#include <chrono>
#include <thread>

namespace ostrel::media {

namespace {

// A thread finishes the step it is in before it acknowledges: one packet read
// or decoded, or one decoded audio frame written. Far above what that takes
// on a local file; past it the caller goes on rather than hang the host.
constexpr auto kIdleWaitLimit = std::chrono::seconds(5);
constexpr auto kIdlePoll = std::chrono::milliseconds(1);

bool threadIdle(const std::thread& thread, const std::atomic<bool>& idle) {
  return !thread.joinable() || idle.load();
}

}  // namespace

void quiescePlayback(MediaContext& ctx) {
  {
    // Under the mutex, so a thread that is about to wait for a packet either
    // sees the cleared flag or receives the wake-up.
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    ctx.running = false;
  }
  ctx.packetQueueCond.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + kIdleWaitLimit;
  while (!(threadIdle(ctx.demuxThread, ctx.demuxIdle) && threadIdle(ctx.videoThread, ctx.videoIdle) &&
           threadIdle(ctx.audioThread, ctx.audioIdle))) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kIdlePoll);
  }
}

bool mayWork(MediaContext& ctx, std::atomic<bool>& idleFlag) {
  idleFlag = false;
  if (ctx.running && !ctx.paused && !ctx.stopRequested) return true;
  idleFlag = true;
  return false;
}

}  // namespace ostrel::media
