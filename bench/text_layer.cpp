// DrawTextLayer on a 1920 x 1080 frame: a 40-character title with two edges,
// a shadow with blur 8 and a plate, against the ffmpeg program's drawtext
// filter in the same run drawing the same title with a border (borderw), a
// shadow and a box onto 1080p frames. ffmpeg's figure is the difference
// between a run with the filter and one without it (the frame source and
// pipeline alone), per frame. Each side takes the best of three rounds.
// Ours four ways: a character moving on every call (a whole new layer and
// shadow each time), a character's colour changing on every call (a new
// layer over the kept shadow), typed out (a new text every fifth call, the
// calls between drawn from the kept layer) and held (the same records every
// call). Prints each and its ratio ours / ffmpeg.
//
//   bench_text_layer [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel/render.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr float kFontSize = 72.0f;
constexpr int kRounds = 3;
const char kTitle[] = "Evening news - forty character title bar";  // 40 characters

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Wall time of one ffmpeg run over `frames` generated 1080p frames, or < 0.
double ffmpegSeconds(int frames, const std::string& filter) {
  std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -filter_threads 1 -f lavfi -i color=c=0x204060:s=1920x1080:r=30 "
      "-frames:v " + std::to_string(frames) + (filter.empty() ? "" : " -vf \"" + filter + "\"") +
      " -pix_fmt bgra -f null -";
  Clock::time_point start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return seconds(start);
}

void fillLayer(TextLayerRecord& layer, std::vector<TextCharRecord>& chars, const char16_t* family) {
  std::memset(&layer, 0, sizeof layer);
  const int count = static_cast<int>(std::strlen(kTitle));
  layer.charCount = count;
  layer.opacity = 1.0f;
  layer.centerX = kWidth / 2.0f;
  layer.centerY = 900.0f;
  layer.edges[0] = TextEdgeRecord{1, 1.0f, 1.0f, 1.0f, 1.0f, 4.0f};
  layer.edges[1] = TextEdgeRecord{1, 0.0f, 0.0f, 0.0f, 1.0f, 6.0f};
  layer.shadow = TextShadowRecord{1, 0.0f, 0.0f, 0.0f, 0.6f, 8.0f, 315.0f, 8.0f};
  layer.plate.enabled = 1;
  layer.plate.alpha = 1.0f;
  layer.plate.fillR = 0.1f;
  layer.plate.fillG = 0.2f;
  layer.plate.fillB = 0.5f;
  layer.plate.fillOpacity = 0.6f;
  layer.plate.style = 0;
  layer.plate.x = 80.0f;
  layer.plate.y = 830.0f;
  layer.plate.width = 1760.0f;
  layer.plate.height = 110.0f;

  chars.assign(static_cast<size_t>(count), TextCharRecord{});
  const float advance = kFontSize * 0.55f;
  for (int i = 0; i < count; ++i) {
    TextCharRecord& c = chars[static_cast<size_t>(i)];
    c.code = static_cast<uint16_t>(kTitle[i]);
    c.fontFamily = reinterpret_cast<const OstrelChar16*>(family);
    c.fontSize = kFontSize;
    c.fontWeight = 700;
    c.fontStyle = 0;
    c.r = 1.0f;
    c.g = 0.85f;
    c.b = 0.2f;
    c.a = 1.0f;
    c.x = 100.0f + advance * i;
    c.y = 910.0f;
    c.pivotX = advance * 0.5f;
    c.pivotY = -kFontSize * 0.35f;
    c.scaleX = 1.0f;
    c.scaleY = 1.0f;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  if (InitRenderEngine() != 0 || SetCanvasSize(kWidth, kHeight) != 0) {
    std::fprintf(stderr, "bench_text_layer: the render engine did not start\n");
    return 1;
  }
  TextLayerRecord layer;
  std::vector<TextCharRecord> chars;
  fillLayer(layer, chars, u"Arial");

  // Warm-up: fonts are resolved and cached on first use.
  for (int i = 0; i < 5; ++i) {
    BeginFrame(0.125f, 0.25f, 0.375f, 1.0f);
    DrawTextLayer(&layer, chars.data());
    EndFrame();
  }
  // The best of three rounds on each side: the figures are meant to compare
  // the work, not the machine's other load. `change(layer, chars, i)` sets up
  // call i.
  auto timeCalls = [&](auto change) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
      TextLayerRecord l = layer;
      std::vector<TextCharRecord> c = chars;
      double ours = 0.0;
      for (int i = 0; i < frames; ++i) {
        change(l, c, i);
        BeginFrame(0.125f, 0.25f, 0.375f, 1.0f);
        // The engine writes a clear out with the first draw that follows
        // it; a pixel drawn first makes that happen before the clock starts,
        // so only the layer is timed (ffmpeg's frame pipeline is subtracted
        // from its side likewise).
        DrawImageFrame(0, 0x202020, 0, OSTREL_SOURCE_SOLID, 1, 1, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0, 0, 0, 0, 0);
        Clock::time_point start = Clock::now();
        DrawTextLayer(&l, c.data());
        ours += seconds(start);
        EndFrame();
      }
      best = std::min(best, ours);
    }
    return best * 1000.0 / frames;
  };
  // The same title on every call: drawn from the kept layer.
  const double heldMs = timeCalls([](TextLayerRecord&, std::vector<TextCharRecord>&, int) {});
  // Typed out at 6 characters a second at 30 frames a second: a new text on
  // every fifth frame.
  const double typedMs = timeCalls([](TextLayerRecord& l, std::vector<TextCharRecord>& c, int i) {
    l.charCount = std::min<int>(int(c.size()), 1 + (i / 5) % int(c.size()));
  });
  // A character's colour changes on every frame: the layer anew each time,
  // its shadow (which has no part of the characters' colours) kept.
  const double colouredMs = timeCalls([](TextLayerRecord&, std::vector<TextCharRecord>& c, int i) {
    c[size_t(i) % c.size()].g = float(i % 100) / 100.0f;
  });
  // A character bounces on every frame: the layer and its shadow anew.
  const double movingMs = timeCalls([](TextLayerRecord&, std::vector<TextCharRecord>& c, int i) {
    c[size_t(i) % c.size()].y = 910.0f - float(i % 7);
  });
  ReleaseRenderEngine();

  // The reference: drawtext with the same font, size, border and shadow.
  std::string font = commandOutput("fc-match -f '%{file}' 'Liberation Sans:bold'");
  std::string filter = "drawtext=fontfile='" + font + "':text='" + kTitle +
                       "':fontsize=72:fontcolor=0xFFD933:x=100:y=910-ascent"
                       ":borderw=10:bordercolor=black:shadowx=6:shadowy=6:shadowcolor=black@0.6"
                       ":box=1:boxcolor=0x1A3380@0.6:boxborderw=20";
  double plain = 1e30, drawn = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    double p = ffmpegSeconds(frames, ""), d = ffmpegSeconds(frames, filter);
    if (p < 0 || d < 0) {
      plain = drawn = -1;
      break;
    }
    plain = std::min(plain, p);
    drawn = std::min(drawn, d);
  }
  std::printf("DrawTextLayer (40 chars, 2 edges, shadow blur 8, plate) at 1920x1080, ms per call:\n"
              "  moving every frame %.3f, colour changing every frame %.3f, typed out (new text every 5th frame) "
              "%.3f, held %.3f\n",
              movingMs, colouredMs, typedMs, heldMs);
  if (plain < 0 || drawn < 0) {
    std::printf("ffmpeg drawtext reference: ffmpeg did not run\n");
    return 1;
  }
  const double ffmpegMs = std::max(1e-6, (drawn - plain) * 1000.0 / frames);
  std::printf("ffmpeg drawtext (borderw, shadow, box) on 1080p frames: %.3f ms per frame "
              "(%.3f ms with the frame pipeline, %.3f ms without)\n",
              ffmpegMs, drawn * 1000.0 / frames, plain * 1000.0 / frames);
  std::printf("ratio ours / ffmpeg: moving %.2f, colour changing %.2f, typed out %.2f, held %.2f (goal <= 1.0)\n",
              movingMs / ffmpegMs, colouredMs / ffmpegMs, typedMs / ffmpegMs, heldMs / ffmpegMs);
  return 0;
}
