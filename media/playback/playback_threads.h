// The three playback threads of a context. Each runs until stopRequested is
// set and notices it within about 100 ms; between InitializePlayback and
// CloseMedia they are steered only by the flags running and paused.
#pragma once

#include "context/media_context.h"

namespace ostrel::media {

// Reads packets into the audio and video packet queues.
void runDemuxThread(MediaContext& ctx);
// Decodes video packets into the frame queue.
void runVideoThread(MediaContext& ctx);
// Decodes, resamples and writes the audio; drives clockSeconds.
void runAudioThread(MediaContext& ctx);

}  // namespace ostrel::media
