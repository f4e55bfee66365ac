// The sound of playback, captured by the wav back end of the audio endpoint:
// 16-bit stereo at 48 kHz whatever the source, the tone at its pitch, and
// the volume applied to every sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "support/temp_dir.h"
#include "tests/media/media_session.h"

namespace {

using ostrel::test::MediaSession;
using ostrel::test::TempDir;
using ostrel::test::waitUntil;
using namespace std::chrono_literals;

struct Wav {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<int16_t> samples;  // interleaved
};

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

Wav readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav wav;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
    ADD_FAILURE() << "not a WAV file: " << path;
    return wav;
  }
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const unsigned char* chunk = bytes.data() + at;
    const uint32_t size = le32(chunk + 4);
    const size_t body = at + 8;
    if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
      wav.channels = le16(bytes.data() + body + 2);
      wav.rate = static_cast<int>(le32(bytes.data() + body + 4));
      wav.bits = le16(bytes.data() + body + 14);
    } else if (!std::memcmp(chunk, "data", 4)) {
      const size_t n = std::min<size_t>(size, bytes.size() - body) / 2;
      wav.samples.resize(n);
      std::memcpy(wav.samples.data(), bytes.data() + body, n * 2);
    }
    at = body + size + (size & 1);
  }
  return wav;
}

// Plays `fixture` from start to its automatic pause at the end with the
// volume given, into a WAV file; returns what the endpoint was given.
Wav playIntoWav(const std::string& fixture, double volume) {
  TempDir dir;
  const std::string path = dir.file("out.wav");
  const std::string choice = "wav:" + path;
  const char* before = std::getenv("OSTREL_AUDIO_OUTPUT");
  const std::string saved = before ? before : "";
  setenv("OSTREL_AUDIO_OUTPUT", choice.c_str(), 1);
  {
    MediaSession s(fixture, ostrel::test::Target::No);
    if (before) setenv("OSTREL_AUDIO_OUTPUT", saved.c_str(), 1); else unsetenv("OSTREL_AUDIO_OUTPUT");
    if (!s.ctx) return {};
    SetVolume(s.ctx, volume);
    EXPECT_EQ(InitializePlayback(s.ctx), 0);
    Play(s.ctx);
    EXPECT_TRUE(waitUntil([&] { return s.ctx->paused && s.ctx->demuxAtEnd && s.ctx->audioIdle; }));
  }  // CloseMedia releases the stream, which finalises the file
  return readWav(path);
}

// Mean frequency of one channel from its rising zero crossings, over the
// fraction [from, to) of the recording.
double toneFrequency(const Wav& wav, int channel, double from = 0.0, double to = 1.0) {
  int crossings = 0;
  size_t first = 0, last = 0;
  const size_t frames = wav.samples.size() / wav.channels;
  for (size_t i = std::max<size_t>(1, size_t(from * frames)); i < size_t(to * frames); ++i) {
    if (wav.samples[(i - 1) * wav.channels + channel] < 0 && wav.samples[i * wav.channels + channel] >= 0) {
      if (!crossings) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * double(wav.rate) / double(last - first);
}

int peak(const Wav& wav, int channel) {
  int p = 0;
  for (size_t i = channel; i < wav.samples.size(); i += wav.channels) p = std::max(p, std::abs(int(wav.samples[i])));
  return p;
}

struct SourceCase {
  const char* fixture;
  const char* what;
};

class PlaybackSound : public ::testing::TestWithParam<SourceCase> {};

TEST_P(PlaybackSound, IsStereo48kHzAtThePitchOfTheSource) {
  const Wav wav = playIntoWav(GetParam().fixture, 1.0);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 48000);
  EXPECT_EQ(wav.bits, 16);
  ASSERT_GT(wav.samples.size(), 0u);
  // The 2 s tone, every sample written once (give or take the converter's
  // delay and the encoder's last frame).
  const double seconds = double(wav.samples.size()) / 2 / 48000;
  EXPECT_NEAR(seconds, 2.0, 0.1);
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_GT(peak(wav, channel), 1000);
    // 479 Hz if 44.1 kHz were played as 48; a converter not rebuilt when the
    // rate changes shifts the pitch of one half.
    EXPECT_NEAR(toneFrequency(wav, channel, 0.05, 0.45), 440.0, 4.0);
    EXPECT_NEAR(toneFrequency(wav, channel, 0.55, 0.95), 440.0, 4.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, PlaybackSound,
                         ::testing::Values(SourceCase{"h264_aac.mp4", "Aac48kStereo"},
                                           SourceCase{"mpeg4_pcm.mov", "Pcm44kStereo"},
                                           SourceCase{"surround51.mp4", "Aac51"},
                                           SourceCase{"rate_change.ts", "RateChangesMidStream"}),
                         [](const auto& info) { return info.param.what; });

TEST(PlaybackVolume, ScalesEverySampleTruncatingAndSaturating) {
  const Wav full = playIntoWav("h264_aac.mp4", 1.0);
  ASSERT_GT(full.samples.size(), 48000u);
  ASSERT_GT(peak(full, 0), 1000);
  for (double volume : {0.5, 0.0, 40.0}) {
    SCOPED_TRACE(volume);
    const Wav scaled = playIntoWav("h264_aac.mp4", volume);
    ASSERT_EQ(scaled.samples.size(), full.samples.size());  // silence is still written
    size_t wrong = 0, clipped = 0;
    for (size_t i = 0; i < full.samples.size(); ++i) {
      const float product = float(full.samples[i]) * float(volume);
      const int expected = product >= 32767.f ? 32767 : product <= -32768.f ? -32768 : int(product);
      if (scaled.samples[i] != expected) ++wrong;
      if (expected == 32767 || expected == -32768) ++clipped;
    }
    EXPECT_EQ(wrong, 0u);
    if (volume > 1.0) {
      EXPECT_GT(clipped, 0u);  // the case that would wrap
    }
  }
}

// The largest absolute sample of both channels over [from, to) seconds.
int peakBetween(const Wav& wav, double from, double to) {
  int p = 0;
  const size_t end = std::min(wav.samples.size(), size_t(to * wav.rate) * wav.channels);
  for (size_t i = size_t(from * wav.rate) * wav.channels; i < end; ++i) p = std::max(p, std::abs(int(wav.samples[i])));
  return p;
}

struct GapCase {
  const char* name;
  const char* fixture;
  double soundFrom, soundTo;  // where the 6 s video has sound
};

class PlaybackSilence : public ::testing::TestWithParam<GapCase> {};

TEST_P(PlaybackSilence, FillsTheVideoWhereTheFileHasNoSound) {
  const GapCase& c = GetParam();
  const Wav wav = playIntoWav(c.fixture, 1.0);
  ASSERT_EQ(wav.channels, 2);
  // What was written spans the whole video, the sound at its own time.
  EXPECT_NEAR(double(wav.samples.size()) / 2 / 48000, 6.0, 0.1);
  EXPECT_GT(peakBetween(wav, c.soundFrom + 0.05, c.soundTo - 0.05), 1000);
  if (c.soundFrom > 0) {
    EXPECT_EQ(peakBetween(wav, 0.0, c.soundFrom - 0.05), 0) << "silence before the sound";
  }
  EXPECT_EQ(peakBetween(wav, c.soundTo + 0.05, 6.0), 0) << "silence after the sound";
}

INSTANTIATE_TEST_SUITE_P(Sound, PlaybackSilence,
                         ::testing::Values(GapCase{"StartsTwoSecondsLate", "late_audio.mp4", 2.0, 6.0},
                                           GapCase{"EndsAfterTwoSeconds", "short_audio.mp4", 0.0, 2.0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
