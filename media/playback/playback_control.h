// The host's controls of real-time playback: start the threads, play, pause,
// stop. The threads are steered only through running, paused and
// stopRequested, and woken through packetQueueCond.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Result of initializePlayback when a thread could not be created (the
// threads already started are stopped again).
inline constexpr int32_t kThreadStartFailed = -2;

// Starts the demux, audio and video threads, stopped (paused, not running).
// 0, also when they already exist; kThreadStartFailed.
int32_t initializePlayback(MediaContext& ctx);
void play(MediaContext& ctx);
void pause(MediaContext& ctx);
// Quiesces the threads, empties every queue, returns to the start of the
// file and sets the clock to where the video starts. The threads keep
// running, stopped.
void stopPlayback(MediaContext& ctx);

}  // namespace ostrel::media
