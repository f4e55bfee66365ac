// ostrel waveform and ostrel proxy, run as a user runs them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <sys/stat.h>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

long fileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

TEST(HostWaveform, WritesPeaksAndAPlot) {
  TempDir dir;
  const std::string wf = dir.file("a.wf"), png = dir.file("a.png");
  const std::string out = commandOutput(ostrelCommand("waveform " + fixturePath("mpeg4_pcm.mov") + " " + wf +
                                               " --png " + png + " 2>&1"));
  // 2 s of 44.1 kHz PCM at 25 fps: 50 peaks of 2 bytes.
  EXPECT_EQ(fileSize(wf), 100) << out;
  EXPECT_NE(out.find("100%"), std::string::npos) << out;

  cairo_surface_t* plot = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(plot), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(plot), 1200);
  EXPECT_EQ(cairo_image_surface_get_height(plot), 240);
  // The tone is steady: every column has a bar around the middle, and the
  // bar does not reach the edges.
  const unsigned char* pixels = cairo_image_surface_get_data(plot);
  const int stride = cairo_image_surface_get_stride(plot);
  auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(pixels + y * stride + x * 4) & 0xffffff; };
  const uint32_t background = pixel(0, 0);
  for (int x : {0, 300, 600, 1199}) {
    EXPECT_NE(pixel(x, 115), background) << x;  // the tone peaks at about 0.09 of full scale
    EXPECT_EQ(pixel(x, 2), background) << x;
  }
  cairo_surface_destroy(plot);
}

// Sound that ends 2 s into a 6 s clip fills the first third of the plot;
// the rest is silence. A mark stands at the bottom edge at every second.
TEST(HostWaveform, PlotSpansTheVideoWithSecondMarks) {
  TempDir dir;
  const std::string wf = dir.file("s.wf"), png = dir.file("s.png");
  const std::string out =
      commandOutput(ostrelCommand("waveform " + fixturePath("short_audio.mp4") + " " + wf + " --png " + png + " 2>&1"));
  cairo_surface_t* plot = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(plot), CAIRO_STATUS_SUCCESS) << out;
  const unsigned char* pixels = cairo_image_surface_get_data(plot);
  const int stride = cairo_image_surface_get_stride(plot);
  auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(pixels + y * stride + x * 4) & 0xffffff; };
  const uint32_t background = pixel(1, 1);
  // Columns of sound: the first 2 s of 6 (400 of 1200 columns).
  for (int x : {20, 200, 380}) EXPECT_NE(pixel(x, 115), background) << x;
  for (int x : {420, 700, 1100}) EXPECT_EQ(pixel(x, 115), background) << x;
  // Marks at 1 s to 5 s, every 200 columns; none between them.
  for (int s = 1; s <= 5; ++s) EXPECT_NE(pixel(200 * s, 238), background) << s;
  for (int x : {100, 500, 900}) EXPECT_EQ(pixel(x, 238), background) << x;
  cairo_surface_destroy(plot);
}

// Without --encoder the proxy tries the encoders the library lists, which
// are only those that open on this machine: the first one writes it, and no
// encoder fails to open on the way (a machine without NVIDIA or Intel
// devices used to try NVENC and QSV first and print their failures).
TEST(HostProxy, TriesOnlyEncodersThatOpenHere) {
  TempDir dir;
  const std::string mov = dir.file("p.mov");
  char list[1024];
  GetAvailableEncoders(list, sizeof list);
  const std::string first = std::string(list).substr(0, std::string(list).find(','));
  const std::string out = commandOutput(ostrelCommand("proxy " + fixturePath("h264_aac.mp4") + " " + mov + " 2>&1"));
  EXPECT_NE(out.find("written with " + first + " "), std::string::npos) << out;
  EXPECT_EQ(out.find("Failed to open encoder."), std::string::npos) << out;
  const size_t tried = out.find("trying ");
  ASSERT_NE(tried, std::string::npos) << out;
  EXPECT_EQ(out.find("trying ", tried + 1), std::string::npos) << out;
  EXPECT_EQ(commandOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + mov + "'"), "160,120\n");
}

TEST(HostProxy, NamedEncoderIsUsedAlone) {
  TempDir dir;
  const std::string mov = dir.file("p.mov");
  const std::string out = commandOutput(ostrelCommand("proxy " + fixturePath("h264_aac.mp4") + " " + mov +
                                               " --encoder no_such_encoder 2>&1; echo status=$?"));
  EXPECT_NE(out.find("Specified encoder not found."), std::string::npos) << out;
  EXPECT_EQ(out.find("libx264"), std::string::npos) << out;
  EXPECT_NE(out.find("status=1"), std::string::npos) << out;
  EXPECT_EQ(fileSize(mov), -1);
}

TEST(HostMediaTools, BadArgumentsAndFilesFailCleanly) {
  TempDir dir;
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"waveform", 2},
      {"waveform " + fixturePath("h264_aac.mp4"), 2},
      {"waveform " + fixturePath("h264_aac.mp4") + " " + dir.file("a.wf") + " --png", 2},
      {"waveform " + fixturePath("h264_aac.mp4") + " " + dir.file("a.wf") + " --bogus", 2},
      {"waveform " + dir.file("missing.mp4") + " " + dir.file("a.wf"), 1},
      {"waveform " + fixturePath("video_only.mp4") + " " + dir.file("a.wf"), 1},
      {"waveform " + fixturePath("h264_aac.mp4") + " " + dir.file("no/dir/a.wf"), 1},
      {"waveform " + fixturePath("h264_aac.mp4") + " " + dir.file("b.wf") + " --png " + dir.file("no/dir/a.png"), 1},
      {"proxy", 2},
      {"proxy " + fixturePath("h264_aac.mp4") + " " + dir.file("a.mov") + " --kbps abc", 2},
      {"proxy " + fixturePath("h264_aac.mp4") + " " + dir.file("a.mov") + " --kbps 0", 2},
      {"proxy " + dir.file("missing.mp4") + " " + dir.file("a.mov"), 1},
      {"proxy " + fixturePath("audio_only.m4a") + " " + dir.file("a.mov"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(runCommand(ostrelCommand(c.args) + " >/dev/null 2>&1"), c.status);
  }
  const std::string message = commandOutput(ostrelCommand("waveform " + fixturePath("video_only.mp4") + " " + dir.file("c.wf")) + " 2>&1");
  EXPECT_NE(message.find("no audio stream"), std::string::npos) << message;
  const std::string proxyMessage = commandOutput(ostrelCommand("proxy " + dir.file("missing.mp4") + " " + dir.file("c.mov")) + " 2>&1");
  EXPECT_NE(proxyMessage.find("Failed to open input file."), std::string::npos) << proxyMessage;
  // A bad input is not retried with every encoder: one is tried.
  const size_t tried = proxyMessage.find("trying ");
  ASSERT_NE(tried, std::string::npos) << proxyMessage;
  EXPECT_EQ(proxyMessage.find("trying ", tried + 1), std::string::npos) << proxyMessage;
  // Nor is an output no encoder can write: no encoder is tried at all.
  const std::string outputMessage = commandOutput(
      ostrelCommand("proxy " + fixturePath("h264_aac.mp4") + " " + dir.file("no/such/folder/c.mov")) + " 2>&1");
  EXPECT_NE(outputMessage.find("no/such/folder does not exist"), std::string::npos) << outputMessage;
  EXPECT_EQ(outputMessage.find("trying"), std::string::npos) << outputMessage;
}

TEST(HostMediaTools, HelpDescribesEachCommand) {
  for (const char* command : {"waveform", "proxy"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(runCommand(ostrelCommand(std::string(command) + " --help >/dev/null")), 0);
    const std::string text = commandOutput(ostrelCommand(std::string(command) + " --help"));
    EXPECT_NE(text.find(std::string("usage: ostrel ") + command), std::string::npos) << text;
  }
}

}  // namespace
