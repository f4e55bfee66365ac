// Facts about the FFmpeg build the library runs with: the H.264 encoders a
// host may offer for proxy transcoding, and the library major versions.
#pragma once

#include <string>

namespace ostrel::media {

// Comma-separated, no spaces: every "h264_" encoder with a hardware
// device-context configuration that opened here as the proxy opens it, in
// FFmpeg's codec order, then "libx264" (always last, whether or not this
// build has it). Probed on the first call and kept for the process.
std::string availableEncoders();

// "avcodec: N, avformat: N, avutil: N" with the major versions.
std::string ffmpegVersionText();

}  // namespace ostrel::media
