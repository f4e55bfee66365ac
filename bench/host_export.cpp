// Export speed of the whole pipeline, each case against the ffmpeg program
// composing a comparable scene with its own filters in the same run:
//   1. video + a title (two edges, a shadow) + a shape, raw 4:2:0 video into
//      the null muxer (what the reference writes too), so the composition
//      dominates; against drawbox + drawtext on ffmpeg's default threads and
//      on one thread; and the same scene sent and written as raw BGRA, which
//      moves 2.7 times the bytes through the encoder pipe; and with the video
//      drawn on the canvas (--through-canvas) instead of the layers laid
//      over the decoded picture;
//   2. the same with the title typed out character by character (a text that
//      changes every frame); against drawtext whose text a sendcmd script
//      changes on the same frames;
//   3. scene 1 encoded end to end to H.264 (libx264, CRF 20) with AAC; against
//      the ffmpeg program doing the same composite and encode;
//   4. scene 1 at 4K: a 3840 x 2160 source composed on a canvas of that size
//      (the title, the shape and their edges twice as large), raw 4:2:0 into
//      the null muxer and, 5., to H.264 (CRF 20) with AAC; against the ffmpeg
//      program composing the same at 4K on its default threads;
//   6. a timeline: 12 clips of 2-4 s from four 1080p sources (30 fps, 60 fps,
//      an MPEG-TS, 25 fps), 4 dissolves, a picture in picture over 3 s, a
//      title over everything, music 12 dB down under the clips' sound with a
//      2 s fade-out, at 1080p30, raw 4:2:0 into the null muxer and, 7., to
//      H.264 (CRF 20) with AAC; against the ffmpeg program rendering the same
//      timeline with one filter graph (trim/setpts, fps, xfade, concat,
//      overlay, drawtext, acrossfade, amix/volume, afade) on its default
//      threads; scene 7 also without its sound, to show what the mix costs;
//   8. clips at other speeds: six clips at 0.5, 2 and 1.5 from four 1080p
//      sources of different rates (30, 25, 29.97, 60 fps), their sound
//      stretched with its pitch kept, and the music 12 dB down, at 720p30
//      (330 frames) to H.264 (CRF 18) with AAC; ours with the sound and
//      without; against the ffmpeg program's graph (trim, setpts, fps,
//      atempo, concat, amix) on its default threads;
//   9., 10. scene 1 encoded end to end to ProRes HQ 4:2:2 10-bit with 24-bit
//      PCM in MOV, and to AV1 (SVT-AV1 CRF 35, preset 10) with Opus in
//      Matroska; against the ffmpeg program with the same settings.
// `ostrel export --stages` prints where each frame's time goes; the
// benchmark passes those lines on from its first round. Every command runs
// ROUNDS times (4), ours and the reference in turn, first one and then the
// other, and the median counts: one run on a shared machine can take half as
// long again as the next.
// Each side's wall time and CPU seconds (user + system of its whole process
// tree) are printed with both ratios; scenes 1 and 3 also through the ffmpeg
// program behind the pipe (--encoder-program ffmpeg), as the export wrote
// before its own writer. With CPUS (a taskset list such as 0-3) every
// command of both sides runs pinned to those CPUs.
// SCENES picks the scenes to run: "source" (1-5, 9-10), "timeline" (6-8),
// "speed" (8) or "all" (the default); the timeline lasts 31.5 s whatever
// SECONDS says.
//   bench_host_export [SECONDS] [ROUNDS] [CPUS] [SCENES]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

// What one command cost: wall seconds, and CPU seconds (user + system) of
// its whole process tree: every process that ran under it and was waited
// for (the shell, ostrel, an encoder program behind its pipe, ffmpeg).
struct Cost {
  double wall = 0, cpu = 0;
};

double cpuSecondsOfChildren() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `command` (pinned to the CPUs of `pinned` when given), passing on
// the lines of its standard output that start with two spaces or "stages"
// (the stage report) when `echo`.
std::string pinned;
Cost timeCommand(const std::string& command, bool echo = false) {
  // Affinity passes to every process the command starts.
  const std::string run = pinned.empty() ? command : "taskset -c " + pinned + " " + command;
  const double cpuBefore = cpuSecondsOfChildren();
  const auto start = std::chrono::steady_clock::now();
  std::FILE* out = popen(run.c_str(), "r");
  if (!out) {
    std::fprintf(stderr, "cannot run: %s\n", run.c_str());
    std::exit(1);
  }
  char line[512];
  while (std::fgets(line, sizeof line, out))
    if (echo && (std::string(line).rfind("  ", 0) == 0 || std::string(line).rfind("stages", 0) == 0))
      std::fputs(line, stdout);
  const int status = pclose(out);
  Cost cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.cpu = cpuSecondsOfChildren() - cpuBefore;
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, run.c_str());
    std::exit(1);
  }
  return cost;
}

constexpr const char* kTitle = "Benchmark title with a border";
constexpr double kTypewriterCharsPerSecond = 6;

// The scene of the benchmark with the given output and title animation, on
// a canvas `scale` times 1920 x 1080 with everything on it `scale` times as
// large (a scale of 1 names no canvas: the 1080p default).
void writeScene(const std::string& path, const std::string& source, const std::string& output,
                double typewriter, int scale = 1) {
  std::ofstream out(path);
  auto px = [scale](int v) { return std::to_string(v * scale); };
  out << R"({ "source": ")" << source << R"(", "in": 0,
      )" << (scale == 1 ? "" : R"("canvas": { "width": )" + px(1920) + R"(, "height": )" + px(1080) + " },") << R"(
      "output": )" << output << R"(,
      "layers": [
        { "type": "video" },
        { "type": "shape", "kind": "rectangle", "fill": "#FFD23C", "stroke": "#202020", "strokeWidth": )" << px(6) << R"(,
          "x": )" << px(1600) << R"(, "y": )" << px(200) << R"(, "width": )" << px(300) << R"(, "height": )" << px(160) << R"( },
        { "type": "text", "text": ")" << kTitle << R"(", "size": )" << px(72) << R"(, "weight": 700, "x": )" << px(960)
      << R"(, "y": )" << px(900) << R"(,
          "typewriter": )" << typewriter << R"(,
          "edges": [ { "color": "#000000", "width": )" << px(4) << R"( }, { "color": "#FFFFFF", "width": )" << px(2) << R"( } ],
          "shadow": { "color": [0, 0, 0, 0.7], "distance": )" << px(6) << R"(, "angle": -45, "blur": 0 } }
      ] })";
}

// A sendcmd script that sets the drawtext's text to the typed-out prefix at
// every change, as the typewriter of scene 2 shows it.
void writeTypewriterCommands(const std::string& path, int frames, double fps) {
  std::ofstream out(path);
  const std::string title = kTitle;
  size_t shown = std::string::npos;
  for (int f = 0; f < frames; ++f) {
    const size_t chars = std::min(title.size(), size_t(f / fps * kTypewriterCharsPerSecond));
    if (chars == shown) continue;
    shown = chars;
    // An empty text is refused by drawtext; one space draws nothing.
    const std::string text = chars == 0 ? " " : title.substr(0, chars);
    char time[32];
    std::snprintf(time, sizeof time, "%.4f", f / fps);
    out << time << " drawtext reinit 'text=" << text << "';\n";
  }
}

// The timeline scene: four 1080p sources, each with a tone of its own.
struct TimelineSource {
  std::string path;
  int fps = 30;
  double rate = 0;  // frames per second where not whole (29.97)
};
// One clip of the bottom track: `seconds` of a source from `in`, coming in
// by a dissolve or by a cut.
struct TimelineClip {
  int source = 0;
  double in = 0, seconds = 0;
  bool dissolve = false;
};
constexpr double kDissolveSeconds = 0.5;
const std::vector<TimelineClip> kTimelineClips = {
    {0, 0.0, 3.0, false}, {1, 1.0, 2.5, true},  {2, 2.0, 3.0, false}, {3, 1.0, 2.0, false},
    {0, 5.0, 4.0, true},  {2, 6.0, 2.5, false}, {1, 4.0, 3.0, false}, {3, 3.0, 2.0, true},
    {0, 9.0, 3.0, false}, {2, 10.0, 2.0, false}, {1, 8.0, 3.5, true}, {3, 6.0, 3.0, false}};
// The picture in picture: 3 s of a source from `in`, shown from `start` (s)
// in a 480 x 270 box centred on (1600, 240).
constexpr int kPipSource = 1;
constexpr double kPipIn = 12.0, kPipStart = 10.0, kPipSeconds = 3.0;
constexpr double kMusicFadeOut = 2.0;

double timelineSeconds() {
  double end = 0;
  for (const TimelineClip& c : kTimelineClips) end += c.seconds - (c.dissolve ? kDissolveSeconds : 0);
  return end;
}

std::string decimal(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The scene of tracks that ostrel exports, with `output` as its output.
void writeTimelineScene(const std::string& path, const std::vector<TimelineSource>& sources,
                        const std::string& music, const std::string& output) {
  std::ofstream out(path);
  auto frame = [](double seconds, int fps) { return std::to_string(std::lround(seconds * fps)); };
  out << R"({ "output": )" << output << R"(,
  "tracks": [
    { "clips": [)";
  for (size_t i = 0; i < kTimelineClips.size(); ++i) {
    const TimelineClip& c = kTimelineClips[i];
    const TimelineSource& s = sources[c.source];
    out << (i ? "," : "") << "\n      { \"source\": \"" << s.path << "\", \"in\": " << frame(c.in, s.fps)
        << ", \"out\": " << frame(c.in + c.seconds, s.fps);
    if (c.dissolve)
      out << R"(, "transition": { "type": "dissolve", "frames": )" << frame(kDissolveSeconds, 30) << " }";
    out << " }";
  }
  const TimelineSource& pip = sources[kPipSource];
  out << R"( ] },
    { "clips": [ { "source": ")" << pip.path << R"(", "in": )" << frame(kPipIn, pip.fps) << R"(, "out": )"
      << frame(kPipIn + kPipSeconds, pip.fps) << R"(, "start": )" << frame(kPipStart, 30)
      << R"(, "mute": true, "x": 1600, "y": 240, "width": 480, "height": 270 } ] },
    { "audio": [ { "source": ")" << music << R"(", "start": 0, "out": )" << decimal(timelineSeconds())
      << R"(, "volume": -12, "fadeOut": )" << decimal(kMusicFadeOut) << R"( } ] } ],
  "layers": [
    { "type": "text", "text": ")" << kTitle << R"(", "size": 72, "weight": 700, "x": 960, "y": 900,
      "edges": [ { "color": "#000000", "width": 4 }, { "color": "#FFFFFF", "width": 2 } ],
      "shadow": { "color": [0, 0, 0, 0.7], "distance": 6, "angle": -45, "blur": 0 } } ] })";
}

// The ffmpeg program's command rendering the same timeline with one filter
// graph into `output`: every clip its own input, seeked to its in point
// (what one would write by hand), cut exactly by trim, timed from zero by
// setpts and brought to 30 fps; cuts joined by concat, dissolves by xfade;
// the picture in picture scaled and overlaid over its 3 s, the title drawn
// over everything. With sound, the clips' sound joined the same way
// (acrossfade over a dissolve) and mixed with the music, 12 dB down and
// faded out, by amix.
std::string timelineReference(const std::vector<TimelineSource>& sources, const std::string& music,
                              const std::string& drawtext, bool withSound, const std::string& output) {
  std::string inputs, graph;
  auto add = [&graph](const std::string& part) { graph += (graph.empty() ? "" : ";") + part; };
  const std::string picture = ",setpts=PTS-STARTPTS,fps=30,settb=AVTB,format=yuv420p";
  const std::string sound = ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";
  for (size_t i = 0; i < kTimelineClips.size(); ++i) {
    const TimelineClip& c = kTimelineClips[i];
    const std::string n = std::to_string(i);
    inputs += " -ss " + decimal(c.in) + " -t " + decimal(c.seconds) + " -i " + sources[c.source].path;
    add("[" + n + ":v]trim=duration=" + decimal(c.seconds) + picture + "[v" + n + "]");
    if (withSound) add("[" + n + ":a]atrim=duration=" + decimal(c.seconds) + sound + "[a" + n + "]");
  }
  double end = kTimelineClips[0].seconds;
  for (size_t i = 1; i < kTimelineClips.size(); ++i) {
    const TimelineClip& c = kTimelineClips[i];
    const std::string from = i == 1 ? "0" : "j" + std::to_string(i - 1), to = "j" + std::to_string(i),
                      n = std::to_string(i);
    if (c.dissolve) {
      add("[v" + from + "][v" + n + "]xfade=transition=fade:duration=" + decimal(kDissolveSeconds) +
          ":offset=" + decimal(end - kDissolveSeconds) + "[v" + to + "]");
      if (withSound)
        add("[a" + from + "][a" + n + "]acrossfade=d=" + decimal(kDissolveSeconds) + ":c1=qsin:c2=qsin[a" + to + "]");
      end += c.seconds - kDissolveSeconds;
    } else {
      add("[v" + from + "][v" + n + "]concat=n=2:v=1:a=0[v" + to + "]");
      if (withSound) add("[a" + from + "][a" + n + "]concat=n=2:v=0:a=1[a" + to + "]");
      end += c.seconds;
    }
  }
  const std::string last = "j" + std::to_string(kTimelineClips.size() - 1), pip = std::to_string(kTimelineClips.size());
  inputs += " -ss " + decimal(kPipIn) + " -t " + decimal(kPipSeconds) + " -i " + sources[kPipSource].path;
  add("[" + pip + ":v]trim=duration=" + decimal(kPipSeconds) + ",setpts=PTS-STARTPTS+" + decimal(kPipStart) +
      "/TB,fps=30,scale=480:270[pip]");
  add("[v" + last + "][pip]overlay=x=1360:y=105:eof_action=pass:enable='between(t," + decimal(kPipStart) + "," +
      decimal(kPipStart + kPipSeconds) + ")'," + drawtext + "[vout]");
  std::string maps = " -map [vout]";
  if (withSound) {
    inputs += " -i " + music;
    const double seconds = timelineSeconds();
    add("[" + std::to_string(kTimelineClips.size() + 1) + ":a]atrim=duration=" + decimal(seconds) + sound +
        ",volume=-12dB,afade=t=out:st=" + decimal(seconds - kMusicFadeOut) + ":d=" + decimal(kMusicFadeOut) + "[music]");
    add("[a" + last + "][music]amix=inputs=2:duration=first:normalize=0[aout]");
    maps += " -map [aout]";
  }
  return "ffmpeg -hide_banner -loglevel error -nostdin -y" + inputs + " -filter_complex \"" + graph + "\"" + maps +
         " " + output;
}

// Scene 8's clips: a source (index into the timeline's sources, with the
// 29.97 fps one last), its in point and length in source frames, a speed.
struct SpeedClip {
  int source = 0;
  int in = 0, frames = 0;
  double speed = 1;
};
const std::vector<SpeedClip> kSpeedClips = {{0, 30, 30, 0.5}, {3, 25, 100, 2},  {4, 30, 90, 1.5},
                                            {1, 60, 30, 0.5}, {0, 150, 120, 2}, {4, 200, 90, 1.5}};
double rateOf(const TimelineSource& s) { return s.rate > 0 ? s.rate : s.fps; }
// Output frames at 30 fps, each clip's to the nearest frame as the layout
// counts them (330).
int speedFrames(const std::vector<TimelineSource>& sources) {
  int frames = 0;
  for (const SpeedClip& c : kSpeedClips) frames += int(std::lround(c.frames / rateOf(sources[c.source]) / c.speed * 30));
  return frames;
}

void writeSpeedScene(const std::string& path, const std::vector<TimelineSource>& sources, const std::string& music,
                     bool withSound, double seconds) {
  std::ofstream out(path);
  out << R"({ "canvas": { "width": 1280, "height": 720 },
  "output": { "width": 1280, "height": 720, "fps": 30, "codec": "libx264", "crf": 18, "audio": )"
      << (withSound ? "true" : "false") << R"( },
  "tracks": [
    { "clips": [)";
  for (size_t i = 0; i < kSpeedClips.size(); ++i) {
    const SpeedClip& c = kSpeedClips[i];
    out << (i ? "," : "") << "\n      { \"source\": \"" << sources[c.source].path << "\", \"in\": " << c.in
        << ", \"out\": " << c.in + c.frames << ", \"speed\": " << decimal(c.speed) << " }";
  }
  out << R"( ] },
    { "audio": [ { "source": ")" << music << R"(", "start": 0, "out": )" << decimal(seconds)
      << R"(, "volume": -12 } ] } ] })";
}

// The ffmpeg program's graph of scene 8: each clip its own input, seeked
// to its in point, cut by trim, slowed or sped by setpts and brought to
// 30 fps and 720p; its sound cut by atrim and stretched by atempo (which
// keeps the pitch); all joined by concat and the music mixed in by amix.
std::string speedReference(const std::vector<TimelineSource>& sources, const std::string& music, double seconds,
                           const std::string& output) {
  std::string inputs, graph, joined;
  auto add = [&graph](const std::string& part) { graph += (graph.empty() ? "" : ";") + part; };
  for (size_t i = 0; i < kSpeedClips.size(); ++i) {
    const SpeedClip& c = kSpeedClips[i];
    const double rate = rateOf(sources[c.source]), in = c.in / rate, length = c.frames / rate;
    const std::string n = std::to_string(i);
    inputs += " -ss " + decimal(in) + " -t " + decimal(length) + " -i " + sources[c.source].path;
    add("[" + n + ":v]trim=duration=" + decimal(length) + ",setpts=(PTS-STARTPTS)/" + decimal(c.speed) +
        ",fps=30,scale=1280:720,settb=AVTB,format=yuv420p[v" + n + "]");
    add("[" + n + ":a]atrim=duration=" + decimal(length) +
        ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,atempo=" +
        decimal(c.speed) + "[a" + n + "]");
    joined += "[v" + n + "][a" + n + "]";
  }
  add(joined + "concat=n=" + std::to_string(kSpeedClips.size()) + ":v=1:a=1[vout][clips]");
  inputs += " -i " + music;
  add("[" + std::to_string(kSpeedClips.size()) + ":a]atrim=duration=" + decimal(seconds) +
      ",asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,volume=-12dB[music]");
  add("[clips][music]amix=inputs=2:duration=first:normalize=0[aout]");
  return "ffmpeg -hide_banner -loglevel error -nostdin -y" + inputs + " -filter_complex \"" + graph +
         "\" -map [vout] -map [aout] " + output;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of a side's rounds, wall and CPU apart.
struct Costs {
  std::vector<double> wall, cpu;
  void add(const Cost& c) {
    wall.push_back(c.wall);
    cpu.push_back(c.cpu);
  }
};

void report(const char* what, int frames, const Costs& ours, const Costs& reference) {
  if (ours.wall.empty()) return;  // a scene not run
  const double wall = median(ours.wall), referenceWall = median(reference.wall);
  const double cpu = median(ours.cpu), referenceCpu = median(reference.cpu);
  std::printf("  %-36s ours %7.1f frames/s (%.2f s, CPU %.2f s), ffmpeg %7.1f frames/s (%.2f s, CPU %.2f s), "
              "wall ratio %.2f, CPU ratio %.2f\n",
              what, frames / wall, wall, cpu, frames / referenceWall, referenceWall, referenceCpu,
              referenceWall / wall, referenceCpu / cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 4);
  if (argc > 3) pinned = argv[3];
  const std::string scenes = argc > 4 ? argv[4] : "all";
  if (scenes != "all" && scenes != "source" && scenes != "timeline" && scenes != "speed") {
    std::fprintf(stderr, "bench_host_export: SCENES is all, source, timeline or speed\n");
    return 2;
  }
  const bool oneSource = scenes == "all" || scenes == "source", timeline = scenes == "all" || scenes == "timeline";
  const bool speeds = timeline || scenes == "speed";
  const int frames = seconds * 30;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ostrel-bench-export";
  std::filesystem::create_directories(dir);
  const std::string length = std::to_string(seconds);
  const std::string source = ostrel::bench::cachedClip(
      "ostrel-bench-export-" + length + "s.mp4",
      "-f lavfi -i testsrc2=s=1920x1080:r=30:d=" + length +
          " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + length +
          " -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac");
  const std::string source4k = ostrel::bench::cachedClip(
      "ostrel-bench-export-4k-" + length + "s.mp4",
      "-f lavfi -i testsrc2=s=3840x2160:r=30:d=" + length +
          " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + length +
          " -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac");
  // The timeline's sources: 16 s each, all 1080p, each with a tone of its
  // own: 30 fps H.264 in MP4, 60 fps, an MPEG-TS with 44.1 kHz sound, and a
  // 25 fps one in other colours with mono sound; the music 40 s of stereo AAC.
  auto timelineSource = [](const std::string& name, const std::string& picture, int fps, int tone, int rate,
                           int channels, const std::string& look = "", const std::string& fraction = "") {
    return TimelineSource{ostrel::bench::cachedClip(
                              "ostrel-bench-timeline-" + name,
                              "-f lavfi -i " + picture + "=s=1920x1080:r=" +
                                  (fraction.empty() ? std::to_string(fps) : fraction) + ":d=16" + look +
                                  " -f lavfi -i sine=frequency=" + std::to_string(tone) + ":sample_rate=" +
                                  std::to_string(rate) + ":duration=16 -ac " + std::to_string(channels) +
                                  " -c:v libx264 -preset veryfast -g " + std::to_string(fps) +
                                  " -pix_fmt yuv420p -c:a aac"),
                          fps};
  };
  std::vector<TimelineSource> sources;
  std::string music;
  if (timeline || speeds) {
    // And for scene 8 a fifth: 29.97 fps with 44.1 kHz sound.
    sources = {timelineSource("a.mp4", "testsrc2", 30, 440, 48000, 2), timelineSource("b.mp4", "testsrc2", 60, 550, 48000, 2),
               timelineSource("c.ts", "testsrc", 30, 660, 44100, 2),
               timelineSource("d.mp4", "testsrc2", 25, 770, 48000, 1, ",hue=h=120"),
               timelineSource("e.mp4", "testsrc2", 30, 330, 44100, 2, ",hue=h=240", "30000/1001")};
    sources[4].rate = 30000.0 / 1001;
    music = ostrel::bench::cachedClip("ostrel-bench-timeline-music.m4a",
                                      "-f lavfi -i sine=frequency=220:sample_rate=44100:duration=40 -ac 2 -c:a aac");
    for (const TimelineSource& s : sources)
      if (s.path.empty()) music.clear();
  }
  if (source.empty() || source4k.empty() || ((timeline || speeds) && music.empty())) {
    std::fprintf(stderr, "bench_host_export: could not make the clips (is ffmpeg installed?)\n");
    return 1;
  }
  const std::string rawNull =
      R"({ "width": 1920, "height": 1080, "codec": "rawvideo", "pixelFormat": "yuv420p", "format": "null", "audio": false })";
  const std::string rawBgraNull = R"({ "width": 1920, "height": 1080, "codec": "rawvideo", "format": "null", "audio": false })";
  const std::string h264 = R"({ "width": 1920, "height": 1080, "codec": "libx264", "crf": 20, "audio": true })";
  const std::string still = (dir / "scene.json").string(), stillBgra = (dir / "scene_bgra.json").string(), typed = (dir / "typewriter.json").string(),
                    encoded = (dir / "h264.json").string(), commands = (dir / "typewriter.cmd").string();
  writeScene(still, source, rawNull, 0);
  writeScene(stillBgra, source, rawBgraNull, 0);
  writeScene(typed, source, rawNull, kTypewriterCharsPerSecond);
  writeScene(encoded, source, h264, 0);
  // Scene 1 as a finishing master (ProRes HQ 4:2:2 10-bit, 24-bit PCM, MOV)
  // and as AV1 (SVT-AV1 CRF 35 at preset 10, Opus 128k, Matroska).
  const std::string prores = R"({ "width": 1920, "height": 1080, "preset": "master-prores-hq" })";
  const std::string av1 = R"({ "width": 1920, "height": 1080, "codec": "libsvtav1", "crf": 35, "preset": "10",
                                "audioCodec": "libopus", "audioBitrate": 128 })";
  const std::string masterScene = (dir / "prores.json").string(), av1Scene = (dir / "av1.json").string();
  writeScene(masterScene, source, prores, 0);
  writeScene(av1Scene, source, av1, 0);
  writeTypewriterCommands(commands, frames, 30);
  const std::string raw4k =
      R"({ "width": 3840, "height": 2160, "codec": "rawvideo", "pixelFormat": "yuv420p", "format": "null", "audio": false })";
  const std::string h264_4k = R"({ "width": 3840, "height": 2160, "codec": "libx264", "crf": 20, "audio": true })";
  const std::string still4k = (dir / "scene_4k.json").string(), encoded4k = (dir / "h264_4k.json").string();
  writeScene(still4k, source4k, raw4k, 0, 2);
  writeScene(encoded4k, source4k, h264_4k, 0, 2);
  const std::string timelineRaw = (dir / "timeline.json").string(), timelineEncoded = (dir / "timeline_h264.json").string();
  if (timeline) {
    writeTimelineScene(timelineRaw, sources, music,
                       R"({ "width": 1920, "height": 1080, "fps": 30, "codec": "rawvideo", "pixelFormat": "yuv420p", "format": "null", "audio": false })");
    writeTimelineScene(timelineEncoded, sources, music,
                       R"({ "width": 1920, "height": 1080, "fps": 30, "codec": "libx264", "crf": 20, "audio": true })");
  }
  const int timelineFrames = static_cast<int>(std::lround(timelineSeconds() * 30));
  const std::string timelineSilent = (dir / "timeline_h264_silent.json").string();
  if (timeline)
    writeTimelineScene(timelineSilent, sources, music,
                       R"({ "width": 1920, "height": 1080, "fps": 30, "codec": "libx264", "crf": 20, "audio": false })");
  const int speedFrameCount = speeds ? speedFrames(sources) : 0;
  const double speedSeconds = speedFrameCount / 30.0;
  const std::string speedScene = (dir / "speeds.json").string(), speedSilent = (dir / "speeds_silent.json").string();
  if (speeds) {
    writeSpeedScene(speedScene, sources, music, true, speedSeconds);
    writeSpeedScene(speedSilent, sources, music, false, speedSeconds);
  }

  const std::string bin = std::filesystem::path(argv[0]).parent_path().string();
  // The export written by the library's writer (the default), or with
  // `options` such as the encoder program behind the pipe.
  auto ostrel = [&](const std::string& scene, const std::string& out, bool echo, const std::string& options = "") {
    return timeCommand(bin + "/ostrel export " + scene + " " + out + " --stages " + options + " 2>/dev/null", echo);
  };
  const std::string throughPipe = "--encoder-program ffmpeg";
  const std::string box = "drawbox=x=1450:y=120:w=300:h=160:color=0xFFD23C:t=fill,";
  const std::string textStyle =
      "font='DejaVu Sans':fontsize=72:fontcolor=white:borderw=4:bordercolor=black:"
      "shadowx=6:shadowy=6:shadowcolor=black@0.7:x=(w-text_w)/2:y=840";
  const std::string drawtext = "drawtext=" + textStyle + ":text='" + kTitle + "'";
  auto ffmpegOn = [&](const std::string& input, const std::string& options, const std::string& filters,
                      const std::string& output) {
    return timeCommand("ffmpeg -hide_banner -loglevel error -nostdin -y " + options + " -i " + input + " " +
                       "-vf \"" + filters + "\" " + output);
  };
  auto ffmpeg = [&](const std::string& options, const std::string& filters, const std::string& output) {
    return ffmpegOn(source, options, filters, output);
  };
  // The same composite at 4K: every size and place twice the 1080p one's.
  const std::string filters4k = "drawbox=x=2900:y=240:w=600:h=320:color=0xFFD23C:t=fill,"
                                "drawtext=font='DejaVu Sans':fontsize=144:fontcolor=white:borderw=8:"
                                "bordercolor=black:shadowx=12:shadowy=12:shadowcolor=black@0.7:"
                                "x=(w-text_w)/2:y=1680:text='" + std::string(kTitle) + "'";
  const std::string toNull = "-an -c:v rawvideo -f null /dev/null";
  const std::string encodedOut = (dir / "ours.mp4").string(), referenceOut = (dir / "reference.mp4").string();

  if (oneSource) std::printf("export of %d frames at 30 fps (scenes 1-3 1080p, 4-5 4K), median of %d rounds\n", frames, rounds);
  Costs ours, oursPipe, oursCanvas, oursBgra, reference, referenceOneThread, oursTyped, referenceTyped, oursEncoded,
      oursEncodedPipe, referenceEncoded, ours4k, reference4k, oursEncoded4k, referenceEncoded4k, oursProres,
      referenceProres, oursAv1, referenceAv1;
  // Runs ours and the reference of one case in an order that swaps every
  // round: on a shared machine a run after a pause or after other work can
  // be slower, and that must not always fall on the same side.
  auto pair = [](int round, Costs& a, const std::function<Cost()>& runA, Costs& b,
                 const std::function<Cost()>& runB) {
    if (round % 2 == 0) {
      a.add(runA());
      b.add(runB());
    } else {
      b.add(runB());
      a.add(runA());
    }
  };
  for (int round = 0; oneSource && round < rounds; ++round) {
    const bool first = round == 0;
    if (first) std::printf("scene 1: video + title + shape, raw 4:2:0 video into the null muxer\n");
    pair(round, ours, [&] { return ostrel(still, "/dev/null", first); }, reference,
         [&] { return ffmpeg("", box + drawtext, toNull); });
    if (first) std::printf("scene 1 with the video drawn on the canvas (--through-canvas)\n");
    oursCanvas.add(ostrel(still, "/dev/null", first, "--through-canvas"));
    if (first) std::printf("scene 1 as raw BGRA\n");
    oursBgra.add(ostrel(stillBgra, "/dev/null", first));
    // One thread, like a decoder without frame threads.
    referenceOneThread.add(ffmpeg("-threads 1", box + drawtext, "-filter_threads 1 " + toNull));
    if (first) std::printf("scene 1 through the ffmpeg program behind the pipe\n");
    oursPipe.add(ostrel(still, "/dev/null", first, throughPipe));
    if (first) std::printf("scene 2: the title typed out, a new text on every change\n");
    pair(round, oursTyped, [&] { return ostrel(typed, "/dev/null", first); }, referenceTyped,
         [&] { return ffmpeg("", box + "sendcmd=f='" + commands + "'," + drawtext, toNull); });
    if (first) std::printf("scene 3: scene 1 to H.264 (libx264 CRF 20) + AAC, end to end\n");
    pair(round, oursEncoded, [&] { return ostrel(encoded, encodedOut, first); }, referenceEncoded, [&] {
      return ffmpeg("", box + drawtext, "-c:v libx264 -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k " + referenceOut);
    });
    if (first) std::printf("scene 3 through the ffmpeg program behind the pipe\n");
    oursEncodedPipe.add(ostrel(encoded, encodedOut, first, throughPipe));
    if (first) std::printf("scene 4: scene 1 at 4K (3840 x 2160 source and canvas), raw 4:2:0 into the null muxer\n");
    pair(round, ours4k, [&] { return ostrel(still4k, "/dev/null", first); }, reference4k,
         [&] { return ffmpegOn(source4k, "", filters4k, toNull); });
    if (first) std::printf("scene 5: scene 4 to H.264 (libx264 CRF 20) + AAC, end to end\n");
    pair(round, oursEncoded4k, [&] { return ostrel(encoded4k, encodedOut, first); }, referenceEncoded4k, [&] {
      return ffmpegOn(source4k, "", filters4k,
                      "-c:v libx264 -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k " + referenceOut);
    });
    if (first) std::printf("scene 9: scene 1 to ProRes HQ 4:2:2 10-bit + 24-bit PCM in MOV, end to end\n");
    pair(round, oursProres, [&] { return ostrel(masterScene, (dir / "ours.mov").string(), first); }, referenceProres,
         [&] {
           return ffmpeg("", box + drawtext,
                         "-c:v prores_ks -profile:v hq -pix_fmt yuv422p10le -c:a pcm_s24le -f mov " +
                             (dir / "reference.mov").string());
         });
    if (first) std::printf("scene 10: scene 1 to AV1 (SVT-AV1 CRF 35, preset 10) + Opus 128k in Matroska, end to end\n");
    pair(round, oursAv1, [&] { return ostrel(av1Scene, (dir / "ours.mkv").string(), first); }, referenceAv1, [&] {
      return ffmpeg("", box + drawtext,
                    "-c:v libsvtav1 -crf 35 -preset 10 -pix_fmt yuv420p -c:a libopus -b:a 128k " +
                        (dir / "reference.mkv").string());
    });
  }

  Costs oursTimeline, referenceTimeline, oursTimelineEncoded, oursTimelineSilent, referenceTimelineEncoded;
  if (timeline)
    std::printf("timeline of %d frames at 1080p30 (12 clips, 4 dissolves, a picture in picture, a title, music), "
                "median of %d rounds\n", timelineFrames, rounds);
  for (int round = 0; timeline && round < rounds; ++round) {
    const bool first = round == 0;
    if (first) std::printf("scene 6: the timeline, raw 4:2:0 video into the null muxer\n");
    pair(round, oursTimeline, [&] { return ostrel(timelineRaw, "/dev/null", first); }, referenceTimeline, [&] {
      return timeCommand(timelineReference(sources, music, drawtext, false, "-c:v rawvideo -f null /dev/null"));
    });
    if (first) std::printf("scene 7: the timeline to H.264 (libx264 CRF 20) + AAC, end to end\n");
    pair(round, oursTimelineEncoded, [&] { return ostrel(timelineEncoded, encodedOut, first); },
         referenceTimelineEncoded, [&] {
           return timeCommand(timelineReference(sources, music, drawtext, true,
                                                "-c:v libx264 -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k " + referenceOut));
         });
    if (first) std::printf("scene 7 without its sound\n");
    oursTimelineSilent.add(ostrel(timelineSilent, encodedOut, first));
  }

  Costs oursSpeed, oursSpeedSilent, referenceSpeed;
  if (speeds)
    std::printf("clips at other speeds: %d frames at 720p30 (six clips at 0.5, 2 and 1.5 from 30, 25, 29.97 and "
                "60 fps sources, music), median of %d rounds\n", speedFrameCount, rounds);
  for (int round = 0; speeds && round < rounds; ++round) {
    const bool first = round == 0;
    if (first) std::printf("scene 8: clips at other speeds to H.264 (libx264 CRF 18) + AAC, end to end\n");
    pair(round, oursSpeed, [&] { return ostrel(speedScene, encodedOut, first); }, referenceSpeed, [&] {
      return timeCommand(speedReference(sources, music, speedSeconds,
                                        "-c:v libx264 -crf 18 -pix_fmt yuv420p -c:a aac -b:a 160k " + referenceOut));
    });
    if (first) std::printf("scene 8 without its sound\n");
    oursSpeedSilent.add(ostrel(speedSilent, encodedOut, first));
  }

  std::printf("results (ratios = ffmpeg's seconds / ours, wall and CPU; CPU: user + system of the whole process "
              "tree)%s\n", pinned.empty() ? "" : (", every command pinned to CPUs " + pinned).c_str());
  report("scene 1, default threads", frames, ours, reference);
  report("scene 1, ffmpeg on one thread", frames, ours, referenceOneThread);
  report("scene 1 through the ffmpeg program", frames, oursPipe, reference);
  report("scene 1 through the canvas", frames, oursCanvas, reference);
  report("scene 1 as BGRA, default threads", frames, oursBgra, reference);
  report("scene 2, typewriter", frames, oursTyped, referenceTyped);
  report("scene 3, H.264 CRF 20 + AAC", frames, oursEncoded, referenceEncoded);
  report("scene 3 through the ffmpeg program", frames, oursEncodedPipe, referenceEncoded);
  report("scene 4, 4K, default threads", frames, ours4k, reference4k);
  report("scene 5, 4K to H.264 CRF 20 + AAC", frames, oursEncoded4k, referenceEncoded4k);
  report("scene 9, ProRes HQ 10-bit + PCM", frames, oursProres, referenceProres);
  report("scene 10, AV1 CRF 35 + Opus", frames, oursAv1, referenceAv1);
  report("scene 6, timeline, raw", timelineFrames, oursTimeline, referenceTimeline);
  report("scene 7, timeline, H.264 CRF 20 + AAC", timelineFrames, oursTimelineEncoded, referenceTimelineEncoded);
  report("scene 7 without its sound", timelineFrames, oursTimelineSilent, referenceTimelineEncoded);
  // What the sound costs us: ours with it over ours without.
  auto soundCost = [](const char* what, const Costs& with, const Costs& without) {
    if (with.wall.empty()) return;
    std::printf("  %-36s with sound / without: wall %.2f, CPU %.2f\n", what, median(with.wall) / median(without.wall),
                median(with.cpu) / median(without.cpu));
  };
  soundCost("scene 7", oursTimelineEncoded, oursTimelineSilent);
  report("scene 8, speeds, H.264 CRF 18 + AAC", speedFrameCount, oursSpeed, referenceSpeed);
  report("scene 8 without its sound", speedFrameCount, oursSpeedSilent, referenceSpeed);
  soundCost("scene 8", oursSpeed, oursSpeedSilent);
  return 0;
}
