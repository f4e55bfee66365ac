// A file without video is refused by every command with the reason: it has
// no video stream, and where it carries a cover picture, that the picture
// is a still, not video. Nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

TEST(HostNoVideo, EveryCommandSaysTheFileHasNoVideoStream) {
  TempDir dir;
  // Plain PCM sound in WAV: no picture of any kind.
  ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i sine=duration=0.5 -c:a pcm_s16le '" + dir.file("tone.wav") + "'"), 0);
  const struct {
    std::string file;
    bool cover;
  } files[] = {{dir.file("tone.wav"), false}, {fixturePath("audio_only.m4a"), false}, {fixturePath("cover_art.mp3"), true}};
  const std::string out = dir.file("out");
  for (const auto& f : files) {
    std::ofstream(dir.file("scene.json")) << R"({ "source": ")" + f.file + R"(" })";
    for (const std::string args : {"info " + f.file, "thumbs " + f.file + " " + out, "waveform " + f.file + " " + out,
                                   "proxy " + f.file + " " + out, "export " + dir.file("scene.json") + " " + out,
                                   "play " + f.file + " --no-window --seconds 1"}) {
      SCOPED_TRACE(args);
      const std::string console = commandOutput(ostrelCommand(args) + " 2>&1; echo \"status=$?\"");
      EXPECT_NE(console.find("status=1"), std::string::npos) << console;
      EXPECT_NE(console.find(f.file + ": no video stream"), std::string::npos) << console;
      EXPECT_EQ(console.find("(its cover picture is a still image, not video)") != std::string::npos, f.cover)
          << console;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // The proxy says so once, with why nothing was written, instead of once
  // per encoder.
  const std::string proxy = commandOutput(ostrelCommand("proxy " + dir.file("tone.wav") + " " + out) + " 2>&1");
  EXPECT_EQ(proxy, "ostrel proxy: " + dir.file("tone.wav") + ": no video stream, so no proxy was written\n");
}

}  // namespace
