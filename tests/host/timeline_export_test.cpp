// `ostrel export` of a scene of tracks, end to end on real files: two
// sources of different rates (25 and 30 fps), a JPEG still, a dissolve, a
// rect layer over the clips and a WAV music piece under them, written by the
// in-process writer with the mix normalised to a loudness. The file read
// back by the ffmpeg program shows on every frame outside the dissolve the
// source frame its clip's time calls for, lasts exactly the timeline, and
// carries the mix at the loudness asked for. A timeline that cannot be laid
// out is refused naming its clip, with no output left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

constexpr int kWidth = 320, kHeight = 240;
const std::string kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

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
  ASSERT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + out + "' > /dev/null 2>&1")), 0);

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
  // A range past the end of short_audio.mp4 (180 frames).
  const std::string still = dir.file("still.png");
  ASSERT_EQ(runCommand(kFfmpeg + "-f lavfi -i color=c=blue:s=64x48 -frames:v 1 '" + still + "'"), 0);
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

}  // namespace
