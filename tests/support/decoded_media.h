// What a written file holds, decoded by the ffmpeg program: the frame
// numbers painted into its pictures and where its sound starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::test {

// The numbers painted into the frames of `file` (width x height), in the
// order ffmpeg decodes them; `outputOptions` go after the input (for
// example "-fps_mode passthrough": every frame as stored).
std::vector<int64_t> paintedNumbers(const std::string& file, int width, int height,
                                    const std::string& outputOptions = "");

// The time in seconds of the first clearly audible sample of the file's
// sound (mono, 48 kHz, above 3000 of 32767), or -1 when there is none.
double toneOnset(const std::string& file);

}  // namespace ostrel::test
