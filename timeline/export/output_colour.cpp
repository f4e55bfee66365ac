#include "export/output_colour.h"

#include <ostrel/render.h>

namespace ostrel::host {
namespace {

// HD starts at 1280 x 720: the size from which video is BT.709 by convention.
bool isHd(int width, int height) { return width >= 1280 || height >= 720; }

}  // namespace

OutputColour outputColour(int width, int height) {
  const bool hd = isHd(width, height);
  const std::string tag = hd ? "bt709" : "smpte170m";
  return {hd ? OSTREL_ENCODER_YUV420P_BT709 : OSTREL_ENCODER_YUV420P_BT601,
          {"-colorspace", tag, "-color_primaries", tag, "-color_trc", tag, "-color_range", "tv"}};
}

}  // namespace ostrel::host
