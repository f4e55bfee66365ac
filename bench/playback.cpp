// Real-time playback of a 10 s 1080p30 H.264 + AAC clip with a host loop
// that positions with SeekAndPrepare, plays and pulls GetSyncedFrame at
// 60 Hz: frames delivered and dropped, the sync error |frame time - clock| at
// delivery in frame durations (p50, p99), the audio-video offset at the
// output, peak resident memory against what the queue limits allow, and CPU
// seconds per second played, beside the CPU seconds per second of
// `ffmpeg -threads 1 -re -i FILE -f null -` on the same clip in the same run,
// and their ratio. Then the same figures (without memory and CPU) for the
// clip with its sound starting 3 s late.
//
// The offset at the output is the time of each frame handed out less the
// time of the sample the endpoint is playing at that moment (the written
// time less what the endpoint has not played, which the silent endpoint
// knows from its own steady clock); negative: the frame came after its
// sound began.
// Goals: no due frame dropped (none at the start either), |offset| p50
// <= 10 ms and p99 <= 1 frame, memory within the queue limits.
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

std::vector<double> magnitudes(std::vector<double> values) {
  for (double& v : values) v = std::fabs(v);
  return values;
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

struct Run {
  int32_t width = 0, height = 0;
  double fps = 0;
  int64_t frames = 0;
  int64_t delivered = 0, notDue = 0, nothingQueued = 0;
  double firstSeconds = -1;
  std::vector<double> gaps;       // times after which frames were dropped
  std::vector<double> syncError;  // frame durations
  std::vector<double> offsetMs;   // frame time less the time being heard
  double wall = 0, cpuPerSecond = 0, residentMiB = 0;
};

bool playClip(const std::string& path, Run& run) {
  MediaContext* probe = nullptr;
  if (OpenMedia(path.c_str(), &probe, 0, 1, -1) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  GetVideoInfo(probe, &run.width, &run.height, nullptr, &run.fps, &run.frames);
  CloseMedia(probe);
  std::vector<uint8_t> target(size_t(run.width) * run.height * 4);
  std::vector<uint8_t> shown(target.size(), 1);  // resident before the run
  SetGlobalVideoTargetPointer(0, target.data(), run.width, run.height);
  const double residentBefore = ostrel::bench::peakResidentMiB();

  MediaContext* ctx = nullptr;
  if (OpenMedia(path.c_str(), &ctx, 0, 1, 0) != 0) return false;
  InitializePlayback(ctx);
  // As a host starts: frame 0 shown and the queues filled before Play.
  double lastSeconds = -1;
  if (SeekAndPrepare(ctx, 0, 0, 0, &lastSeconds) == 0) {
    ++run.delivered;
    run.firstSeconds = lastSeconds;
  }
  const double cpuStart = ostrel::bench::cpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  Play(ctx);

  const auto period = std::chrono::microseconds(16667);
  auto next = start;
  const auto limit = start + std::chrono::duration<double>(run.frames / run.fps + 10.0);
  while (Clock::now() < limit) {
    double seconds = 0;
    const int32_t r = GetSyncedFrame(ctx, shown.data(), 0, nullptr, nullptr, nullptr, &seconds);
    const double heard = ctx->clockSeconds.load();  // as this call read it from the endpoint
    if (r == 0) {
      ++run.delivered;
      run.syncError.push_back(std::fabs(seconds - heard) * run.fps);
      run.offsetMs.push_back((seconds - heard) * 1000.0);
      // A gap of more than one frame duration means frames were dropped.
      if (lastSeconds >= 0 && (seconds - lastSeconds) * run.fps > 1.5) run.gaps.push_back(lastSeconds);
      if (lastSeconds < 0) run.firstSeconds = seconds;
      lastSeconds = seconds;
    } else if (r == -4) {
      ++run.notDue;
    } else {
      ++run.nothingQueued;
      if (ctx->paused && ctx->demuxAtEnd) break;  // played to the end
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  run.wall = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuPerSecond = (ostrel::bench::cpuSeconds(RUSAGE_SELF) - cpuStart) / run.wall;
  CloseMedia(ctx);
  run.residentMiB = ostrel::bench::peakResidentMiB() - residentBefore;
  return true;
}

void printRun(const char* label, const std::string& path, const Run& run) {
  std::printf("%s: %s (%dx%d, %.3f fps, %lld frames)\n", label, path.c_str(), run.width, run.height, run.fps,
              static_cast<long long>(run.frames));
  std::printf("frames delivered     %lld\n", static_cast<long long>(run.delivered));
  std::printf("frames dropped       %lld\n", static_cast<long long>(run.frames - run.delivered));
  std::printf("first frame shown     %.3f s; drops after:", run.firstSeconds);
  for (double g : run.gaps) std::printf(" %.3f s", g);
  std::printf("%s\n", run.gaps.empty() ? " none" : "");
  std::printf("pulls not yet due    %lld, nothing queued %lld\n", static_cast<long long>(run.notDue),
              static_cast<long long>(run.nothingQueued));
  std::printf("sync error p50/p99   %.3f / %.3f frames (max %.3f)\n", percentile(run.syncError, 0.5),
              percentile(run.syncError, 0.99), percentile(run.syncError, 1.0));
  std::printf("A/V offset at output p50 %+.1f ms, |offset| p99 %.1f ms (goal |p50| <= 10 ms, p99 <= %.1f ms)\n",
              percentile(run.offsetMs, 0.5), percentile(magnitudes(run.offsetMs), 0.99), 1000.0 / run.fps);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = argc > 1 ? argv[1] : ostrel::bench::clip1080p30();
  if (path.empty()) {
    std::fprintf(stderr, "no clip\n");
    return 1;
  }
  Run run;
  if (!playClip(path, run)) return 1;
  // What the frame queue may hold: 60 decoded 4:2:0 pictures (the decoder's
  // reference pictures and the packet queues come on top).
  const double queueBoundMiB = 60.0 * run.width * run.height * 1.5 / (1024 * 1024);
  const Reference ref = runFfmpeg(path);
  printRun("clip", path, run);
  std::printf("peak resident growth %.1f MiB (the frame queue limit alone: %.1f MiB)\n", run.residentMiB,
              queueBoundMiB);
  std::printf("ostrel CPU           %.3f s per second played (%.2f s)\n", run.cpuPerSecond, run.wall);
  std::printf("ffmpeg -re CPU       %.3f s per second played (%.2f s)\n", ref.cpuPerSecond, ref.wall);
  std::printf("ratio ostrel/ffmpeg  %.2f\n", ref.cpuPerSecond > 0 ? run.cpuPerSecond / ref.cpuPerSecond : 0.0);

  if (argc > 1) return 0;
  const std::string late = ostrel::bench::clip1080p30LateAudio();
  Run lateRun;
  if (late.empty() || !playClip(late, lateRun)) return 1;
  printRun("clip, sound from 3 s", late, lateRun);
  return 0;
}
