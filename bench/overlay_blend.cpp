// The cost per frame of drawing a title over a decoded 1080p 4:2:0 picture
// with the overlay blend, against what the export does without it in the
// same run: converting the whole composed canvas to 4:2:0
// (common::writeYuv420Rows, with the fastest converter this processor
// runs). The title is real text drawn with Cairo into a transparent canvas
// (about 1500 x 200 pixels of ink area); the blend runs once searching the
// whole canvas and once searching only the rectangle the previous frame's
// blend returned, which is what a caller that keeps the bounds does, and
// once searching nothing, which leaves the copy of the picture alone. One
// thread each; each side's best of five rounds counts, in thread CPU time
// and in wall time.
#include "export/overlay_blend.cpp"

#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace ostrel;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 100;
constexpr int kRounds = 5;

struct Timing {
  double cpuMs, wallMs;  // per frame
};

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The best round of kFrames calls of `frame`, per frame.
Timing best(const std::function<void()>& frame) {
  Timing best{1e30, 1e30};
  for (int round = 0; round < kRounds; ++round) {
    const double cpu = threadCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame();
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    best.cpuMs = std::min(best.cpuMs, (threadCpuSeconds() - cpu) * 1000.0 / kFrames);
    best.wallMs = std::min(best.wallMs, wallSeconds * 1000.0 / kFrames);
  }
  return best;
}

// A lower-third title: white text with a half-transparent shadow, on a
// transparent canvas.
void drawTitle(uint8_t* pixels, int pitch) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, kWidth, kHeight, pitch);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 150);
  const char* text = "Harbour at Dawn";
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  const double x = (kWidth - extents.width) / 2 - extents.x_bearing, y = 980;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_move_to(cr, x + 6, y + 6);
  cairo_show_text(cr, text);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

// The reference's call, kept out of GCC's interprocedural analysis, which
// otherwise warns about the converter's tail loop here.
[[gnu::noipa]] void convertCanvas(const common::YuvCoefficients& k, const common::Yuv420Planes& out,
                                     const uint8_t* canvas, size_t pitch, int width, int height) {
  common::writeYuv420Rows(k, out, canvas, pitch, width, height, 0, height / 2);
}

void print(const char* what, const Timing& t, const Timing& reference) {
  std::printf("%-44s %7.3f ms CPU %7.3f ms wall   ratio (reference / this) %5.2f CPU %5.2f wall\n", what, t.cpuMs,
              t.wallMs, reference.cpuMs / t.cpuMs, reference.wallMs / t.wallMs);
}

}  // namespace

int main() {
  const size_t pitch = size_t(kWidth) * 4;
  std::vector<uint8_t> overlay(pitch * kHeight, 0);
  drawTitle(overlay.data(), int(pitch));

  // The decoded picture: a gradient (the values do not change the work).
  const size_t chromaPitch = kWidth / 2;
  std::vector<uint8_t> y(size_t(kWidth) * kHeight), u(chromaPitch * kHeight / 2), v(u.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(16 + i % 219);
  for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(16 + i % 224), v[i] = uint8_t(240 - i % 224);
  const host::ConstYuv420Planes under{y.data(), u.data(), v.data(), size_t(kWidth), chromaPitch};
  std::vector<uint8_t> outY(y.size()), outU(u.size()), outV(v.size());
  const host::Yuv420Planes out{outY.data(), outU.data(), outV.data(), size_t(kWidth), chromaPitch};

  // The reference converts a composed canvas: the same title over an
  // opaque picture.
  std::vector<uint8_t> composed(overlay.size());
  for (size_t i = 0; i < composed.size(); i += 4) {
    composed[i + 0] = uint8_t(overlay[i + 0] + (255 - overlay[i + 3]) * 90 / 255);
    composed[i + 1] = uint8_t(overlay[i + 1] + (255 - overlay[i + 3]) * 120 / 255);
    composed[i + 2] = uint8_t(overlay[i + 2] + (255 - overlay[i + 3]) * 60 / 255);
    composed[i + 3] = 255;
  }

  const common::YuvCoefficients& k = common::kBt709;
  const host::PixelRect whole{0, 0, kWidth, kHeight};
  const host::PixelRect ink = host::blendOverlay420(k, overlay.data(), pitch, kWidth, kHeight, whole, under, out, 0,
                                                    kHeight / 2);
  size_t inked = 0;
  for (size_t i = 3; i < overlay.size(); i += 4) inked += overlay[i] != 0;
  std::printf("1920 x 1080, title ink in [%d, %d) x [%d, %d) (%d x %d), %.1f%% of it inked\n", ink.x0, ink.x1,
              ink.y0, ink.y1, ink.x1 - ink.x0, ink.y1 - ink.y0,
              100.0 * double(inked) / double((ink.x1 - ink.x0) * (ink.y1 - ink.y0)));

  const Timing reference = best([&] {
    convertCanvas(k, out, composed.data(), pitch, kWidth, kHeight);
  });
  const Timing searchWhole = best([&] {
    host::blendOverlay420(k, overlay.data(), pitch, kWidth, kHeight, whole, under, out, 0, kHeight / 2);
  });
  const Timing searchInk = best([&] {
    host::blendOverlay420(k, overlay.data(), pitch, kWidth, kHeight, ink, under, out, 0, kHeight / 2);
  });
  const Timing searchNothing = best([&] {
    host::blendOverlay420(k, overlay.data(), pitch, kWidth, kHeight, host::PixelRect{}, under, out, 0, kHeight / 2);
  });
  print("reference: writeYuv420Rows of the canvas", reference, reference);
  print("blendOverlay420, searching the whole canvas", searchWhole, reference);
  print("blendOverlay420, searching the ink's bounds", searchInk, reference);
  print("blendOverlay420, searching nothing (the copy)", searchNothing, reference);
  return 0;
}
