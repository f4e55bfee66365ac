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
// Then 20 s of 4K (3840 x 2160, 30 fps) H.264 and of 10-bit 4:2:0 HEVC,
// each played in a process of its own (so that its peak resident memory is
// its own): frames dropped after the first second, the sync error p50/p99,
// peak resident memory and CPU seconds per second played, beside the same
// of `ffmpeg -re -i FILE -pix_fmt bgra -f null -` (the ffmpeg program
// decoding the file and converting every picture to BGRA in real time, its
// default threads) in the same run. Goals: 0 dropped after the first
// second, sync p50 <= 0.15 and p99 <= 0.6 frames, peak under 0.8 GB
// (H.264) and 1 GB (10-bit HEVC). The machine's load average is printed
// beside them: the figures are only as good as the cores left free.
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

#include <spawn.h>
#include <sys/wait.h>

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

// What a child process used, from wait4: CPU seconds and peak resident MiB.
struct ChildUse {
  bool ok = false;
  double wall = 0, cpu = 0, peakMiB = 0;
};

extern "C" char** environ;

ChildUse runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildUse use;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return use;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return use;
  use.wall = std::chrono::duration<double>(Clock::now() - start).count();
  use.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  use.cpu = ostrel::bench::seconds(usage.ru_utime) + ostrel::bench::seconds(usage.ru_stime);
  use.peakMiB = double(usage.ru_maxrss) / 1024.0;
  return use;
}

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

struct Run {
  int32_t width = 0, height = 0;
  double fps = 0;
  int64_t frames = 0;
  int64_t delivered = 0, notDue = 0, nothingQueued = 0;
  double firstSeconds = -1;
  std::vector<double> gaps;       // times after which frames were dropped
  int64_t droppedAfterFirstSecond = 0;  // frames skipped after the first second shown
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
      if (lastSeconds >= 0 && (seconds - lastSeconds) * run.fps > 1.5) {
        run.gaps.push_back(lastSeconds);
        if (lastSeconds >= run.firstSeconds + 1.0) {
          run.droppedAfterFirstSecond += std::llround((seconds - lastSeconds) * run.fps) - 1;
        }
      }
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

// The 4K clips: 20 s, 30 fps, a moving test picture at the bit rates phones
// record at, with 48 kHz AAC.
std::string clipUhdH264() {
  return ostrel::bench::cachedClip(
      "ostrel-bench-2160p30-20s-h264.mp4",
      "-f lavfi -i testsrc2=s=3840x2160:r=30:d=20 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -bf 3 -b:v 40M -maxrate 40M -bufsize 80M "
      "-c:a aac -b:a 128k");
}

std::string clipUhdHevc10() {
  return ostrel::bench::cachedClip(
      "ostrel-bench-2160p30-20s-hevc10.mp4",
      "-f lavfi -i testsrc2=s=3840x2160:r=30:d=20 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 "
      "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=error:keyint=30 -b:v 20M "
      "-tag:v hvc1 -c:a aac -b:a 128k");
}

// One 4K case, in this process (the child the main run starts): prints the
// playback figures and the CPU seconds per second played.
int playUhdCase(const std::string& label, const std::string& path) {
  Run run;
  if (!playClip(path, run)) return 1;
  printRun(label.c_str(), path, run);
  std::printf("dropped after 1 s    %lld (goal 0)\n", static_cast<long long>(run.droppedAfterFirstSecond));
  std::printf("ostrel CPU           %.3f s per second played (%.2f s)\n", run.cpuPerSecond, run.wall);
  std::fflush(stdout);
  return 0;
}

// The 4K cases: each played by a child process, then the ffmpeg program on
// the same file, with their peak memory and CPU side by side.
int runUhdCases(const char* self) {
  const struct {
    const char* label;
    std::string path;
    double goalGiB;
  } cases[] = {{"4K H.264", clipUhdH264(), 0.8}, {"4K 10-bit HEVC", clipUhdHevc10(), 1.0}};
  int status = 0;
  for (const auto& c : cases) {
    if (c.path.empty()) {
      std::fprintf(stderr, "no clip for %s\n", c.label);
      status = 1;
      continue;
    }
    std::printf("\nload average before  %.1f on %u cores\n", loadAverage(), std::thread::hardware_concurrency());
    std::fflush(stdout);
    const ChildUse ours = runChild({self, "--uhd-case", c.label, c.path});
    const ChildUse ref = runChild({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-i", c.path,
                                   "-pix_fmt", "bgra", "-f", "null", "-"});
    if (!ours.ok || !ref.ok) {
      std::fprintf(stderr, "%s: a run failed\n", c.label);
      status = 1;
      continue;
    }
    std::printf("peak resident        ostrel %.0f MiB (goal under %.0f MiB), ffmpeg -re to BGRA %.0f MiB, ratio %.2f\n",
                ours.peakMiB, c.goalGiB * 1024, ref.peakMiB, ours.peakMiB / ref.peakMiB);
    std::printf("ffmpeg -re CPU       %.3f s per second played (%.2f s)\n", ref.cpu / ref.wall, ref.wall);
    std::printf("CPU ratio            ostrel process %.3f s per second (all of it) / ffmpeg %.3f = %.2f\n",
                ours.cpu / ours.wall, ref.cpu / ref.wall, (ours.cpu / ours.wall) / (ref.cpu / ref.wall));
    std::printf("load average after   %.1f\n", loadAverage());
  }
  return status;
}

int main(int argc, char** argv) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  if (argc == 4 && std::string(argv[1]) == "--uhd-case") return playUhdCase(argv[2], argv[3]);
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
  return runUhdCases("/proc/self/exe");
}
