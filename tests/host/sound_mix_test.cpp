// The mixer on real decoded sound: pieces land on their samples, gains,
// fades and cross-fades are applied, loops wrap, a loud sum is limited
// below full scale instead of wrapping, speed keeps the pitch, a seek gives
// the same samples as playing on, and feeds are closed after their piece.
// The sound is made and decoded by the ffmpeg program (float stereo 48 kHz,
// as the mixer's feeds give it).
#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/timeline_probe.h"
#include "mix/audio_reader_feed.h"
#include "mix/loudness.h"
#include "mix/mix_ahead.h"
#include "mix/mixer.h"
#include "model/frame_rate.h"
#include "model/sound_plan.h"
#include "model/timeline_layout.h"
#include "scene/scene.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace ostrel::host {
namespace {

using ostrel::test::fixturePath;
using ostrel::test::runCommand;
using ostrel::test::readFile;
using ostrel::test::TempDir;
using ostrel::test::writeText;

// Decodes the sound of `source` (an ffmpeg lavfi description, encoded to
// `file` first with its own rate and layout) to float stereo at 48 kHz.
std::vector<float> decodedSound(const TempDir& dir, const std::string& lavfi, const std::string& file) {
  const std::string encoded = dir.file(file), raw = dir.file(file + ".f32");
  const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" + lavfi + "' '" + encoded + "'";
  const std::string decode = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + encoded +
                             "' -f f32le -ac 2 -ar 48000 '" + raw + "'";
  EXPECT_EQ(runCommand(make), 0) << make;
  EXPECT_EQ(runCommand(decode), 0) << decode;
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  EXPECT_FALSE(samples.empty()) << lavfi;
  return samples;
}

// Decoded sound served as a feed; counts the feeds open at once.
struct Library {
  std::map<std::string, std::vector<float>> sounds;
  int open = 0, mostOpen = 0;
};

class MemoryFeed : public SoundFeed {
 public:
  MemoryFeed(const std::vector<float>& sound, Library& library) : sound_(sound), library_(library) {
    library_.mostOpen = std::max(library_.mostOpen, ++library_.open);
  }
  ~MemoryFeed() override { --library_.open; }
  bool seek(int64_t sample, std::string&) override {
    position_ = sample;
    return true;
  }
  bool read(float* out, int64_t frames, std::string&) override {
    const int64_t size = static_cast<int64_t>(sound_.size() / 2);
    for (int64_t i = 0; i < frames; ++i, ++position_) {
      const bool inside = position_ >= 0 && position_ < size;
      out[2 * i] = inside ? sound_[2 * position_] : 0;
      out[2 * i + 1] = inside ? sound_[2 * position_ + 1] : 0;
    }
    return true;
  }

 private:
  const std::vector<float>& sound_;
  Library& library_;
  int64_t position_ = 0;
};

FeedOpener openerOf(Library& library) {
  return [&library](const std::string& path, std::string& error) -> std::unique_ptr<SoundFeed> {
    auto it = library.sounds.find(path);
    if (it == library.sounds.end()) {
      error = path + ": no such sound";
      return nullptr;
    }
    return std::make_unique<MemoryFeed>(it->second, library);
  };
}

SoundPiece pieceOf(const std::string& path, int64_t start, int64_t end, int64_t sourceStart) {
  SoundPiece p;
  p.where = "tracks[1].audio[0]";
  p.path = path;
  p.start = start;
  p.end = end;
  p.sourceStart = sourceStart;
  return p;
}

std::vector<float> mixAll(Mixer& mixer, int64_t frames, int64_t block = 1000) {
  std::vector<float> out(2 * frames);
  std::string error;
  for (int64_t done = 0; done < frames; done += block)
    EXPECT_TRUE(mixer.mix(out.data() + 2 * done, std::min(block, frames - done), error)) << error;
  return out;
}

class SoundMix : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 44.1 kHz mono WAV and a 48 kHz stereo FLAC of different tones.
    library.sounds["tone.wav"] = decodedSound(dir, "aevalsrc=0.9*sin(2*PI*440*t):s=44100:d=4", "tone.wav");
    library.sounds["high.flac"] =
        decodedSound(dir, "sine=frequency=1000:sample_rate=48000:duration=4,volume=0.5,aformat=channel_layouts=stereo",
                     "high.flac");
  }
  const std::vector<float>& tone() { return library.sounds["tone.wav"]; }
  const std::vector<float>& high() { return library.sounds["high.flac"]; }

  TempDir dir;
  Library library;
};

TEST_F(SoundMix, PiecesLandOnTheirSamplesWithTheirGainsAndLoops) {
  SoundPiece plain = pieceOf("tone.wav", 4801, 30000, 12000);
  SoundPiece looped = pieceOf("high.flac", 50000, 90000, 1000);
  looped.loopLength = 7000;
  looped.gain = 0.5;
  Mixer mixer({plain, looped}, openerOf(library));
  const std::vector<float> out = mixAll(mixer, 100000, 777);
  // Below the ceiling the mix is the sources' samples, bit for bit.
  for (int64_t s = 0; s < 100000; ++s) {
    float left = 0, right = 0;
    if (s >= plain.start && s < plain.end) {
      left = tone()[2 * (s - plain.start + 12000)];
      right = tone()[2 * (s - plain.start + 12000) + 1];
    } else if (s >= looped.start && s < looped.end) {
      const int64_t source = 1000 + (s - looped.start) % 7000;
      left = high()[2 * source] * 0.5f;
      right = high()[2 * source + 1] * 0.5f;
    }
    ASSERT_EQ(out[2 * s], left) << "sample " << s;
    ASSERT_EQ(out[2 * s + 1], right) << "sample " << s;
  }
}

TEST_F(SoundMix, FadesAndCrossFadesFollowTheirCurves) {
  SoundPiece a = pieceOf("tone.wav", 0, 60000, 0);
  SoundPiece b = pieceOf("high.flac", 48000, 100000, 0);
  a.fadeOut = b.fadeIn = 12000;
  a.fadeOutCurve = b.fadeInCurve = FadeCurve::EqualPower;
  b.fadeOut = 24000;  // linear, to the end
  Mixer mixer({a, b}, openerOf(library));
  const std::vector<float> out = mixAll(mixer, 100000, 4096);
  for (int64_t s : {47999, 48000, 51234, 54000, 59999, 60000, 76000, 88000, 99999}) {
    const double fromB = s >= b.start ? high()[2 * (s - b.start)] * pieceGain(b, s) : 0;
    const double expected = tone()[2 * s] * pieceGain(a, s) + fromB;
    EXPECT_NEAR(out[2 * s], expected, 1e-6) << "sample " << s;
  }
  // Half-way through the cross-fade both are at -3 dB; the linear fade out
  // is at half its level half-way through.
  EXPECT_NEAR(pieceGain(a, 54000), std::sqrt(0.5), 1e-4);
  EXPECT_NEAR(pieceGain(b, 54000), std::sqrt(0.5), 1e-4);
  EXPECT_NEAR(pieceGain(b, 88000), 0.5, 1e-4);
}

TEST_F(SoundMix, ALoudSumIsLimitedBelowFullScaleNotWrapped) {
  // Three copies of the tone at +6 dB: peaks near 3.8 times full scale.
  std::vector<SoundPiece> pieces;
  for (int i = 0; i < 3; ++i) {
    SoundPiece p = pieceOf("tone.wav", 1000, 90000, 100 * i);
    p.gain = 2;
    pieces.push_back(p);
  }
  Mixer limited(pieces, openerOf(library));
  Mixer raw(pieces, openerOf(library), MixOptions{0, false, {}});
  const std::vector<float> out = mixAll(limited, 96000, 1500);
  const std::vector<float> sum = mixAll(raw, 96000, 1500);
  float peak = 0, rawPeak = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    peak = std::max(peak, std::fabs(out[i]));
    rawPeak = std::max(rawPeak, std::fabs(sum[i]));
    // Only made quieter, never turned over: the same sign, no larger.
    ASSERT_LE(std::fabs(out[i]), std::fabs(sum[i]) + 1e-7f) << i;
    ASSERT_GE(out[i] * sum[i], 0.0f) << i;
  }
  EXPECT_GT(rawPeak, 3.0f);
  EXPECT_LE(peak, PeakLimiter::kCeiling);
  EXPECT_GT(peak, 0.9f);  // limited, not silenced
}

// The largest true peak of interleaved stereo as libebur128 measures it
// (4x oversampled), in dBTP.
double truePeakDb(const std::vector<float>& sound) {
  ebur128_state* meter = ebur128_init(2, 48000, EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_float(meter, sound.data(), sound.size() / 2);
  double left = 0, right = 0;
  ebur128_true_peak(meter, 0, &left);
  ebur128_true_peak(meter, 1, &right);
  ebur128_destroy(&meter);
  return 20 * std::log10(std::max(left, right));
}

// A 12 kHz sine sampled 45 degrees off its crests: its samples reach only
// 0.92 while the wave between them reaches 1.3 (+2.3 dBTP). A sample-peak
// limiter lets it through; the true-peak limiter holds it below -1 dBTP,
// and leaves a quiet sound as it is.
TEST_F(SoundMix, TheTruePeakLimiterHoldsPeaksBetweenSamplesBelowItsCeiling) {
  library.sounds["12k"] = decodedSound(
      dir, "aevalsrc=1.3*sin(2*PI*12000*t+PI/4)|1.3*sin(2*PI*12000*t+PI/4):s=48000:d=2", "12k.wav");
  const std::vector<SoundPiece> pieces = {pieceOf("12k", 0, 2 * 48000, 0)};
  Mixer samplePeaks(pieces, openerOf(library));
  Mixer truePeaks(pieces, openerOf(library), MixOptions{0, true, -1.0});
  EXPECT_GT(truePeakDb(mixAll(samplePeaks, 2 * 48000)), 1.0);
  const std::vector<float> held = mixAll(truePeaks, 2 * 48000);
  EXPECT_LE(truePeakDb(held), -1.0 + 0.1);
  EXPECT_GT(truePeakDb(held), -1.5);  // limited, not silenced
  // 12 dB down the wave's true peak is -9.8 dBTP: nothing to hold.
  SoundPiece quiet = pieces[0];
  quiet.gain = 0.25;
  Mixer plain({quiet}, openerOf(library), MixOptions{0, false, {}});
  Mixer limited({quiet}, openerOf(library), MixOptions{0, true, -1.0});
  const std::vector<float> a = mixAll(plain, 2 * 48000), b = mixAll(limited, 2 * 48000);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST_F(SoundMix, SpeedKeepsThePitchAndTheLength) {
  for (const Rational speed : {Rational{2, 1}, Rational{1, 2}}) {
    SoundPiece p = pieceOf("tone.wav", 2000, 2000 + 48000, 4800);
    p.speed = speed;
    Mixer mixer({p}, openerOf(library));
    const std::vector<float> out = mixAll(mixer, 52000, 1024);
    // Rising zero crossings over the middle half second: 220 at 440 Hz.
    int crossings = 0;
    for (int64_t s = 14000; s < 38000; ++s) crossings += out[2 * s] < 0 && out[2 * s + 2] >= 0;
    EXPECT_NEAR(crossings, 220, 5) << "speed " << speed.toDouble();
    // Sound over the whole piece and nothing around it.
    float early = 0, late = 0, inside = 0;
    for (int64_t s = 0; s < 2000; ++s) early = std::max(early, std::fabs(out[2 * s]));
    for (int64_t s = 50000; s < 52000; ++s) late = std::max(late, std::fabs(out[2 * s]));
    for (int64_t s = 2500; s < 49500; s += 500) {
      float local = 0;
      for (int64_t k = s; k < s + 200; ++k) local = std::max(local, std::fabs(out[2 * k]));
      inside = std::max(inside, local);
      EXPECT_GT(local, 0.3f) << "speed " << speed.toDouble() << " at " << s;
    }
    EXPECT_EQ(early, 0);
    EXPECT_EQ(late, 0);
  }
}

TEST_F(SoundMix, APitchLetGoOrASpeedNearOneIsResampledAsTapeIs) {
  // The 1 kHz tone (a sine from phase 0, both channels) from source sample
  // 4800 on, as a one-second piece at sample 2000: the pitch follows the
  // speed, the level stays, and each output sample is the source at its
  // exact source instant.
  double sourcePower = 0;
  for (size_t i = 0; i < high().size(); i += 2) sourcePower += double(high()[i]) * high()[i];
  sourcePower /= double(high().size() / 2);
  const double amplitude = std::sqrt(2 * sourcePower);
  const struct {
    Rational speed;
    bool keepPitch;
    int crossings;  // rising zero crossings over the piece's second
  } cases[] = {{{2, 1}, false, 2000}, {{1, 2}, false, 500}, {{201, 200}, true, 1005}, {{199, 200}, true, 995},
               {{201, 200}, false, 1005}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.speed.toDouble()) + (c.keepPitch ? " pitch kept" : " pitch let go");
    SoundPiece p = pieceOf("high.flac", 2000, 2000 + 48000, 4800);
    p.speed = c.speed;
    p.keepPitch = c.keepPitch;
    Mixer mixer({p}, openerOf(library), MixOptions{0, false});
    const std::vector<float> out = mixAll(mixer, 52000, 1024);
    int crossings = 0;
    for (int64_t s = p.start; s < p.end; ++s) crossings += out[2 * s] < 0 && out[2 * s + 2] >= 0;
    EXPECT_NEAR(crossings, c.crossings, 1) << name;
    // The tone at the source instant of every sample but the filter's reach
    // at the start: the resampler has no history before the first source
    // sample (it mirrors the first ones).
    double worst = 0, power = 0;
    for (int64_t s = p.start + 16; s < p.end; ++s) {
      const double at = static_cast<double>(s - p.start) * c.speed.toDouble() + 4800;
      const double expected = amplitude * std::sin(2 * M_PI * 1000 * at / 48000);
      worst = std::max(worst, std::fabs(out[2 * s] - expected));
      power += double(out[2 * s + 1]) * out[2 * s + 1];
    }
    EXPECT_LT(worst, 0.01 * amplitude) << name;
    const double levelDb = 10 * std::log10(power / double(p.end - p.start - 16) / sourcePower);
    EXPECT_LT(std::fabs(levelDb), 0.1) << name;
    // Sound on the piece's samples to the last and on none around them.
    for (int64_t s = 0; s < p.start; ++s) ASSERT_EQ(out[2 * s], 0) << name << " at " << s;
    for (int64_t s = p.end; s < 52000; ++s) ASSERT_EQ(out[2 * s], 0) << name << " at " << s;
    float last = 0;
    for (int64_t s = p.end - 48; s < p.end; ++s) last = std::max(last, std::fabs(out[2 * s]));
    EXPECT_GT(last, 0.8 * amplitude) << name;
  }
}

TEST_F(SoundMix, ASeekGivesTheSamplesThatPlayingOnGives) {
  SoundPiece a = pieceOf("tone.wav", 3000, 80000, 500);
  SoundPiece b = pieceOf("high.flac", 20000, 120000, 0);
  b.loopLength = 9999;
  b.fadeIn = 3000;
  Mixer straight({a, b}, openerOf(library));
  const std::vector<float> all = mixAll(straight, 120000, 4096);
  Mixer seeking({a, b}, openerOf(library));
  mixAll(seeking, 5000);
  seeking.seek(61234);
  std::vector<float> part(2 * 30000);
  std::string error;
  ASSERT_TRUE(seeking.mix(part.data(), 30000, error)) << error;
  for (int64_t i = 0; i < 30000; ++i) ASSERT_EQ(part[2 * i], all[2 * (61234 + i)]) << i;
}

TEST_F(SoundMix, PiecesStretchedAheadGiveTheSamplesStretchedInLineThroughSeeks) {
  // Pieces at three speeds, two overlapping; seeks forward into a piece,
  // back within it and back to an earlier one.
  SoundPiece slow = pieceOf("tone.wav", 1000, 90000, 0), fast = pieceOf("high.flac", 60000, 150000, 100);
  SoundPiece odd = pieceOf("tone.wav", 140000, 230000, 7000);
  slow.speed = Rational{1, 2};
  fast.speed = Rational{2, 1};
  odd.speed = Rational{3, 2};
  MixOptions inLine;
  inLine.stretchAhead = false;
  Mixer one({slow, fast, odd}, openerOf(library), inLine), ahead({slow, fast, odd}, openerOf(library));
  std::string error;
  for (const auto& [at, frames] : {std::pair<int64_t, int64_t>{0, 70001}, {100000, 20000}, {105000, 30000},
                                   {150000, 80000}, {30000, 50000}}) {
    one.seek(at);
    ahead.seek(at);
    std::vector<float> a(2 * size_t(frames)), b(2 * size_t(frames));
    ASSERT_TRUE(one.mix(a.data(), frames, error)) << error;
    ASSERT_TRUE(ahead.mix(b.data(), frames, error)) << error;
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01f);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "after a seek to " << at;
  }
}

TEST_F(SoundMix, FeedsAreOpenOnlyAroundTheirPieces) {
  std::vector<SoundPiece> pieces;
  for (int i = 0; i < 60; ++i) pieces.push_back(pieceOf(i % 2 ? "tone.wav" : "high.flac", i * 9600, i * 9600 + 9600, 0));
  Mixer mixer(pieces, openerOf(library));
  mixAll(mixer, 60 * 9600, 2048);
  EXPECT_LE(library.mostOpen, 5);  // the piece playing and those due within half a second
  EXPECT_EQ(mixer.openFeeds(), 0u);
  // A piece whose file cannot be opened is named.
  Mixer missing({pieceOf("gone.mp3", 100, 200, 0)}, openerOf(library));
  std::vector<float> out(2 * 1000);
  std::string error;
  EXPECT_FALSE(missing.mix(out.data(), 1000, error));
  EXPECT_EQ(error, "tracks[1].audio[0]: gone.mp3: no such sound");
}

TEST_F(SoundMix, LoudnessNormalisationReachesItsTarget) {
  const std::vector<SoundPiece> pieces = {pieceOf("tone.wav", 0, 3 * 48000, 0)};
  double before = 0, after = 0;
  std::string error;
  ASSERT_TRUE(measureLoudness(pieces, openerOf(library), 3 * 48000, before, error)) << error;
  EXPECT_LT(before, -3.0);  // a full-scale sine on both channels would be -3 LUFS
  EXPECT_GT(before, -12.0);
  const double gain = normalisationGainDb(before, -16);
  Mixer mixer(pieces, openerOf(library), MixOptions{gain, true, {}});
  Library& lib = library;
  lib.sounds["mixed"] = mixAll(mixer, 3 * 48000);
  ASSERT_TRUE(measureLoudness({pieceOf("mixed", 0, 3 * 48000, 0)}, openerOf(library), 3 * 48000, after, error));
  EXPECT_NEAR(after, -16, 0.1);
  EXPECT_EQ(normalisationGainDb(-HUGE_VAL, -16), 0);
  EXPECT_EQ(normalisationGainDb(-70, -16), 30);
}

TEST_F(SoundMix, FilesReadThroughTheAudioReaderLandOnTheirSamples) {
  // A click at sample 24000 of a 48 kHz WAV, and an MP3 and an Opus tone.
  const std::string click = dir.file("click.wav"), mp3 = dir.file("tone.mp3"), opus = dir.file("tone.opus");
  auto make = [](const std::string& lavfi, const std::string& out) {
    return runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" + lavfi + "' '" + out + "'");
  };
  ASSERT_EQ(make("aevalsrc=if(eq(n\\,24000)\\,0.8\\,0):s=48000:d=2", click), 0);
  ASSERT_EQ(make("sine=frequency=300:sample_rate=44100:duration=2", mp3), 0);
  ASSERT_EQ(make("sine=frequency=500:sample_rate=48000:duration=2", opus), 0);
  int64_t end = 0;
  std::string error;
  ASSERT_TRUE(soundEndOf(click, end, error)) << error;
  EXPECT_EQ(end, 96000);
  SoundPiece once = pieceOf(click, 10000, 20000, 20000);   // the click at 14000
  SoundPiece looped = pieceOf(click, 50000, 58000, 23000);  // every 2000 from 51000
  looped.loopLength = 2000;
  SoundPiece music = pieceOf(mp3, 60000, 90000, 0);
  SoundPiece voice = pieceOf(opus, 70000, 96000, 4800);
  Mixer mixer({once, looped, music, voice}, audioReaderFeeds());
  std::vector<float> out = mixAll(mixer, 96000, 1234);
  std::vector<int64_t> clicks;
  for (int64_t s = 0; s < 60000; ++s)
    if (std::fabs(out[2 * s]) > 0.1f) clicks.push_back(s);
  EXPECT_EQ(clicks, (std::vector<int64_t>{14000, 51000, 53000, 55000, 57000}));
  float level = 0;
  for (int64_t s = 61000; s < 96000; ++s) level = std::max(level, std::fabs(out[2 * s]));
  EXPECT_GT(level, 0.1f);
  // A file without sound is named with the piece.
  Mixer silent({pieceOf(fixturePath("video_only.mp4"), 0, 100, 0)}, audioReaderFeeds());
  EXPECT_FALSE(silent.mix(out.data(), 100, error));
  EXPECT_NE(error.find("tracks[1].audio[0]: "), std::string::npos) << error;
  EXPECT_NE(error.find("no audio stream"), std::string::npos) << error;
}

// Normalising to a loud target measures the limited mix several times:
// over the raw sum kept from the first pass it takes the same gain and
// reaches the same loudness as mixing every pass again, for a sample-peak
// and a true-peak ceiling, with a sped piece among the pieces.
TEST_F(SoundMix, LoudnessPassesOverTheKeptMixMeasureWhatMixingAgainDoes) {
  SoundPiece plain = pieceOf("tone.wav", 0, 120000, 0);
  SoundPiece sped = pieceOf("high.flac", 30000, 150000, 0);
  sped.speed = Rational{3, 2};
  const std::vector<SoundPiece> pieces{plain, sped};
  constexpr double kTarget = -2;  // loud: the limiter takes some of it off
  for (const std::optional<double> ceiling : {std::optional<double>{}, std::optional<double>{-1.0}}) {
    SCOPED_TRACE(ceiling ? "true peak" : "sample peak");
    MixOptions kept, mixed;
    kept.truePeakDb = mixed.truePeakDb = ceiling;
    double keptReached = 0, mixedReached = 0;
    std::string error;
    ASSERT_TRUE(normaliseLoudness(pieces, openerOf(library), 150000, kTarget, kept, keptReached, error)) << error;
    ASSERT_TRUE(normaliseLoudness(pieces, openerOf(library), 150000, kTarget, mixed, mixedReached, error, 0)) << error;
    EXPECT_EQ(kept.gainDb, mixed.gainDb);
    EXPECT_EQ(keptReached, mixedReached);
    // Under the true-peak ceiling the limiter takes loudness off (what the
    // first gain gives the raw sum is not what the limited mix measures), so
    // several passes ran; the sample-peak limiter touches too little of
    // these tones to need a second.
    double raw = 0;
    ASSERT_TRUE(measureLoudness(pieces, openerOf(library), 150000, raw, error)) << error;
    if (ceiling) EXPECT_GT(raw + normalisationGainDb(raw, kTarget) - keptReached, 0.1);
  }
}

// An encoder's delay is not heard: a beep 0.5 s into an MP3 (after its
// LAME delay of 25 ms) and into an AAC MP4 without an edit list (after
// 21 ms of priming), placed at 0.5 s, sounds from 1.0 s to the millisecond.
TEST_F(SoundMix, AnEncoderDelayIsNotHeard) {
  struct Case {
    const char* file;
    const char* options;
    int rate;
  };
  for (const Case& c : {Case{"beep.mp3", "-c:a libmp3lame", 44100}, Case{"beep.mp4", "-c:a aac -use_editlist 0", 48000}}) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    ASSERT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                         "\"aevalsrc='if(between(t,0.5,0.53),0.5*cos(2*PI*1000*t),0)':s=" +
                         std::to_string(c.rate) + ":d=2\" " + c.options + " '" + path + "'"),
              0);
    Mixer mixer({pieceOf(path, 24000, 96000, 0)}, audioReaderFeeds());
    const std::vector<float> out = mixAll(mixer, 96000, 1234);
    int64_t onset = -1;
    for (int64_t s = 0; s < 96000 && onset < 0; ++s)
      if (std::fabs(out[2 * s]) > 0.05f) onset = s;
    EXPECT_NEAR(onset, 48000, 48);
  }
}

// The sound plan of the timeline scene at `path`, as the export lays it
// out, and the length of its sound in samples.
std::vector<SoundPiece> piecesOfScene(const std::string& path, int64_t& samples) {
  Scene scene;
  std::string error;
  TimelineSources sources;
  TimelineLayout layout;
  EXPECT_TRUE(loadScene(path, scene, error)) << error;
  if (!scene.timeline) {
    ADD_FAILURE() << path << ": not a timeline";
    return {};
  }
  Timeline& timeline = *scene.timeline;
  EXPECT_TRUE(probeTimeline(timeline, sources, error)) << error;
  if (scene.fps) timeline.outputRate = outputRateOf(*scene.fps, firstSourceRate(timeline));
  EXPECT_TRUE(layOutTimeline(timeline, layout, error)) << error;
  samples = sampleOfFrame(layout.frameCount, layout.outputRate);
  return planSound(timeline, layout);
}

TEST(MixAheadOfThePicture, GivesEverySampleThePlainMixGives) {
  TempDir dir;
  const std::string ff = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  std::filesystem::create_directories(dir.file("examples"));
  std::filesystem::create_directories(dir.file("out"));
  // The example's media, small: a 30 fps clip with a varying tone, a still
  // and the music; and a 25 fps clip with 44.1 kHz sound, a 60 fps one.
  ASSERT_EQ(runCommand(ff + "-f lavfi -i testsrc2=s=160x90:r=30:d=4 -f lavfi -i \"sine=frequency=440:sample_rate=48000:"
                            "duration=4,volume='0.2+0.8*abs(sin(PI*t))':eval=frame\" -c:v libx264 -pix_fmt yuv420p "
                            "-preset ultrafast -g 30 -c:a aac '" +
                       dir.file("out/sample.mp4") + "'"),
            0);
  ASSERT_EQ(runCommand(ff + "-f lavfi -i color=c=gray:s=160x90 -frames:v 1 '" + dir.file("out/still.jpg") + "'"), 0);
  ASSERT_EQ(runCommand(ff + "-f lavfi -i sine=frequency=220:duration=5 -ac 2 '" + dir.file("out/music.wav") + "'"), 0);
  ASSERT_EQ(runCommand(ff + "-f lavfi -i testsrc2=s=160x90:r=25:d=4 -f lavfi -i sine=frequency=660:sample_rate=44100:"
                            "duration=4 -c:v libx264 -preset ultrafast -c:a aac '" +
                       dir.file("out/pal.mp4") + "'"),
            0);
  ASSERT_EQ(runCommand(ff + "-f lavfi -i testsrc2=s=160x90:r=60:d=3 -f lavfi -i anoisesrc=d=3:a=0.3 -c:v libx264 "
                            "-preset ultrafast -c:a aac '" +
                       dir.file("out/fast.mp4") + "'"),
            0);
  const std::string example = dir.file("examples/timeline.json"), speeds = dir.file("examples/speeds.json");
  writeText(example, readFile(std::string(OSTREL_SOURCE_DIR) + "/examples/timeline.json"));
  writeText(speeds, R"({"canvas": {"width": 160, "height": 90}, "output": {"fps": 30},
    "tracks": [{"clips": [
      {"source": "../out/sample.mp4", "in": 0, "out": 40, "speed": 0.5},
      {"source": "../out/pal.mp4", "in": 10, "out": 70, "speed": 2, "transition": {"type": "dissolve", "frames": 8}},
      {"source": "../out/fast.mp4", "in": 0, "out": 120, "speed": 1.5},
      {"source": "../out/sample.mp4", "in": 30, "out": 90},
      {"source": "../out/pal.mp4", "in": 0, "out": 30, "speed": 0.5, "volume": -6},
      {"source": "../out/fast.mp4", "in": 10, "out": 100, "speed": 1.5, "pitch": false},
      {"source": "../out/sample.mp4", "in": 5, "out": 65, "speed": 1.005}]},
      {"audio": [{"source": "../out/music.wav", "start": 1, "volume": -12, "fadeOut": 1}]}]})");
  for (const std::string& scene : {example, speeds}) {
    SCOPED_TRACE(scene);
    int64_t samples = 0;
    const std::vector<SoundPiece> pieces = piecesOfScene(scene, samples);
    ASSERT_GT(samples, 48000);
    // Both stretch a piece's sound (speed 0.5 and the others).
    EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(),
                            [](const SoundPiece& p) { return compare(p.speed, Rational{1, 1}) != 0; }));
    MixOptions options;
    options.gainDb = -1.5;
    // Everything on one thread, one frame's samples at a time at 30 fps.
    MixOptions inLine = options;
    inLine.stretchAhead = false;
    Mixer plain(pieces, audioReaderFeeds(), inLine);
    std::vector<float> want(2 * size_t(samples));
    std::string error;
    for (int64_t frame = 0, done = 0; done < samples; ++frame) {
      const int64_t until = std::min(samples, (frame + 1) * 1600);
      ASSERT_TRUE(plain.mix(want.data() + 2 * done, until - done, error)) << error;
      done = until;
    }
    EXPECT_GT(*std::max_element(want.begin(), want.end()), 0.05f) << "the mix is heard";
    // Ahead in blocks of one size, drained in others, each piece stretched
    // ahead on its worker; some queues shallower than a pull, so that the
    // drain waits for the mixing.
    struct Case {
      int64_t depth, block;
      std::vector<int64_t> pulls;
    };
    for (const Case& c : {Case{MixAhead::kDepth, MixAhead::kBlock, {1601, 1599, 1600}},
                          Case{3000, 777, {4099, 1, 13}}, Case{500, 331, {1024, 2047}}}) {
      SCOPED_TRACE("depth " + std::to_string(c.depth) + ", block " + std::to_string(c.block));
      Mixer mixer(pieces, audioReaderFeeds(), options);
      // Past the end the queue's source is pulled directly: 100 more.
      MixAhead ahead([&mixer](float* out, int64_t frames, std::string& e) { return mixer.mix(out, frames, e); },
                     samples - 100, c.depth, c.block);
      std::vector<float> got(2 * size_t(samples));
      for (int64_t done = 0, i = 0; done < samples; ++i) {
        const int64_t n = std::min(c.pulls[size_t(i) % c.pulls.size()], samples - done);
        ASSERT_TRUE(ahead.pull(got.data() + 2 * done, n, error)) << error;
        done += n;
      }
      int64_t differing = 0, first = -1;
      for (size_t k = 0; k < got.size(); ++k) {
        if (std::memcmp(&got[k], &want[k], sizeof(float)) == 0) continue;
        if (first < 0) first = int64_t(k / 2);
        ++differing;
      }
      EXPECT_EQ(differing, 0) << "the first at output sample " << first;
    }
  }
}

TEST(TapeSpeed, AClipsToneAtTwiceTheSpeedWithThePitchLetGoIsAnOctaveUpForHalfItsTime) {
  // Two seconds of a 30 fps clip with a 1 kHz tone (PCM, no encoder delay)
  // at speed 2 between two colour clips of 10 frames.
  TempDir dir;
  ASSERT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=160x90:r=30:d=3 "
                       "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=3 -c:v libx264 -preset ultrafast "
                       "-c:a pcm_s16le '" + dir.file("tone.mov") + "'"),
            0);
  const std::string scene = dir.file("tape.json");
  writeText(scene, R"({"canvas": {"width": 160, "height": 90}, "output": {"fps": 30},
    "tracks": [{"clips": [{"color": "#000000", "frames": 10},
      {"source": "tone.mov", "in": 15, "out": 75, "speed": 2, "pitch": false},
      {"color": "#000000", "frames": 10}]}]})");
  int64_t samples = 0;
  const std::vector<SoundPiece> pieces = piecesOfScene(scene, samples);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].start, 10 * 1600);
  EXPECT_EQ(pieces[0].end - pieces[0].start, 48000);  // the clip's 30 frames
  EXPECT_EQ(samples, 50 * 1600);
  Mixer mixer(pieces, audioReaderFeeds(), MixOptions{0, false});
  const std::vector<float> out = mixAll(mixer, samples, 1600);
  int crossings = 0;
  for (int64_t s = pieces[0].start; s < pieces[0].end; ++s) crossings += out[2 * s] < 0 && out[2 * s + 2] >= 0;
  EXPECT_NEAR(crossings, 2000, 1);
  for (int64_t s = 0; s < samples; ++s) {
    if (s >= pieces[0].start && s < pieces[0].end) continue;
    ASSERT_EQ(out[2 * s], 0) << "at " << s;
  }
  // Heard to its last sample at the level it has throughout.
  float peak = 0, last = 0;
  for (int64_t s = pieces[0].start; s < pieces[0].end; ++s) peak = std::max(peak, std::fabs(out[2 * s]));
  for (int64_t s = pieces[0].end - 24; s < pieces[0].end; ++s) last = std::max(last, std::fabs(out[2 * s]));
  EXPECT_GT(peak, 0.05f);
  EXPECT_GT(last, 0.98f * peak);
}

TEST(MixAheadOfThePicture, GivesTheSamplesBeforeAFailureThenItsError) {
  // A source that fails on its third block of 100.
  int blocks = 0;
  MixAhead ahead(
      [&blocks](float* out, int64_t frames, std::string& error) {
        if (++blocks == 3) {
          error = "tracks[0].clips[2]: the sound cannot be decoded";
          return false;
        }
        for (int64_t i = 0; i < 2 * frames; ++i) out[i] = float(blocks);
        return true;
      },
      1000, 1000, 100);
  std::vector<float> out(2 * 300, -1.0f);
  std::string error;
  EXPECT_TRUE(ahead.pull(out.data(), 150, error)) << error;
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2 * 149], 2.0f);
  EXPECT_FALSE(ahead.pull(out.data(), 100, error));
  EXPECT_EQ(error, "tracks[0].clips[2]: the sound cannot be decoded");
}

TEST(MixAheadOfThePicture, StopsWhenDroppedBeforeItsEnd) {
  // A queue full of a long mix that nobody drains is dropped at once.
  int64_t mixed = 0;
  {
    MixAhead ahead(
        [&mixed](float* out, int64_t frames, std::string&) {
          std::fill(out, out + 2 * frames, 0.0f);
          mixed += frames;
          return true;
        },
        int64_t(1) << 40, 4800, 480);
    float first[2];
    std::string error;
    ASSERT_TRUE(ahead.pull(first, 1, error));
  }
  EXPECT_LE(mixed, 4800 + 2 * 480);
}

}  // namespace
}  // namespace ostrel::host
