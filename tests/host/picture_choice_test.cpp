// Which source picture each frame shows, on clocks other muxers write: a
// clock drifting against the average rate (HandBrake's variable-rate MP4),
// two parts appended with a gap (mkvmerge), a variable-rate MKV remuxed into
// MP4, frames dropped from a recording, and a 60 fps source shown at 25.
// The fetch, the export of one source (at the source's counting rate and at
// another) and a timeline's clip each show, for every frame, the picture
// that the rule chooses from the source's own picture times: the one
// nearest the frame's instant among those earlier than the instant plus half
// a frame, the in point's picture on a clip's first frame; and the sound
// stays within half an output frame of the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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
// The ffmpeg program prints times to the microsecond.
constexpr double kTie = 2e-6;

struct Picture {
  int64_t number;  // painted into it
  double seconds;  // its time on the stream's time line
};

// A source's pictures in presentation order: their numbers and times.
std::vector<Picture> sourcePictures(const std::string& file) {
  const std::vector<int64_t> numbers = paintedNumbers(file, 64, 48, "-fps_mode passthrough");
  const std::string times = commandOutput("ffprobe -v error -select_streams v -show_entries "
                                          "frame=best_effort_timestamp_time -of csv=p=0 '" + file + "'");
  std::vector<Picture> pictures;
  // One time a line (side data leaves empty ones and a trailing comma).
  const char* at = times.c_str();
  for (int64_t number : numbers) {
    char* end = nullptr;
    double seconds = 0;
    while (*at && (seconds = std::strtod(at, &end), end == at)) ++at;
    if (!*at) break;
    pictures.push_back({number, seconds});
    at = end;
  }
  return pictures;
}

// The picture chosen for a frame standing for `instant` and lasting
// `spacing` seconds.
int64_t chosen(const std::vector<Picture>& pictures, double instant, double spacing) {
  size_t best = 0;
  for (size_t i = 1; i < pictures.size() && pictures[i].seconds < instant + spacing / 2 - kTie; ++i) {
    if (std::fabs(pictures[i].seconds - instant) <= std::fabs(pictures[best].seconds - instant) + kTie) best = i;
  }
  return pictures[best].number;
}

// How frame numbers meet time in the media library.
struct Numbering {
  double start = 0, frame = 0;  // frame 0's instant, one frame (seconds)
  int64_t count = 0;
};

Numbering numberingOf(const std::string& file) {
  Numbering n;
  MediaContext* ctx = nullptr;
  if (OpenMedia(file.c_str(), &ctx, 0, 1, -1) != 0) return n;
  int32_t num = 0, den = 0;
  GetVideoTiming(ctx, &num, &den, &n.start, nullptr);
  GetVideoInfo(ctx, nullptr, nullptr, nullptr, nullptr, &n.count);
  n.frame = double(den) / num;
  CloseMedia(ctx);
  return n;
}

// The numbers GetFrameAt shows for frame numbers 0 .. count - 1.
std::vector<int64_t> fetched(const std::string& file, int64_t count) {
  std::vector<uint8_t> target(size_t(64) * 48 * 4);
  constexpr int kSlot = 12;
  SetGlobalVideoTargetPointer(kSlot, target.data(), 64, 48);
  MediaContext* ctx = nullptr;
  std::vector<int64_t> numbers;
  if (OpenMedia(file.c_str(), &ctx, 0, 1, kSlot) != 0) return numbers;
  for (int64_t k = 0; k < count; ++k)
    numbers.push_back(GetFrameAt(ctx, k, 0, 0, nullptr) == 0 ? frameNumberIn(target.data(), 64, 48, 64 * 4) : -1);
  CloseMedia(ctx);
  return numbers;
}

// Drifting and appended clocks: as many numbers as pictures, and each
// number shows its own picture (the rule of the first picture at or after
// a number's time less half a millisecond left a picture 0.52 ms early
// without a number and showed the next one, 48.6 ms late, on frames 29-44;
// on the appended file the next picture from number 12 on).
TEST(PictureChoice, EveryPictureHasANumberOfItsOwnOnClocksThatDrift) {
  for (const char* fixture : {"drift_clock.mp4", "appended.mkv"}) {
    SCOPED_TRACE(fixture);
    const std::string file = fixturePath(fixture);
    const Numbering numbering = numberingOf(file);
    const std::vector<Picture> pictures = sourcePictures(file);
    ASSERT_EQ(numbering.count, static_cast<int64_t>(pictures.size()));
    const std::vector<int64_t> shown = fetched(file, numbering.count);
    for (int64_t k = 0; k < numbering.count; ++k) EXPECT_EQ(shown[size_t(k)], k) << "frame number " << k;
  }
}

struct ExportCase {
  const char* name;
  const char* fixture;
  int64_t in, out;
  int fps;        // the output's; 0: the source's counting rate
  bool timeline;  // a clip of a timeline rather than a scene of one source
  int64_t beepPicture;  // the picture the tone starts with; -1: none
};

class PictureChoiceExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(PictureChoiceExport, EachOutputFrameShowsThePictureNearestItsInstant) {
  const ExportCase& c = GetParam();
  const std::string source = fixturePath(c.fixture);
  const Numbering numbering = numberingOf(source);
  const std::vector<Picture> pictures = sourcePictures(source);
  ASSERT_GT(pictures.size(), 0u);
  TempDir dir;
  const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
  {
    const std::string fps = c.fps > 0 ? ", \"fps\": " + std::to_string(c.fps) : "";
    const std::string range = "\"source\": \"" + source + "\", \"in\": " + std::to_string(c.in) +
                              ", \"out\": " + std::to_string(c.out);
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    if (c.timeline)
      std::fprintf(f, R"({ "canvas": { "width": %d, "height": %d }, "output": { "width": %d, "height": %d%s },
                           "tracks": [ { "clips": [ { %s } ] } ] })",
                   kWidth, kHeight, kWidth, kHeight, fps.c_str(), range.c_str());
    else
      std::fprintf(f, R"({ %s, "output": { "width": %d, "height": %d%s }, "layers": [ { "type": "video" } ] })",
                   range.c_str(), kWidth, kHeight, fps.c_str());
    std::fclose(f);
  }
  ASSERT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + out + "'") + " >/dev/null 2>&1"), 0);

  const std::vector<int64_t> shown = paintedNumbers(out, kWidth, kHeight, "-fps_mode passthrough");
  const double spacing = c.fps > 0 ? 1.0 / c.fps : numbering.frame;
  const double first = numbering.start + c.in * numbering.frame;
  // The output covers the range: its length in source time, in output frames.
  ASSERT_GE(double(shown.size()) + 1.5, (c.out - c.in) * numbering.frame / spacing);
  // The first frame shows the in point's picture, as its fetch does.
  EXPECT_EQ(shown[0], chosen(pictures, first, numbering.frame));
  for (size_t k = 1; k < shown.size(); ++k)
    EXPECT_EQ(shown[k], chosen(pictures, first + k * spacing, spacing)) << "output frame " << k;

  if (c.beepPicture < 0) return;
  // The tone starts with its picture: where the picture first shows and
  // where the tone starts lie within half an output frame of its time.
  size_t firstShown = 0;
  while (firstShown < shown.size() && shown[firstShown] != c.beepPicture) ++firstShown;
  ASSERT_LT(firstShown, shown.size());
  double pictureSeconds = 0;
  for (const Picture& p : pictures)
    if (p.number == c.beepPicture) pictureSeconds = p.seconds;
  // The encoder's and the decoder's rounding of where sound starts.
  constexpr double kSoundRounding = 0.003;
  EXPECT_LE(std::fabs(firstShown * spacing - (pictureSeconds - first)), spacing / 2 + kTie);
  EXPECT_LE(std::fabs(toneOnset(out) - firstShown * spacing), spacing / 2 + kSoundRounding);
}

// The appended file from in points 10 and 160 covers the in points 16, 30,
// 100 and 170; the dropped frames at their counting rate (21.75 fps), at
// 30 and 25 fps; 60 fps from frame 60 at 25 fps (60, 62, 65, 67, ...).
INSTANTIATE_TEST_SUITE_P(
    Clocks, PictureChoiceExport,
    ::testing::Values(ExportCase{"drift_clock", "drift_clock.mp4", 20, 55, 0, false, -1},
                      ExportCase{"appended", "appended.mkv", 10, 110, 0, false, -1},
                      ExportCase{"appended_timeline", "appended.mkv", 160, 200, 0, true, -1},
                      ExportCase{"remuxed_vfr", "vfr_24_30_remux.mp4", 0, 216, 0, false, -1},
                      ExportCase{"dropped", "dropped.mp4", 0, 80, 0, false, 18},
                      ExportCase{"dropped_at_30", "dropped.mp4", 0, 80, 30, false, 18},
                      ExportCase{"dropped_at_25_timeline", "dropped.mp4", 0, 80, 25, true, 18},
                      ExportCase{"s60_at_25", "s60.mp4", 60, 120, 25, false, -1},
                      ExportCase{"s60_at_25_timeline", "s60.mp4", 60, 120, 25, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
