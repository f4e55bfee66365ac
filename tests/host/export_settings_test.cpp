// The scene's output keys choose the encoder's settings: every codec written
// into a container that takes it reads back (with the ffprobe program) as
// the codec, profile and pixel format asked for; a combination the
// container, the encoder or its pixel formats cannot write is refused before
// a frame is rendered, naming the keys; a value the codec has no use for is
// refused when the scene is read; CRF and bit rate do what they say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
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
  std::string console;
};

// The 10-frame fixture exported at 64 x 64 (unless `output` says
// otherwise) with the output keys `output`, into dir/out.
ExportRun exportWith(const TempDir& dir, const std::string& output, const std::string& out) {
  const std::string scene = dir.file("scene.json");
  const std::string size = output.find("\"width\"") == std::string::npos ? R"("width": 64, "height": 64, )" : "";
  std::ofstream(scene) << R"({ "source": ")" << fixturePath("tiny.mp4") << R"(", )"
                       << (size.empty() ? "" : R"("canvas": { "width": 64, "height": 64 }, )") << R"("output": { )"
                       << size << output << " } }";
  const std::string console =
      commandOutput(ostrelCommand("export " + scene + " " + dir.file(out)) + " 2>&1; echo \"status=$?\"");
  ExportRun run;
  const size_t at = console.rfind("status=");
  if (at != std::string::npos) run.status = std::stoi(console.substr(at + 7));
  run.console = console.substr(0, at);
  return run;
}

// What ffprobe says of the file's first stream of `kind` (v or a):
// "codec_name=...|profile=...|pix_fmt=..." for video.
std::string probe(const std::string& path, const std::string& kind, const std::string& entries) {
  std::string line = commandOutput("ffprobe -v error -select_streams " + kind + ":0 -show_entries stream=" + entries +
                                   " -of compact=p=0 '" + path + "'");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

TEST(HostExportSettings, EveryCodecReadsBackAsAskedInEachContainerThatTakesIt) {
  const struct {
    const char* output;
    const char* file;
    const char* probed;  // codec_name|profile|pix_fmt
  } cases[] = {
      {R"("codec": "libx264", "profile": "high", "crf": 18, "preset": "veryfast", "keyint": 5)", "out.mp4",
       "codec_name=h264|profile=High|pix_fmt=yuv420p"},
      {R"("codec": "libx264", "profile": "baseline")", "out.mkv",
       "codec_name=h264|profile=Constrained Baseline|pix_fmt=yuv420p"},
      {R"("codec": "libx264", "profile": "main", "bitrate": 500, "maxrate": 800)", "out.mov",
       "codec_name=h264|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "libx264", "profile": "high10", "pixelFormat": "yuv420p10le")", "out.mp4",
       "codec_name=h264|profile=High 10|pix_fmt=yuv420p10le"},
      {R"("codec": "libx265", "profile": "main10", "pixelFormat": "yuv420p10le", "crf": 28, "preset": "ultrafast")",
       "out.mp4", "codec_name=hevc|profile=Main 10|pix_fmt=yuv420p10le"},
      {R"("codec": "libx265", "preset": "ultrafast")", "out.mkv", "codec_name=hevc|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "libvpx-vp9", "crf": 33)", "out.webm", "codec_name=vp9|profile=Profile 0|pix_fmt=yuv420p"},
      {R"("codec": "libvpx-vp9", "bitrate": 300, "pixelFormat": "yuv444p")", "out.mkv",
       "codec_name=vp9|profile=Profile 1|pix_fmt=yuv444p"},
      {R"("codec": "libvpx-vp9", "pixelFormat": "yuv420p10le")", "out.mp4",
       "codec_name=vp9|profile=Profile 2|pix_fmt=yuv420p10le"},
      {R"("codec": "libsvtav1", "crf": 35, "preset": "12")", "out.mp4", "codec_name=av1|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "libsvtav1", "preset": "12", "pixelFormat": "yuv420p10le")", "out.webm",
       "codec_name=av1|profile=Main|pix_fmt=yuv420p10le"},
      {R"("codec": "libaom-av1", "crf": 40)", "out.mkv", "codec_name=av1|profile=Main|pix_fmt=yuv420p"},
      {R"("codec": "prores_ks", "profile": "hq")", "out.mov", "codec_name=prores|profile=HQ|pix_fmt=yuv422p10le"},
      {R"("codec": "prores_ks", "profile": "proxy")", "out.mkv", "codec_name=prores|profile=Proxy|pix_fmt=yuv422p10le"},
      {R"("codec": "prores_ks", "profile": "4444xq", "pixelFormat": "yuv444p10le")", "out.mov",
       "codec_name=prores|profile=XQ|pix_fmt=yuv444p12le"},
      {R"("codec": "dnxhd", "profile": "dnxhr_hq", "width": 256, "height": 144)", "out.mxf",
       "codec_name=dnxhd|profile=DNXHR HQ|pix_fmt=yuv422p"},
      {R"("codec": "dnxhd", "profile": "dnxhr_sq", "width": 256, "height": 144)", "out.mov",
       "codec_name=dnxhd|profile=DNXHR SQ|pix_fmt=yuv422p"},
      {R"("codec": "ffv1")", "out.mkv", "codec_name=ffv1|profile=unknown|pix_fmt=yuv420p"},
      {R"("codec": "ffv1", "pixelFormat": "yuv444p10le")", "out.mkv", "codec_name=ffv1|profile=unknown|pix_fmt=yuv444p10le"},
      {R"("codec": "rawvideo", "pixelFormat": "yuv422p")", "out.mkv",
       "codec_name=rawvideo|profile=unknown|pix_fmt=yuv422p"},
      {R"("codec": "gif")", "out.gif", "codec_name=gif|profile=unknown|pix_fmt=bgra"},
      {R"("codec": "png")", "out.mov", "codec_name=png|profile=unknown|pix_fmt=rgb24"},
      {R"("codec": "png", "pixelFormat": "rgba")", "out.mov", "codec_name=png|profile=unknown|pix_fmt=rgba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -> " + c.file);
    TempDir dir;
    const ExportRun run = exportWith(dir, std::string(c.output) + R"(, "audio": false)", c.file);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(probe(dir.file(c.file), "v", "codec_name,profile,pix_fmt"), c.probed);
  }
}

TEST(HostExportSettings, RefusesBeforeRenderingWhatCannotBeWrittenNamingTheKeys) {
  const struct {
    const char* output;
    const char* file;
    const char* message;
  } cases[] = {
      // Asked of the container, the encoder's formats and the encoder when
      // the writer opens, before the first frame.
      {R"("codec": "prores_ks")", "out.mp4",
       "output.codec prores_ks, output.pixelFormat (the encoder's own) in the container of the name out.mp4 cannot be "
       "written: the mp4 container cannot hold prores_ks"},
      {R"("codec": "libx264", "format": "webm")", "out.mkv",
       "output.codec libx264, output.pixelFormat yuv420p in the webm container (output.format) cannot be written: the "
       "webm container cannot hold libx264"},
      {R"("codec": "ffv1")", "out.mp4", "the mp4 container cannot hold ffv1"},
      {R"("codec": "gif")", "out.mp4", "the mp4 container cannot hold gif"},
      {R"("codec": "png")", "out.mkv", "the matroska container cannot hold png"},
      {R"("codec": "prores_ks", "pixelFormat": "yuv420p")", "out.mov",
       "output.codec prores_ks, output.pixelFormat yuv420p in the container of the name out.mov cannot be written: "
       "prores_ks does not take the pixel format yuv420p"},
      {R"("codec": "libx264", "pixelFormat": "yuv444p12le")", "out.mkv",
       "libx264 does not take the pixel format yuv444p12le"},
      {R"("codec": "libx264", "profile": "main", "pixelFormat": "yuv422p10le")", "out.mkv",
       "output.codec libx264, output.pixelFormat yuv422p10le, output.profile main in the container of the name out.mkv "
       "cannot be written: cannot open the encoder libx264"},
      {R"("codec": "libvpx-vp9", "keyint": 5, "pixelFormat": "nosuchformat")", "out.webm",
       "output.codec libvpx-vp9, output.pixelFormat nosuchformat, output.keyint 5 in the container of the name out.webm "
       "cannot be written: unknown pixel format 'nosuchformat'"},
      {R"("codec": "rawvideo", "pixelFormat": "yuv420p")", "out.mov", "the mov container cannot hold rawvideo in yuv420p"},
      // Read with the scene: values the codec has no use for.
      {R"("codec": "libx264", "crf": 52)", "out.mp4", "output.crf: must be"},
      {R"("codec": "libsvtav1", "crf": 0)", "out.mp4", "output.crf: must be"},
      {R"("codec": "prores_ks", "crf": 20)", "out.mov", "output.crf: prores_ks has no constant-quality mode"},
      {R"("codec": "ffv1", "bitrate": 2000)", "out.mkv", "output.bitrate: ffv1 takes no bit rate"},
      {R"("crf": 20, "bitrate": 2000)", "out.mp4", "output.bitrate: set either crf (a constant quality) or bitrate"},
      {R"("bitrate": 2000, "maxrate": 1000)", "out.mp4", "output.maxrate: 1000 kbit/s is below the bitrate"},
      {R"("preset": "quick")", "out.mp4", "output.preset: libx264 takes ultrafast, superfast"},
      {R"("codec": "libsvtav1", "preset": "veryfast")", "out.mp4", "output.preset: libsvtav1 takes 0, 1, 2"},
      {R"("codec": "libvpx-vp9", "preset": "fast")", "out.webm", "output.preset: libvpx-vp9 takes no preset"},
      {R"("codec": "prores_ks", "profile": "high")", "out.mov",
       "output.profile: prores_ks takes proxy, lt, standard, hq, 4444 or 4444xq, not \"high\""},
      {R"("profile": "hq")", "out.mp4", "output.profile: libx264 takes baseline, main, high"},
      {R"("keyint": 0)", "out.mp4", "output.keyint: must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -> " + c.file);
    TempDir dir;
    const ExportRun run = exportWith(dir, std::string(c.output) + R"(, "audio": false)", c.file);
    EXPECT_EQ(run.status, 1) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("frames/s"), std::string::npos) << run.console;
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"scene.json"}) << run.console;
  }
}

}  // namespace
