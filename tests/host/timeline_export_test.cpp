// `ostrel export` of a scene of tracks, end to end on real files: two
// sources of different rates (25 and 30 fps), a JPEG still, a dissolve, a
// rect layer over the clips and a WAV music piece under them, written by the
// in-process writer with the mix normalised to a loudness. The file read
// back by the ffmpeg program shows on every frame outside the dissolve the
// source frame its clip's time calls for, lasts exactly the timeline, and
// carries the mix at the loudness asked for; its stage report names the
// wait at each cut. Flat colours written losslessly and read back through
// the media library show the dissolve's mix, frame by frame, and cuts with
// nothing between the clips. A timeline that cannot be laid out is refused
// naming its clip, with no output left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::readFile;
using ostrel::test::runCommand;
using ostrel::test::TempDir;
using ostrel::test::writeText;

constexpr int kWidth = 320, kHeight = 240;
const std::string kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

// The scene: tracks[0] holds h264_aac.mp4 (25 fps) frames [0, 20), the
// still for 10 frames, then short_audio.mp4 (30 fps) frames [30, 60) coming
// in by a 4-frame dissolve; tracks[1] holds the music. `lastOut` is the
// last clip's out point.
std::string sceneOf(const std::string& still, const std::string& music, int lastOut) {
  return R"({"canvas": {"width": 320, "height": 240}, "output": {"loudness": -20},
    "tracks": [
      {"clips": [{"source": ")" + fixturePath("h264_aac.mp4") + R"(", "in": 0, "out": 20},
                 {"image": ")" + still + R"(", "frames": 10},
                 {"source": ")" + fixturePath("short_audio.mp4") + R"(", "in": 30, "out": )" +
         std::to_string(lastOut) + R"(, "transition": {"type": "dissolve", "frames": 4}}]},
      {"audio": [{"source": ")" + music + R"(", "start": 0, "volume": -12, "fadeOut": 0.5}]}],
    "layers": [{"type": "rect", "x": 300, "y": 220, "width": 20, "height": 20, "color": "#ff0000",
                "from": 10, "to": 40}]})";
}

// RMS of the first channel's samples [first, end) of interleaved stereo.
double rms(const std::vector<float>& s, size_t first, size_t end) {
  double sum = 0;
  for (size_t i = first; i < end; ++i) sum += double(s[2 * i]) * s[2 * i];
  return std::sqrt(sum / double(end - first));
}

TEST(TimelineExport, WritesEveryClipsFramesAndTheMixForTheTimelinesLength) {
  TempDir dir;
  const std::string still = dir.file("forty.jpg"), music = dir.file("music.wav");
  ASSERT_EQ(runCommand(kFfmpeg + "-i '" + fixturePath("h264_aac.mp4") +
                       "' -vf 'select=eq(n\\,40)' -frames:v 1 -q:v 2 '" + still + "'"),
            0);
  // Mono 44.1 kHz: resampled and spread to both channels by the mix.
  ASSERT_EQ(runCommand(kFfmpeg + "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=3 -ac 1 '" + music + "'"),
            0);
  const std::string scene = dir.file("timeline.json"), out = dir.file("out.mp4");
  writeText(scene, sceneOf(still, music, 60));
  const std::string report = dir.file("stages.txt");
  ASSERT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' --stages > '" + report + "' 2>/dev/null")), 0);
  // The stage report counts the wait for the first frame of each clip that
  // starts after frame 0 (the still, the second source) apart.
  const std::string stages = readFile(report);
  EXPECT_NE(stages.find("  decode (wait for the reader)"), std::string::npos) << stages;
  const size_t cutLine = stages.find("  reader wait at cuts: ");
  ASSERT_NE(cutLine, std::string::npos) << stages;
  unsigned cuts = 0;
  double most = -1, mean = -1;
  ASSERT_EQ(std::sscanf(stages.c_str() + cutLine, "  reader wait at cuts: %u cuts, max %lf ms, mean %lf ms", &cuts, &most,
                        &mean),
            3)
      << stages;
  EXPECT_EQ(cuts, 2u);
  EXPECT_GE(mean, 0);
  EXPECT_GE(most, mean);

  // 20 + 10 + 25 (30 source frames at 30 fps) - 4 overlapping frames.
  constexpr int kFrames = 51;
  const std::string gray = dir.file("frames.gray");
  ASSERT_EQ(runCommand(kFfmpeg + "-i '" + out + "' -f rawvideo -pix_fmt bgra '" + gray + "'"), 0);
  const std::string pixels = readFile(gray);
  const size_t frameBytes = size_t(kWidth) * kHeight * 4;
  ASSERT_EQ(pixels.size(), frameBytes * kFrames) << "the output lasts exactly the timeline";
  for (int f = 0; f < kFrames; ++f) {
    const auto* frame = reinterpret_cast<const uint8_t*>(pixels.data()) + frameBytes * size_t(f);
    const uint8_t* rect = frame + (size_t(220) * kWidth + 300) * 4;
    EXPECT_EQ(rect[2] > 200 && rect[1] < 60, f >= 10 && f < 40) << "the rect layer on frame " << f;
    if (f >= 26 && f < 30) continue;  // the dissolve: two numbers mixed
    // The 30 fps clip is timed by its own clock: output frame k of it shows
    // the source frame nearest k / 25 s.
    const int64_t expected = f < 20 ? f : f < 26 ? 40 : 30 + std::llround((f - 26) * 30.0 / 25.0);
    EXPECT_EQ(ostrel::test::frameNumberIn(frame, kWidth, kHeight, kWidth * 4), expected) << "output frame " << f;
  }

  // The mix: as long as the picture, the clip's 440 Hz tone over the music
  // while the first clip plays, the music alone (12 dB down) under the
  // still, and the whole normalised to -20 LUFS.
  const std::string raw = dir.file("sound.f32");
  ASSERT_EQ(runCommand(kFfmpeg + "-i '" + out + "' -f f32le -ac 2 -ar 48000 '" + raw + "'"), 0);
  const std::string bytes = readFile(raw);
  std::vector<float> sound(bytes.size() / sizeof(float));
  std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
  const double seconds = double(sound.size() / 2) / 48000;
  EXPECT_NEAR(seconds, kFrames / 25.0, 0.05);
  const double withClip = rms(sound, 4800, 36000), musicAlone = rms(sound, 40800, 48000);
  EXPECT_GT(musicAlone, 0.003) << "the music plays under the still";
  EXPECT_GT(withClip, 2.5 * musicAlone) << "the clip's sound is over the music";
  const std::string meter =
      commandOutput("ffmpeg -hide_banner -nostdin -i '" + out + "' -af ebur128 -f null - 2>&1 | grep -E '^ +I:' | tail -1");
  double lufs = 0;
  ASSERT_EQ(std::sscanf(meter.c_str(), " I: %lf", &lufs), 1) << meter;
  EXPECT_NEAR(lufs, -20, 1.5);
}

struct Bgr {
  int b, g, r;
};

// A second of one flat colour at 25 fps, stored losslessly as RGB (FFV1
// in Matroska), so that the decoded pixels are the colour exactly.
std::string flatSource(const TempDir& dir, const std::string& name, const std::string& colour) {
  const std::string path = dir.file(name);
  EXPECT_EQ(runCommand(kFfmpeg + "-f lavfi -i color=c=" + colour + ":s=320x240:r=25:d=1 -c:v ffv1 -pix_fmt bgr0 '" +
                       path + "'"),
            0);
  return path;
}

// Every frame of `path` decoded by the media library into BGRA rows.
std::vector<std::vector<uint8_t>> decodedFrames(const std::string& path, int width, int height) {
  constexpr int32_t kTarget = 9;
  std::vector<uint8_t> target(size_t(width) * height * 4);
  SetGlobalVideoTargetPointer(kTarget, target.data(), width, height);
  MediaOpenOptions open{sizeof open, OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
  MediaContext* media = nullptr;
  std::vector<std::vector<uint8_t>> frames;
  EXPECT_EQ(OpenMediaWithOptions(path.c_str(), &media, 1, kTarget, &open), 0) << path;
  if (!media) return frames;
  double seconds = 0;
  for (int32_t rc = ExportSeek(media, 0, 0, 0, &seconds); rc != 2 && rc >= 0 && frames.size() < 1000;
       rc = GetNextFrameSequential(media, 0, 0, &seconds))
    if (rc == 1) frames.push_back(target);
  CloseMedia(media);
  SetGlobalVideoTargetPointer(kTarget, nullptr, 0, 0);
  return frames;
}

// The largest difference of any channel of any pixel of `frame` from `want`.
int largestDifference(const std::vector<uint8_t>& frame, Bgr want) {
  int most = 0;
  for (size_t i = 0; i + 3 < frame.size(); i += 4)
    most = std::max({most, std::abs(frame[i] - want.b), std::abs(frame[i + 1] - want.g),
                     std::abs(frame[i + 2] - want.r)});
  return most;
}

TEST(TimelineExport, DissolvesFrameByFrameAndCutsWithNoFrameBetweenTheClips) {
  TempDir dir;
  // Output frames: the first colour [0, 10), the second [5, 15) coming in
  // over a 5-frame dissolve on frames 5-9, the third [15, 25) by a cut.
  const Bgr first{100, 50, 200}, second{60, 180, 20}, third{220, 60, 60};
  const std::string a = flatSource(dir, "a.mkv", "0xC83264"), b = flatSource(dir, "b.mkv", "0x14B43C"),
                    c = flatSource(dir, "c.mkv", "0x3C3CDC");
  const std::string scene = dir.file("timeline.json"), out = dir.file("out.nut");
  writeText(scene, R"({"canvas": {"width": 320, "height": 240},
    "output": {"fps": 25, "codec": "rawvideo", "audio": false},
    "tracks": [{"clips": [{"source": ")" + a + R"(", "in": 0, "out": 10},
      {"source": ")" + b + R"(", "in": 0, "out": 10, "transition": {"type": "dissolve", "frames": 5}},
      {"source": ")" + c + R"(", "in": 0, "out": 10}]}]})");
  ASSERT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > /dev/null 2>&1")), 0);

  const std::vector<std::vector<uint8_t>> frames = decodedFrames(out, kWidth, kHeight);
  ASSERT_EQ(frames.size(), 25u) << "the output lasts exactly the timeline";
  for (int f = 0; f < 25; ++f) {
    Bgr want = f < 5 ? first : f < 15 ? second : third;
    if (f >= 5 && f < 10) {
      // Dissolve frame j of 5 at progress (j + 1/2) / 5: frame 7 is 50/50.
      const double p = (f - 5 + 0.5) / 5;
      auto mix = [p](int from, int to) { return int(std::lround(from * (1 - p) + to * p)); };
      want = {mix(first.b, second.b), mix(first.g, second.g), mix(first.r, second.r)};
    }
    EXPECT_LE(largestDifference(frames[size_t(f)], want), 2)
        << "output frame " << f << " (B " << int(frames[size_t(f)][0]) << ", G " << int(frames[size_t(f)][1])
        << ", R " << int(frames[size_t(f)][2]) << ")";
  }
}

TEST(TimelineExport, RefusesATimelineThatCannotBeLaidOutAndLeavesNoOutput) {
  TempDir dir;
  const std::string music = dir.file("music.wav");
  ASSERT_EQ(runCommand(kFfmpeg + "-f lavfi -i sine=duration=1 '" + music + "'"), 0);
  const std::string scene = dir.file("timeline.json"), out = dir.file("out.mp4"), log = dir.file("log.txt");
  // A still that is not there.
  writeText(scene, sceneOf(fixturePath("h264_aac.jpg"), music, 400));
  EXPECT_NE(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > '" + log + "' 2>&1")), 0);
  EXPECT_NE(readFile(log).find("tracks[0].clips[1]"), std::string::npos) << readFile(log);
  EXPECT_FALSE(std::filesystem::exists(out));
  // Stills that are there but cannot be decoded: text, and a PNG cut off
  // after its header.
  const std::string text = dir.file("notes.jpg"), cut = dir.file("cut.png"), still = dir.file("still.png");
  writeText(text, "not a picture");
  ASSERT_EQ(runCommand(kFfmpeg + "-f lavfi -i color=c=blue:s=64x48 -frames:v 1 '" + still + "'"), 0);
  writeText(cut, readFile(still).substr(0, 40));
  for (const auto& [damaged, message] : {std::pair{text, "not a PNG, JPEG or WebP still"}, std::pair{cut, "cut.png: "}}) {
    writeText(scene, sceneOf(damaged, music, 60));
    EXPECT_NE(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > '" + log + "' 2>&1")), 0);
    EXPECT_NE(readFile(log).find("tracks[0].clips[1]: "), std::string::npos) << readFile(log);
    EXPECT_NE(readFile(log).find(message), std::string::npos) << readFile(log);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // A range past the end of short_audio.mp4 (180 frames).
  writeText(scene, sceneOf(still, music, 400));
  EXPECT_NE(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > '" + log + "' 2>&1")), 0);
  EXPECT_NE(readFile(log).find("tracks[0].clips[2]"), std::string::npos) << readFile(log);
  EXPECT_FALSE(std::filesystem::exists(out));
  // The pipe path takes no mix: refused, nothing written.
  writeText(scene, sceneOf(still, music, 60));
  EXPECT_NE(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' --encoder-program ffmpeg > '" + log +
                                     "' 2>&1")),
            0);
  EXPECT_NE(readFile(log).find("--encoder-program"), std::string::npos) << readFile(log);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A clip whose source ends before its out point. Where the count shows it
// (an MP4 cut by an edit list shows 75 of the 90 pictures it holds), the
// clip is refused before rendering, in a timeline as in a one-source scene;
// where the count does not (a Matroska cut in half states 60 frames and
// holds 31), the export stops at the first frame the source lacks, with the
// one-source export's words, and leaves no output.
TEST(TimelineExport, RefusesAClipWhoseSourceEndsEarly) {
  TempDir dir;
  const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4"), log = dir.file("log.txt");
  struct Case {
    const char* name;
    std::string scene;
    const char* message;
  };
  const auto clip = [](const std::string& fixture, int in, int out) {
    return R"({ "source": ")" + fixturePath(fixture) + R"(", "in": )" + std::to_string(in) + R"(, "out": )" +
           std::to_string(out) + " }";
  };
  const std::string canvas = R"("canvas": { "width": 64, "height": 48 })";
  const Case cases[] = {
      {"a timeline clip past an edit list's pictures",
       R"({ "tracks": [ { "clips": [ )" + clip("edit_list_cut.mp4", 60, 90) + " ] } ], " + canvas + " }",
       "tracks[0].clips[0]: out 90 is past the end of"},
      {"a one-source scene past an edit list's pictures",
       R"({ "source": ")" + fixturePath("edit_list_cut.mp4") + R"(", "in": 60, "out": 90, )" + canvas + " }",
       "the clip has only 75 frames"},
      {"a timeline clip of a source that ends before its stated count",
       R"({ "tracks": [ { "clips": [ )" + clip("truncated.mkv", 10, 55) +
           R"(, { "color": "#ff0000", "frames": 10 } ] } ], )" + canvas + " }",
       ": the source ended early, after 21 of 45 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(scene, c.scene);
    EXPECT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > '" + log + "' 2>&1")), 1);
    EXPECT_NE(readFile(log).find(c.message), std::string::npos) << readFile(log);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Within the pictures it shows, the cut exports its last frames.
  writeText(scene, R"({ "tracks": [ { "clips": [ )" + clip("edit_list_cut.mp4", 60, 75) + " ] } ], " + canvas + " }");
  EXPECT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > '" + log + "' 2>&1")), 0) << readFile(log);
}

}  // namespace
