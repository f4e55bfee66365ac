// The 4:2:0 conversion the export applies to the composed canvas (B, G, R,
// A, sRGB) before it reaches the encoder program, and the tags the program
// writes for it, so that players read the colours back as they were
// composed: BT.709 for HD output, BT.601 below, limited range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::host {

struct OutputColour {
  int32_t pipeFormat;             // StartEncoderWithFormat's OSTREL_ENCODER_YUV420P_*
  std::vector<std::string> tags;  // ffmpeg arguments that tag the stream with it
};

// The conversion and tags for an output of width x height in 4:2:0.
OutputColour outputColour(int width, int height);

}  // namespace ostrel::host
