#include "playback/playback_control.h"

#include "context/log_bridge.h"
#include "playback/handoff.h"
#include "playback/packet_queue.h"
#include "playback/playback_hold.h"
#include "playback/playback_threads.h"

namespace ostrel::media {

int32_t initializePlayback(MediaContext& ctx) {
  if (ctx.demuxThread.joinable()) return 0;
  ctx.stopRequested = false;
  ctx.paused = true;
  ctx.running = false;
  try {
    ctx.demuxThread = std::thread(runDemuxThread, std::ref(ctx));
    ctx.audioThread = std::thread(runAudioThread, std::ref(ctx));
    ctx.videoThread = std::thread(runVideoThread, std::ref(ctx));
  } catch (...) {  // std::system_error: no thread could be created
    stopPlaybackThreads(ctx);
    return kThreadStartFailed;
  }
  // The threads come up stopped; wait until each has said so, so that the
  // host's first command meets threads that are looking at the flags.
  quiescePlayback(ctx);
  return 0;
}

void play(MediaContext& ctx) {
  LogMessage("API: Play called.");
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    ++ctx.positionMoves;  // the threads read and decode on from here
    setRunningLocked(ctx);
    ctx.paused = false;
  }
  ctx.packetQueueCond.notify_all();
}

void pause(MediaContext& ctx) {
  LogMessage("API: Pause called.");
  ctx.paused = true;
}

void stopPlayback(MediaContext& ctx) {
  LogMessage("API: StopPlayback called.");
  ctx.paused = true;
  quiescePlayback(ctx);  // clears running
  {
    std::lock_guard<std::mutex> packets(ctx.packetQueueMutex);
    clearPacketQueuesLocked(ctx);
    std::lock_guard<std::mutex> frames(ctx.frameQueueMutex);
    ctx.frameQueue.clear();
  }
  if (ctx.audioDevice) {
    ctx.audioDevice->pause();
    ctx.audioDevice->flush();
  }
  ++ctx.positionMoves;
  if (ctx.formatContext) av_seek_frame(ctx.formatContext.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
  // Back at the start, the demuxer is no longer at the end of the file: a
  // file that was read ahead to its end (short files fit the queues) must
  // play again on the next Play.
  ctx.demuxAtEnd = false;
  if (ctx.audioDecoder) avcodec_flush_buffers(ctx.audioDecoder.get());
  if (ctx.videoDecoder) avcodec_flush_buffers(ctx.videoDecoder.get());
  ctx.clockSeconds = playbackStartSeconds(ctx);
  LogMessage("API: System has been reset to idle state.");
}

}  // namespace ostrel::media
