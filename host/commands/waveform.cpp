// ostrel waveform FILE OUT.wf [--png OUT.png]: the waveform file of a media
// file's audio, with a progress bar, and optionally a plot of its peaks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include <ostrel/media.h>

#include "cli/args.h"
#include "commands/commands.h"
#include "io/media_file.h"
#include "cli/progress.h"
#include "scene/same_file.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel waveform FILE OUT.wf [--png OUT.png]\n"
    "  Writes the waveform file of FILE's audio: one little-endian int16 peak\n"
    "  (0 to 32767) per video frame, no header. With --png, also plots the\n"
    "  peaks as a 1200 x 240 PNG over the video's length (sound that ends\n"
    "  early is silence after its end), with a mark at every second.\n";

// The plot: one column per pixel, each the loudest of its peaks, mirrored
// around the middle line.
constexpr int kPlotWidth = 1200;
constexpr int kPlotHeight = 240;
// Second marks: a tick at the bottom edge for every second that leaves at
// least kMinTickSpacing pixels between ticks (else every 10th, 60th, ...),
// and a time label at those of them at least kMinLabelSpacing apart.
constexpr int kTickHeight = 8;
constexpr double kMinTickSpacing = 4.0;
constexpr double kMinLabelSpacing = 64.0;

// What the plot's time axis spans: `frames` video frames at `fps`.
struct PlotSpan {
  size_t frames = 0;
  double fps = 0;  // 0: unknown, no second marks
};

const char* waveformFailure(int32_t code) {
  switch (code) {
    case -1: return "the input could not be opened";
    case -2: return "the stream information could not be read";
    case -3: return "the file has no audio stream, so it has no waveform";
    case -4: return "no decoder exists for the audio stream";
    case -5: return "the audio decoder could not be opened";
    case -7: return "the audio could not be mixed down to mono";
    case -8: return "the output file could not be created";
    case -9: return "out of memory";
    default: return "unknown failure";
  }
}

// The callback is a plain function: it reaches the bar through this pointer,
// set only while GenerateWaveformFile runs on this thread.
std::optional<ProgressBar>* activeBar = nullptr;

void showProgress(int64_t current, int64_t total) {
  if (!activeBar || total <= 0) return;
  if (!*activeBar) activeBar->emplace("waveform", 100, "%");
  (*activeBar)->update(current * 100 / total);
}

std::vector<int16_t> readPeaks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> peaks(bytes.size() / 2);
  for (size_t i = 0; i < peaks.size(); ++i) {
    peaks[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return peaks;
}

// The smallest of the usual steps, in seconds, whose marks lie at least
// `minSpacing` pixels apart at `pixelsPerSecond`.
int markStep(double pixelsPerSecond, double minSpacing) {
  for (int step : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600}) {
    if (step * pixelsPerSecond >= minSpacing) return step;
  }
  return 7200;
}

void drawSecondMarks(cairo_t* cr, const PlotSpan& span) {
  if (span.fps <= 0 || span.frames == 0) return;
  const double seconds = span.frames / span.fps;
  const double pixelsPerSecond = kPlotWidth / seconds;
  const int tickStep = markStep(pixelsPerSecond, kMinTickSpacing);
  const int labelStep = std::max(tickStep, markStep(pixelsPerSecond, kMinLabelSpacing));
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (int s = tickStep; s < seconds; s += tickStep) {
    const double x = std::floor(s * pixelsPerSecond) + 0.5;
    const bool labelled = s % labelStep == 0;
    cairo_set_source_rgb(cr, 0.55, 0.57, 0.62);
    cairo_move_to(cr, x, kPlotHeight);
    cairo_line_to(cr, x, kPlotHeight - (labelled ? 2 * kTickHeight : kTickHeight));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (!labelled) continue;
    char label[16];
    if (labelStep >= 60) {
      std::snprintf(label, sizeof label, "%d:%02d", s / 60, s % 60);
    } else {
      std::snprintf(label, sizeof label, "%ds", s);
    }
    cairo_move_to(cr, x + 3, kPlotHeight - kTickHeight - 2);
    cairo_show_text(cr, label);
  }
}

// Plots `peaks` (one per video frame from frame 0) over span.frames columns'
// worth of time: peaks past the end of the sound are silence.
bool plotPeaks(const std::vector<int16_t>& peaks, const PlotSpan& span, const std::string& path,
               std::string& error) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 0.10, 0.11, 0.13);
  cairo_paint(cr.get());
  const double middle = kPlotHeight / 2.0;
  cairo_set_source_rgb(cr.get(), 0.30, 0.32, 0.36);
  cairo_rectangle(cr.get(), 0, middle - 0.5, kPlotWidth, 1);
  cairo_fill(cr.get());

  cairo_set_source_rgb(cr.get(), 0.35, 0.75, 0.95);
  // The sound may end before the video (then the rest is silence) or run
  // past it (then the axis grows to hold it all).
  const size_t count = std::max(span.frames, peaks.size());
  for (int x = 0; x < kPlotWidth && count > 0; ++x) {
    // Columns cover the peaks evenly; with fewer peaks than columns a peak
    // spans several columns.
    const size_t first = x * count / kPlotWidth;
    const size_t last = std::max(first + 1, (x + 1) * count / kPlotWidth);
    int16_t loudest = 0;
    for (size_t i = first; i < last && i < peaks.size(); ++i) loudest = std::max(loudest, peaks[i]);
    const double half = (middle - 2) * loudest / 32767.0;
    if (half <= 0) continue;
    cairo_rectangle(cr.get(), x, middle - half, 1, 2 * half);
  }
  cairo_fill(cr.get());
  drawSecondMarks(cr.get(), PlotSpan{count, span.fps});
  cairo_surface_flush(surface.get());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    error = path + ": cannot write the PNG (" + cairo_status_to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace

int runWaveform(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  std::string png, error;
  if (!args.takeString("--png", png, error) || !args.expectPositional(2, error)) {
    std::fprintf(stderr, "ostrel waveform: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string file = args.positional(0), out = args.positional(1);
  std::vector<std::string> outputs = {out};
  if (!png.empty()) outputs.push_back(png);
  if (!checkOutputsAreNotInputs(outputs, {{"the input", file}}, error)) {
    std::fprintf(stderr, "ostrel waveform: %s\n", error.c_str());
    return 1;
  }

  std::optional<ProgressBar> bar;
  activeBar = &bar;
  const int32_t result = GenerateWaveformFile(file.c_str(), out.c_str(), showProgress);
  activeBar = nullptr;
  if (bar) bar->finish();
  if (result != 0) {
    const std::string why = result == -6 ? noVideoReason(file) : waveformFailure(result);
    std::fprintf(stderr, "ostrel waveform: %s: %s (GenerateWaveformFile %d)\n",
                 result == -8 ? out.c_str() : file.c_str(), why.c_str(), result);
    return 1;
  }
  const std::vector<int16_t> peaks = readPeaks(out);
  const int16_t loudest = peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
  std::printf("%s: %zu peaks, one per video frame, loudest %d\n", out.c_str(), peaks.size(), loudest);
  if (!png.empty()) {
    // The time axis is the video's: its frame count at its rate. A file
    // whose video cannot be opened here is plotted over its peaks alone.
    PlotSpan span{peaks.size(), 0.0};
    MediaFile media;
    std::string ignored;
    if (media.open(file, 1, -1, ignored)) {
      const VideoInfo info = media.info();
      if (info.frameCount > 0) span.frames = static_cast<size_t>(info.frameCount);
      span.fps = info.fps;
    }
    // The plot must not replace the waveform file just written.
    if (!checkOutputsAreNotInputs({png}, {{"the waveform file", out}}, error) || !plotPeaks(peaks, span, png, error)) {
      std::fprintf(stderr, "ostrel waveform: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: plot of %d x %d\n", png.c_str(), kPlotWidth, kPlotHeight);
  }
  return 0;
}

}  // namespace ostrel::host
