// The time line that playback and the waveform share with the video frames.
#pragma once

namespace ostrel::media {

// Sound whose timestamp is within this of where the samples already reach
// follows on without silence or cuts: real files jitter by that much
// (MPEG-TS packs several audio frames under one timestamp), and silence or
// cuts there would be heard. Farther off is a gap or an overlap in the
// sound itself, which playback and the waveform place by the timestamp.
inline constexpr double kTimestampJitterSeconds = 0.05;

}  // namespace ostrel::media
