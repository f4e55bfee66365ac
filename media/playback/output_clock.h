// The playback clock is the time of the sample being heard now: the audio
// thread keeps the time line position of the end of what it has handed to
// the endpoint (writtenSeconds), and a reading subtracts what the endpoint
// has not played yet. Written silence counts like sound, so the clock runs
// over gaps in the audio and past its end, and in contexts without audio.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Audio thread, when it starts writing after being idle: the output goes on
// from the position the clock holds (the start, a seek's target, or where a
// pause left it).
void startOutputClock(MediaContext& ctx);

// Audio thread, before it acknowledges going idle: the clock keeps the time
// of the sample heard last, which is where writing starts again.
void freezeOutputClock(MediaContext& ctx);

// Audio thread: queues the `frames` frames of the block taken with
// beginWrite (`content` as commitWrite takes it) and moves writtenSeconds past
// them, under the clock's lock so a reading never sees one without the other.
AudioResult releaseToDevice(MediaContext& ctx, uint32_t frames, BlockContent content);

// Audio thread: the next sample written belongs at `seconds` (a timestamp
// close to the written position, which the clock follows).
void moveOutputClock(MediaContext& ctx, double seconds);

// Audio thread: where its output stands on the time line.
double writtenSeconds(MediaContext& ctx);

// Any thread: the clock now, stored into clockSeconds. While the audio
// thread writes, writtenSeconds less the endpoint's unplayed frames, never
// going back; otherwise clockSeconds as it stands.
double playbackClock(MediaContext& ctx);

}  // namespace ostrel::media
