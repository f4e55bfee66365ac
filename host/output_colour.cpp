#include "output_colour.h"

namespace ostrel::host {
namespace {

// HD starts at 1280 x 720: the size from which video is BT.709 by convention.
bool isHd(int width, int height) { return width >= 1280 || height >= 720; }

}  // namespace

OutputColour outputColour(int width, int height) {
  const bool hd = isHd(width, height);
  const std::string tag = hd ? "bt709" : "smpte170m";
  // Without a matrix named, ffmpeg converts with BT.601 whatever the tags.
  return {"out_color_matrix=" + std::string(hd ? "bt709" : "bt601") + ":out_range=tv",
          {"-colorspace", tag, "-color_primaries", tag, "-color_trc", tag, "-color_range", "tv"}};
}

}  // namespace ostrel::host
