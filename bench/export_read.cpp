// Export reading of a 10 s 1080p30 H.264 clip into a registered frame
// target: ExportSeek(0), then GetNextFrameSequential to the end. In the same
// run two references do the same decode and BGRA conversion with the ffmpeg
// program, `ffmpeg [THREADS] -i FILE -an -sws_flags neighbor -pix_fmt bgra
// -f rawvideo -y /dev/null`: once on one thread (`-threads 1 -filter_threads
// 1`) and once on its default threads. Prints the frame rates and both
// ratios (goal: at least 1.0 against each).
//
//   bench_export_read [FILE] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "bench/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  int64_t frames = 0;
  double seconds = 0;
  double fps() const { return seconds > 0 ? double(frames) / seconds : 0.0; }
};

Run readWithOstrel(const std::string& path) {
  Run run;
  MediaContext* ctx = nullptr;
  if (OpenMedia(path.c_str(), &ctx, 0, 1, 0) != 0) return run;
  const auto start = Clock::now();
  if (ExportSeek(ctx, 0, 0, 0, nullptr) == 1) {
    ++run.frames;
    for (;;) {
      const int32_t r = GetNextFrameSequential(ctx, 0, 0, nullptr);
      if (r == 1) ++run.frames;
      else if (r != 0) break;
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  CloseMedia(ctx);
  return run;
}

// `threads`: options before the input ("" for the program's defaults).
Run readWithFfmpeg(const std::string& path, int64_t frames, const std::string& threads) {
  Run run;
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin " + threads + " -i '" + path +
                              "' -an -sws_flags neighbor -pix_fmt bgra -f rawvideo -y /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.frames = frames;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = argc > 1 ? argv[1] : ostrel::bench::clip1080p30();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (path.empty()) {
    std::fprintf(stderr, "no clip\n");
    return 1;
  }
  MediaContext* probe = nullptr;
  if (OpenMedia(path.c_str(), &probe, 0, 1, -1) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  int32_t width = 0, height = 0;
  int64_t frames = 0;
  GetVideoInfo(probe, &width, &height, nullptr, nullptr, &frames);
  CloseMedia(probe);
  std::vector<uint8_t> target(size_t(width) * height * 4);
  SetGlobalVideoTargetPointer(0, target.data(), width, height);

  // Best of the rounds for each, interleaved so both see the same machine.
  Run ours, reference, threaded;
  for (int i = 0; i < rounds; ++i) {
    const Run o = readWithOstrel(path);
    const Run r = readWithFfmpeg(path, o.frames, "-threads 1 -filter_threads 1");
    const Run t = readWithFfmpeg(path, o.frames, "");
    if (i == 0 || o.fps() > ours.fps()) ours = o;
    if (i == 0 || r.fps() > reference.fps()) reference = r;
    if (i == 0 || t.fps() > threaded.fps()) threaded = t;
  }
  std::printf("clip: %s (%dx%d, %lld frames), best of %d\n", path.c_str(), width, height,
              static_cast<long long>(frames), rounds);
  std::printf("ostrel export read  %lld frames, %.1f fps\n", static_cast<long long>(ours.frames), ours.fps());
  std::printf("ffmpeg, one thread  %.1f fps\n", reference.fps());
  std::printf("ffmpeg, its threads %.1f fps\n", threaded.fps());
  std::printf("ratio ostrel/ffmpeg one thread %.2f  (goal >= 1.0)\n",
              reference.fps() > 0 ? ours.fps() / reference.fps() : 0.0);
  std::printf("ratio ostrel/ffmpeg threads    %.2f  (goal >= 1.0)\n",
              threaded.fps() > 0 ? ours.fps() / threaded.fps() : 0.0);
  return ours.frames == frames ? 0 : 1;
}
