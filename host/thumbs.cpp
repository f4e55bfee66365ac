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

#include "args.h"
#include "commands.h"
#include "media_file.h"
#include "upright.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel thumbs FILE OUT.png [--count N] [--width W]\n"
    "  Writes a contact sheet of N thumbnails (default 12), each at most W\n"
    "  pixels wide (default 320), with the frame number under each. Each is\n"
    "  shown upright at its display size (turned phone clips, anamorphic\n"
    "  pixels).\n";

constexpr int kLabelHeight = 22;
constexpr int kGap = 8;

// Paints the stored thumbnail `image` turned and stretched to show upright
// at its display size, with its top left corner at (x, y).
void drawUpright(cairo_t* cr, cairo_surface_t* image, const UprightPicture& picture, int x, int y) {
  // The clip, the transform and the source set below all end with the restore at the end, so
  // nothing leaks into the cells and labels drawn later on the same context.
  cairo_save(cr);
  // The clip is what limits the paint to this cell: cairo_paint fills everything it may reach, and
  // a source with padded edges has no end of its own.
  cairo_rectangle(cr, x, y, picture.shownWidth, picture.shownHeight);
  cairo_clip(cr);
  if (!picture.reshaped()) {
    cairo_set_source_surface(cr, image, x, y);
  } else {
    const Box stored = picture.storedBoxFor(
        Box{static_cast<float>(picture.shownWidth), static_cast<float>(picture.shownHeight)});
    // Cairo applies the last transform first. The image is centred on the origin, stretched to its
    // box as it lies before the turn, turned, then moved to the cell's centre. Turning about any
    // other point would push it out of the cell.
    cairo_translate(cr, x + picture.shownWidth / 2.0, y + picture.shownHeight / 2.0);
    cairo_rotate(cr, picture.rotation * M_PI / 180.0);
    cairo_scale(cr, stored.width / picture.storedWidth, stored.height / picture.storedHeight);
    cairo_set_source_surface(cr, image, -picture.storedWidth / 2.0, -picture.storedHeight / 2.0);
    // The edges take the picture's own pixels, not a blend with nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

int runThumbs(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  long count = 12, width = 320;
  std::string error;
  // The || chain stops at the first argument that fails, so `error` names that one. The ranges
  // keep both numbers above zero for the divisions below.
  if (!args.takeLong("--count", count, 1, 400, error) || !args.takeLong("--width", width, 16, 3840, error) ||
      !args.expectPositional(2, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string file = args.positional(0), out = args.positional(1);

  // Open once at full size to learn the shown width (upright, square
  // pixels), then at the divisor that brings it within the wanted width.
  MediaFile probe;
  if (!probe.open(file, 1, -1, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return 1;
  }
  const UprightPicture full = uprightPicture(probe);
  probe.close();
  // Rounding up keeps the thumbnail within the wanted width: 1000 pixels shown for 320 wanted
  // gives 3.125, so 4, and a picture about 250 wide. The floor of 1 leaves narrower videos at
  // their own size and avoids a divisor of 0, which OpenMedia refuses.
  const int divisor = std::max(1, static_cast<int>(std::ceil(static_cast<double>(full.shownWidth) / width)));
  MediaFile media;
  if (!media.open(file, divisor, -1, error)) {
    std::fprintf(stderr, "ostrel thumbs: %s\n", error.c_str());
    return 1;
  }
  // `info` holds the converted picture as stored, which sizes the pixel buffers. `picture` holds
  // it as shown, which sizes the cells. For a clip turned by 90 degrees the two have width and
  // height swapped.
  const VideoInfo info = media.info();
  const UprightPicture picture = uprightPicture(media);
  if (info.width <= 0 || info.height <= 0 || picture.shownWidth <= 0 || picture.shownHeight <= 0) {
    std::fprintf(stderr, "ostrel thumbs: %s: the video has no usable size\n", file.c_str());
    return 1;
  }
  // A frame count of 0 or -1 counts as one frame, so n and the columns are at least 1 and the
  // sheet shows frame 0.
  const int64_t frames = std::max<int64_t>(1, info.frameCount);
  const int n = static_cast<int>(std::min<int64_t>(count, frames));
  const int columns = std::min(n, 4);
  // Division rounded up: 10 thumbnails in 4 columns take 3 rows, the last one partly empty.
  const int rows = (n + columns - 1) / columns;
  // Each cell shows the thumbnail upright at its display size.
  const int shownW = picture.shownWidth, shownH = picture.shownHeight;
  // Each cell carries the gap to its right and below it, and the sheet adds one more for the left
  // and top edges: 4 columns of 320 make 4 x 328 + 8 = 1320 pixels.
  const int cellW = shownW + kGap, cellH = shownH + kLabelHeight + kGap;
  const int sheetW = columns * cellW + kGap, sheetH = rows * cellH + kGap;

  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sheetW, sheetH);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);

  // Four bytes a pixel are enough for either layout the fetch may deliver, so one buffer serves
  // every frame.
  std::vector<uint8_t> thumb(static_cast<size_t>(info.width) * info.height * 4);
  int failures = 0;
  for (int i = 0; i < n; ++i) {
    // Spreads the picks from the first frame to the last: 12 of 100 frames gives 0, 9, 18 and so
    // on to 99. As n never exceeds the frame count, no frame repeats. One thumbnail is handled
    // apart because n - 1 would divide by zero.
    const int64_t frame = n == 1 ? 0 : i * (frames - 1) / (n - 1);
    double seconds = 0;
    const int32_t rc = GetFrameAtSamune(media.get(), frame, thumb.data(), static_cast<int32_t>(thumb.size()), &seconds);
    const int x = kGap + (i % columns) * cellW, y = kGap + (i / columns) * cellH;
    if (rc == 0) {
      int bpp = 4;
      // Asked after each fetch, because GetFrameAtSamune may have switched the converter from 4
      // bytes a pixel to 3, which changes where every pixel starts.
      GetVideoInfo(media.get(), nullptr, nullptr, &bpp, nullptr, nullptr);
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, info.width, info.height);
      uint8_t* dst = cairo_image_surface_get_data(img);
      // Cairo chooses its own row length, while the fetched rows are tightly packed, so the two
      // are indexed separately.
      const int stride = cairo_image_surface_get_stride(img);
      for (int row = 0; row < info.height; ++row) {
        for (int col = 0; col < info.width; ++col) {
          const uint8_t* p = &thumb[(static_cast<size_t>(row) * info.width + col) * bpp];
          uint8_t* q = dst + row * stride + col * 4;
          q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        }
      }
      // Cairo must be told that its pixels were written directly, or it may draw from stale data.
      cairo_surface_mark_dirty(img);
      drawUpright(cr, img, picture, x, y);
      cairo_surface_destroy(img);
    } else {
      // A failed fetch leaves a dark red cell in its place and the loop goes on, so the other
      // thumbnails keep their positions.
      ++failures;
      cairo_set_source_rgb(cr, 0.3, 0.05, 0.05);
      cairo_rectangle(cr, x, y, shownW, shownH);
      cairo_fill(cr);
    }
    char label[64];
    std::snprintf(label, sizeof label, "frame %lld  %.2fs", static_cast<long long>(frame), rc == 0 ? seconds : 0.0);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    // Text is placed by its baseline, here 16 pixels into the 22 pixel strip under the picture.
    cairo_move_to(cr, x + 2, y + shownH + 16);
    cairo_show_text(cr, label);
  }
  cairo_destroy(cr);
  // Cairo surfaces keep their first error and ignore drawing after it, so a sheet that could not
  // be created, for instance one too large, is also reported here.
  const cairo_status_t st = cairo_surface_write_to_png(sheet, out.c_str());
  cairo_surface_destroy(sheet);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "ostrel thumbs: %s: cannot write the PNG (%s)\n", out.c_str(), cairo_status_to_string(st));
    return 1;
  }
  std::printf("%s: %d thumbnails of %d x %d (%d could not be fetched)\n", out.c_str(), n, shownW, shownH,
              failures);
  // Some missing thumbnails still count as success. The exit code is 1 when every one failed,
  // though the PNG has been written by then.
  return failures == n ? 1 : 0;
}

}  // namespace ostrel::host
