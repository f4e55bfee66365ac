// B-frames in AVI. MPEG-4 Part 2: the decoder gives out the last picture,
// drained at the end of the file, without any timestamp. Every reader places
// such a frame right after the one before it, so the export reading delivers
// every picture once at its own time and the random-access paths reach the
// last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::frameNumberIn;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

constexpr int kWidth = 160, kHeight = 120, kFrames = 50;
constexpr double kFps = 25;

// The numbered stripes of the fixtures (support/frame_number.h), 2 s at
// 25 fps without sound, in AVI; MPEG-4 Part 2 with two B-frames between
// references unless told otherwise.
std::string makeClip(const TempDir& dir, const std::string& name = "bframes",
                     const std::string& videoOptions = "-c:v mpeg4 -q:v 2 -bf 2 -g 12") {
  const std::string path = dir.file(name + ".avi");
  const std::string numbered =
      "color=c=black:s=160x120:r=25:d=2,format=yuv444p,geq=lum='if(lt(Y,H/2),if(mod(floor(N/pow(2,15-floor(X*16/W))),"
      "2),235,16),128)':cb=128:cr=128";
  EXPECT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i \"" + numbered + "\" " +
                       videoOptions + " -an '" + path + "'"),
            0);
  return path;
}

class UntimedFrames : public ::testing::Test {
 protected:
  // The clip the test reads (ReorderedAvi makes others).
  virtual std::string clip() { return makeClip(dir_); }
  void SetUp() override {
    path_ = clip();
    pixels_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    SetGlobalVideoTargetPointer(7, pixels_.data(), kWidth, kHeight);
    const MediaOpenOptions options{sizeof(MediaOpenOptions), OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
    ASSERT_EQ(OpenMediaWithOptions(path_.c_str(), &ctx_, 1, 7, &options), 0);
    // Times are on the stream's time line; frame numbers count from its start.
    ASSERT_EQ(GetVideoTiming(ctx_, nullptr, nullptr, &start_, nullptr), 0);
  }
  void TearDown() override {
    CloseMedia(ctx_);
    SetGlobalVideoTargetPointer(7, nullptr, 0, 0);
  }
  int64_t shown() const { return frameNumberIn(pixels_.data(), kWidth, kHeight, kWidth * 4); }

  TempDir dir_;
  std::string path_;
  std::vector<uint8_t> pixels_;
  MediaContext* ctx_ = nullptr;
  double start_ = 0;
};

// Every picture and its time, read in order from the start.
std::vector<std::pair<int64_t, double>> readAll(MediaContext* ctx, const std::function<int64_t()>& shown) {
  std::vector<std::pair<int64_t, double>> read;
  double seconds = -1;
  if (ExportSeek(ctx, 0, 0, 0, &seconds) != 1) return read;
  read.push_back({shown(), seconds});
  for (int calls = 0; calls < 10 * kFrames; ++calls) {
    const int32_t rc = GetNextFrameSequential(ctx, 0, 0, &seconds);
    if (rc != 0 && rc != 1) break;
    if (rc == 1) read.push_back({shown(), seconds});
  }
  return read;
}

TEST_F(UntimedFrames, ExportReadingDeliversEveryPictureAtItsTime) {
  const auto read = readAll(ctx_, [&] { return shown(); });
  ASSERT_EQ(read.size(), static_cast<size_t>(kFrames));
  // One frame apart from the first, the last (drained without a time) too.
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].first, static_cast<int64_t>(i));
    EXPECT_NEAR(read[i].second, read[0].second + i / kFps, 0.001);
  }
}

// The random-access paths agree with the export reading on the last
// pictures: the frame number of a picture's time gives that picture, at that
// time, for the one drained without a time as for those before it.
TEST_F(UntimedFrames, EveryRandomAccessPathReachesTheLastFrames) {
  const auto read = readAll(ctx_, [&] { return shown(); });
  ASSERT_EQ(read.size(), static_cast<size_t>(kFrames));
  for (size_t i = kFrames - 3; i < read.size(); ++i) {
    const auto [picture, time] = read[i];
    const int64_t number = std::llround((time - start_) * kFps);
    SCOPED_TRACE("picture " + std::to_string(picture) + ", frame number " + std::to_string(number));
    double seconds = -1;
    std::fill(pixels_.begin(), pixels_.end(), 0);
    EXPECT_EQ(GetFrameAt(ctx_, number, 0, 0, &seconds), 0);
    EXPECT_EQ(shown(), picture);
    EXPECT_NEAR(seconds, time, 0.001);

    std::fill(pixels_.begin(), pixels_.end(), 0);
    int32_t rc = 0;
    for (int calls = 0; calls < 20 && rc == 0; ++calls) rc = ExportSeek(ctx_, number, 0, 0, &seconds);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(shown(), picture);
    EXPECT_NEAR(seconds, time, 0.001);

    std::fill(pixels_.begin(), pixels_.end(), 0);
    ASSERT_EQ(ExportSeek(ctx_, number - 5, 0, 0, &seconds), 1);
    EXPECT_EQ(GetFrameFastForward(ctx_, number, 0, 0, &seconds), 1);
    EXPECT_EQ(shown(), picture);
    EXPECT_NEAR(seconds, time, 0.001);

    std::fill(pixels_.begin(), pixels_.end(), 0);
    EXPECT_EQ(SeekAndPrepare(ctx_, number, 0, 0, &seconds), 0);
    EXPECT_EQ(shown(), picture);
    EXPECT_NEAR(seconds, time, 0.001);
  }
}

// AVI keeps only decoding times for reference frames, so a decoder that
// holds pictures back for B-frames stamps every picture with a later
// packet's time: the first picture comes out one frame (MPEG-4 Part 2) or
// two (H.264 with a B-pyramid) after the stream's first timestamp. Frame k
// is still picture k on every path, and the last frame number the last
// picture.
struct AviCase {
  const char* name;
  const char* codec;    // ffmpeg video options
  double firstSeconds;  // the first picture's time on the stream's time line
};
void PrintTo(const AviCase& c, std::ostream* out) { *out << c.name; }

class ReorderedAvi : public UntimedFrames, public ::testing::WithParamInterface<AviCase> {
 protected:
  std::string clip() override { return makeClip(dir_, GetParam().name, GetParam().codec); }
  void clear() { std::fill(pixels_.begin(), pixels_.end(), 0); }
  double frameSeconds(int64_t k) const { return GetParam().firstSeconds + k / kFps; }
};

TEST_P(ReorderedAvi, FrameNumbersCountFromTheFirstPicture) {
  EXPECT_NEAR(start_, GetParam().firstSeconds, 0.001);
  int64_t count = 0;
  ASSERT_EQ(GetVideoInfo(ctx_, nullptr, nullptr, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, kFrames);
  // Each from elsewhere in the file: a seek, which for the frames just
  // before a key frame (whose pictures the key frame's packet follows) and
  // near the start has to step back past the start of the index.
  for (int64_t k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    ASSERT_EQ(GetFrameAt(ctx_, (k + kFrames / 2) % kFrames, 0, 0, nullptr), 0);
    clear();
    double seconds = -1;
    ASSERT_EQ(GetFrameAt(ctx_, k, 0, 0, &seconds), 0);
    EXPECT_EQ(shown(), k);
    EXPECT_NEAR(seconds, frameSeconds(k), 0.001);
  }
  // Past the last picture there is no frame (it used to give the last one).
  EXPECT_EQ(GetFrameAt(ctx_, kFrames, 0, 0, nullptr), 1);
}

TEST_P(ReorderedAvi, ExportReadingStartsAtTheNumberedPicture) {
  for (const int64_t first : {0, 1, 25, 47}) {
    SCOPED_TRACE("from frame " + std::to_string(first));
    clear();
    double seconds = -1;
    int32_t rc = 0;
    for (int calls = 0; calls < 20 && rc == 0; ++calls) rc = ExportSeek(ctx_, first, 0, 0, &seconds);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(shown(), first);
    EXPECT_NEAR(seconds, frameSeconds(first), 0.001);
    // Then every later picture once, in order, to the last.
    int64_t next = first + 1;
    for (int calls = 0; calls < 10 * kFrames; ++calls) {
      clear();
      rc = GetNextFrameSequential(ctx_, 0, 0, &seconds);
      if (rc != 0 && rc != 1) break;
      if (rc == 0) continue;
      EXPECT_EQ(shown(), next);
      EXPECT_NEAR(seconds, frameSeconds(next), 0.001);
      ++next;
    }
    EXPECT_EQ(next, kFrames);
  }
}

// Without B-frames nothing is held back and the first picture keeps the
// stream's start.
INSTANTIATE_TEST_SUITE_P(Codecs, ReorderedAvi,
                         ::testing::Values(AviCase{"mpeg4_bframes", "-c:v mpeg4 -q:v 2 -bf 2 -g 12", 0.04},
                                           AviCase{"h264_pyramid", "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 12 -preset veryfast", 0.08},
                                           AviCase{"mpeg4_no_bframes", "-c:v mpeg4 -q:v 2 -bf 0 -g 12", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
