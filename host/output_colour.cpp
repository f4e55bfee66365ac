#include "output_colour.h"

namespace ostrel::host {
namespace {

// HD starts at 1280 x 720: the size from which video is BT.709 by convention.
bool isHd(int width, int height) { return width >= 1280 || height >= 720; }

}  // namespace

std::vector<std::string> outputColourArguments(int width, int height, const std::string& codec) {
  if (codec == "rawvideo") return {};
  const bool hd = isHd(width, height);
  const std::string matrix = hd ? "bt709" : "bt601";
  // The scale filter does the one conversion to the encoder's 4:2:0 with the
  // named matrix; without it ffmpeg converts with BT.601 whatever the tags.
  std::vector<std::string> args = {"-vf", "scale=out_color_matrix=" + matrix + ":out_range=tv"};
  const std::string tag = hd ? "bt709" : "smpte170m";
  args.insert(args.end(), {"-colorspace", tag, "-color_primaries", tag, "-color_trc", tag, "-color_range", "tv"});
  return args;
}

}  // namespace ostrel::host
