/*
 * Turns straight-alpha BGRA pixels into premultiplied ones in place, and tells from libavutil's
 * format descriptor whether a pixel format has alpha at all.
 */
#include "context/premultiply.h"

#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// c * a / 255 rounded to nearest, exact for every byte pair.
inline uint8_t scaleByAlpha(unsigned c, unsigned a) {
  // Divides by 255 with shifts: c = 200 and a = 128 give t = 25728, and (25728 + 100) >> 8 = 100.
  const unsigned t = c * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

bool formatHasAlpha(int pixelFormat) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
  // An unknown format has no descriptor and counts as having no alpha.
  return desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
}

void premultiplyRows(uint8_t* rows, int width, int height, size_t pitch) {
  for (int y = 0; y < height; ++y) {
    uint8_t* p = rows + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      p[0] = scaleByAlpha(p[0], a);
      p[1] = scaleByAlpha(p[1], a);
      p[2] = scaleByAlpha(p[2], a);
    }
  }
}

}  // namespace ostrel::media
