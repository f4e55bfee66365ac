// ostrel thumbs FILE OUT.png [--count N] [--width W]: a contact sheet of
// evenly spaced thumbnails with their frame numbers under each.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "cli/args.h"
#include "commands/commands.h"
#include "io/media_file.h"
#include "scene/same_file.h"
#include "graph/upright.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel thumbs FILE OUT.png [--count N] [--width W]\n"
    "  Writes a contact sheet of N thumbnails (default 12), each at most W\n"
    "  pixels wide (160 to 3840, default 320), with the frame number under\n"
    "  each. Each is shown upright at its display size (turned phone clips,\n"
    "  anamorphic pixels); a picture narrower than 160 pixels is enlarged to\n"
    "  160 without smoothing, so its label fits under it.\n";

constexpr int kLabelHeight = 22;
constexpr int kGap = 8;
// Narrowest thumbnail drawn: the label "frame 12345  999.99s" fits under it
// at the label's size.
constexpr int kMinThumbWidth = 160;
constexpr double kLabelSize = 14;

// Paints the stored thumbnail `image` turned and stretched to show upright
// at its display size times `scale`, with its top left corner at (x, y) and
// `drawnWidth` x `drawnHeight` pixels. Enlarged pictures keep their pixels
// square and sharp (nearest neighbour): a tiny source stays recognisable
// instead of blurring into one colour.
void drawUpright(cairo_t* cr, cairo_surface_t* image, const UprightPicture& picture, int x, int y, double scale,
                 int drawnWidth, int drawnHeight) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, drawnWidth, drawnHeight);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale, scale);
  if (!picture.reshaped()) {
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  } else {
    const Box stored = picture.storedBoxFor(
        Box{static_cast<float>(picture.shownWidth), static_cast<float>(picture.shownHeight)});
    cairo_translate(cr, picture.shownWidth / 2.0, picture.shownHeight / 2.0);
    cairo_rotate(cr, picture.rotation * M_PI / 180.0);
    cairo_scale(cr, stored.width / picture.storedWidth, stored.height / picture.storedHeight);
    cairo_set_source_surface(cr, image, -picture.storedWidth / 2.0, -picture.storedHeight / 2.0);
    // The edges take the picture's own pixels, not a blend with nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  if (scale > 1.0) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

int runThumbs(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  long count = 12, width = 320;
  std::string error;
  if (!args.takeLong("--count", count, 1, 400, error) || !args.takeLong("--width", width, kMinThumbWidth, 3840, error) ||
      !args.expectPositional(2, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string file = args.positional(0), out = args.positional(1);
  if (!checkOutputsAreNotInputs({out}, {{"the input", file}}, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return 1;
  }

  // Open once at full size to learn the shown width (upright, square
  // pixels), then at the divisor that brings it within the wanted width.
  MediaFile probe;
  if (!probe.open(file, 1, -1, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return 1;
  }
  const UprightPicture full = uprightPicture(probe);
  probe.close();
  const int divisor = std::max(1, static_cast<int>(std::ceil(static_cast<double>(full.shownWidth) / width)));
  MediaFile media;
  if (!media.open(file, divisor, -1, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return 1;
  }
  const VideoInfo info = media.info();
  const UprightPicture picture = uprightPicture(media);
  if (info.width <= 0 || info.height <= 0 || picture.shownWidth <= 0 || picture.shownHeight <= 0) {
    std::fprintf(stderr, "ostrel thumbs: %s: the video has no usable size\n", file.c_str());
    return 1;
  }
  const int64_t frames = std::max<int64_t>(1, info.frameCount);
  const int n = static_cast<int>(std::min<int64_t>(count, frames));
  const int columns = std::min(n, 4);
  const int rows = (n + columns - 1) / columns;
  // Each cell shows the thumbnail upright at its display size, enlarged to
  // the narrowest readable width.
  const double scale = std::max(1.0, static_cast<double>(kMinThumbWidth) / picture.shownWidth);
  const int shownW = std::max(picture.shownWidth, kMinThumbWidth);
  const int shownH = std::max(1, static_cast<int>(std::lround(picture.shownHeight * scale)));
  const int cellW = shownW + kGap, cellH = shownH + kLabelHeight + kGap;
  const int sheetW = columns * cellW + kGap, sheetH = rows * cellH + kGap;

  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sheetW, sheetH);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kLabelSize);

  std::vector<uint8_t> thumb(static_cast<size_t>(info.width) * info.height * 4);
  int failures = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t frame = n == 1 ? 0 : i * (frames - 1) / (n - 1);
    double seconds = 0;
    const int32_t rc = GetFrameAtSamune(media.get(), frame, thumb.data(), static_cast<int32_t>(thumb.size()), &seconds);
    const int x = kGap + (i % columns) * cellW, y = kGap + (i / columns) * cellH;
    if (rc == 0) {
      int bpp = 4;
      GetVideoInfo(media.get(), nullptr, nullptr, &bpp, nullptr, nullptr);
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, info.width, info.height);
      uint8_t* dst = cairo_image_surface_get_data(img);
      const int stride = cairo_image_surface_get_stride(img);
      for (int row = 0; row < info.height; ++row) {
        for (int col = 0; col < info.width; ++col) {
          const uint8_t* p = &thumb[(static_cast<size_t>(row) * info.width + col) * bpp];
          uint8_t* q = dst + row * stride + col * 4;
          q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
      }
      cairo_surface_mark_dirty(img);
      drawUpright(cr, img, picture, x, y, scale, shownW, shownH);
      cairo_surface_destroy(img);
    } else {
      ++failures;
      cairo_set_source_rgb(cr, 0.3, 0.05, 0.05);
      cairo_rectangle(cr, x, y, shownW, shownH);
      cairo_fill(cr);
    }
    char label[64];
    std::snprintf(label, sizeof label, "frame %lld  %.2fs", static_cast<long long>(frame), rc == 0 ? seconds : 0.0);
    // A label wider than its cell (a very long clip) is set smaller, so it
    // never runs into the next one.
    cairo_text_extents_t extents;
    cairo_set_font_size(cr, kLabelSize);
    cairo_text_extents(cr, label, &extents);
    if (extents.x_advance > shownW - 4) cairo_set_font_size(cr, kLabelSize * (shownW - 4) / extents.x_advance);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_move_to(cr, x + 2, y + shownH + 16);
    cairo_show_text(cr, label);
  }
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(sheet, out.c_str());
  cairo_surface_destroy(sheet);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "ostrel thumbs: %s: cannot write the PNG (%s)\n", out.c_str(), cairo_status_to_string(st));
    return 1;
  }
  std::string enlarged;
  if (scale > 1.0) {
    enlarged = " enlarged from " + std::to_string(picture.shownWidth) + " x " + std::to_string(picture.shownHeight);
  }
  std::printf("%s: %d thumbnails of %d x %d%s (%d could not be fetched)\n", out.c_str(), n, shownW, shownH,
              enlarged.c_str(), failures);
  return failures == n ? 1 : 0;
}

}  // namespace ostrel::host
