// `ostrel export` says why an export cannot work: what can be checked is
// checked before the first frame is rendered, and an encoder that gives up
// ends the export with its own message and without a partial file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::TempDir;

struct ExportRun {
  int status = -1;
  std::string console;  // standard error and output
};

// Writes `scene` to dir/scene.json and exports it to `out`, with `options`.
ExportRun exportScene(const TempDir& dir, const std::string& scene, const std::string& out,
                      const std::string& options = "") {
  const std::string path = dir.file("scene.json");
  std::ofstream(path) << scene;
  const std::string console =
      commandOutput(ostrelCommand("export " + path + " " + out + " " + options) + " 2>&1; echo \"status=$?\"");
  ExportRun run;
  const size_t at = console.rfind("status=");
  if (at != std::string::npos) run.status = std::stoi(console.substr(at + 7));
  run.console = console.substr(0, at);
  return run;
}

// The 10-frame fixture with `fields` added to the scene's top level.
std::string tinyScene(const std::string& fields) {
  return R"({ "source": ")" + fixturePath("tiny.mp4") + R"(", )" + fields + " }";
}

TEST(HostExportChecks, RefusesWhatCannotWorkBeforeRenderingAFrame) {
  const struct {
    std::string fields;
    std::string out;  // relative to the temporary folder
    std::string message;
  } cases[] = {
      {R"("output": { "codec": "nosuchcodec" })", "out.mp4", "video encoder 'nosuchcodec'"},
      // Without sound the encoder starts beside the check and the set-up;
      // a refusal after that takes back whatever it started.
      {R"("output": { "codec": "nosuchcodec", "audio": false })", "out.mp4", "video encoder 'nosuchcodec'"},
      {R"("output": { "audio": false }, "layers": [ { "type": "video" }, { "type": "image", "path": "gone.png" } ])",
       "out.mp4", "gone.png"},
      {R"("in": 12)", "out.mp4", "in point (frame 12) lies past the end: the clip has only 10 frames"},
      {R"("in": 2, "out": 11)", "out.mp4", "out point (frame 11) lies past the end: the clip has only 10 frames"},
      {R"("out": 5)", "no/such/folder/out.mp4", "no/such/folder does not exist"},
      {R"("out": 5)", "", "is a folder, not a file name"},
      {R"("out": 5, "layer": [])", "out.mp4", "layer: unknown key"},
      {R"("output": { "width": 640, "heigth": 360 })", "out.mp4", "output.heigth: unknown key"},
      {R"("layers": [ { "type": "video" }, { "type": "rect", "colour": "#FF0000" } ])", "out.mp4",
       "layers[1].colour: unknown key"},
      {R"("layers": [ { "type": "text", "text": "a", "shadow": { "blurr": 3 } } ])", "out.mp4",
       "layers[0].shadow.blurr: unknown key"},
      {R"("layers": [ { "type": "text", "text": "a", "edges": [ { "width": 2 }, { "widht": 2 } ] } ])", "out.mp4",
       "layers[0].edges[1].widht: unknown key"},
      {R"("output": { "pixelFormat": "bgra" })", "out.mp4",
       "output.codec libx264, output.pixelFormat bgra, output.audioCodec aac, output.sampleRate 48000 in the container "
       "of the name out.mp4 cannot be written: libx264 does not take the pixel format bgra"},
      {R"("output": { "codec": "rawvideo", "pixelFormat": "rgb 24" })", "out.mkv",
       "output.pixelFormat: must be a pixel format's name"},
      {R"("in": 2.5)", "out.mp4", "in: must be a whole number, not 2.5"},
      {R"("output": { "truePeak": -2 })", "out.mp4", "output.truePeak: only a scene of tracks has a mix to limit"},
      {R"("layers": [ { "type": "video", "to": 7.5 } ])", "out.mp4", "layers[0].to: must be a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields + " -> " + c.out);
    TempDir dir;
    const std::string out = c.out.empty() ? dir.path() : dir.file(c.out);
    const ExportRun run = exportScene(dir, tinyScene(c.fields), out);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    // Nothing was rendered or started: no progress, no output, no log.
    EXPECT_EQ(run.console.find("frames/s"), std::string::npos) << run.console;
    EXPECT_FALSE(std::filesystem::is_regular_file(out));
    EXPECT_FALSE(std::filesystem::exists(out + ".encoder.log"));
  }
  // A whole number written with a point is a whole number.
  TempDir dir;
  EXPECT_EQ(exportScene(dir, tinyScene(R"("in": 2.0, "out": 4, "output": { "width": 64, "height": 36 })"),
                        dir.file("out.mp4"))
                .status,
            0);
}

// The encoder program gives up while the host renders: a name ending in
// .xyz names no container. Frames of 1920 x 1080 fill the encoder's pipe
// after two, so the host cannot run far ahead of an encoder that has
// exited. The writer in the host's process refuses it before the first
// frame. A codec the container cannot hold (rawvideo in MP4) is refused
// before the first frame on both paths: the container is asked through the
// media library's writer before the program starts.
TEST(HostExportChecks, AnEncoderThatGivesUpEndsTheExportWithItsMessage) {
  const struct {
    std::string output;
    std::string out;
    std::string message, writerMessage;
  } cases[] = {
      {R"({ "audio": false })", "out.xyz", "Unable to find a suitable output format",
       "cannot tell the container from the name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    TempDir dir;
    const std::string out = dir.file(c.out);
    const std::string scene = R"({ "source": ")" + fixturePath("long.mp4") + R"(", "output": )" + c.output + " }";
    const ExportRun run = exportScene(dir, scene, out, "--encoder-program ffmpeg");
    EXPECT_EQ(run.status, 1);
    // The encoder's own words reach the console, not only its log.
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    std::smatch stopped;
    ASSERT_TRUE(std::regex_search(run.console, stopped, std::regex("stopped after (\\d+) of 150 frames")))
        << run.console;
    EXPECT_LT(std::stoi(stopped[1]), 20) << run.console;
    EXPECT_FALSE(std::filesystem::exists(out)) << "the partial output stays behind";
    EXPECT_TRUE(std::filesystem::exists(out + ".encoder.log"));

    const ExportRun writer = exportScene(dir, scene, out);
    EXPECT_EQ(writer.status, 1);
    EXPECT_NE(writer.console.find(c.writerMessage), std::string::npos) << writer.console;
    EXPECT_EQ(writer.console.find("frames/s"), std::string::npos) << writer.console;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  TempDir dir;
  const std::string scene =
      R"({ "source": ")" + fixturePath("long.mp4") + R"(", "output": { "codec": "rawvideo", "format": "mp4" } })";
  for (const char* options : {"--encoder-program ffmpeg", ""}) {
    SCOPED_TRACE(options);
    const ExportRun run = exportScene(dir, scene, dir.file("out.mp4"), options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("the mp4 container cannot hold rawvideo"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("frames/s"), std::string::npos) << run.console;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp4.encoder.log")));
  }
}

// An export through the encoder program to a device (the null muxer into
// /dev/null) keeps its encoder log in the temporary folder, never beside
// the device; a failed one names it, a finished one leaves none.
TEST(HostExportChecks, AnExportToADeviceKeepsItsLogInTheTemporaryFolder) {
  TempDir dir;
  const std::string source = fixturePath("long.mp4");
  const ExportRun failed =
      exportScene(dir, R"({ "source": ")" + source + R"(", "output": { "codec": "rawvideo", "format": "mp4" } })",
                  "/dev/null", "--encoder-program ffmpeg");
  EXPECT_EQ(failed.status, 1);
  std::smatch kept;
  ASSERT_TRUE(std::regex_search(failed.console, kept, std::regex("encoder log kept in (\\S+)"))) << failed.console;
  const std::filesystem::path log = kept[1].str();
  EXPECT_EQ(log.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_TRUE(std::filesystem::is_regular_file(log));
  std::filesystem::remove(log);
  EXPECT_FALSE(std::filesystem::exists("/dev/null.encoder.log"));

  for (const char* options : {"--encoder-program ffmpeg", ""}) {
    const ExportRun finished = exportScene(
        dir, R"({ "source": ")" + source + R"(", "out": 5, "output": { "codec": "rawvideo", "format": "null" } })",
        "/dev/null", options);
    EXPECT_EQ(finished.status, 0) << finished.console;
    EXPECT_FALSE(std::filesystem::exists("/dev/null.encoder.log"));
  }
}

// A failed export removes only what the encoder wrote: an output the encoder
// never opened keeps what it held.
TEST(HostExportChecks, AFailedExportLeavesAFileTheEncoderNeverOpened) {
  TempDir dir;
  struct Case {
    const char* out;
    std::string fields;
  };
  // An encoder that cannot write the format, and a scene that fails while
  // it is set up (the encoder then never starts, even without sound).
  for (const Case& c : {Case{"keep.xyz", R"("output": { "audio": false })"},
                        Case{"keep.mp4", R"("output": { "audio": false },
                             "layers": [ { "type": "video" }, { "type": "image", "path": "gone.png" } ])"}}) {
    SCOPED_TRACE(c.out);
    const std::string out = dir.file(c.out);
    std::ofstream(out) << "earlier work";
    const ExportRun run = exportScene(dir, tinyScene(c.fields), out);
    EXPECT_EQ(run.status, 1);
    std::ifstream in(out);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "earlier work");
  }
}

}  // namespace
