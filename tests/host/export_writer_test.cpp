// `ostrel export` writing its own file: the sound starts with the picture
// from any in point (an Opus track with its seek pre-roll), the output of
// both paths reads back alike with the source's channels, and a disk that fills at the start, in the
// middle or in the trailer fails the export with the system's reason and no
// file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::readFile;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

constexpr int kFps = 25;
constexpr int kSide = 64;

// A VP9 + Opus Matroska file (the muxer writes Opus's 80 ms seek pre-roll):
// 4 s at 25 fps, every frame black but 0, 25, 50 and 75, which are white,
// and a 1 kHz beep (a cosine, loud from its first sample) starting with
// each white frame. Written by the library's writer, which places Opus's
// priming as Matroska's codec delay, so sound and picture start together.
void writeFlashesAndBeeps(const std::string& path) {
  ExportWriterOptions options{};
  options.size = sizeof options;
  options.width = options.height = kSide;
  options.frameRateNum = kFps;
  options.frameRateDen = 1;
  options.videoCodec = "libvpx-vp9";
  options.videoOptions = "deadline=realtime:cpu-used=8:g=12";
  options.audioCodec = "libopus";
  ExportWriter* writer = nullptr;
  char error[256] = "";
  ASSERT_EQ(OpenExportWriter(path.c_str(), &options, &writer, error, sizeof error), 0) << error;
  const int perFrame = 48000 / kFps;
  std::vector<float> sound(size_t(perFrame) * 2);
  for (int k = 0; k < 4 * kFps; ++k) {
    std::vector<uint8_t> frame(size_t(kSide) * kSide * 4, k % kFps == 0 ? 255 : 0);
    ASSERT_EQ(WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, kSide * 4, k), 0);
    for (int i = 0; i < perFrame; ++i) {
      const int sinceFlash = (k % kFps) * perFrame + i;
      const float v = sinceFlash < 1440 ? 0.5f * float(std::cos(2 * M_PI * 1000 * sinceFlash / 48000.0)) : 0.0f;
      sound[2 * i] = sound[2 * i + 1] = v;
    }
    ASSERT_EQ(WriteExportAudio(writer, sound.data(), perFrame), 0);
  }
  ExportResult result{};
  ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;
}

// The output frames (counted from 0) whose picture is white.
std::vector<int64_t> whiteFrames(const std::string& path) {
  std::vector<uint8_t> target(size_t(kSide) * kSide * 4);
  SetGlobalVideoTargetPointer(9, target.data(), kSide, kSide);
  MediaOpenOptions open{sizeof open, 0, 0};
  MediaContext* media = nullptr;
  EXPECT_EQ(OpenMediaWithOptions(path.c_str(), &media, 1, 9, &open), 0) << path;
  std::vector<int64_t> white;
  int64_t index = 0;
  double seconds = 0;
  for (int32_t rc = ExportSeek(media, 0, 0, 0, &seconds); rc != 2 && rc >= 0 && index < 1000;
       rc = GetNextFrameSequential(media, 0, 0, &seconds)) {
    if (rc != 1) continue;
    if (target[(size_t(kSide) / 2 * kSide + kSide / 2) * 4 + 1] > 128) white.push_back(index);
    ++index;
  }
  CloseMedia(media);
  return white;
}

// The output samples at which a beep starts.
std::vector<int64_t> beepOnsets(const std::string& path) {
  AudioReader* sound = nullptr;
  EXPECT_EQ(OpenAudioReader(path.c_str(), &sound), 0) << path;
  std::vector<float> samples(2 * 48000 * 4);
  SeekAudioReader(sound, 0, 1, 48000);
  ReadAudioReader(sound, samples.data(), 48000 * 4, nullptr);
  CloseAudioReader(sound);
  std::vector<int64_t> onsets;
  int64_t quietSince = -4801;
  for (size_t i = 0; i < samples.size(); i += 2) {
    const int64_t at = int64_t(i / 2);
    if (std::fabs(samples[i]) > 0.25f) {
      if (at - quietSince > 4800) onsets.push_back(at);  // after 100 ms of quiet
      quietSince = at;
    }
  }
  return onsets;
}

// Exported from in 0 and from three later in points, every beep starts
// within a millisecond of its white frame: the first one too (the audio
// reader keeps the first samples after the Opus pre-skip, and a seek goes
// back by the pre-roll).
TEST(HostExportSound, StartsWithThePictureFromEveryInPoint) {
  TempDir dir;
  const std::string source = dir.file("flashes.mkv");
  writeFlashesAndBeeps(source);
  for (const int in : {0, 12, 25, 61}) {
    SCOPED_TRACE("in " + std::to_string(in));
    const std::string scene = dir.file("scene.json"), out = dir.file("out" + std::to_string(in) + ".mp4");
    std::ofstream(scene) << R"({ "source": ")" << source << R"(", "in": )" << in << R"(, "out": 100,
      "output": { "width": 64, "height": 64 }, "layers": [ { "type": "video" } ] })";
    ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " > /dev/null 2>&1"), 0);
    const std::vector<int64_t> white = whiteFrames(out), onsets = beepOnsets(out);
    ASSERT_FALSE(white.empty());
    ASSERT_EQ(onsets.size(), white.size());
    for (size_t i = 0; i < white.size(); ++i) {
      EXPECT_EQ(white[i], (kFps - in % kFps) % kFps + int64_t(i) * kFps);
      EXPECT_NEAR(onsets[i], white[i] * 48000 / kFps, 48) << "beep " << i;
    }
  }
}

// Sources whose sound FFmpeg cannot seek by itself (Matroska whose cues list
// the video only and whose sound blocks carry no key flag, its sound late
// by 0.5 s or early by 0.3 s; an AVI of MJPEG and PCM) export with their
// sound from any in point: a tone from the in point's time, or silence up
// to where a late sound starts.
TEST(HostExportSound, PositionsSoundWithoutASeekIndex) {
  TempDir dir;
  struct Case {
    const char* fixture;
    double soundFrom;  // seconds
  };
  for (const Case& c : {Case{"sound_unindexed.mkv", 0.0}, Case{"sound_unindexed_late.mkv", 0.5},
                        Case{"sound_unindexed_early.mkv", 0.0}, Case{"mjpeg_pcm.avi", 0.0}}) {
    for (const int in : {6, 45, 120}) {
      SCOPED_TRACE(std::string(c.fixture) + " from " + std::to_string(in));
      const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
      std::ofstream(scene) << R"({ "source": ")" << fixturePath(c.fixture) << R"(", "in": )" << in
                           << R"(, "out": )" << in + 30 << R"(, "canvas": { "width": 64, "height": 48 } })";
      ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " > /dev/null 2>&1"), 0);
      AudioReader* sound = nullptr;
      ASSERT_EQ(OpenAudioReader(out.c_str(), &sound), 0);
      std::vector<float> samples(2 * 48000);
      ASSERT_EQ(SeekAudioReader(sound, 0, 1, 48000), 0);
      ReadAudioReader(sound, samples.data(), 48000, nullptr);
      CloseAudioReader(sound);
      // The first loud sample, against where the sound starts after the in point.
      int64_t onset = -1;
      for (size_t i = 0; i < samples.size() && onset < 0; i += 2)
        if (std::fabs(samples[i]) > 0.02f) onset = int64_t(i / 2);
      const double expected = std::max(0.0, c.soundFrom - in / 30.0);
      EXPECT_NEAR(onset / 48000.0, expected, 0.03);
    }
  }
}

// The same scene through the writer and through the ffmpeg program gives
// the same frames (at the same CRF: within what encoders running on
// threads differ by) and both files say what they hold.
TEST(HostExportSound, WriterAndEncoderProgramWriteTheSameFrames) {
  TempDir dir;
  const std::string scene = dir.file("scene.json");
  std::ofstream(scene) << R"({ "source": ")" << fixturePath("long.mp4") << R"(", "out": 50,
      "output": { "width": 320, "height": 240, "crf": 16 },
      "layers": [ { "type": "video" }, { "type": "rect", "color": "#FF8000", "x": 100, "y": 100, "width": 300, "height": 200 } ] })";
  const std::string ours = dir.file("ours.mp4"), theirs = dir.file("theirs.mp4");
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + ours) + " > /dev/null 2>&1"), 0);
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + theirs + " --encoder-program ffmpeg") +
                       " > /dev/null 2>&1"),
            0);
  const std::string psnr = commandOutput("ffmpeg -nostdin -hide_banner -i '" + ours + "' -i '" + theirs +
                                         "' -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
  ASSERT_EQ(psnr.rfind("average:", 0), 0u) << psnr;
  const std::string value = psnr.substr(8);
  if (value.rfind("inf", 0) != 0) {
    EXPECT_GE(std::stod(value), 45.0) << psnr;
  }
  const std::string streams = commandOutput("ffprobe -v error -show_entries stream=codec_name,nb_frames,color_space "
                                            "-of compact '" + ours + "'");
  EXPECT_NE(streams.find("codec_name=h264|color_space=smpte170m|nb_frames=50"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
}

// RMS of the left side of samples [0.25 s, 1.25 s) of a file's sound as
// the audio reader gives it (mono spread at -3 dB to both sides).
double soundRms(const std::string& path) {
  AudioReader* sound = nullptr;
  EXPECT_EQ(OpenAudioReader(path.c_str(), &sound), 0) << path;
  if (!sound) return 0;
  std::vector<float> samples(2 * 48000);
  SeekAudioReader(sound, 12000, 1, 48000);
  ReadAudioReader(sound, samples.data(), 48000, nullptr);
  CloseAudioReader(sound);
  double sum = 0;
  for (size_t i = 0; i < samples.size(); i += 2) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / 48000);
}

// Both paths keep a mono source's sound mono, at the source's level, and
// write a stereo one as stereo.
TEST(HostExportSound, KeepsTheSourcesChannelsAndLevel) {
  TempDir dir;
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const std::string source = dir.file("source" + std::to_string(channels) + ".mp4");
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x64:r=25:d=2 -f lavfi -i "
                         "sine=frequency=440:sample_rate=48000:duration=2 -ac " + std::to_string(channels) +
                         " -c:v libx264 -preset ultrafast -c:a aac '" + source + "'"),
              0);
    const std::string scene = dir.file("scene.json");
    std::ofstream(scene) << R"({ "source": ")" << source << R"(",
      "output": { "width": 64, "height": 64 }, "layers": [ { "type": "video" } ] })";
    const double level = soundRms(source);
    ASSERT_GT(level, 0.05);
    for (const char* options : {"", " --encoder-program ffmpeg"}) {
      SCOPED_TRACE(options);
      const std::string out = dir.file("out.mp4");
      ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out + options) + " > /dev/null 2>&1"), 0);
      EXPECT_EQ(commandOutput("ffprobe -v error -select_streams a -show_entries stream=channels -of csv=p=0 '" + out +
                              "'"),
                std::to_string(channels) + "\n");
      EXPECT_NEAR(20 * std::log10(soundRms(out) / level), 0.0, 0.3);
    }
  }
}

// Runs `command` with `folder` as a tmpfs of `bytes` bytes of which all
// but `freeBytes` are taken by a filler file, in a mount namespace of its
// own (nothing outside sees it); returns the console and, last, "ls=" and
// what the folder holds afterwards. Empty when no such namespace can be
// made here.
std::string onFullDisk(const std::string& folder, long bytes, long freeBytes, const std::string& command) {
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs '" + folder +
                             "' || exit 99; head -c " + std::to_string(bytes - freeBytes) + " /dev/zero > '" +
                             folder + "/filler' 2>/dev/null; " + command + " 2>&1; echo \"status=$?\"; echo \"ls=$(ls '" +
                             folder + "' | tr '\\n' ' ')\"";
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return commandOutput("unshare -m sh -c '" + quoted + "' 2>&1");
}

// The byte size of the top-level "moov" box of an MP4 (its index).
long moovBytes(const std::string& path) {
  const std::string bytes = readFile(path);
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const auto byte = [&](size_t i) { return long(uint8_t(bytes[at + i])); };
    const long size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (bytes.compare(at + 4, 4, "moov") == 0) return size;
    if (size < 8) break;
    at += size_t(size);
  }
  return 0;
}

// A disk that fills before the first packet, halfway and in the trailer:
// the export fails with the system's reason and the file's name, removes
// what it wrote and exits 1, through the writer and through the ffmpeg
// program alike (which itself exits 0 after a failed trailer).
TEST(HostExportFullDisk, FailsWithTheReasonAndLeavesNoFile) {
  TempDir dir, disk;
  if (onFullDisk(disk.path(), 1 << 20, 1 << 20, "true").find("status=0") == std::string::npos) {
    GTEST_SKIP() << "no mount namespace with a tmpfs here (needs root or user namespaces)";
  }
  // Noise: packets big enough that the muxer writes while frames come (it
  // holds up to 256 KiB), and frames enough for an index beyond a page.
  const std::string source = dir.file("noise.mp4");
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=s=160x120:r=25:d=7,geq=lum='random(1)*255':"
                       "cb=128:cr=128\" -f lavfi -i sine=d=7:sample_rate=48000 -c:v libx264 -preset ultrafast "
                       "-crf 16 -c:a aac '" + source + "'"),
            0);
  const std::string scene = dir.file("scene.json");
  std::ofstream(scene) << R"({ "source": ")" << source << R"(",
      "output": { "width": 160, "height": 120, "crf": 16 }, "layers": [ { "type": "video" } ] })";
  const std::string reference = dir.file("reference.mp4");
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + reference) + " > /dev/null 2>&1"), 0);
  const long size = long(std::filesystem::file_size(reference)), index = moovBytes(reference);
  ASSERT_GT(index, 4096) << "the index must span a page for the trailer's case";
  // tmpfs counts whole pages: room for everything but the index.
  const long page = 4096, beforeIndex = (size - index + page - 1) / page * page;
  ASSERT_LT(beforeIndex, size);
  const std::string out = disk.path() + "/out.mp4";
  struct Case {
    const char* options;
    long room;
  };
  // The encoder program at the start (its log lies on the full disk too)
  // and in the trailer (it exits with 0 after failing to write it).
  for (const Case& c : {Case{"", 0}, Case{"", size / 2 / page * page}, Case{"", beforeIndex},
                        Case{" --encoder-program ffmpeg", 0}, Case{" --encoder-program ffmpeg", beforeIndex}}) {
    const char* options = c.options;
    const long room = c.room;
    {
      SCOPED_TRACE(std::string(options) + " with " + std::to_string(room) + " of " + std::to_string(size) +
                   " bytes free");
      const std::string said =
          onFullDisk(disk.path(), 8 << 20, room, ostrelCommand("export " + scene + " " + out + options));
      EXPECT_NE(said.find("status=1"), std::string::npos) << said;
      EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
      EXPECT_NE(said.find(out), std::string::npos) << said;
      // The partial output went (the encoder program's log stays, when it
      // could say anything).
      const size_t listed = said.rfind("ls=");
      ASSERT_NE(listed, std::string::npos) << said;
      EXPECT_EQ(said.find("out.mp4 ", listed), std::string::npos) << said;
      EXPECT_EQ(said.find(" frames, 160x120"), std::string::npos) << said;
    }
  }
}

}  // namespace

namespace {

// An export that runs out of memory (a still of 100 megapixels under a
// bound on the address space, decoded when the timeline is looked at or
// again while it renders) fails as any other failure does: it says so,
// exits 1 and leaves no file, where the exception ended the process with an
// abort (exit 134). Sanitizers reserve more address space than any such
// bound at their start: there the test cannot run.
TEST(HostExportOutOfMemory, SaysSoExitsOneAndLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the bound";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the bound";
#endif
#endif
  TempDir dir;
  const std::string still = dir.file("big.jpg"), scene = dir.file("scene.json"), out = dir.file("out.nut");
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x336699:size=10000x10000 -frames:v 1 '" +
                       still + "'"),
            0);
  std::ofstream(scene) << R"({ "canvas": { "width": 320, "height": 240 },
      "output": { "codec": "rawvideo", "audio": false, "fps": 25 },
      "tracks": [ { "clips": [ { "image": ")" << still << R"(", "frames": 5 } ] } ] })";
  // KiB of address space: below what the still's 400 MB of pixels need, or
  // enough for them once but not beside the rest of a running export.
  for (const char *bound : {"300000", "600000"}) {
    SCOPED_TRACE(bound);
    const std::string console = commandOutput("ulimit -v " + std::string(bound) + "; " +
                                              ostrelCommand("export " + scene + " " + out) + " 2>&1; echo \"status=$?\"");
    EXPECT_NE(console.find("status=1\n"), std::string::npos) << console;
    EXPECT_NE(console.find("ostrel export: the export stopped: out of memory"), std::string::npos) << console;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// "fps" means one rate in a scene of one source and in a scene of tracks:
// the file written says the rate the scene names, 1001 rates as typed
// included, the fraction as written too.
TEST(HostExportRate, BothKindsOfSceneWriteTheRateFpsNames) {
  TempDir dir;
  const std::string source = fixturePath("ramp_48k_2997.mkv");  // 64 x 32 at 30000/1001
  const struct {
    const char *fps, *rate;  // as written; the file's, as ffprobe reads it
  } cases[] = {
      {"59.94", "60000/1001"}, {"23.976", "24000/1001"}, {"29.97", "30000/1001"},
      {R"("30000/1001")", "30000/1001"}, {"12.5", "25/2"}, {"30", "30/1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fps);
    const std::string output = std::string(R"("canvas": { "width": 64, "height": 32 },
        "output": { "codec": "rawvideo", "audio": false, "fps": )") + c.fps + " }";
    const std::string one = R"({ "source": ")" + source + R"(", )" + output + R"(, "layers": [ { "type": "video" } ] })";
    const std::string tracks =
        "{ " + output + R"(, "tracks": [ { "clips": [ { "source": ")" + source + R"(", "in": 0, "out": 10 } ] } ] })";
    for (const std::string &text : {one, tracks}) {
      const std::string scene = dir.file("scene.json"), out = dir.file("out.nut");
      std::ofstream(scene) << text;
      const std::string console =
          commandOutput(ostrelCommand("export " + scene + " " + out + " --frames 4") + " 2>&1; echo \"status=$?\"");
      ASSERT_NE(console.find("status=0"), std::string::npos) << text << "\n" << console;
      EXPECT_EQ(commandOutput("ffprobe -v error -show_entries stream=r_frame_rate -of csv=p=0 '" + out + "'"),
                std::string(c.rate) + "\n")
          << text;
    }
  }
}

}  // namespace
