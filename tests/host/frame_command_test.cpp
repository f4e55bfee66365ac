// `ostrel frame SCENE N OUT.png` writes the frame the export writes: a scene
// of tracks (a colour, a clip coming in by a dissolve, a still, a text) and a
// scene of one source with layers, each exported as raw BGRA, give the same
// pixels in the PNG for frames at the start, across a transition and at the
// end; a JPEG is the same picture within its coding loss. A frame number that
// is not one, one past the end, a scene the export refuses (with the
// export's message), a still written over one of the scene's files and an
// extension that is not a still are refused, and nothing is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::readFile;
using ostrel::test::runCommand;
using ostrel::test::TempDir;
using ostrel::test::writeText;

const std::string kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

// A canvas of 320 x 240 fitted into an output of 320 x 180 (bars at the sides).
std::string tracksScene(const std::string& still) {
  const std::string a = fixturePath("h264_aac.mp4");
  return R"({"canvas": {"width": 320, "height": 240},
    "output": {"width": 320, "height": 180, "fps": 25, "codec": "rawvideo", "format": "rawvideo",
               "audio": false},
    "background": "#102030",
    "tracks": [
      {"clips": [
        {"color": "#204060", "frames": 6},
        {"source": ")" + a + R"(", "in": 0, "out": 20, "transition": {"type": "dissolve", "frames": 4}},
        {"image": ")" + still + R"(", "frames": 8, "transition": {"type": "wipe", "direction": "left", "frames": 4}}]}],
    "layers": [
      {"type": "text", "text": "A frame", "font": "DejaVu Sans", "size": 24, "color": "#FFFFFF",
       "x": 160, "y": 220, "align": "center", "from": 0, "to": 15}]})";
}

std::string sourceScene() {
  return R"({"source": ")" + fixturePath("h264_aac.mp4") + R"(", "in": 5, "out": 25,
    "canvas": {"width": 320, "height": 240},
    "output": {"width": 256, "height": 192, "codec": "rawvideo", "format": "rawvideo", "audio": false},
    "layers": [
      {"type": "rect", "x": 160, "y": 120, "width": 320, "height": 240, "color": "#335577"},
      {"type": "video", "x": 150, "y": 110, "width": 240, "height": 180, "rotation": 5},
      {"type": "text", "text": "One source", "font": "DejaVu Sans", "size": 20, "color": "#FFFF00",
       "x": 160, "y": 30, "align": "center", "from": 3, "to": 12}]})";
}

// A still decoded by the ffmpeg program as B, G, R, A rows.
std::string bgraOf(const std::string& still) {
  return commandOutput("ffmpeg -v error -nostdin -i '" + still + "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
}

// Runs the host and returns its exit status, with what it printed on stderr.
int runHost(const std::string& args, std::string& stderrText, const TempDir& dir) {
  const std::string log = dir.file("stderr.txt");
  const int status = runCommand(ostrelCommand(args) + " >/dev/null 2>'" + log + "'");
  stderrText = readFile(log);
  return status;
}

TEST(HostFrameCommand, StillIsTheFrameTheRawExportWrites) {
  TempDir dir;
  const std::string still = dir.file("still.png");
  ASSERT_EQ(runCommand(kFfmpeg + "-i '" + fixturePath("h264_aac.mp4") + "' -vf 'select=eq(n\\,30)' -frames:v 1 '" +
                       still + "'"),
            0);
  const struct {
    const char* name;
    std::string scene;
    int width, height, frames;
  } cases[] = {
      {"tracks", tracksScene(still), 320, 180, 6 + 20 + 8 - 4 - 4},
      {"source", sourceScene(), 256, 192, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene = dir.file(std::string(c.name) + ".json"), raw = dir.file(std::string(c.name) + ".bgra");
    writeText(scene, c.scene);
    ASSERT_EQ(runCommand(ostrelCommand("export '" + scene + "' '" + raw + "'") + " >/dev/null 2>&1"), 0);
    const std::string exported = readFile(raw);
    const size_t bytes = size_t(c.width) * c.height * 4;
    ASSERT_EQ(exported.size(), bytes * c.frames);
    // The first frame, one inside the first transition, one where the text
    // shows and the last.
    for (int k : {0, 7, 10, c.frames - 1}) {
      SCOPED_TRACE(k);
      const std::string png = dir.file("frame.png"), jpeg = dir.file("frame.jpg");
      std::string err;
      ASSERT_EQ(runHost("frame '" + scene + "' " + std::to_string(k) + " '" + png + "'", err, dir), 0) << err;
      const std::string want = exported.substr(size_t(k) * bytes, bytes), got = bgraOf(png);
      ASSERT_EQ(got.size(), bytes);
      EXPECT_TRUE(got == want) << "the PNG differs from the exported frame";

      ASSERT_EQ(runHost("frame '" + scene + "' " + std::to_string(k) + " '" + jpeg + "'", err, dir), 0) << err;
      const std::string lossy = bgraOf(jpeg);
      ASSERT_EQ(lossy.size(), bytes);
      EXPECT_EQ(readFile(jpeg).substr(0, 2), "\xff\xd8") << "not a JPEG";
      double total = 0;
      for (size_t i = 0; i < bytes; ++i)
        if (i % 4 != 3) total += std::abs(int(uint8_t(lossy[i])) - int(uint8_t(want[i])));
      EXPECT_LT(total / (bytes * 3 / 4), 2.0) << "the JPEG is not the frame";
    }
  }
}

TEST(HostFrameCommand, RefusesWhatItCannotWrite) {
  TempDir dir;
  const std::string scene = dir.file("scene.json"), still = dir.file("still.png");
  ASSERT_EQ(runCommand(kFfmpeg + "-f lavfi -i color=c=red:s=64x48 -frames:v 1 '" + still + "'"), 0);
  writeText(scene, R"({"canvas": {"width": 64, "height": 48}, "output": {"width": 64, "height": 48, "fps": 25, "audio": false},
    "tracks": [{"clips": [{"image": ")" + still + R"(", "frames": 10}]}]})");
  const std::string broken = dir.file("broken.json");
  writeText(broken, R"({"tracks": [{"clips": [{"source": ")" + dir.file("missing.mp4") + R"(", "in": 0, "out": 5}]}]})");
  std::string exportErr;
  ASSERT_NE(runHost("export '" + broken + "' '" + dir.file("x.mp4") + "'", exportErr, dir), 0);
  const std::string sceneMessage = exportErr.substr(exportErr.find(": ") + 2);
  ASSERT_FALSE(sceneMessage.empty());

  const std::string out = dir.file("out.png");
  const struct {
    const char* what;
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"a word", "'" + scene + "' ten '" + out + "'", 2, "the frame number 'ten' is not a whole number"},
      {"negative", "'" + scene + "' -1 '" + out + "'", 2, "the frame number '-1' is not a whole number"},
      {"a fraction", "'" + scene + "' 1.5 '" + out + "'", 2, "the frame number '1.5'"},
      {"past the end", "'" + scene + "' 10 '" + out + "'", 1, "frame 10 is past the scene's end: it has 10 frames (0 to 9)"},
      {"far past", "'" + scene + "' 99999999999 '" + out + "'", 1, "it has 10 frames"},
      {"missing scene", "'" + dir.file("none.json") + "' 0 '" + out + "'", 1, "none.json"},
      {"refused scene", "'" + broken + "' 0 '" + out + "'", 1, sceneMessage},
      {"over the still", "'" + scene + "' 0 '" + still + "'", 1, "the same file"},
      {"over the scene", "'" + scene + "' 0 '" + scene + "'", 2, ".png, .jpg or .jpeg"},
      {"not a still", "'" + scene + "' 0 '" + dir.file("out.mp4") + "'", 2, ".png, .jpg or .jpeg"},
      {"too few arguments", "'" + scene + "' 0", 2, "usage: ostrel frame"},
  };
  const std::string stillBefore = readFile(still);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_EQ(runHost("frame " + c.args, err, dir), c.status) << err;
    EXPECT_NE(err.find("ostrel frame: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  EXPECT_EQ(readFile(still), stillBefore);
  std::string err;
  ASSERT_EQ(runHost("frame '" + scene + "' 9 '" + out + "'", err, dir), 0) << err;
  const std::string red = bgraOf(out);
  ASSERT_EQ(red.size(), size_t{64} * 48 * 4);
  EXPECT_LE(uint8_t(red[0]), 4);
  EXPECT_LE(uint8_t(red[1]), 4);
  EXPECT_GE(uint8_t(red[2]), 250) << "the red still";
  EXPECT_EQ(uint8_t(red[3]), 255);
}

}  // namespace
