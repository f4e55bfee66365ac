// The colour conversion the encoder program applies to the exported canvas
// (B, G, R, A, sRGB) and the tags it writes for it, so that players read the
// colours back as they were composed: BT.709 for HD output, BT.601 below,
// limited range. Raw video keeps the canvas's pixels and gets neither.
#pragma once

#include <string>
#include <vector>

namespace ostrel::host {

// The ffmpeg arguments (a conversion filter and the stream tags) for an
// output of width x height encoded with `codec`; empty for "rawvideo".
std::vector<std::string> outputColourArguments(int width, int height, const std::string& codec);

}  // namespace ostrel::host
