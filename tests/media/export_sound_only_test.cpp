// The export writer opened at 0 x 0 writes the sound alone: each sound
// file a user picks by its extension (WAV, FLAC, MP3, M4A, Opus) holds one
// audio stream and no video stream, at the rate, channels and length
// written, read back by ffprobe. Such a writer refuses pictures, and a
// 0 x 0 writer without an audio codec is refused at the open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::TempDir;

ExportWriterOptions soundOnly(const char* codec, int32_t rate, int32_t channels) {
  ExportWriterOptions options{};
  options.size = sizeof options;
  options.frameRateNum = 25;
  options.frameRateDen = 1;
  options.audioCodec = codec;
  options.audioSampleRate = 48000;
  options.audioFileRate = rate;
  options.audioChannels = channels;
  return options;
}

std::string probe(const std::string& file, const std::string& entries) {
  std::string out = commandOutput("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 '" + file +
                                  "' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ExportSoundOnly, EachSoundFileHoldsTheSoundAlone) {
  const struct {
    const char* name;
    const char* codec;
    int32_t rate, channels;
    const char* probed;  // the codec ffprobe names
    double slack;        // seconds the container's length may exceed the sound's
  } cases[] = {
      {"out.wav", "pcm_s16le", 48000, 2, "pcm_s16le", 0.001},
      {"out.flac", "flac", 44100, 1, "flac", 0.001},
      // MP3 frames hold 1152 samples, and the encoder's delay is counted in
      // the length ffprobe gives (as in the ffmpeg program's own MP3s).
      {"out.mp3", "libmp3lame", 44100, 2, "mp3", 0.05},
      {"out.m4a", "aac", 48000, 2, "aac", 0.03},
      {"out.opus", "libopus", 48000, 2, "opus", 0.03},
  };
  constexpr int kSamples = 48000 * 3 / 2;  // 1.5 s at the mix's rate
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file(c.name);
    const ExportWriterOptions options = soundOnly(c.codec, c.rate, c.channels);
    ExportWriter* writer = nullptr;
    char message[256] = "";
    ASSERT_EQ(OpenExportWriter(path.c_str(), &options, &writer, message, sizeof message), 0) << message;
    std::vector<float> block(size_t(480) * c.channels);
    for (int start = 0; start < kSamples; start += 480) {
      for (int i = 0; i < 480; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
          block[size_t(i) * c.channels + ch] = 0.5f * float(std::sin(2 * M_PI * 440 * (start + i) / 48000.0));
      ASSERT_EQ(WriteExportAudio(writer, block.data(), 480), 0);
    }
    const std::vector<uint8_t> frame(64 * 64 * 4, 0);
    EXPECT_NE(WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, 64 * 4, 0), 0)
        << "a file of sound alone took a picture";
    ExportResult result{};
    ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;
    EXPECT_EQ(result.videoFrames, 0);
    EXPECT_NEAR(double(result.audioSamples) / c.rate, 1.5, 0.001);

    EXPECT_EQ(probe(path, "stream=codec_type"), "audio") << "one audio stream, no video";
    EXPECT_EQ(probe(path, "stream=codec_name"), c.probed);
    EXPECT_EQ(probe(path, "stream=sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(probe(path, "stream=channels"), std::to_string(c.channels));
    const double duration = std::atof(probe(path, "format=duration").c_str());
    EXPECT_GE(duration, 1.5 - 0.001);
    EXPECT_LE(duration, 1.5 + c.slack);
  }
}

TEST(ExportSoundOnly, RefusesAFileWithNeitherPicturesNorSound) {
  TempDir dir;
  ExportWriterOptions options = soundOnly(nullptr, 48000, 2);
  ExportWriter* writer = nullptr;
  char message[256] = "";
  EXPECT_EQ(OpenExportWriter(dir.file("out.wav").c_str(), &options, &writer, message, sizeof message), -2);
  EXPECT_EQ(writer, nullptr);
  EXPECT_NE(std::string(message).find("needs an audio codec"), std::string::npos) << message;
  // One side 0 is still a bad size, not the sound alone.
  options = soundOnly("pcm_s16le", 48000, 2);
  options.width = 64;
  EXPECT_EQ(OpenExportWriter(dir.file("out.wav").c_str(), &options, &writer, message, sizeof message), -2);
  EXPECT_NE(std::string(message).find("frame size"), std::string::npos) << message;
}

}  // namespace
