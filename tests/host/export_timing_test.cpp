// ostrel export times its output by the source frames' times: on a source of
// variable frame rate and on sources whose video starts late, every output
// frame shows the source picture nearest its time that is not due later
// (common/picture_choice.h) and the sound stays with the picture. The fixtures paint each picture's
// number into it and start a tone at a known picture's time; the export is
// decoded again with the ffmpeg program and checked frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/decoded_media.h"
#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::paintedNumbers;
using ostrel::test::toneOnset;
using ostrel::test::fixturePath;
using ostrel::test::frameNumberIn;
using ostrel::test::ostrelCommand;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

constexpr int kWidth = 320, kHeight = 240;

// Where picture p sits in the source, from the video's first frame.
double twoRatePictureTime(int64_t p) { return p < 96 ? p / 24.0 : 4.0 + (p - 96) / 30.0; }
double pictureTime25(int64_t p) { return p / 25.0; }

struct TimingCase {
  const char* fixture;
  int64_t in, out;
  double sceneFps;      // 0: the source's average rate
  double outputRate;    // what the output must run at
  double countRate;     // the source's frame numbers' rate
  int64_t outputFrames;
  int64_t firstPicture;  // the picture due at the in point
  double (*pictureTime)(int64_t);
  double toneSeconds;  // the tone's onset, on the same clock as pictureTime
};

// The picture numbers of every frame of a decoded video.
std::vector<int64_t> pictureNumbers(const std::string& file) { return paintedNumbers(file, kWidth, kHeight); }

class ExportTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ExportTiming, EveryFrameShowsThePictureDueAtItsTimeWithItsSound) {
  const TimingCase& c = GetParam();
  TempDir dir;
  const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
  {
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string fps = c.sceneFps > 0 ? ", \"fps\": " + std::to_string(c.sceneFps) : "";
    std::fprintf(f, R"({ "source": "%s", "in": %lld, "out": %lld,
                         "output": { "width": %d, "height": %d%s }, "layers": [ { "type": "video" } ] })",
                 fixturePath(c.fixture).c_str(), static_cast<long long>(c.in), static_cast<long long>(c.out), kWidth,
                 kHeight, fps.c_str());
    std::fclose(f);
  }
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " >/dev/null 2>&1"), 0);

  const std::string rate = commandOutput("ffprobe -v error -select_streams v -show_entries stream=avg_frame_rate "
                                         "-of csv=p=0 " + out);
  int num = 0, den = 0;
  ASSERT_EQ(std::sscanf(rate.c_str(), "%d/%d", &num, &den), 2) << rate;
  EXPECT_NEAR(static_cast<double>(num) / den, c.outputRate, 0.01);

  const std::vector<int64_t> pictures = pictureNumbers(out);
  ASSERT_EQ(static_cast<int64_t>(pictures.size()), c.outputFrames);
  EXPECT_EQ(pictures[0], c.firstPicture);
  // Output frame k stands for the in point's instant plus k output frames
  // (at the counting rate: frame number in + k's instant).
  const double start = c.in / c.countRate, frame = 1.0 / c.outputRate;
  // Times from the pictures' nominal places, which the file's timestamps
  // round by up to a millisecond each.
  constexpr double kRounding = 0.0015;
  for (size_t k = 1; k < pictures.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_GE(pictures[k], 0);
    const double due = start + k * frame, shown = c.pictureTime(pictures[k]);
    // Never before the output frame nearest its time, and no picture that
    // may show is nearer.
    EXPECT_LT(shown, due + frame / 2 + kRounding);
    for (int64_t other : {pictures[k] - 1, pictures[k] + 1}) {
      if (other < 0 || c.pictureTime(other) >= due + frame / 2 - kRounding) continue;
      EXPECT_LE(std::fabs(shown - due), std::fabs(c.pictureTime(other) - due) + kRounding) << "picture " << other;
    }
  }
  EXPECT_NEAR(toneOnset(out), c.toneSeconds - start, frame);
}

// 24 then 30 fps at an average of 216 frames in 7.983 s: 27.056 fps. The in
// point 15 is at 0.554 s, where picture 13 (0.542 s) is the nearest.
constexpr double kTwoRateMp4 = 8000000.0 / 295679, kTwoRateMkv = 216000.0 / 8003;
INSTANTIATE_TEST_SUITE_P(
    Sources, ExportTiming,
    ::testing::Values(
        TimingCase{"vfr_24_30.mp4", 15, 165, 0, kTwoRateMp4, kTwoRateMp4, 150, 13, twoRatePictureTime, 5.0},
        TimingCase{"vfr_24_30.mkv", 15, 165, 0, kTwoRateMkv, kTwoRateMkv, 150, 13, twoRatePictureTime, 5.0},
        TimingCase{"vfr_24_30.mp4", 15, 165, 30, 30, kTwoRateMp4, 166, 13, twoRatePictureTime, 5.0},
        TimingCase{"late_start_mpeg2.ts", 50, 70, 0, 25, 25, 20, 50, pictureTime25, 2.4},
        TimingCase{"late_start_no_editlist.mp4", 50, 70, 0, 25, 25, 20, 50, pictureTime25, 2.4}),
    [](const auto& info) {
      return ostrel::test::caseName(info.param.fixture + std::string(info.param.sceneFps > 0 ? "_at_scene_fps" : ""));
    });

// The pictures frame numbers 0 .. count - 1 show through GetFrameAt on a
// context of `file`; -1 where a fetch fails.
std::vector<int64_t> fetchedPictures(const std::string& file, bool exportSeek = false) {
    // A proxy has no sound.
  const MediaOpenOptions options{sizeof(MediaOpenOptions), OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
  MediaContext* probe = nullptr;
  if (OpenMediaWithOptions(file.c_str(), &probe, 1, -1, &options) != 0) return {};
  int32_t width = 0, height = 0;
  int64_t count = 0;
  GetVideoInfo(probe, &width, &height, nullptr, nullptr, &count);
  CloseMedia(probe);
  std::vector<uint8_t> target(size_t(width) * height * 4);
  constexpr int kSlot = 11;
  SetGlobalVideoTargetPointer(kSlot, target.data(), width, height);
  MediaContext* ctx = nullptr;
  if (OpenMediaWithOptions(file.c_str(), &ctx, 1, kSlot, &options) != 0) return {};
  std::vector<int64_t> pictures;
  for (int64_t k = 0; k < count; ++k) {
    const int32_t rc = exportSeek ? ExportSeek(ctx, k, 0, 0, nullptr) : GetFrameAt(ctx, k, 0, 0, nullptr);
    pictures.push_back(rc == (exportSeek ? 1 : 0) ? frameNumberIn(target.data(), width, height, width * 4) : -1);
  }
  CloseMedia(ctx);
  return pictures;
}

// Where two picture lists part: "frame k: a vs b", or the sizes.
std::string firstDifference(const std::vector<int64_t>& got, const std::vector<int64_t>& want) {
  for (size_t k = 0; k < std::min(got.size(), want.size()); ++k) {
    if (got[k] != want[k]) {
      return "frame " + std::to_string(k) + ": " + std::to_string(got[k]) + " instead of " + std::to_string(want[k]);
    }
  }
  return got.size() == want.size() ? "the same" : std::to_string(got.size()) + " frames instead of " +
                                                      std::to_string(want.size());
}

// One frame number, one picture: frame k of a fetch, of the export seek and
// of an export at the source's counting rate from in point 0 (to the frame
// count, which exports every frame), on sources of variable and of constant
// rate.
TEST(FrameNumbers, EveryPathShowsTheSamePictureForFrameK) {
  for (const char* fixture : {"vfr_24_30.mp4", "vfr_24_30.mkv", "vfr_24_30_remux.mp4", "drift_clock.mp4",
                              "appended.mkv", "dropped.mp4", "h264_aac.mp4"}) {
    SCOPED_TRACE(fixture);
    const std::string source = fixturePath(fixture);
    const std::vector<int64_t> fetched = fetchedPictures(source);
    ASSERT_GT(fetched.size(), 40u);
    const std::vector<int64_t> sought = fetchedPictures(source, true);
    EXPECT_TRUE(sought == fetched) << "export seek, " << firstDifference(sought, fetched);

    TempDir dir;
    const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({ "source": "%s", "in": 0, "out": %zu,
                         "output": { "width": %d, "height": %d }, "layers": [ { "type": "video" } ] })",
                 source.c_str(), fetched.size(), kWidth, kHeight);
    std::fclose(f);
    ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " >/dev/null 2>&1"), 0);
    const std::vector<int64_t> exported = pictureNumbers(out);
    EXPECT_TRUE(exported == fetched) << "export, " << firstDifference(exported, fetched);

    const std::string proxy = dir.file("proxy.mov");
    char error[256] = "";
    ASSERT_EQ(CreateProxyFile(source.c_str(), proxy.c_str(), "libx264", 0, 2000, 0, error, sizeof error), 0)
        << error;
    const std::vector<int64_t> proxied = fetchedPictures(proxy);
    EXPECT_TRUE(proxied == fetched) << "proxy, " << firstDifference(proxied, fetched);
  }
}

// An export "to the end" of a Matroska file whose sound runs 0.5 s longer
// than its 180 frames ends with the video's last frame, its sound cut there.
TEST(ExportTimingToTheEnd, EndsWithTheVideosLastFrameAndCutsTheSoundThere) {
  TempDir dir;
  const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
  FILE* f = std::fopen(scene.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, R"({ "source": "%s", "output": { "width": %d, "height": %d }, "layers": [ { "type": "video" } ] })",
               fixturePath("sound_longer.mkv").c_str(), kWidth, kHeight);
  std::fclose(f);
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " >/dev/null 2>&1"), 0);
  const std::vector<int64_t> pictures = pictureNumbers(out);
  ASSERT_EQ(pictures.size(), 180u);
  EXPECT_EQ(pictures.back(), 179);
  const double sound = std::stod(commandOutput("ffprobe -v error -select_streams a -show_entries stream=duration "
                                               "-of csv=p=0 " + out));
  EXPECT_NEAR(sound, 7.2, 0.05);
}

// MPEG-4 Part 2 with B-frames in AVI: the last picture comes out of the
// decoder without a time. It is exported in its place, after the one before
// it, so the export holds every picture once and ends without a word.
TEST(ExportTimingUntimedFrames, EveryPictureOfTheSourceIsExportedOnce) {
  TempDir dir;
  const std::string source = dir.file("bframes.avi"), scene = dir.file("scene.json"), out = dir.file("out.mp4");
  const std::string numbered =
      "color=c=black:s=320x240:r=25:d=2,format=yuv444p,geq=lum='if(lt(Y,H/2),if(mod(floor(N/pow(2,15-floor(X*16/W))),"
      "2),235,16),128)':cb=128:cr=128";
  ASSERT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i \"" + numbered +
                       "\" -c:v mpeg4 -q:v 2 -bf 2 -g 12 -an '" + source + "'"),
            0);
  FILE* f = std::fopen(scene.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, R"({ "source": "%s", "output": { "width": %d, "height": %d }, "layers": [ { "type": "video" } ] })",
               source.c_str(), kWidth, kHeight);
  std::fclose(f);
  const std::string console =
      commandOutput(ostrelCommand("export " + scene + " " + out) + " 2>&1; echo \"status=$?\"");
  EXPECT_NE(console.find("status=0"), std::string::npos) << console;
  EXPECT_EQ(console.find("ended"), std::string::npos) << console;
  const std::vector<int64_t> pictures = pictureNumbers(out);
  ASSERT_EQ(pictures.size(), 50u);
  for (size_t k = 0; k < pictures.size(); ++k) EXPECT_EQ(pictures[k], static_cast<int64_t>(k)) << k;
}

// A variable-rate MP4 whose muxer gave the last sample no duration and
// ended the edit list where that picture starts: "out" at its frame count
// (108) exports every picture, the last one too, without a word.
TEST(ExportTimingToTheEnd, ExportsTheLastPictureOfAnEditListEndingAtIt) {
  TempDir dir;
  const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
  FILE* f = std::fopen(scene.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, R"({ "source": "%s", "in": 0, "out": 108, "output": { "width": %d, "height": %d },)"
               R"( "layers": [ { "type": "video" } ] })",
               fixturePath("vfr_last_frame.mp4").c_str(), kWidth, kHeight);
  std::fclose(f);
  const std::string console =
      commandOutput(ostrelCommand("export " + scene + " " + out) + " 2>&1; echo \"status=$?\"");
  EXPECT_NE(console.find("status=0"), std::string::npos) << console;
  EXPECT_EQ(console.find("ended"), std::string::npos) << console;
  const std::vector<int64_t> pictures = pictureNumbers(out);
  ASSERT_EQ(pictures.size(), 108u);
  // Output frame 107 stands for source number 107, whose instant lies
  // nearest picture 106 (the numbers count at the average rate).
  EXPECT_EQ(pictures.back(), 106);
}

}  // namespace
