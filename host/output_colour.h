// The colour conversion the encoder program applies to the exported canvas
// (B, G, R, A, sRGB) and the tags it writes for it, so that players read the
// colours back as they were composed: BT.709 for HD output, BT.601 below,
// limited range. Raw video keeps the canvas's pixels and needs neither.
#pragma once

#include <string>
#include <vector>

namespace ostrel::host {

struct OutputColour {
  std::string scaleOptions;       // options of ffmpeg's scale filter: matrix and range
  std::vector<std::string> tags;  // ffmpeg arguments that tag the stream with them
};

// The conversion and tags for an output of width x height in 4:2:0.
OutputColour outputColour(int width, int height);

}  // namespace ostrel::host
