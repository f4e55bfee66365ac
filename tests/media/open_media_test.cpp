// OpenMedia, GetVideoInfo and CloseMedia through the exports: every result
// code with the out-pointer left null, the output size, frame rate and frame
// count rules, and files that must never crash the library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// A marker that no successful or failed open may leave behind.
MediaContext* const kStale = reinterpret_cast<MediaContext*>(uintptr_t{0x1234});

struct OpenCase {
  const char* fixture;
  int32_t divisor;
  int32_t expected;
};

class OpenMediaResult : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenMediaResult, ReturnsItsCodeAndLeavesTheContextNullOnFailure) {
  const OpenCase& c = GetParam();
  MediaContext* ctx = kStale;
  const std::string path = fixturePath(c.fixture);
  EXPECT_EQ(OpenMedia(path.c_str(), &ctx, 0, c.divisor, -1), c.expected);
  if (c.expected == 0) {
    EXPECT_NE(ctx, nullptr);
    EXPECT_NE(ctx, kStale);
  } else {
    EXPECT_EQ(ctx, nullptr);
  }
  CloseMedia(ctx == kStale ? nullptr : ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenMediaResult,
    ::testing::Values(OpenCase{"h264_aac.mp4", 1, 0}, OpenCase{"subtitles.mkv", 1, 0},
                      OpenCase{"truncated.mkv", 1, 0}, OpenCase{"vfr.mkv", 1, 0},
                      OpenCase{"does_not_exist.mp4", 1, -2}, OpenCase{"empty.mp4", 1, -2},
                      OpenCase{"not_media.mp4", 1, -2}, OpenCase{"audio_only.m4a", 1, -4},
                      OpenCase{"cover_art.mp3", 1, -4},
                      OpenCase{"video_only.mp4", 1, -6}, OpenCase{"h264_aac.mp4", 0, -1},
                      OpenCase{"h264_aac.mp4", -2, -1}));

TEST(OpenMedia, NullArguments) {
  MediaContext* ctx = kStale;
  EXPECT_EQ(OpenMedia(nullptr, &ctx, 0, 1, -1), -1);
  EXPECT_EQ(ctx, kStale) << "a null path is refused before the out-pointer is touched";
  EXPECT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), nullptr, 0, 1, -1), -1);
}

TEST(OpenMedia, AudioOutputThatCannotBeSetUpFailsWithMinus8) {
  ostrel::test::TempDir dir;
  for (const std::string& choice : {"wav:" + dir.file("missing/folder/out.wav"), std::string("bogus")}) {
    ScopedEnv env("OSTREL_AUDIO_OUTPUT", choice.c_str());
    MediaContext* ctx = kStale;
    EXPECT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), &ctx, 0, 1, -1), -8) << choice;
    EXPECT_EQ(ctx, nullptr);
  }
}

TEST(OpenMedia, WavOutputIsCreatedAndFinalisedAtClose) {
  ostrel::test::TempDir dir;
  const std::string wav = dir.file("out.wav");
  ScopedEnv env("OSTREL_AUDIO_OUTPUT", ("wav:" + wav).c_str());
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), &ctx, 0, 1, -1), 0);
  CloseMedia(ctx);
  std::ifstream in(wav, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 44u) << "a header and no samples";
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
}

struct InfoCase {
  const char* fixture;
  int32_t divisor;
  int32_t width, height;
  double fps;
  int64_t frames;
};

class VideoInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(VideoInfo, ReportsOutputSizeRateAndCount) {
  const InfoCase& c = GetParam();
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(fixturePath(c.fixture).c_str(), &ctx, 0, c.divisor, -1), 0);
  int32_t width = -1, height = -1, bpp = -1;
  double fps = -1;
  int64_t frames = -2;
  EXPECT_EQ(GetVideoInfo(ctx, &width, &height, &bpp, &fps, &frames), 0);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(bpp, 4);
  EXPECT_DOUBLE_EQ(fps, c.fps);
  EXPECT_EQ(frames, c.frames);
  CloseMedia(ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VideoInfo,
    ::testing::Values(
        // Sizes: divided, then rounded down to even.
        InfoCase{"odd_1921x1081.mkv", 1, 1920, 1080, 25.0, 10},
        InfoCase{"odd_1921x1081.mkv", 2, 960, 540, 25.0, 10},
        InfoCase{"fullhd.mp4", 3, 640, 360, 25.0, 10},
        InfoCase{"fullhd.mp4", 7, 274, 154, 25.0, 10},
        InfoCase{"h264_aac.mp4", 3, 106, 80, 25.0, 50},
        // No count in the container: the video's own length from its own
        // start x rate, rounded (Matroska's DURATION tag: 2.023 s - 0.021 s
        // x 29.97 = 60.0), whatever the sound's length (7.2 s of video under
        // 7.7 s of sound), also where nothing states a length (the video's
        // packets are read to their end), in a fragmented MP4 and in an
        // MPEG-TS segment that starts at 6.28 s.
        InfoCase{"h264_aac.mkv", 1, 320, 240, 30000.0 / 1001.0, 60},
        InfoCase{"sound_longer.mkv", 1, 64, 48, 25.0, 180},
        InfoCase{"no_length.mkv", 1, 64, 48, 25.0, 180},
        InfoCase{"fragmented.mp4", 1, 64, 48, 25.0, 180},
        InfoCase{"segment.ts", 1, 64, 48, 25.0, 60},
        // An MPEG program stream: its video packets counted to the end, not
        // the length from its last timestamps (3.52 s, 88 frames).
        InfoCase{"mpeg2_bframes.mpg", 1, 64, 48, 25.0, 100},
        // Variable rate in Matroska: its pictures, counted at their real
        // average (50 frames over 2.64 s), not at the 25 fps it states.
        InfoCase{"vfr.mkv", 1, 320, 240, 625.0 / 33.0, 50},
        InfoCase{"mpeg4_pcm.mov", 1, 320, 240, 25.0, 50},
        // Variable rate: the average rate frame numbers count at (216 frames
        // in 7.983 s), not the 24 fps of the first frames.
        InfoCase{"vfr_24_30.mp4", 1, 64, 48, 8000000.0 / 295679.0, 216}));

struct TimingCase {
  const char* fixture;
  int32_t rateNum, rateDen;
  double startSeconds;
  int32_t variable;
};

class VideoTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(VideoTiming, ReportsTheCountingRateTheStartAndWhetherTheRateVaries) {
  const TimingCase& c = GetParam();
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(fixturePath(c.fixture).c_str(), &ctx, 0, 1, -1), 0);
  // The spacing is judged at open: several threads asking at once get the
  // one answer, and so does a later call.
  int32_t variableSeen[4] = {-1, -1, -1, -1};
  std::vector<std::thread> askers;
  for (int32_t& seen : variableSeen)
    askers.emplace_back([&ctx, &seen] { GetVideoTiming(ctx, nullptr, nullptr, nullptr, &seen); });
  for (std::thread& t : askers) t.join();
  for (int32_t seen : variableSeen) EXPECT_EQ(seen, c.variable);
  int32_t num = -1, den = -1, variable = -1;
  double start = -1;
  EXPECT_EQ(GetVideoTiming(ctx, &num, &den, &start, &variable), 0);
  EXPECT_EQ(num, c.rateNum);
  EXPECT_EQ(den, c.rateDen);
  EXPECT_NEAR(start, c.startSeconds, 1e-9);
  EXPECT_EQ(variable, c.variable);
  CloseMedia(ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VideoTiming,
    ::testing::Values(
        TimingCase{"h264_aac.mp4", 25, 1, 0.0, 0},
        // 29.97 fps on a millisecond clock: steps of 33 and 34 ms are even.
        TimingCase{"h264_aac.mkv", 30000, 1001, 0.021, 0},
        TimingCase{"late_start_mpeg2.ts", 25, 1, 1.44, 0},
        // Constant rate with three B-frames, longer than the scan's window
        // (whose last B-frames decoding order cuts off), and an MPEG-2
        // program stream (most of whose packets carry no time).
        TimingCase{"keys_1200_apart.mkv", 25, 1, 0.021, 0},
        TimingCase{"keys_1200_apart.ts", 25, 1, 1.48, 0},
        TimingCase{"mpeg2_bframes.mpg", 25, 1, 0.54, 0},
        // Gaps of 40 and 80 ms; the container records 25 fps as its rate:
        // counted at the real average, 50 frames over 2.64 s.
        TimingCase{"vfr.mkv", 625, 33, 0.021, 1},
        // 24 then 30 fps: MP4's rate is already the frames over the length;
        // Matroska's, 216 frames over 8.003 s.
        TimingCase{"vfr_24_30.mp4", 8000000, 295679, 0.0, 1},
        TimingCase{"vfr_24_30.mkv", 216000, 8003, 0.021, 1}),
    [](const auto& info) { return ostrel::test::caseName(info.param.fixture); });

TEST(GetVideoInfo, NullOutPointersAndNullContext) {
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), &ctx, 0, 1, -1), 0);
  EXPECT_EQ(GetVideoInfo(ctx, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(GetVideoTiming(ctx, nullptr, nullptr, nullptr, nullptr), 0);
  int32_t width = -1;
  EXPECT_EQ(GetVideoInfo(ctx, &width, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(width, 320);
  CloseMedia(ctx);
  EXPECT_EQ(GetVideoInfo(nullptr, &width, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetVideoTiming(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  CloseMedia(nullptr);
}

TEST(OpenMedia, ManyContextsAtOnceAreIndependent) {
  std::vector<MediaContext*> contexts(6, nullptr);
  for (auto& ctx : contexts) ASSERT_EQ(OpenMedia(fixturePath("h264_aac.mkv").c_str(), &ctx, 0, 1, -1), 0);
  uint8_t buffer[320 * 240 * 4];
  for (size_t i = 0; i < contexts.size(); ++i) {
    EXPECT_EQ(GetFrameAtSamune(contexts[i], int64_t(i) * 7, buffer, sizeof buffer, nullptr), 0);
  }
  for (auto* ctx : contexts) CloseMedia(ctx);
}

// Damaged copies of real files: every open either fails with a code or gives
// a context on which fetching every frame returns without crashing (the
// sanitizer builds turn any memory fault into a failure).
TEST(OpenMedia, DamagedFilesNeverCrash) {
  ostrel::test::TempDir dir;
  std::mt19937 random(20261222);
  int opened = 0;
  for (const char* name : {"h264_aac.mp4", "h264_aac.mkv", "vp9_opus.webm", "mpeg4_pcm.mov"}) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    const std::vector<char> original{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(original.size(), 4096u);
    for (int variant = 0; variant < 6; ++variant) {
      std::vector<char> bytes = original;
      // Flip bytes past the first headers, or cut the file short.
      if (variant % 3 == 2) {
        bytes.resize(random() % bytes.size());
      } else {
        for (int k = 0; k < 40; ++k) bytes[256 + random() % (bytes.size() - 256)] ^= char(1 + random() % 255);
      }
      const std::string path = dir.file(std::to_string(variant) + "_" + name);
      std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

      MediaContext* ctx = kStale;
      const int32_t result = OpenMedia(path.c_str(), &ctx, 0, 2, -1);
      if (result != 0) {
        EXPECT_EQ(ctx, nullptr);
        continue;
      }
      ++opened;
      int32_t w = 0, h = 0;
      GetVideoInfo(ctx, &w, &h, nullptr, nullptr, nullptr);
      std::vector<uint8_t> buffer(size_t(w) * h * 4 + 1);
      for (int64_t n = 0; n < 60; n += 3) {
        const int32_t r = GetFrameAtSamune(ctx, n, buffer.data(), int32_t(buffer.size()), nullptr);
        EXPECT_TRUE(r == 0 || r == 1 || r == -2 || r == -21) << r;
        EXPECT_LE(GetFrameAt(ctx, n, 0, 0, nullptr), 1);
      }
      CloseMedia(ctx);
    }
  }
  EXPECT_GT(opened, 0) << "some damaged files should still open";
}

}  // namespace

// ---- Opening with options: files without sound --------------------------

const MediaOpenOptions kAcceptNoAudio{sizeof(MediaOpenOptions), OSTREL_OPEN_ACCEPT_NO_AUDIO};

struct OptionsCase {
  const char* name;
  const char* fixture;
  bool nullOptions;
  MediaOpenOptions options;
  int32_t result;
};

class OpenWithOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OpenWithOptions, ReturnsItsCodeAndLeavesTheContextNullOnFailure) {
  const OptionsCase& c = GetParam();
  MediaContext* ctx = kStale;
  EXPECT_EQ(OpenMediaWithOptions(fixturePath(c.fixture).c_str(), &ctx, 1, -1, c.nullOptions ? nullptr : &c.options),
            c.result);
  if (c.result != 0) {
    EXPECT_EQ(ctx, nullptr);
  } else {
    EXPECT_NE(ctx, nullptr);
  }
  CloseMedia(ctx == kStale ? nullptr : ctx);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenWithOptions,
    ::testing::Values(
        OptionsCase{"NoAudioAccepted", "video_only.mp4", false, kAcceptNoAudio, 0},
        OptionsCase{"NullOptionsAreOpenMedia", "video_only.mp4", true, {}, -6},
        OptionsCase{"ZeroFlagsAreOpenMedia", "video_only.mp4", false, {sizeof(MediaOpenOptions), 0}, -6},
        OptionsCase{"WithSoundAsEver", "h264_aac.mp4", false, kAcceptNoAudio, 0},
        OptionsCase{"AudioOnlyStillNeedsVideo", "audio_only.m4a", false, kAcceptNoAudio, -4},
        OptionsCase{"UndecodableAudioStillRefused", "unknown_audio_codec.mkv", false, kAcceptNoAudio, -6},
        OptionsCase{"RecordTooSmall", "video_only.mp4", false, {4, OSTREL_OPEN_ACCEPT_NO_AUDIO}, -9},
        OptionsCase{"UnknownFlag", "video_only.mp4", false, {sizeof(MediaOpenOptions), 0x4}, -9},
        OptionsCase{"ReadAheadAccepted", "video_only.mp4", false,
                    {sizeof(MediaOpenOptions), OSTREL_OPEN_ACCEPT_NO_AUDIO | OSTREL_OPEN_READ_AHEAD}, 0},
        OptionsCase{"NotMedia", "not_media.mp4", false, kAcceptNoAudio, -2},
        // Decoder threads: 0 the library's choice, 1..16 that many.
        OptionsCase{"OneDecoderThread", "h264_aac.mp4", false, {sizeof(MediaOpenOptions), 0, 1}, 0},
        OptionsCase{"SixteenDecoderThreads", "h264_aac.mp4", false, {sizeof(MediaOpenOptions), 0, 16}, 0},
        OptionsCase{"TooManyDecoderThreads", "h264_aac.mp4", false, {sizeof(MediaOpenOptions), 0, 17}, -9},
        OptionsCase{"NegativeDecoderThreads", "h264_aac.mp4", false, {sizeof(MediaOpenOptions), 0, -1}, -9},
        // A record of the first version ends before the field: whatever
        // lies there is not read.
        OptionsCase{"ShortRecordHasNoThreadField", "h264_aac.mp4", false, {8, 0, 99}, 0}),
    [](const auto& info) { return info.param.name; });

TEST(OpenWithOptions, NullArguments) {
  MediaContext* ctx = kStale;
  EXPECT_EQ(OpenMediaWithOptions(nullptr, &ctx, 1, -1, &kAcceptNoAudio), -1);
  EXPECT_EQ(OpenMediaWithOptions(fixturePath("video_only.mp4").c_str(), nullptr, 1, -1, &kAcceptNoAudio), -1);
  EXPECT_EQ(OpenMediaWithOptions(fixturePath("video_only.mp4").c_str(), &ctx, 0, -1, &kAcceptNoAudio), -1);
  EXPECT_EQ(ctx, nullptr);
}

TEST(GetAudioInfo, ReportsTheSoundTrackOrNone) {
  struct Case {
    const char* fixture;
    int32_t hasAudio, rate, channels;
  };
  for (const Case& c : {Case{"video_only.mp4", 0, 0, 0}, Case{"h264_aac.mp4", 1, 48000, 2},
                        Case{"mpeg4_pcm.mov", 1, 44100, 2}, Case{"surround51.mp4", 1, 48000, 6}}) {
    SCOPED_TRACE(c.fixture);
    MediaContext* ctx = nullptr;
    ASSERT_EQ(OpenMediaWithOptions(fixturePath(c.fixture).c_str(), &ctx, 1, -1, &kAcceptNoAudio), 0);
    int32_t hasAudio = -1, rate = -1, channels = -1;
    EXPECT_EQ(GetAudioInfo(ctx, &hasAudio, &rate, &channels), 0);
    EXPECT_EQ(hasAudio, c.hasAudio);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(GetAudioInfo(ctx, nullptr, nullptr, nullptr), 0);
    CloseMedia(ctx);
  }
  EXPECT_EQ(GetAudioInfo(nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(OpenWithOptions, FileWithoutSoundTakesNoSoundDevice) {
  // Its clock is the silent endpoint, whatever the host chose for sound.
  ostrel::test::TempDir dir;
  const std::string wav = dir.file("out.wav");
  ScopedEnv env("OSTREL_AUDIO_OUTPUT", ("wav:" + wav).c_str());
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMediaWithOptions(fixturePath("video_only.mp4").c_str(), &ctx, 1, -1, &kAcceptNoAudio), 0);
  CloseMedia(ctx);
  EXPECT_FALSE(std::ifstream(wav).good());
}
