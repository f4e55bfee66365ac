// Export throughput of the whole pipeline: `ostrel export` of 10 s of 1080p
// with the video, a title (two edges, a shadow) and a shape, encoded as raw
// video into ffmpeg's null muxer so the composition dominates; against the
// ffmpeg program composing a comparable scene with its own filters (drawbox,
// drawtext with a border and a shadow) in the same run.
//   bench_host_export [SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"

namespace {

double timeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int frames = seconds * 30;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ostrel-bench-export";
  std::filesystem::create_directories(dir);
  const std::string length = std::to_string(seconds);
  const std::string source = ostrel::bench::cachedClip(
      "ostrel-bench-export-" + length + "s.mp4",
      "-f lavfi -i testsrc2=s=1920x1080:r=30:d=" + length +
          " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + length +
          " -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac");
  if (source.empty()) {
    std::fprintf(stderr, "bench_host_export: could not make the clip (is ffmpeg installed?)\n");
    return 1;
  }
  const std::string scene = (dir / "scene.json").string();
  {
    std::ofstream out(scene);
    out << R"({ "source": ")" << source << R"(", "in": 0,
      "output": { "width": 1920, "height": 1080, "codec": "rawvideo", "format": "null", "audio": false },
      "layers": [
        { "type": "video" },
        { "type": "shape", "kind": "rectangle", "fill": "#FFD23C", "stroke": "#202020", "strokeWidth": 6,
          "x": 1600, "y": 200, "width": 300, "height": 160 },
        { "type": "text", "text": "Benchmark title with a border", "size": 72, "weight": 700, "x": 960, "y": 900,
          "edges": [ { "color": "#000000", "width": 4 }, { "color": "#FFFFFF", "width": 2 } ],
          "shadow": { "color": [0, 0, 0, 0.7], "distance": 6, "angle": -45, "blur": 0 } }
      ] })";
  }
  const std::string bin = std::filesystem::path(argv[0]).parent_path().string();
  const double ours = timeCommand(bin + "/ostrel export " + scene + " /dev/null 2>/dev/null");
  // The same filter chain twice: with ffmpeg's own threading, and on one
  // thread like our decoder (which runs with FFmpeg's default of one thread).
  auto ffmpegScene = [&](const std::string& threads) {
    return timeCommand(
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + threads + " -i " + source +
        " -an " + (threads.empty() ? "" : "-filter_threads 1 ") +
        "-vf \"drawbox=x=1450:y=120:w=300:h=160:color=0xFFD23C:t=fill,"
        "drawtext=font='DejaVu Sans':text='Benchmark title with a border':fontsize=72:fontcolor=white:"
        "borderw=4:bordercolor=black:shadowx=6:shadowy=6:shadowcolor=black@0.7:x=(w-text_w)/2:y=840\" "
        "-c:v rawvideo -f null /dev/null");
  };
  const double reference = ffmpegScene("");
  const double referenceOneThread = ffmpegScene("-threads 1");
  const double oursFps = frames / ours, refFps = frames / reference, ref1Fps = frames / referenceOneThread;
  std::printf("export of %d frames 1080p (video + title + shape, raw video into the null muxer)\n", frames);
  std::printf("  ostrel export            : %7.1f frames/s (%.2f s)\n", oursFps, ours);
  std::printf("  ffmpeg filters           : %7.1f frames/s (%.2f s)\n", refFps, reference);
  std::printf("  ffmpeg filters, 1 thread : %7.1f frames/s (%.2f s)\n", ref1Fps, referenceOneThread);
  std::printf("  ratio ours/ffmpeg: %.2f (goal >= 1.0); against one thread: %.2f\n", oursFps / refFps,
              oursFps / ref1Fps);
  return 0;
}
