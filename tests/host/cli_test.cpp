// The ostrel host end to end: run the real program on the generated media and
// check what it writes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::binPath;
using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

std::string ostrel(const std::string& args) { return binPath("ostrel") + " " + args; }

struct PngSize {
  int width = 0, height = 0;
  bool ok = false;
};

PngSize pngSize(const std::string& path) {
  PngSize s;
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    s = {cairo_image_surface_get_width(png), cairo_image_surface_get_height(png), true};
  }
  cairo_surface_destroy(png);
  return s;
}

TEST(HostThumbs, WritesAContactSheetOfTheAskedGrid) {
  TempDir dir;
  const std::string out = dir.file("sheet.png");
  ASSERT_EQ(runCommand(ostrel("thumbs " + fixturePath("h264_aac.mp4") + " " + out + " --count 6 --width 160")), 0);
  const PngSize size = pngSize(out);
  ASSERT_TRUE(size.ok);
  // 320 x 240 source at divisor 2: 160 x 120 thumbnails, 4 columns, 2 rows,
  // 8-pixel gaps and a 22-pixel label line under each.
  EXPECT_EQ(size.width, 4 * (160 + 8) + 8);
  EXPECT_EQ(size.height, 2 * (120 + 22 + 8) + 8);
}

// Bad input gives a message and a non-zero status, never a crash (a signal
// shows as status -1 or > 128 here).
TEST(HostErrors, BadArgumentsAndFilesFailCleanly) {
  TempDir dir;
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {"nosuchcommand", 2},
      {"info", 2},
      {"info " + dir.file("missing.mp4"), 1},
      {"info " + fixturePath("not_media.mp4"), 1},
      {"info " + fixturePath("empty.mp4"), 1},
      {"thumbs " + fixturePath("h264_aac.mp4"), 2},
      {"thumbs " + fixturePath("h264_aac.mp4") + " " + dir.file("a.png") + " --count x", 2},
      {"thumbs " + fixturePath("audio_only.m4a") + " " + dir.file("a.png"), 1},
      {"thumbs " + fixturePath("h264_aac.mp4") + " " + dir.file("no/such/dir/a.png"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(runCommand(ostrel(c.args) + " >/dev/null 2>&1"), c.status);
  }
  const std::string message = commandOutput(ostrel("info " + dir.file("missing.mp4")) + " 2>&1");
  EXPECT_NE(message.find("missing.mp4"), std::string::npos) << message;
}

TEST(HostHelp, EveryCommandDescribesItself) {
  for (const char* command : {"info", "thumbs"}) {
    SCOPED_TRACE(command);
    const std::string text = commandOutput(ostrel(std::string(command) + " --help"));
    EXPECT_NE(text.find("usage: ostrel"), std::string::npos) << text;
  }
}

}  // namespace
