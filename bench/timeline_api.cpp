// The timeline library on a timeline of a 10 s 1080p30 H.264 + AAC clip cut
// into three clips (a dissolve, a wipe into a clip at half speed) under a
// text layer, on a 1920 x 1080 canvas and output, against references in the
// same run:
//  (a) RenderTimelineFrame at 200 random frames, p50 and p99, against the
//      media library's GetFrameAt fetching the same frame numbers of the
//      clip (goal: p50 ratio ours / reference at most 1.5);
//  (b) RenderTimelineFrame stepping forward over the whole timeline against
//      `ostrel export` of the same scene written raw to the null muxer
//      (goal: ours / export frames per second at least 0.8);
//  (c) ReadTimelineSound of the whole mix, in seconds of sound per second
//      (goal: at least 50 times real time).
//
//   bench_timeline_api [FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <ostrel/media.h>
#include <ostrel/timeline.h>

#include "bench/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

std::string sceneOf(const std::string& clip, const std::string& output) {
  return R"({"canvas": {"width": 1920, "height": 1080},
  "output": {"width": 1920, "height": 1080, "fps": 30, )" + output + R"(},
  "tracks": [{"clips": [
    {"source": ")" + clip + R"(", "in": 0, "out": 90},
    {"source": ")" + clip + R"(", "in": 120, "out": 210, "transition": {"type": "dissolve", "frames": 15}},
    {"source": ")" + clip + R"(", "in": 150, "out": 300, "speed": 0.5,
     "transition": {"type": "wipe", "direction": "left", "frames": 15}}]}],
  "layers": [{"type": "text", "text": "Timeline", "font": "DejaVu Sans", "size": 64, "color": "#FFFFFF",
              "x": 960, "y": 980, "align": "center"}]})";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string clip = argc > 1 ? argv[1] : ostrel::bench::clip1080p30();
  if (clip.empty()) return 1;
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string scenePath = dir + "/ostrel-bench-timeline-api.json";
  std::ofstream(scenePath) << sceneOf(clip, R"("codec": "rawvideo", "format": "null", "audio": false)");

  OstrelTimeline* t = nullptr;
  char message[512] = "";
  if (OpenTimeline(scenePath.c_str(), &t, message, sizeof message) != 0) {
    std::fprintf(stderr, "bench_timeline_api: %s\n", message);
    return 1;
  }
  int32_t width = 0, height = 0;
  int64_t frames = 0;
  GetTimelineInfo(t, &width, &height, nullptr, nullptr, &frames, nullptr, nullptr);
  std::vector<uint8_t> picture(size_t(width) * height * 4);

  // (a) Random frames, and the clip's frames at the same numbers.
  std::mt19937 random(1080);
  std::vector<int64_t> places(200);
  for (int64_t& k : places) k = int64_t(random() % uint64_t(frames));
  std::vector<double> ours, theirs;
  for (int64_t k : places) {
    const Clock::time_point start = Clock::now();
    if (RenderTimelineFrame(t, k, picture.data(), width, height, width * 4) != 0) return 1;
    ours.push_back(msSince(start));
  }
  std::vector<uint8_t> target(size_t(1920) * 1080 * 4);
  SetGlobalVideoTargetPointer(0, target.data(), 1920, 1080);
  MediaContext* ctx = nullptr;
  if (OpenMedia(clip.c_str(), &ctx, 0, 1, 0) != 0) return 1;
  for (int64_t k : places) {
    const Clock::time_point start = Clock::now();
    GetFrameAt(ctx, k % 300, 0, 0, nullptr);
    theirs.push_back(msSince(start));
  }
  CloseMedia(ctx);
  std::printf("random frames (200): ours p50 %.1f ms, p99 %.1f ms; GetFrameAt p50 %.1f ms, p99 %.1f ms; "
              "p50 ratio %.2f (goal <= 1.5)\n",
              percentile(ours, 0.5), percentile(ours, 0.99), percentile(theirs, 0.5), percentile(theirs, 0.99),
              percentile(ours, 0.5) / percentile(theirs, 0.5));

  // (b) Forward, against the raw export.
  Clock::time_point start = Clock::now();
  for (int64_t k = 0; k < frames; ++k)
    if (RenderTimelineFrame(t, k, picture.data(), width, height, width * 4) != 0) return 1;
  const double forwardFps = double(frames) / (msSince(start) / 1000);
  const std::string bin = std::filesystem::path(argv[0]).parent_path().string();
  const std::string command = bin + "/ostrel export '" + scenePath + "' " + dir +
                              "/ostrel-bench-timeline-api.null >/dev/null 2>&1";
  start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_timeline_api: the export failed: %s\n", command.c_str());
    return 1;
  }
  const double exportFps = double(frames) / (msSince(start) / 1000);
  std::printf("forward: ours %.1f frames/s, raw export %.1f frames/s, ratio %.2f (goal >= 0.8)\n", forwardFps,
              exportFps, forwardFps / exportFps);

  // (c) The whole mix.
  const int64_t samples = frames * 48000 / 30;
  std::vector<float> sound(size_t(48000) * 2);
  start = Clock::now();
  for (int64_t s = 0; s < samples; s += 48000)
    if (ReadTimelineSound(t, s, int32_t(std::min<int64_t>(48000, samples - s)), sound.data()) != 0) return 1;
  const double mixSeconds = msSince(start) / 1000;
  std::printf("mix: %.1f s of sound in %.3f s, %.0fx real time (goal >= 50)\n", double(samples) / 48000, mixSeconds,
              double(samples) / 48000 / mixSeconds);
  CloseTimeline(t);
  return 0;
}
