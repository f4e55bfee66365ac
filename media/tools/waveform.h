// Waveform files: one 16-bit peak per video frame's worth of a file's audio,
// so that the values line up with the video frames. A stand-alone job that
// shares nothing with a media context.
#pragma once

#include <cstdint>

#include <ostrel/media.h>

namespace ostrel::media {

// Decodes the best audio stream of inputPath, mixes it down to mono 16-bit
// and writes the peaks to outputPath. Returns 0 or the documented negative
// result code of GenerateWaveformFile. progress may be null.
int32_t generateWaveformFile(const char* inputPath, const char* outputPath,
                             WaveformProgressCallback progress);

}  // namespace ostrel::media
