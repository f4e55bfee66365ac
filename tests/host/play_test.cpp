// ostrel play: plays a file to its end headless and reports what it showed.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::binPath;
using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

double numberAfter(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::stod(out.substr(at + label.size()));
}

long valueAfter(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  return std::stol(out.substr(at + label.size()));
}

TEST(OstrelPlay, PlaysToTheLastFrameAndCountsEveryFrame) {
  const std::string out = commandOutput("OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play '" +
                                        fixturePath("h264_aac.mp4") + "' --no-window");
  const long shown = valueAfter(out, "frames shown:");
  const long dropped = valueAfter(out, "frames dropped:");
  ASSERT_GT(shown, 0) << out;
  EXPECT_EQ(shown + dropped, 50) << out;  // each of the 50 frames shown or counted as dropped
  EXPECT_EQ(valueAfter(out, "last frame:"), 49) << out;
  EXPECT_NE(out.find("sync error:     p50 "), std::string::npos) << out;
  EXPECT_NE(out.find("window:         none (headless)\n"), std::string::npos) << out;
}

// A variable-rate file with gaps (frames dropped at capture: gaps of 40 and
// 80 ms between its 50 frames) has no frames in its gaps: every frame is
// shown or dropped, and the gaps count as neither.
TEST(OstrelPlay, AGapInAVariableRateFileIsNoDrop) {
  const std::string out = commandOutput("OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play '" +
                                        fixturePath("vfr.mkv") + "' --no-window");
  const long shown = valueAfter(out, "frames shown:");
  ASSERT_GT(shown, 0) << out;
  EXPECT_EQ(shown + valueAfter(out, "frames dropped:"), 50) << out;
}

// Where the file has no sound the clock still runs: sound that starts 2 s
// late, sound that ends after 2 s, no sound at all. Every frame is played
// at its time to the last one (a clock that waits for the sound drops the
// frames before it; one that stops with it ends playback early).
TEST(OstrelPlay, PlaysTheWholeVideoWhateverTheSoundDoes) {
  struct Case {
    const char* fixture;
    long frames;
    const char* sound;
  };
  for (const Case& c : {Case{"late_audio.mp4", 180, "yes"}, Case{"short_audio.mp4", 180, "yes"},
                        Case{"video_only.mp4", 50, "none (a silent clock)"}}) {
    SCOPED_TRACE(c.fixture);
    const std::string out = commandOutput("OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play '" +
                                          fixturePath(c.fixture) + "' --no-window; echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("sound:          ") + c.sound + "\n"), std::string::npos) << out;
    EXPECT_EQ(valueAfter(out, "last frame:"), c.frames - 1) << out;
    const long shown = valueAfter(out, "frames shown:");
    EXPECT_EQ(shown + valueAfter(out, "frames dropped:"), c.frames) << out;
    EXPECT_GE(shown, c.frames * 9 / 10) << out;
  }
}

// Matroska and WebM from the ffmpeg program start the sound before the first
// picture (the AAC priming, the Opus pre-skip: 7 to 23 ms, one frame at 50
// fps), and playback plays it from there, the picture waiting for its
// sound. The sync figure measures against that sound, not against a clock
// started at the first picture (which read a steady frame's error).
TEST(OstrelPlay, SyncIsMeasuredFromWhereTheSoundStarts) {
  struct Case {
    const char* file;
    const char* options;
  };
  TempDir dir;
  for (const Case& c : {Case{"aac.mkv", "-c:v libx264 -c:a aac"},
                        Case{"opus.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus"}}) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.file(c.file);
    ASSERT_EQ(runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=128x72:r=50:d=2 "
                         "-f lavfi -i sine=f=440:d=2 " + std::string(c.options) + " '" + path + "'"),
              0);
    const std::string out =
        commandOutput("OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play '" + path + "' --no-window");
    // A picture is put up within the host's pull interval (60 Hz: 0.83 of
    // a frame at 50 fps) of its time; the median lies well inside it.
    const double median = numberAfter(out, "sync error:     p50 ");
    ASSERT_GE(median, 0) << out;
    EXPECT_LT(median, 0.5) << out;
  }
}

TEST(OstrelPlay, ShowsAWindowOnADisplay) {
  if (runCommand("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  const std::string out = commandOutput("OSTREL_AUDIO_OUTPUT=silent xvfb-run -a " + binPath("ostrel") + " play '" +
                                        fixturePath("h264_aac.mp4") + "' 2>&1");
  EXPECT_NE(out.find("window:         shown\n"), std::string::npos) << out;
  EXPECT_EQ(valueAfter(out, "last frame:"), 49) << out;
}

// A picture narrower than the converter's vector blocks: playback into the
// player's own frame memory ends normally (heap corruption aborted it).
TEST(OstrelPlay, PlaysATwoByTwoClip) {
  const std::string out = commandOutput("OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play '" +
                                        fixturePath("h264_2x2.mp4") + "' --no-window; echo status=$?");
  EXPECT_NE(out.find("status=0"), std::string::npos) << out;
  EXPECT_EQ(valueAfter(out, "last frame:"), 9) << out;
}

// The player shows a turned clip upright and anamorphic pixels stretched.
TEST(OstrelPlay, ShowsThePictureUprightAtItsDisplaySize) {
  const std::pair<const char*, const char*> cases[] = {
      {"rotated_90.mp4", "picture:        192 x 108 shown as 108 x 192 (turned 90 degrees)\n"},
      {"anamorphic_32x27.mp4", "picture:        720 x 480 shown as 853 x 480 (turned 0 degrees)\n"},
  };
  for (const auto& [fixture, line] : cases) {
    const std::string out = commandOutput("OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play '" +
                                          fixturePath(fixture) + "' --no-window");
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
}

TEST(OstrelPlay, BadArgumentsAndFilesFail) {
  const std::string ostrel = "OSTREL_AUDIO_OUTPUT=silent " + binPath("ostrel") + " play";
  EXPECT_EQ(runCommand(ostrel + " >/dev/null 2>&1"), 2);
  EXPECT_EQ(runCommand(ostrel + " '" + fixturePath("h264_aac.mp4") + "' --seconds 0 >/dev/null 2>&1"), 2);
  EXPECT_EQ(runCommand(ostrel + " '" + fixturePath("audio_only.m4a") + "' >/dev/null 2>&1"), 1);
  EXPECT_EQ(runCommand(ostrel + " /nonexistent.mp4 >/dev/null 2>&1"), 1);
  EXPECT_EQ(runCommand(ostrel + " --help >/dev/null 2>&1"), 0);
}

}  // namespace
