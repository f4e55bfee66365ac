// Peak resident memory of a long timeline against a short one: N clips of
// 3 frames each, cut one after another from a 10 s 1080p30 H.264 + AAC
// clip (every clip from another in point, so each opens and positions a
// reader of its own), drawn on a 1920 x 1080 canvas frame by frame by the
// timeline renderer while the mixer plays every clip's sound beside them.
// Each timeline runs in a process of its own, so that its peak is its own;
// the 5-clip timeline is the reference in the same run. Readers open a
// second before their clip and close after it, so the goal is a ratio
// (500 clips / 5 clips) of at most 1.1.
//
//   bench_timeline_memory [FILE]
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel/render.h>

#include "bench/bench_support.h"
#include "mix/audio_reader_feed.h"
#include "mix/mixer.h"
#include "model/sound_plan.h"
#include "graph/timeline_probe.h"
#include "graph/timeline_renderer.h"

extern "C" char** environ;

namespace {

using namespace ostrel::host;

constexpr int64_t kFramesPerClip = 3;

// Renders and mixes a timeline of `clips` clips of `path`; 0 when it worked.
int renderTimeline(const std::string& path, int clips) {
  Timeline t;
  t.outputRate = Rational{30, 1};
  Track& track = t.tracks.emplace_back();
  for (int i = 0; i < clips; ++i) {
    Clip c;
    c.kind = Clip::Kind::Source;
    c.path = path;
    c.where = "tracks[0].clips[" + std::to_string(i) + "]";
    c.inFrame = (i * 37) % 290;  // in points all over the 300 frames
    c.outFrame = c.inFrame + kFramesPerClip;
    track.clips.push_back(c);
  }
  TimelineSources sources;
  TimelineLayout layout;
  std::string error;
  if (!probeTimeline(t, sources, error) || !layOutTimeline(t, layout, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (InitRenderEngine() != 0 || SetCanvasSize(1920, 1080) != 0) return 1;
  int status = 0;
  {
    TimelineRenderer renderer;
    Mixer mixer(planSound(t, layout), audioReaderFeeds());
    std::vector<float> sound;
    if (!renderer.prepare(t, layout, sources, 1920, 1080, error)) status = 1;
    for (int64_t f = 0; status == 0 && f < layout.frameCount; ++f) {
      BeginFrame(0, 0, 0, 1);
      if (!renderer.draw(f, error)) status = 1;
      EndFrame();
      const int64_t samples = sampleOfFrame(f + 1, layout.outputRate) - sampleOfFrame(f, layout.outputRate);
      sound.resize(static_cast<size_t>(2 * samples));
      if (status == 0 && !mixer.mix(sound.data(), samples, error)) status = 1;
    }
  }
  if (status != 0) std::fprintf(stderr, "%s\n", error.c_str());
  ReleaseRenderEngine();
  return status;
}

struct ChildUse {
  bool ok = false;
  double wall = 0, peakMiB = 0;
};

ChildUse runChild(const std::string& self, const std::string& path, int clips) {
  const std::string count = std::to_string(clips);
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--clips"),
                             const_cast<char*>(count.c_str()), const_cast<char*>(path.c_str()), nullptr};
  ChildUse use;
  pid_t pid = 0;
  use.wall = ostrel::bench::timed([&] {
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return;
    use.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    use.peakMiB = double(usage.ru_maxrss) / 1024.0;
  });
  return use;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--clips") return renderTimeline(argv[3], std::atoi(argv[2]));
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = argc > 1 ? argv[1] : ostrel::bench::clip1080p30();
  if (path.empty()) return 1;
  const ChildUse few = runChild(argv[0], path, 5);
  const ChildUse many = runChild(argv[0], path, 500);
  if (!few.ok || !many.ok) {
    std::fprintf(stderr, "a timeline could not be rendered\n");
    return 1;
  }
  std::printf("timeline of %lld-frame 1080p30 clips, drawn and mixed:\n", static_cast<long long>(kFramesPerClip));
  std::printf("    5 clips: peak resident %7.1f MiB, %6.2f s\n", few.peakMiB, few.wall);
  std::printf("  500 clips: peak resident %7.1f MiB, %6.2f s\n", many.peakMiB, many.wall);
  std::printf("  ratio (500 / 5): %.2f (goal <= 1.1)\n", many.peakMiB / few.peakMiB);
  return 0;
}
