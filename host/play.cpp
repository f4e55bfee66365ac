// ostrel play FILE [--seconds N] [--no-window]: real-time playback with
// sound, the way a host drives it: InitializePlayback, SeekAndPrepare to the
// start, Play, then GetSyncedFrame at 60 Hz. Prints the frames shown and
// dropped and the sync error at the end. The preview window is not built
// yet: playback always runs headless, as with --no-window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "commands.h"
#include "media_file.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel play FILE [--seconds N] [--no-window]\n"
    "  Plays FILE in real time with sound (the device OSTREL_AUDIO_OUTPUT\n"
    "  chooses), pulling frames at 60 Hz, for N seconds or to the end, and\n"
    "  prints the frames shown and dropped and the sync error: the frame's\n"
    "  time against the time played, in frame durations.\n";

// The library's last frame target slot, so the player does not disturb
// slots a host may use from 0 upwards.
constexpr int kTargetSlot = 31;
constexpr auto kPullPeriod = std::chrono::microseconds(16667);
// Nothing new for this long after the sound has run out means the end.
constexpr auto kEndQuiet = std::chrono::milliseconds(500);

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int runPlay(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  long limitSeconds = 0;
  std::string error;
  args.takeFlag("--no-window");
  if (!args.takeLong("--seconds", limitSeconds, 1, 24 * 3600, error) || !args.expectPositional(1, error)) {
    std::fprintf(stderr, "ostrel play: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string file = args.positional(0);

  MediaFile probe;
  if (!probe.open(file, 1, -1, error)) {
    std::fprintf(stderr, "ostrel play: %s\n", error.c_str());
    return 1;
  }
  const VideoInfo info = probe.info();
  probe.close();
  if (info.width <= 0 || info.height <= 0 || info.fps <= 0) {
    std::fprintf(stderr, "ostrel play: %s: the video has no usable size or rate\n", file.c_str());
    return 1;
  }
  std::vector<uint8_t> target(static_cast<size_t>(info.width) * info.height * 4);
  std::vector<uint8_t> shownPixels(target.size());
  SetGlobalVideoTargetPointer(kTargetSlot, target.data(), info.width, info.height);
  MediaFile media;
  if (!media.open(file, 1, kTargetSlot, error)) {
    SetGlobalVideoTargetPointer(kTargetSlot, nullptr, 0, 0);
    std::fprintf(stderr, "ostrel play: %s\n", error.c_str());
    return 1;
  }
  MediaContext* ctx = media.get();
  if (InitializePlayback(ctx) != 0) {
    std::fprintf(stderr, "ostrel play: the playback threads could not be started\n");
    return 1;
  }
  double startSeconds = 0.0;
  const bool prepared = SeekAndPrepare(ctx, 0, 0, 0, &startSeconds) == 0;
  Play(ctx);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = limitSeconds > 0 ? start + std::chrono::seconds(limitSeconds)
                                         : start + std::chrono::duration<double>(info.frameCount / info.fps + 30.0);
  const double frameDuration = 1.0 / info.fps;

  int64_t shown = prepared ? 1 : 0, dropped = 0;
  double lastSeconds = prepared ? startSeconds : -1.0;
  std::vector<double> syncError;  // frame durations
  auto lastNew = start;
  for (auto next = start; Clock::now() < deadline; std::this_thread::sleep_until(next += kPullPeriod)) {
    double seconds = 0;
    const int32_t r = GetSyncedFrame(ctx, shownPixels.data(), 0, nullptr, nullptr, nullptr, &seconds);
    const auto now = Clock::now();
    if (r == 0) {
      if (lastSeconds >= 0) {
        dropped += std::max<int64_t>(0, std::llround((seconds - lastSeconds) / frameDuration) - 1);
      }
      ++shown;
      lastSeconds = seconds;
      lastNew = now;
      const double played = std::chrono::duration<double>(now - start).count() + startSeconds;
      syncError.push_back(std::fabs(seconds - played) / frameDuration);
    } else if (now - lastNew > kEndQuiet && shown > 0) {
      break;  // the end of the file: playback paused itself
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  StopPlayback(ctx);
  media.close();
  SetGlobalVideoTargetPointer(kTargetSlot, nullptr, 0, 0);

  std::printf("file:           %s\n", file.c_str());
  std::printf("played:         %.2f s\n", wall);
  std::printf("frames shown:   %lld\n", static_cast<long long>(shown));
  std::printf("frames dropped: %lld\n", static_cast<long long>(dropped));
  std::printf("last frame:     %lld\n",
              static_cast<long long>(lastSeconds >= 0 ? std::llround((lastSeconds - startSeconds) * info.fps) : -1));
  std::printf("sync error:     p50 %.2f, p99 %.2f, max %.2f frames\n", percentile(syncError, 0.5),
              percentile(syncError, 0.99), percentile(syncError, 1.0));
  return 0;
}

}  // namespace ostrel::host
