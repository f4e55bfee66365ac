// Real-time playback of a 10 s 1080p30 H.264 + AAC clip with a host loop
// pulling GetSyncedFrame at 60 Hz: frames delivered and dropped, the sync
// error |frame time - clock| at delivery in frame durations (p50, p99), peak
// resident memory against what the queue limits allow, and CPU seconds per
// second played, beside the CPU seconds per second of
// `ffmpeg -threads 1 -re -i FILE -f null -` on the same clip in the same run,
// and their ratio.
// Goals: no due frame dropped, p99 sync error <= 1 frame, memory within the
// queue limits.
//
//   bench_playback [FILE]
// Sound goes to the endpoint OSTREL_AUDIO_OUTPUT chooses (silent when unset:
// the real pace without a device).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "bench/bench_support.h"
#include "media/context/media_context.h"  // the clock, which no export reports

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

struct Reference {
  double cpuPerSecond = 0;
  double wall = 0;
};

Reference runFfmpeg(const std::string& path) {
  const double cpuBefore = ostrel::bench::cpuSeconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -threads 1 -re -i '" + path + "' -f null -";
  if (std::system(command.c_str()) != 0) return {};
  Reference r;
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpuPerSecond = (ostrel::bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) / r.wall;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = argc > 1 ? argv[1] : ostrel::bench::clip1080p30();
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
  double fps = 0;
  int64_t frames = 0;
  GetVideoInfo(probe, &width, &height, nullptr, &fps, &frames);
  CloseMedia(probe);
  std::vector<uint8_t> target(size_t(width) * height * 4);
  std::vector<uint8_t> shown(target.size());
  SetGlobalVideoTargetPointer(0, target.data(), width, height);
  shown.assign(shown.size(), 1);  // resident before the run
  const double residentBefore = ostrel::bench::peakResidentMiB();

  MediaContext* ctx = nullptr;
  if (OpenMedia(path.c_str(), &ctx, 0, 1, 0) != 0) return 1;
  InitializePlayback(ctx);
  const double cpuStart = ostrel::bench::cpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  Play(ctx);

  std::vector<double> syncError;  // in frame durations
  int64_t delivered = 0, notDue = 0, nothingQueued = 0;
  double firstSeconds = -1, lastSeconds = -1;
  std::vector<double> gaps;  // times after which frames were dropped
  const auto period = std::chrono::microseconds(16667);
  auto next = start;
  const auto limit = start + std::chrono::duration<double>(frames / fps + 10.0);
  while (Clock::now() < limit) {
    double seconds = 0;
    const int32_t r = GetSyncedFrame(ctx, shown.data(), 0, nullptr, nullptr, nullptr, &seconds);
    const double clock = ctx->clockSeconds.load();
    if (r == 0) {
      ++delivered;
      syncError.push_back(std::fabs(seconds - clock) * fps);
      // A gap of more than one frame duration means frames were dropped.
      if (lastSeconds >= 0 && (seconds - lastSeconds) * fps > 1.5) gaps.push_back(lastSeconds);
      if (lastSeconds < 0) firstSeconds = seconds;
      lastSeconds = seconds;
    } else if (r == -4) {
      ++notDue;
    } else {
      ++nothingQueued;
      if (ctx->paused && ctx->demuxAtEnd) break;  // played to the end
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuPerSecond = (ostrel::bench::cpuSeconds(RUSAGE_SELF) - cpuStart) / wall;
  CloseMedia(ctx);
  const double resident = ostrel::bench::peakResidentMiB() - residentBefore;
  // What the frame queue may hold: 60 decoded 4:2:0 pictures (the decoder's
  // reference pictures and the packet queues come on top).
  const double queueBoundMiB = 60.0 * width * height * 1.5 / (1024 * 1024);

  const Reference ref = runFfmpeg(path);
  std::printf("clip: %s (%dx%d, %.3f fps, %lld frames)\n", path.c_str(), width, height, fps,
              static_cast<long long>(frames));
  std::printf("frames delivered     %lld\n", static_cast<long long>(delivered));
  std::printf("frames dropped       %lld\n", static_cast<long long>(frames - delivered));
  std::printf("first frame shown     %.3f s; drops after:", firstSeconds);
  for (double g : gaps) std::printf(" %.3f s", g);
  std::printf("%s\n", gaps.empty() ? " none" : "");
  std::printf("pulls not yet due    %lld, nothing queued %lld\n", static_cast<long long>(notDue),
              static_cast<long long>(nothingQueued));
  std::printf("sync error p50/p99   %.3f / %.3f frames (max %.3f)\n", percentile(syncError, 0.5),
              percentile(syncError, 0.99), percentile(syncError, 1.0));
  std::printf("peak resident growth %.1f MiB (the frame queue limit alone: %.1f MiB)\n", resident, queueBoundMiB);
  std::printf("ostrel CPU           %.3f s per second played (%.2f s)\n", cpuPerSecond, wall);
  std::printf("ffmpeg -re CPU       %.3f s per second played (%.2f s)\n", ref.cpuPerSecond, ref.wall);
  std::printf("ratio ostrel/ffmpeg  %.2f\n", ref.cpuPerSecond > 0 ? cpuPerSecond / ref.cpuPerSecond : 0.0);
  return 0;
}
