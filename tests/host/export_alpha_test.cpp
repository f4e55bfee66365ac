// A source with alpha, drawn by the video layer over another layer, shows
// that layer through its transparent parts; a source without alpha covers it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/fixtures.h"
#include "support/rgb_frame.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::pixelAt;
using ostrel::test::Rgb;
using ostrel::test::rgbFrame;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

// The alpha fixtures are green in three bands of a third of the width each:
// alpha 0, 128 and 255. Over red, premultiplied "over" gives red, an even
// mix and green; raw video keeps the canvas free of coding noise.
TEST(HostExportAlpha, VideoLayerOverARectShowsTheSourcesAlpha) {
  constexpr int kWidth = 192, kHeight = 108;
  const Rgb red{255, 0, 0}, mix{127, 128, 0}, green{0, 255, 0};
  const struct {
    const char* file;
    Rgb bands[3];
  } cases[] = {
      {"alpha_qtrle.mov", {red, mix, green}},
      {"alpha_png.mov", {red, mix, green}},
      {"alpha_vp9.webm", {red, mix, green}},
      // The size of the canvas: drawn one to one, not scaled.
      {"alpha_qtrle_1080.mov", {red, mix, green}},
      // No alpha: the video covers the rect everywhere (the top half of
      // frame 0's stripes is black, the bottom half grey).
      {"tiny.mp4", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string scene = dir.file("scene.json"), out = dir.file("out.nut");
    std::ofstream(scene) << R"({ "source": ")" << fixturePath(c.file) << R"(", "out": 3,
      "output": { "width": )" << kWidth << R"(, "height": )" << kHeight << R"(, "codec": "rawvideo", "audio": false },
      "background": "#0000FF",
      "layers": [ { "type": "rect", "color": "#FF0000" }, { "type": "video" } ] })";
    ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " >/dev/null 2>&1"), 0);
    for (int frame : {0, 2}) {
      SCOPED_TRACE(frame);
      const std::string rgb = rgbFrame(out, frame);
      ASSERT_EQ(rgb.size(), size_t{kWidth} * kHeight * 3);
      for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        // The middle of the band, in the top half (the stripes of tiny.mp4).
        ostrel::test::expectNear(pixelAt(rgb, kWidth, kWidth / 6 + band * kWidth / 3, kHeight / 4), c.bands[band],
                                 12);
      }
    }
  }
}

}  // namespace
