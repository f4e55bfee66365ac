// ostrel info: prints what GetVideoInfo reports, fails with a message for
// files it cannot open.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace {

using ostrel::test::binPath;
using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::runCommand;

// Runs the ostrel program through the shell and compares what it prints with fixed text. Each test
// builds an info command from binPath and fixturePath, captures the output with commandOutput and
// searches it for exact pieces, so labels, column spacing and number formats are pinned but the
// order of the lines is not. Where a file must be refused, runCommand checks the exit status and a
// second run with stderr merged in supplies the message. The tests share no state and can run in
// any order.
TEST(OstrelInfo, PrintsTheVideoProperties) {
  const std::string out = commandOutput(binPath("ostrel") + " info '" + fixturePath("odd_1921x1081.mkv") + "'");
  // Each side is rounded down to even, so 1921 x 1081 is reported as 1920 x 1080.
  EXPECT_NE(out.find("video size:     1920 x 1080\n"), std::string::npos) << out;
  EXPECT_NE(out.find("bytes/pixel:    4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("frame rate:     25.000 fps\n"), std::string::npos) << out;
  EXPECT_NE(out.find("frame count:    10\n"), std::string::npos) << out;
  // No newline ends this piece, so whatever follows the label may change with the installed
  // FFmpeg.
  EXPECT_NE(out.find("ffmpeg:         avcodec: "), std::string::npos) << out;
  EXPECT_NE(out.find("h264 encoders:  "), std::string::npos) << out;
  // The newline requires libx264 to end its line.
  EXPECT_NE(out.find("libx264\n"), std::string::npos) << out;
}

// The rate frame numbers count at, whether the rate varies, and where the
// video starts.
TEST(OstrelInfo, PrintsTheCountingRateAndSaysWhenItVaries) {
  struct Case {
    const char* fixture;
    const char* rate;
    const char* start;
  };
  // The newline after a constant rate also proves that no "variable" note follows it. The varying
  // rates are checked against their fraction too: 8000000/295679 is 27.056 and 216000/8003 is
  // 26.990.
  for (const Case& c :
       {Case{"h264_aac.mp4", "frame rate:     25.000 fps\n", "video start:    0.000 s\n"},
        Case{"late_start_mpeg2.ts", "frame rate:     25.000 fps\n", "video start:    1.440 s\n"},
        Case{"vfr_24_30.mp4", "frame rate:     27.056 fps on average (8000000/295679), variable", "video start:    0.000 s\n"},
        Case{"vfr_24_30.mkv", "frame rate:     26.990 fps on average (216000/8003), variable", "video start:    0.021 s\n"}}) {
    const std::string out = commandOutput(binPath("ostrel") + " info '" + fixturePath(c.fixture) + "'");
    EXPECT_NE(out.find(c.rate), std::string::npos) << c.fixture << "\n" << out;
    EXPECT_NE(out.find(c.start), std::string::npos) << c.fixture << "\n" << out;
  }
}

// A Matroska of two video tracks at 30 and 24 fps: only the chosen one is
// counted and timed (Matroska leaves every track's stream id 0, so a scan
// matching by id counted both, at 54 fps), and info says there is another.
TEST(OstrelInfo, CountsOnlyTheChosenVideoStreamAndSaysThereAreOthers) {
  const std::string out = commandOutput(binPath("ostrel") + " info '" + fixturePath("two_video_rates.mkv") + "'");
  EXPECT_NE(out.find("frame rate:     30.000 fps\n"), std::string::npos) << out;
  EXPECT_NE(out.find("frame count:    60\n"), std::string::npos) << out;
  EXPECT_NE(out.find("other video:    1 more video stream, not read"), std::string::npos) << out;
  const std::string single = commandOutput(binPath("ostrel") + " info '" + fixturePath("h264_aac.mkv") + "'");
  EXPECT_EQ(single.find("other video:"), std::string::npos) << single;
}

TEST(OstrelInfo, FailsWithTheReasonForFilesItCannotOpen) {
  // The bracket directly after "no video stream" keeps the plain case apart from the cover
  // picture, whose message has a note in between.
  struct Case {
    const char* fixture;
    const char* reason;
  };
  // Cover art is a still picture attached to the sound, not video.
  for (const Case& c : {Case{"audio_only.m4a", ": no video stream (OpenMediaWithOptions -4)"},
                        Case{"cover_art.mp3",
                             ": no video stream (its cover picture is a still image, not video) (OpenMediaWithOptions -4)"},
                        Case{"unknown_audio_codec.mkv", "no decodable audio stream (OpenMediaWithOptions -6)"},
                        Case{"not_media.mp4", "(OpenMediaWithOptions -2)"}}) {
    const std::string command = binPath("ostrel") + " info '" + fixturePath(c.fixture) + "'";
    EXPECT_EQ(runCommand(command + " >/dev/null 2>&1"), 1) << c.fixture;
    const std::string err = commandOutput(command + " 2>&1");
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
  // A missing file argument exits with 2, while a file that cannot be opened exits with 1.
  EXPECT_EQ(runCommand(binPath("ostrel") + " info >/dev/null 2>&1"), 2);
}

// The display description: a turned phone clip shows at its turned size,
// anamorphic pixels at their stretched width, tags by name.
TEST(OstrelInfo, PrintsRotationPixelAspectDisplaySizeAndColour) {
  struct Case {
    const char* fixture;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"rotated_90.mp4", {"video size:     192 x 108\n", "rotation:       90 degrees clockwise\n",
                          "display size:   108 x 192\n"}},
      {"anamorphic_32x27.mp4", {"pixel aspect:   32:27\n", "display size:   853 x 480\n"}},
      {"bars_bt709.mp4",
       {"colour:         matrix bt709, primaries bt709, transfer bt709, limited range\n", "dynamic range:  SDR\n"}},
      // HDR by its transfer, as phones record it.
      {"bars_hlg.mp4",
       {"colour:         matrix bt2020nc, primaries bt2020, transfer arib-std-b67, limited range\n",
        "dynamic range:  HDR (HLG, ARIB STD-B67), tone-mapped to SDR BT.709 for output\n"}},
      {"bars_pq.mp4",
       {"colour:         matrix bt2020nc, primaries bt2020, transfer smpte2084, limited range\n",
        "dynamic range:  HDR (PQ, SMPTE ST 2084), tone-mapped to SDR BT.709 for output\n"}},
  };
  for (const Case& c : cases) {
    const std::string out = commandOutput(binPath("ostrel") + " info '" + fixturePath(c.fixture) + "'");
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << c.fixture << ":\n" << out;
  }
}

// How far apart key frames are, from the index; far apart says what a
// fetch may decode.
TEST(OstrelInfo, SaysHowFarApartKeyFramesAre) {
  // Two key frames at most 300 apart yet 162.5 on average means the average counts a second
  // stretch of 25 frames: (300 + 25) / 2. The seconds follow from 25 fps: 300 / 25 is 12.00 and 12
  // / 25 is 0.48. The newline straight after "(0.48 s)" proves that short gaps get no warning.
  const std::pair<const char*, const char*> cases[] = {
      {"long_gop.mp4",
       "key frames:     2, every 162.5 frames on average, at most 300 apart (12.00 s): far apart, a fetch or "
       "scrub may decode up to 300 frames\n"},
      {"h264_aac.mp4", "key frames:     5, every 10.0 frames on average, at most 12 apart (0.48 s)\n"},
      {"alpha_png.mov", "key frames:     every frame\n"},
      {"long_gop.ts", "key frames:     not listed by the file's index\n"},
  };
  for (const auto& [fixture, line] : cases) {
    const std::string out = commandOutput(binPath("ostrel") + " info '" + fixturePath(fixture) + "'");
    EXPECT_NE(out.find(line), std::string::npos) << fixture << ":\n" << out;
  }
}

TEST(OstrelInfo, PrintsTheSoundTrackOrNone) {
  struct Case {
    const char* fixture;
    const char* audio;
  };
  // A single channel must be printed in the singular.
  for (const Case& c : {Case{"video_only.mp4", "audio:          none (plays on a silent clock)\n"},
                        Case{"h264_aac.mp4", "audio:          48000 Hz, 2 channels\n"},
                        Case{"tiny.mov", "audio:          16000 Hz, 1 channel\n"}}) {
    const std::string out = commandOutput(binPath("ostrel") + " info '" + fixturePath(c.fixture) + "'");
    EXPECT_NE(out.find(c.audio), std::string::npos) << out;
    // The video part must still be printed when there is no sound.
    EXPECT_NE(out.find("frame count:    "), std::string::npos) << out;
  }
}

// Each side of the converted picture is rounded down to even, so a picture
// one pixel wide or high converts to nothing: refused, not reported as 0 x 0.
TEST(OstrelInfo, RefusesPicturesTooSmallToConvert) {
  // One side rounding to zero is enough: 1 x 3 would become 0 x 2.
  const std::pair<const char*, const char*> cases[] = {{"one_pixel.mkv", "(1 x 1)"}, {"narrow_1.mkv", "(1 x 3)"}};
  for (const auto& [fixture, size] : cases) {
    const std::string command = binPath("ostrel") + " info '" + fixturePath(fixture) + "'";
    EXPECT_EQ(runCommand(command + " >/dev/null 2>&1"), 1) << fixture;
    const std::string err = commandOutput(command + " 2>&1");
    EXPECT_NE(err.find("too small to convert"), std::string::npos) << err;
    EXPECT_NE(err.find(size), std::string::npos) << err;  // the real size
  }
  // The other side of the limit: a width of 2 is already even, so it survives the rounding and is
  // reported normally.
  const std::string two = commandOutput(binPath("ostrel") + " info '" + fixturePath("narrow_2.mkv") + "'");
  EXPECT_NE(two.find("video size:     2 x 4\n"), std::string::npos) << two;
}

}  // namespace
