// GenerateWaveformFile: bucket boundaries, peaks, result codes, progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::TempDir;

bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The file as little-endian int16 values; an odd length fails the test.
std::vector<int> readPeaks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::vector<int> peaks;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    peaks.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return peaks;
}

std::vector<int> waveformOf(const std::string& fixture, WaveformProgressCallback progress = nullptr) {
  TempDir dir;
  const std::string out = dir.file("out.wf");
  EXPECT_EQ(GenerateWaveformFile(fixturePath(fixture).c_str(), out.c_str(), progress), 0) << fixture;
  return readPeaks(out);
}

// The ramp fixtures hold sample n = n, so a bucket's peak is the index of its
// last sample. Bucket k ends after ceil((k + 1) x rate x den / num) samples.
struct RampCase {
  const char* fixture;
  int64_t sampleRate, frameRateNum, frameRateDen;
  size_t buckets;
};

void PrintTo(const RampCase& c, std::ostream* os) { *os << c.fixture; }

class WaveformBuckets : public testing::TestWithParam<RampCase> {};

TEST_P(WaveformBuckets, EachBucketHoldsOneVideoFrameOfSamples) {
  const RampCase& c = GetParam();
  const std::vector<int> peaks = waveformOf(c.fixture);
  ASSERT_EQ(peaks.size(), c.buckets);
  const int64_t perBucket = c.sampleRate * c.frameRateDen;
  for (size_t k = 0; k < peaks.size(); ++k) {
    const int64_t end = ((int64_t(k) + 1) * perBucket + c.frameRateNum - 1) / c.frameRateNum;
    ASSERT_EQ(peaks[k], end - 1) << "bucket " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, WaveformBuckets,
                         testing::Values(RampCase{"ramp_44k_25.mkv", 44100, 25, 1, 18},
                                         RampCase{"ramp_48k_2997.mkv", 48000, 30000, 1001, 20}),
                         [](const auto& info) { return std::to_string(info.param.sampleRate); });

// Bucket k lines up with video frame k when the sound and the video start
// apart: sound that starts late is preceded by silent buckets, sound from
// before the video's first frame is left out. On the 44.1 kHz ramp at
// 25 fps, 0.2 s is five buckets of 1764 samples.
struct OffsetCase {
  const char* fixture;
  int leadingSilent;   // buckets before the ramp begins
  int64_t firstSample;  // the ramp's sample that opens the first sounding bucket
  size_t buckets;
};

class WaveformAlignment : public testing::TestWithParam<OffsetCase> {};

TEST_P(WaveformAlignment, BucketsLineUpWithTheVideoFrames) {
  const OffsetCase& c = GetParam();
  const std::vector<int> peaks = waveformOf(c.fixture);
  ASSERT_EQ(peaks.size(), c.buckets);
  for (size_t k = 0; k < peaks.size(); ++k) {
    const int64_t sounding = int64_t(k) - c.leadingSilent;
    const int expected = sounding < 0 ? 0 : int(c.firstSample + (sounding + 1) * 1764 - 1);
    ASSERT_EQ(peaks[k], expected) << "bucket " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Offsets, WaveformAlignment,
                         testing::Values(OffsetCase{"ramp_late.mkv", 5, 0, 23},
                                         OffsetCase{"ramp_early.mkv", 0, 8820, 10}),
                         [](const auto& info) { return info.param.leadingSilent ? "AudioLate" : "AudioEarly"; });

TEST(Waveform, AacStartingTwoSecondsLateGivesSixtySilentBucketsFirst) {
  // 6 s of 30 fps video, the tone from 2 s to the end. The encoder's first
  // frame (its start-up delay) sounds from 1.978 s, in bucket 59, and its
  // last one a little past the end.
  const std::vector<int> peaks = waveformOf("late_audio.mp4");
  ASSERT_GE(peaks.size(), 180u);
  ASSERT_LE(peaks.size(), 181u);
  for (size_t k = 0; k < 59; ++k) ASSERT_EQ(peaks[k], 0) << "bucket " << k;
  for (size_t k = 61; k < 180; ++k) ASSERT_GT(peaks[k], 1000) << "bucket " << k;
}

TEST(Waveform, NtscRateCarriesTheRemainderIntoBucketsOf1602And1601) {
  const std::vector<int> peaks = waveformOf("ramp_48k_2997.mkv");
  ASSERT_GE(peaks.size(), 6u);
  std::vector<int> lengths;
  for (size_t k = 1; k < 6; ++k) lengths.push_back(peaks[k] - peaks[k - 1]);
  EXPECT_EQ(peaks[0] + 1, 1602);
  EXPECT_EQ(lengths, (std::vector<int>{1602, 1601, 1602, 1601, 1602}));
}

TEST(Waveform, SilenceGivesZerosAndNoSilentLastBucket) {
  // 44600 silent samples: 25 full buckets of 1764 and 500 left over.
  EXPECT_EQ(waveformOf("silence_44k.mov"), std::vector<int>(25, 0));
}

TEST(Waveform, FullScaleNegativeSampleIsTheLargestPeak) {
  // 2000 samples of -32768: one full bucket, and an incomplete one that counts.
  EXPECT_EQ(waveformOf("negative_full_scale.mov"), (std::vector<int>{32767, 32767}));
}

TEST(Waveform, SurroundIsMixedDownWithEveryChannel) {
  // The tone is only in the back-left channel of 5.1; 10 frames at 25 fps.
  const std::vector<int> peaks = waveformOf("back_left_51.mkv");
  ASSERT_EQ(peaks.size(), 10u);
  for (int peak : peaks) EXPECT_GT(peak, 2000);
}

TEST(Waveform, ResultCodesAndNoFileBeforeTheOutputIsOpened) {
  struct Case {
    std::string input;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {fixturePath("missing.mp4"), -1},   {fixturePath("not_media.mp4"), -1},
      {fixturePath("empty.mp4"), -1},     {fixturePath("video_only.mp4"), -3},
      {fixturePath("unknown_audio_codec.mkv"), -4}, {fixturePath("audio_only.m4a"), -6},
      {fixturePath("cover_art.mp3"), -6},  // cover art is no video to line up with
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.file("out.wf");
    EXPECT_EQ(GenerateWaveformFile(c.input.c_str(), out.c_str(), nullptr), c.expected) << c.input;
    EXPECT_FALSE(fileExists(out)) << c.input;
  }
}

TEST(Waveform, NullPathsAreRefused) {
  TempDir dir;
  const std::string out = dir.file("out.wf");
  const std::string in = fixturePath("h264_aac.mp4");
  EXPECT_EQ(GenerateWaveformFile(nullptr, out.c_str(), nullptr), -1);
  EXPECT_EQ(GenerateWaveformFile(in.c_str(), nullptr, nullptr), -1);
  EXPECT_FALSE(fileExists(out));
}

TEST(Waveform, OutputThatCannotBeCreatedGivesMinus8AndLeavesNothing) {
  TempDir dir;
  const std::string in = fixturePath("h264_aac.mp4");
  const std::string inMissingFolder = dir.file("no/such/folder/out.wf");
  EXPECT_EQ(GenerateWaveformFile(in.c_str(), inMissingFolder.c_str(), nullptr), -8);
  EXPECT_FALSE(fileExists(dir.file("no")));
  EXPECT_EQ(GenerateWaveformFile(in.c_str(), dir.path().c_str(), nullptr), -8);
}

TEST(Waveform, TruncatesAnExistingFile) {
  TempDir dir;
  const std::string out = dir.file("out.wf");
  { std::ofstream(out, std::ios::binary) << std::string(100000, 'x'); }
  const std::string in = fixturePath("negative_full_scale.mov");
  ASSERT_EQ(GenerateWaveformFile(in.c_str(), out.c_str(), nullptr), 0);
  EXPECT_EQ(readPeaks(out), (std::vector<int>{32767, 32767}));
}

std::vector<std::pair<int64_t, int64_t>> progressCalls;
void recordProgress(int64_t current, int64_t total) { progressCalls.emplace_back(current, total); }

class WaveformProgress : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { progressCalls.clear(); }
};

// MP4 knows the audio stream's duration; MKV only the container's, in
// microseconds, which packet times of both streams are compared against.
TEST_P(WaveformProgress, ClimbsMonotonicallyAndEndsWithTotalOfTotal) {
  const std::vector<int> withProgress = waveformOf(GetParam(), recordProgress);
  ASSERT_GE(progressCalls.size(), 3u);
  const int64_t total = progressCalls.back().second;
  ASSERT_GT(total, 0);
  EXPECT_EQ(progressCalls.back().first, total);
  int64_t previous = 0;
  for (const auto& [current, callTotal] : progressCalls) {
    EXPECT_EQ(callTotal, total);
    EXPECT_GE(current, previous);
    EXPECT_LE(current, total);
    previous = current;
  }
  // The reports before the final one already come close to the end.
  const int64_t lastBeforeEnd = progressCalls[progressCalls.size() - 2].first;
  EXPECT_GT(lastBeforeEnd, total * 8 / 10);
  // The callback does not change what is written.
  EXPECT_EQ(withProgress, waveformOf(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Containers, WaveformProgress,
                         testing::Values("h264_aac.mp4", "h264_aac.mkv", "vp9_opus.webm"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name) if (ch == '.') ch = '_';
                           return name;
                         });

TEST(Waveform, NoProgressWithoutAKnownDuration) {
  progressCalls.clear();
  const std::vector<int> peaks = waveformOf("no_duration.mkv", recordProgress);
  EXPECT_TRUE(progressCalls.empty());
  EXPECT_GE(peaks.size(), 24u);  // one second of tone at 25 fps is still written
}

}  // namespace
