// ostrel play FILE [--seconds N] [--no-window]: real-time playback with
// sound, the way a host drives it: InitializePlayback, SeekAndPrepare to the
// start, Play, then GetSyncedFrame at 60 Hz. With a display the frames go
// through an upload slot onto the render canvas, shown in a window (space
// pauses, arrow keys seek 5 s, q quits); without one, or with --no-window,
// it runs headless. Prints the frames shown and dropped and the sync error
// at the end: each picture's time against the sound heard as it is put up
// (the playback clock, which runs from where the sound starts: that may be
// before the first picture).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/args.h"
#include "commands/commands.h"
#include "io/media_file.h"
#include "commands/play_window.h"
#include "graph/upright.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel play FILE [--seconds N] [--no-window]\n"
    "  Plays FILE in real time with sound (the device OSTREL_AUDIO_OUTPUT\n"
    "  chooses), pulling frames at 60 Hz, for N seconds or to the end. With a\n"
    "  display a window shows the composed canvas, the picture upright at its\n"
    "  display size: space pauses, the arrow keys seek 5 s back or ahead, q\n"
    "  quits. At the end it prints the picture's stored and shown size, the\n"
    "  frames shown and dropped and the sync error: the frame's time against\n"
    "  the sound heard as it is shown, in frame durations.\n";

// The library's last frame target slot, so the player does not disturb
// slots a host may use from 0 upwards.
constexpr int kTargetSlot = 31;
constexpr auto kPullPeriod = std::chrono::microseconds(16667);
// Nothing new for this long while playing means the end of the file.
constexpr auto kEndQuiet = std::chrono::milliseconds(500);
constexpr double kSeekStepSeconds = 5.0;

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct PlayStats {
  int64_t shown = 0;
  int64_t dropped = 0;
  double lastSeconds = -1.0;
  std::vector<double> syncError;  // frame durations
};

}  // namespace

int runPlay(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  long limitSeconds = 0;
  std::string error;
  const bool headless = args.takeFlag("--no-window");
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
  const UprightPicture picture = uprightPicture(probe);
  probe.close();
  if (info.width <= 0 || info.height <= 0 || info.fps <= 0) {
    std::fprintf(stderr, "ostrel play: %s: the video has no usable size or rate\n", file.c_str());
    return 1;
  }
  std::unique_ptr<PlayWindow> window = headless ? nullptr : PlayWindow::open(picture);
  std::vector<uint8_t> ownPixels;
  uint8_t* pixels = window ? window->framePixels() : nullptr;
  if (!pixels) {
    ownPixels.resize(static_cast<size_t>(info.width) * info.height * 4);
    pixels = ownPixels.data();
  }
  SetGlobalVideoTargetPointer(kTargetSlot, pixels, info.width, info.height);
  MediaFile media;
  const bool opened = media.open(file, 1, kTargetSlot, error);
  SetGlobalVideoTargetPointer(kTargetSlot, nullptr, 0, 0);  // captured by the context
  if (!opened) {
    std::fprintf(stderr, "ostrel play: %s\n", error.c_str());
    return 1;
  }
  MediaContext* ctx = media.get();
  if (InitializePlayback(ctx) != 0) {
    std::fprintf(stderr, "ostrel play: the playback threads could not be started\n");
    return 1;
  }
  double startSeconds = 0.0;
  const double frameDuration = 1.0 / info.fps;
  PlayStats stats;
  if (SeekAndPrepare(ctx, 0, 0, 0, &startSeconds) == 0) {
    stats.shown = 1;
    if (window) window->present();
  }
  // Drops are the library's count: a frame that was due and not shown.
  // (A gap between two frames' times is no drop: a variable-rate file has
  // no frames there.)
  int64_t droppedBefore = 0;
  GetDroppedFrames(ctx, &droppedBefore);
  Play(ctx);
  stats.lastSeconds = startSeconds;
  const auto start = Clock::now();
  const auto deadline = limitSeconds > 0 ? start + std::chrono::seconds(limitSeconds)
                                         : start + std::chrono::duration<double>(info.frameCount / info.fps + 30.0);
  bool paused = false;
  auto lastNew = start;
  for (auto next = start; Clock::now() < deadline; std::this_thread::sleep_until(next += kPullPeriod)) {
    const PlayerCommand command = window ? window->poll() : PlayerCommand::None;
    if (command == PlayerCommand::Quit) break;
    if (command == PlayerCommand::TogglePause) {
      paused = !paused;
      if (paused) {
        Pause(ctx);
      } else {
        Play(ctx);
      }
    } else if (command == PlayerCommand::SeekBack || command == PlayerCommand::SeekForward) {
      const double step = command == PlayerCommand::SeekBack ? -kSeekStepSeconds : kSeekStepSeconds;
      const double position = std::max(0.0, stats.lastSeconds - startSeconds + step);
      double seconds = 0.0;
      if (SeekAndPrepare(ctx, std::llround(position * info.fps), 0, 0, &seconds) == 0) {
        stats.lastSeconds = seconds;
        if (window) window->present();
      }
    }
    double seconds = 0;
    const int32_t r = GetSyncedFrame(ctx, pixels, 0, nullptr, nullptr, nullptr, &seconds);
    const auto now = Clock::now();
    if (r == 0) {
      ++stats.shown;
      stats.lastSeconds = seconds;
      lastNew = now;
      // Against the sound, not the wall clock from the first picture: where
      // the sound starts before it (Matroska from the ffmpeg program), the
      // clock runs from the sound's start and the picture waits for it.
      double heard = seconds;
      GetPlaybackClock(ctx, &heard);
      stats.syncError.push_back(std::fabs(seconds - heard) / frameDuration);
      if (window) window->present();
    } else if (!paused && now - lastNew > kEndQuiet && stats.shown > 0) {
      break;  // the end of the file: playback paused itself
    }
    if (paused) lastNew = now;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const bool hadWindow = window != nullptr;
  StopPlayback(ctx);
  int64_t droppedAfter = droppedBefore;
  GetDroppedFrames(ctx, &droppedAfter);
  stats.dropped = droppedAfter - droppedBefore;
  media.close();
  window.reset();

  std::printf("file:           %s\n", file.c_str());
  std::printf("window:         %s\n", hadWindow ? "shown" : "none (headless)");
  std::printf("picture:        %d x %d shown as %d x %d (turned %d degrees)\n", picture.storedWidth,
              picture.storedHeight, picture.shownWidth, picture.shownHeight, picture.rotation);
  std::printf("sound:          %s\n", info.hasAudio ? "yes" : "none (a silent clock)");
  std::printf("played:         %.2f s\n", wall);
  std::printf("frames shown:   %lld\n", static_cast<long long>(stats.shown));
  std::printf("frames dropped: %lld\n", static_cast<long long>(stats.dropped));
  std::printf("last frame:     %lld\n",
              static_cast<long long>(stats.lastSeconds >= 0 ? std::llround((stats.lastSeconds - startSeconds) * info.fps)
                                                            : -1));
  std::printf("sync error:     p50 %.2f, p99 %.2f, max %.2f frames\n", percentile(stats.syncError, 0.5),
              percentile(stats.syncError, 0.99), percentile(stats.syncError, 1.0));
  return 0;
}

}  // namespace ostrel::host
