// The audio reader: float stereo 48 kHz placed on the stream's time line to
// the sample, from the start and after seeks, in the containers and codecs
// sound arrives in; the real start and end; silence outside the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

constexpr int kRate = OSTREL_AUDIO_READER_RATE;

struct ReaderCloser {
  void operator()(AudioReader* reader) const { CloseAudioReader(reader); }
};
using ReaderPtr = std::unique_ptr<AudioReader, ReaderCloser>;

ReaderPtr openReader(const std::string& path) {
  AudioReader* reader = nullptr;
  EXPECT_EQ(OpenAudioReader(path.c_str(), &reader), 0) << path;
  return ReaderPtr(reader);
}

// `frames` stereo frames from the reader's position.
std::vector<float> readFrames(AudioReader* reader, int frames, int32_t* result = nullptr) {
  std::vector<float> samples(static_cast<size_t>(frames) * 2, 1.0f);
  const int32_t rc = ReadAudioReader(reader, samples.data(), frames, nullptr);
  EXPECT_GT(rc, 0);
  if (result) *result = rc;
  return samples;
}

// The first frame from `from` on whose left or right sample is audible.
int64_t onsetAfter(const std::vector<float>& samples, int64_t from, float threshold = 0.05f) {
  for (size_t i = static_cast<size_t>(from) * 2; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) return static_cast<int64_t>(i / 2);
  }
  return -1;
}

// Beeps of 30 ms at 1 kHz (a cosine of amplitude 0.5, so each one is loud
// from its first sample) at 0, 0.5, 1.0 and 1.5 s of 2 s of silence, the
// first from the very first sample, written with `codec` in
// `file` at `rate` (mono or stereo) by the ffmpeg program; `offset` goes
// before the sound's input, `outputOptions` before the output.
std::string makeBeeps(const TempDir& dir, const std::string& file, const std::string& codec, int rate,
                      int channels, const std::string& videoInput = "", const std::string& offset = "",
                      const std::string& outputOptions = "") {
  const std::string path = dir.file(file);
  std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  if (!videoInput.empty()) command += "-f lavfi -i '" + videoInput + "' ";
  command += offset + " -f lavfi -i \"aevalsrc='if(lt(mod(t,0.5),0.03),0.5*cos(2*PI*1000*t),0)':s=" +
             std::to_string(rate) + ":d=2:c=" + (channels == 1 ? "mono" : "stereo") + "\" ";
  if (!videoInput.empty()) command += "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 200k ";
  command += "-c:a " + codec + " " + outputOptions + " '" + path + "'";
  EXPECT_EQ(runCommand(command), 0) << command;
  return path;
}

struct BeepCase {
  const char* name;
  const char* file;
  const char* codec;
  int rate, channels;
  bool withVideo;
  const char* outputOptions;
  int64_t onsetTolerance;  // frames: the codec's smear of a sudden onset
  // Matroska stamps packets to the millisecond, so a run of samples placed
  // after a seek and one read from the start may each lie up to half a
  // millisecond from the true place.
  int shiftTolerance;
};

void PrintTo(const BeepCase& c, std::ostream* os) { *os << c.name; }

class AudioReaderBeeps : public testing::TestWithParam<BeepCase> {};

// Every beep starts where its time says, the first one at sample 0 (no
// priming left in, none of the sound dropped); reading from a later point
// gives the samples reading from the start gives there.
TEST_P(AudioReaderBeeps, PlacesEveryBeepAtItsTimeFromTheStartAndAfterSeeks) {
  const BeepCase& c = GetParam();
  TempDir dir;
  const std::string path = makeBeeps(dir, c.file, c.codec, c.rate, c.channels,
                                     c.withVideo ? "color=c=black:s=64x48:r=25:d=2" : "", "", c.outputOptions);
  ReaderPtr reader = openReader(path);
  ASSERT_TRUE(reader);
  AudioReaderInfo info{};
  ASSERT_EQ(GetAudioReaderInfo(reader.get(), &info), 0);
  EXPECT_EQ(info.sourceRate, c.rate);
  EXPECT_EQ(info.sourceChannels, c.channels);
  // The encoder's delay is not sound: the first sample is the first beep's.
  EXPECT_NEAR(info.firstSample, 0, 1);
  // The sound lasts 2 s; lossy codecs round the end up to whole frames.
  EXPECT_GE(info.endSample - info.firstSample, 2 * kRate - c.onsetTolerance);
  EXPECT_LE(info.endSample - info.firstSample, 2 * kRate + 2048);
  EXPECT_DOUBLE_EQ(info.endSeconds, static_cast<double>(info.endSample) / kRate);

  ASSERT_EQ(SeekAudioReader(reader.get(), 0, 1, kRate), 0);
  const std::vector<float> whole = readFrames(reader.get(), 2 * kRate + 4096);
  for (int beep = 0; beep < 4; ++beep) {
    const int64_t due = beep * kRate / 2;
    EXPECT_NEAR(onsetAfter(whole, std::max<int64_t>(0, due - kRate / 10)), due, c.onsetTolerance) << "beep " << beep;
  }
  // Mono reaches both sides alike.
  if (c.channels == 1) {
    for (size_t i = 0; i < whole.size(); i += 2) ASSERT_FLOAT_EQ(whole[i], whole[i + 1]) << i;
  }

  // Later in points, in three time bases.
  struct Seek {
    int64_t time;
    int32_t num, den;
  };
  for (const Seek& seek : {Seek{12000, 1, kRate}, Seek{29, 1, 25}, Seek{1250, 1, 1000}}) {
    const int64_t at = seek.time * seek.num * kRate / seek.den;
    ASSERT_EQ(SeekAudioReader(reader.get(), seek.time, seek.num, seek.den), 0) << at;
    const std::vector<float> part = readFrames(reader.get(), kRate / 4);
    // The same samples (lossy decoders converge after the pre-roll to the
    // bit), at the same place or within the container's precision.
    float best = 1;
    for (int shift = -c.shiftTolerance; shift <= c.shiftTolerance; ++shift) {
      float worst = 0;
      for (size_t i = 0; i < part.size(); ++i) {
        worst = std::max(worst, std::fabs(part[i] - whole[(at + shift) * 2 + i]));
      }
      best = std::min(best, worst);
    }
    EXPECT_LE(best, 1e-6f) << "from sample " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AudioReaderBeeps,
    testing::Values(BeepCase{"Wav", "beeps.wav", "pcm_s16le", 48000, 2, false, "", 0, 0},
                    BeepCase{"FlacMono44k", "beeps.flac", "flac", 44100, 1, false, "", 2, 0},
                    // The encoder delay its LAME header names (1105 samples).
                    BeepCase{"Mp3", "beeps.mp3", "libmp3lame", 44100, 2, false, "", 48, 0},
                    BeepCase{"AacInM4a", "beeps.m4a", "aac", 48000, 2, false, "", 48, 0},
                    // No edit list names the 1024 samples of priming.
                    BeepCase{"AacInMp4WithoutEditList", "beeps.mp4", "aac", 48000, 2, false, "-use_editlist 0", 48,
                             0},
                    BeepCase{"AacInAdts", "beeps.aac", "aac", 48000, 2, false, "", 48, 0},
                    BeepCase{"OpusInOgg", "beeps.opus", "libopus", 48000, 2, false, "", 48, 0},
                    BeepCase{"OpusInMkvWithVp9", "beeps.mkv", "libopus", 48000, 2, true, "", 48, 48}),
    [](const testing::TestParamInfo<BeepCase>& info) { return std::string(info.param.name); });

// Sound that starts 1 s into the file: silence before it (exact zeros), the
// first beep from the first sample the reader reports. (The ffmpeg program
// writes this file's first Opus packet 13 ms early, twice the pre-skip: the
// file itself says its sound starts near 0.994 s.)
TEST(AudioReader, GivesSilenceBeforeSoundThatStartsLate) {
  TempDir dir;
  const std::string path =
      makeBeeps(dir, "late.mkv", "libopus", 48000, 2, "color=c=black:s=64x48:r=25:d=3", "-itsoffset 1");
  ReaderPtr reader = openReader(path);
  ASSERT_TRUE(reader);
  AudioReaderInfo info{};
  ASSERT_EQ(GetAudioReaderInfo(reader.get(), &info), 0);
  EXPECT_NEAR(info.firstSample, kRate, kRate / 100);
  ASSERT_EQ(SeekAudioReaderSeconds(reader.get(), 0.25), 0);
  const std::vector<float> samples = readFrames(reader.get(), kRate);
  const int64_t first = info.firstSample - kRate / 4;
  for (int64_t i = 0; i < first * 2; ++i) ASSERT_EQ(samples[i], 0.0f) << i;
  EXPECT_NEAR(onsetAfter(samples, 0), first, 48);
}

// Past the end: the block that holds the end says how much of it is sound,
// and everything after is silence with the end reported.
TEST(AudioReader, ReportsTheEndAndGivesSilenceAfterIt) {
  TempDir dir;
  const std::string path = makeBeeps(dir, "end.wav", "pcm_s16le", 48000, 2);
  ReaderPtr reader = openReader(path);
  ASSERT_TRUE(reader);
  ASSERT_EQ(SeekAudioReader(reader.get(), 2 * kRate - 100, 1, kRate), 0);
  std::vector<float> block(2 * 1000, 1.0f);
  int32_t sound = -1;
  EXPECT_EQ(ReadAudioReader(reader.get(), block.data(), 1000, &sound), 2);
  EXPECT_EQ(sound, 100);
  for (size_t i = 200; i < block.size(); ++i) ASSERT_EQ(block[i], 0.0f) << i;
  EXPECT_EQ(ReadAudioReader(reader.get(), block.data(), 1000, &sound), 2);
  EXPECT_EQ(sound, 0);
  // Far beyond, and back again.
  ASSERT_EQ(SeekAudioReaderSeconds(reader.get(), 3600), 0);
  EXPECT_EQ(ReadAudioReader(reader.get(), block.data(), 1000, &sound), 2);
  EXPECT_EQ(sound, 0);
  ASSERT_EQ(SeekAudioReaderSeconds(reader.get(), 1.0), 0);
  EXPECT_EQ(ReadAudioReader(reader.get(), block.data(), 1000, &sound), 1);
  EXPECT_EQ(sound, 1000);
  EXPECT_GT(std::fabs(block[2 * 20]), 0.01f);  // the beep at 1 s
}

// The sound of the video fixtures (AAC beside H.264, Opus beside VP9, 5.1
// mixed down, PCM at 44.1 kHz): a 440 Hz tone from the start to the end.
TEST(AudioReader, ReadsTheSoundOfVideoFiles) {
  for (const char* fixture : {"h264_aac.mp4", "vp9_opus.webm", "surround51.mp4", "mpeg4_pcm.mov", "audio_only.m4a"}) {
    ReaderPtr reader = openReader(fixturePath(fixture));
    ASSERT_TRUE(reader) << fixture;
    AudioReaderInfo info{};
    ASSERT_EQ(GetAudioReaderInfo(reader.get(), &info), 0);
    EXPECT_NEAR(info.endSeconds - info.firstSeconds, 2.0, 0.05) << fixture;
    ASSERT_EQ(SeekAudioReaderSeconds(reader.get(), 1.0), 0);
    const std::vector<float> samples = readFrames(reader.get(), 4800);
    double power = 0;
    int crossings = 0;
    for (size_t i = 0; i + 2 < samples.size(); i += 2) {
      power += samples[i] * samples[i];
      crossings += (samples[i] < 0) != (samples[i + 2] < 0);
    }
    EXPECT_GT(power / 4800, 1e-3) << fixture;
    EXPECT_NEAR(crossings, 88, 4) << fixture;  // 440 Hz over 0.1 s
  }
}

// Sound that FFmpeg cannot seek by itself: Matroska whose cues list only
// the video and whose sound blocks carry no key flag (as in files of other
// muxers), its sound as long as the video, 0.5 s late and 0.3 s early; a
// Matroska without cues or lengths; an AVI of MJPEG and PCM. Every seek
// gives what a read from the start gives there (silence before a late
// sound), and the end is the sound's real end.
TEST(AudioReader, PositionsSoundWithoutASeekIndex) {
  struct Case {
    const char* fixture;
    double firstSeconds, endSeconds;
  };
  for (const Case& c : {Case{"sound_unindexed.mkv", 0.0, 6.0}, Case{"sound_unindexed_late.mkv", 0.5, 6.0},
                        Case{"sound_unindexed_early.mkv", 0.0, 6.3}, Case{"no_length.mkv", 0.0, 7.7},
                        Case{"mjpeg_pcm.avi", 0.0, 6.0}}) {
    SCOPED_TRACE(c.fixture);
    ReaderPtr whole = openReader(fixturePath(c.fixture));
    ASSERT_TRUE(whole);
    AudioReaderInfo info{};
    ASSERT_EQ(GetAudioReaderInfo(whole.get(), &info), 0);
    EXPECT_NEAR(info.firstSeconds, c.firstSeconds, 0.03);
    EXPECT_NEAR(info.endSeconds, c.endSeconds, 0.05);
    // Output sample s of the file is reference[s - first].
    const int64_t first = info.firstSample;
    const std::vector<float> reference = readFrames(whole.get(), 6 * kRate - static_cast<int>(first));
    for (double seconds : {4.5, 0.2, 0.4, 3.0, 1.5}) {
      ReaderPtr reader = openReader(fixturePath(c.fixture));
      ASSERT_TRUE(reader);
      ASSERT_EQ(SeekAudioReaderSeconds(reader.get(), seconds), 0) << seconds;
      const int frames = kRate / 5;
      const std::vector<float> samples = readFrames(reader.get(), frames);
      // Matroska rounds times to the millisecond: after a seek the samples
      // may lie up to a millisecond (48 samples: half of one where the
      // seek lands, half where the stream starts) from where a read from
      // the start puts them, and are the same samples there.
      const int64_t at = std::llround(seconds * kRate);
      std::vector<int64_t> shifts = {0};  // nearest first
      for (int64_t d = 1; d <= kRate / 1000; ++d) shifts.insert(shifts.end(), {d, -d});
      double best = 1e9;
      int64_t bestShift = 0;
      for (int64_t shift : shifts) {
        double worst = 0;
        for (int64_t i = 0; i < frames * 2 && worst < best; ++i) {
          const int64_t from = (at + shift - first) * 2 + i;
          const float expected = from < 0 ? 0.0f : reference[static_cast<size_t>(from)];
          worst = std::max(worst, static_cast<double>(std::fabs(samples[static_cast<size_t>(i)] - expected)));
        }
        if (worst < best) best = worst, bestShift = shift;
      }
      EXPECT_LT(best, 1e-3) << "after a seek to " << seconds << " s (best " << bestShift << " samples off)";
      if (at + frames < first) {
        for (float v : samples) ASSERT_EQ(v, 0.0f) << "before the sound, at " << seconds << " s";
      }
    }
  }
}

TEST(AudioReader, RefusesWhatItCannotRead) {
  AudioReader* reader = reinterpret_cast<AudioReader*>(1);
  EXPECT_EQ(OpenAudioReader(nullptr, &reader), -1);
  EXPECT_EQ(OpenAudioReader("x", nullptr), -1);
  EXPECT_EQ(OpenAudioReader("/nonexistent/file.wav", &reader), -2);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(OpenAudioReader(fixturePath("video_only.mp4").c_str(), &reader), -4);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(OpenAudioReader("concat:a|b", &reader), -2);

  ReaderPtr open = openReader(fixturePath("h264_aac.mp4"));
  ASSERT_TRUE(open);
  float sample[2];
  EXPECT_EQ(SeekAudioReader(open.get(), 0, 0, 1), -1);
  EXPECT_EQ(SeekAudioReader(open.get(), 0, 1, -5), -1);
  EXPECT_EQ(SeekAudioReaderSeconds(open.get(), NAN), -1);
  EXPECT_EQ(ReadAudioReader(open.get(), nullptr, 1, nullptr), -1);
  EXPECT_EQ(ReadAudioReader(open.get(), sample, -1, nullptr), -1);
  EXPECT_EQ(ReadAudioReader(open.get(), nullptr, 0, nullptr), 1);
  EXPECT_EQ(ReadAudioReader(nullptr, sample, 1, nullptr), -1);
  EXPECT_EQ(GetAudioReaderInfo(open.get(), nullptr), -1);
  EXPECT_EQ(SeekAudioReader(nullptr, 0, 1, 1), -1);
  CloseAudioReader(nullptr);
}

}  // namespace
