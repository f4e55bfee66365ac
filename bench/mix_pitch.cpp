// CPU of the sound of a timeline of clips at other speeds: bench_host_export's
// scene 8 (six clips at 0.5, 2 and 1.5 from sources at 30, 60, 25 and 29.97
// fps, the music beneath), mixed whole in one frame's samples at a time as
// the export pulls them, each sped piece on its worker. Its clips with the
// pitch kept (time-stretched by Rubber Band) are the reference, the same
// clips with "pitch": false (resampled, the pitch following the speed) are
// measured against them in the same run, rounds taken in turn; the medians
// and the ratio (kept / let go) are printed, CPU and wall apart.
//
//   bench_mix_pitch [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "graph/timeline_probe.h"
#include "mix/audio_reader_feed.h"
#include "mix/mixer.h"
#include "model/frame_rate.h"
#include "model/sound_plan.h"
#include "model/timeline_layout.h"
#include "scene/scene.h"

namespace {

using namespace ostrel::host;

// bench_host_export's sources of scene 8, made (or found) under the same
// names: 16 s of 1080p H.264 + AAC each, with a tone of its own.
std::string source(const std::string& name, int fps, int tone, int rate, int channels, const std::string& look = "",
                   const std::string& fraction = "") {
  return ostrel::bench::cachedClip(
      "ostrel-bench-timeline-" + name,
      "-f lavfi -i testsrc2=s=1920x1080:r=" + (fraction.empty() ? std::to_string(fps) : fraction) + ":d=16" + look +
          " -f lavfi -i sine=frequency=" + std::to_string(tone) + ":sample_rate=" + std::to_string(rate) +
          ":duration=16 -ac " + std::to_string(channels) + " -c:v libx264 -preset veryfast -g " +
          std::to_string(fps) + " -pix_fmt yuv420p -c:a aac");
}

struct SpeedClip {
  int source = 0;
  int in = 0, frames = 0;
  double speed = 1;
};
// Scene 8's clips: a source (a, b, d, e below), in point and length in its
// frames, speed.
const std::vector<SpeedClip> kClips = {{0, 30, 30, 0.5}, {2, 25, 100, 2},  {3, 30, 90, 1.5},
                                       {1, 60, 30, 0.5}, {0, 150, 120, 2}, {3, 200, 90, 1.5}};

void writeScene(const std::string& path, const std::vector<std::string>& sources, const std::string& music,
                bool keepPitch) {
  std::ofstream out(path);
  out << R"({ "canvas": { "width": 1280, "height": 720 }, "output": { "fps": 30 },
  "tracks": [ { "clips": [)";
  for (size_t i = 0; i < kClips.size(); ++i) {
    const SpeedClip& c = kClips[i];
    out << (i ? "," : "") << "\n    { \"source\": \"" << sources[c.source] << "\", \"in\": " << c.in
        << ", \"out\": " << c.in + c.frames << ", \"speed\": " << c.speed
        << (keepPitch ? "" : ", \"pitch\": false") << " }";
  }
  out << R"( ] },
    { "audio": [ { "source": ")" << music << R"(", "start": 0, "out": 11, "volume": -12 } ] } ] })";
}

struct Planned {
  std::vector<SoundPiece> pieces;
  int64_t frames = 0;
  Rational rate;
};

bool plan(const std::string& path, Planned& planned) {
  Scene scene;
  TimelineSources sources;
  TimelineLayout layout;
  std::string error;
  if (!loadScene(path, scene, error) || !scene.timeline) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  Timeline& timeline = *scene.timeline;
  if (!probeTimeline(timeline, sources, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  if (scene.fps) timeline.outputRate = outputRateOf(*scene.fps, firstSourceRate(timeline));
  if (!layOutTimeline(timeline, layout, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  planned = {planSound(timeline, layout), layout.frameCount, layout.outputRate};
  return true;
}

struct Cost {
  double wall = 0, cpu = 0;
};

// Mixes the whole timeline a frame's samples at a time.
bool mixAll(const Planned& planned, Cost& cost) {
  std::string error;
  bool ok = true;
  const double cpu = ostrel::bench::cpuSeconds(RUSAGE_SELF);
  cost.wall = ostrel::bench::timed([&] {
    Mixer mixer(planned.pieces, audioReaderFeeds());
    std::vector<float> sound;
    for (int64_t f = 0; ok && f < planned.frames; ++f) {
      const int64_t n = sampleOfFrame(f + 1, planned.rate) - sampleOfFrame(f, planned.rate);
      sound.resize(size_t(2 * n));
      ok = mixer.mix(sound.data(), n, error);
    }
  });
  cost.cpu = ostrel::bench::cpuSeconds(RUSAGE_SELF) - cpu;
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<std::string> sources = {
      source("a.mp4", 30, 440, 48000, 2), source("b.mp4", 60, 550, 48000, 2),
      source("d.mp4", 25, 770, 48000, 1, ",hue=h=120"), source("e.mp4", 30, 330, 44100, 2, ",hue=h=240", "30000/1001")};
  const std::string music = ostrel::bench::cachedClip(
      "ostrel-bench-timeline-music.m4a", "-f lavfi -i sine=frequency=220:sample_rate=44100:duration=40 -ac 2 -c:a aac");
  if (music.empty() || std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.empty(); })) {
    std::fprintf(stderr, "bench_mix_pitch: could not make the clips (is ffmpeg installed?)\n");
    return 1;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string keptScene = (dir / "ostrel-bench-mix-pitch-kept.json").string();
  const std::string tapeScene = (dir / "ostrel-bench-mix-pitch-tape.json").string();
  writeScene(keptScene, sources, music, true);
  writeScene(tapeScene, sources, music, false);
  Planned kept, tape;
  if (!plan(keptScene, kept) || !plan(tapeScene, tape)) return 1;
  std::vector<double> keptWall, keptCpu, tapeWall, tapeCpu;
  for (int round = 0; round < rounds; ++round) {
    Cost k, t;
    if (!mixAll(kept, k) || !mixAll(tape, t)) return 1;
    keptWall.push_back(k.wall);
    keptCpu.push_back(k.cpu);
    tapeWall.push_back(t.wall);
    tapeCpu.push_back(t.cpu);
  }
  const double seconds = double(kept.frames) / kept.rate.toDouble();
  std::printf("scene 8's sound (%lld frames, %.1f s, six clips at 0.5, 2 and 1.5 and the music), %d rounds:\n",
              static_cast<long long>(kept.frames), seconds, rounds);
  std::printf("  pitch kept (Rubber Band): CPU %.3f s, wall %.3f s\n", median(keptCpu), median(keptWall));
  std::printf("  pitch let go (resampled): CPU %.3f s, wall %.3f s\n", median(tapeCpu), median(tapeWall));
  std::printf("  ratio (kept / let go): CPU %.2f, wall %.2f\n", median(keptCpu) / median(tapeCpu),
              median(keptWall) / median(tapeWall));
  return 0;
}
