// A source whose video fills the canvas one to one is exported as its
// decoded 4:2:0 picture with the other layers laid over it: every sample the
// layers leave is the decoder's own, the layers look as they do when the
// video is drawn on the canvas (--through-canvas), and a scene the shortcut
// does not fit gives exactly the canvas's frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::TempDir;

constexpr int kWidth = 320, kHeight = 240,
              kFrames = 10;  // h264_aac.mp4's size; frames exported
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3 / 2;

// The first `frames` frames of `file` as 4:2:0 planes, decoded by the
// ffmpeg program.
std::string yuvFrames(const std::string &file, int frames = kFrames) {
  return commandOutput("ffmpeg -v error -i '" + file + "' -frames:v " + std::to_string(frames) +
                       " -f rawvideo -pix_fmt yuv420p -");
}

struct Exported {
  std::string console;
  std::string yuv;  // every frame's planes
};

// Exports `layers` over h264_aac.mp4 as raw 4:2:0 video into NUT with
// `output` fields added and `options` on the command line.
Exported exportYuv(const std::string &layers, const std::string &options = "",
                   const std::string &output = R"("pixelFormat": "yuv420p")") {
  TempDir dir;
  const std::string scene = dir.file("scene.json"), out = dir.file("out.nut");
  std::ofstream(scene) << R"({ "source": ")" << fixturePath("h264_aac.mp4")
                       << R"(", "canvas": { "width": 320, "height": 240 }, "background": "#0000FF",
                             "output": { "width": 320, "height": 240, "codec": "rawvideo", "audio": false, )"
                       << output << R"( }, "layers": [ )" << layers << " ] }";
  Exported e;
  e.console = commandOutput(
      ostrelCommand("export " + scene + " " + out + " --frames " + std::to_string(kFrames) + " " + options) +
      " 2>&1; echo \"status=$?\"");
  if (e.console.find("status=0") != std::string::npos) e.yuv = yuvFrames(out);
  return e;
}

// Which plane a byte of a frame belongs to, and where: x, y in pixels of
// that plane.
struct Sample {
  int plane, x, y;
};
Sample sampleAt(size_t offset) {
  const size_t luma = size_t(kWidth) * kHeight, chroma = luma / 4;
  if (offset < luma) return {0, int(offset % kWidth), int(offset / kWidth)};
  offset -= luma;
  const int plane = offset < chroma ? 1 : 2;
  offset %= chroma;
  return {plane, int(offset % (kWidth / 2)), int(offset / (kWidth / 2))};
}

// [x0, x1) x [y0, y1) in luma pixels.
struct Box {
  int x0, y0, x1, y1;
  bool holds(const Sample &s) const {
    const int scale = s.plane == 0 ? 1 : 2;
    return s.x * scale + scale > x0 && s.x * scale < x1 && s.y * scale + scale > y0 && s.y * scale < y1;
  }
};

double lumaPsnr(const std::string &a, const std::string &b, int frame) {
  double squares = 0;
  const size_t first = size_t(frame) * kFrameBytes, luma = size_t(kWidth) * kHeight;
  for (size_t i = first; i < first + luma; ++i) {
    const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    squares += d * d;
  }
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(luma) / squares);
}

// An opaque box (even-aligned, so its chroma is its own), a half-clear one
// shown on frames 0-4 only, and a title: typed out (drawn anew on each
// frame), typed out from frame 5 on, or still (the three layers are then
// laid over the picture from their flattened pixels).
constexpr const char *kBoxes = R"(
  { "type": "video" },
  { "type": "rect", "color": "#FF2010", "x": 80, "y": 60, "width": 64, "height": 48 },
  { "type": "rect", "color": "#20FF40", "opacity": 0.5, "x": 240, "y": 60, "width": 60, "height": 40, "to": 5 },)";
constexpr const char *kTitles[] = {
    R"({ "type": "text", "text": "Typed", "size": 28, "color": "#FFFFFF", "x": 160, "y": 200, "typewriter": 40 })",
    R"({ "type": "text", "text": "Typed", "size": 28, "color": "#FFFFFF", "x": 160, "y": 200, "typewriter": 40,
         "from": 5 })",
    R"({ "type": "text", "text": "Still", "size": 28, "color": "#FFFFFF", "x": 160, "y": 200 })",
};
constexpr Box kOpaque{48, 36, 112, 84}, kHalfClear{210, 40, 270, 80}, kTitleBand{0, 160, kWidth, kHeight};

TEST(HostExportOverPicture, LayersOverAFullCanvasVideoKeepTheDecodedPictureElsewhere) {
  constexpr int kSourceFrames = 25;  // what 10 output frames at 10 fps show
  const std::string source = yuvFrames(fixturePath("h264_aac.mp4"), kSourceFrames);
  ASSERT_EQ(source.size(), kFrameBytes * kSourceFrames);
  for (const char *title : kTitles) {
    SCOPED_TRACE(title);
    // Output frame k shows the source frame j (at j / 25 s) nearest its
    // time among those less than half an output frame after it (a tie to
    // the later one): k at 25 fps, k / 2 at 50, 2.5 k rounded up at 10. At 50 fps each source
    // frame shows twice, and on frame 5 (source frame 2 again) the
    // half-clear box goes and the typed title may come: the picture shown
    // again must be itself again under other layers. At 10 fps the output
    // passes over source frames, which must not be written into a frame
    // the writer still reads.
    const struct {
      int fps;
      int (*shownOf)(int);
    } rates[] = {{25, [](int k) { return k; }},
                 {50, [](int k) { return k / 2; }},
                 {10, [](int k) { return (5 * k + 1) / 2; }}};
    for (const auto &rate : rates) {
      SCOPED_TRACE(std::to_string(rate.fps) + " fps");
      const std::string layers = std::string(kBoxes) + title;
      const std::string output = std::string(R"("pixelFormat": "yuv420p", "fps": )") + std::to_string(rate.fps);
      const Exported over = exportYuv(layers, "", output), canvas = exportYuv(layers, "--through-canvas", output);
      ASSERT_EQ(over.yuv.size(), kFrameBytes * kFrames) << over.console;
      ASSERT_EQ(canvas.yuv.size(), kFrameBytes * kFrames) << canvas.console;
      int differentFromSource = 0;
      for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        int untouchedWrong = 0, opaqueWrong = 0, halfClearSame = 0;
        const size_t shown = size_t(rate.shownOf(f)) * kFrameBytes;
        for (size_t i = 0; i < kFrameBytes; ++i) {
          const size_t at = size_t(f) * kFrameBytes + i;
          const Sample s = sampleAt(i);
          if (kOpaque.holds(s)) {
            // Ink of one colour whole: the same value either way.
            opaqueWrong += over.yuv[at] != canvas.yuv[at];
          } else if (kHalfClear.holds(s)) {
            halfClearSame += over.yuv[at] == source[shown + i];
          } else if (!kTitleBand.holds(s)) {
            untouchedWrong += over.yuv[at] != source[shown + i];
            differentFromSource += canvas.yuv[at] != source[shown + i];
          }
        }
        EXPECT_EQ(untouchedWrong, 0);
        EXPECT_EQ(opaqueWrong, 0);
        // The half-clear box shows on frames 0-4 and is gone after, leaving
        // nothing behind on the canvas.
        const int halfClearSamples = (kHalfClear.x1 - kHalfClear.x0) * (kHalfClear.y1 - kHalfClear.y0) * 3 / 2;
        if (f < 5) {
          EXPECT_LT(halfClearSame, halfClearSamples / 10);
        } else {
          EXPECT_EQ(halfClearSame, halfClearSamples);
        }
        // Through the canvas the picture goes to BGRA and back: near, not equal.
        EXPECT_GE(lumaPsnr(over.yuv, canvas.yuv, f), 45);
      }
      EXPECT_GT(differentFromSource, 0) << "the canvas's round trip should round some samples";
      // The title is typed out: its band differs from the source on the last
      // frame.
      const size_t last = size_t(kFrames - 1) * kFrameBytes, lastShown = size_t(rate.shownOf(kFrames - 1)) * kFrameBytes;
      int titleInk = 0;
      for (size_t i = 0; i < kFrameBytes; ++i)
        if (kTitleBand.holds(sampleAt(i))) titleInk += over.yuv[last + i] != source[lastShown + i];
      EXPECT_GT(titleInk, 100);
    }
  }
}

// A still layer shown on every other output frame, over a picture that
// shows on two frames in a row (29.97 fps at 60): the frame without it lends
// the picture's buffer to the writer as it is, and the next lays the layer
// into that same buffer, which must wait until the writer (the raw muxer's
// copy, or libx264 taking it in) has read it. Laid too early, the square
// shows on the frames without it; a thread checker cannot see that, as the
// reads are inside the encoder, so the decoded frames are checked. A plate
// that comes on a frame of its own must not show on the frame before.
TEST(HostExportOverPicture, AStillLayerShowsOnlyOnItsFramesWhenThePictureRepeats) {
  TempDir dir;
  const std::string source = dir.file("ntsc.mp4");
  // A flat dark picture: any white sample in the square's place is the
  // square. Pictures at 30000/1001 fps, output at 60: each shows twice.
  ASSERT_EQ(ostrel::test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=0x203040:size=320x240:rate=30000/1001 "
                                     "-frames:v 61 -c:v libx264 -pix_fmt yuv420p '" +
                                     source + "'"),
            0);
  constexpr int kOutFrames = 120, kSquareFrames = 60;  // the square on the odd ones of the first 60
  std::string layers = R"({ "type": "video" })";
  for (int f = 1; f < kSquareFrames; f += 2) {
    layers += R"(, { "type": "rect", "color": "#FFFFFF", "x": 160, "y": 120, "width": 64, "height": 64, "from": )" +
              std::to_string(f) + R"(, "to": )" + std::to_string(f + 1) + " }";
  }
  layers += R"(, { "type": "text", "text": "Plate", "size": 24, "color": "#000000", "x": 160, "y": 40, "from": 91,
                 "plate": { "style": 0, "fill": "#FFFFFF", "padding": 8 } })";
  const Box square{136, 96, 184, 144}, plate{120, 20, 200, 44};
  // Near-white luma samples of frame f inside `box`.
  auto whiteIn = [](const std::string &luma, int f, const Box &box) {
    int white = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x)
        white += uint8_t(luma[size_t(f) * kWidth * kHeight + size_t(y) * kWidth + size_t(x)]) >= 200;
    return white;
  };
  const struct {
    const char *codec, *file, *pixelFormat;
  } outputs[] = {{"libx264", "out.mp4", ""}, {"rawvideo", "out.nut", R"(, "pixelFormat": "yuv420p")"}};
  for (const auto &output : outputs) {
    // The writer's timing decides how often it shows: a few runs each.
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(std::string(output.codec) + " run " + std::to_string(run));
      const std::string scene = dir.file("scene.json"), out = dir.file(output.file);
      std::ofstream(scene) << R"({ "source": ")" << source << R"(", "canvas": { "width": 320, "height": 240 },
          "output": { "fps": 60, "audio": false, "codec": ")"
                           << output.codec << '"' << output.pixelFormat << R"( }, "layers": [ )" << layers << " ] }";
      const std::string console = commandOutput(ostrelCommand("export " + scene + " " + out + " --frames " +
                                                              std::to_string(kOutFrames)) +
                                                " 2>&1; echo \"status=$?\"");
      ASSERT_NE(console.find("status=0"), std::string::npos) << console;
      const std::string luma = commandOutput("ffmpeg -v error -i '" + out + "' -f rawvideo -pix_fmt gray -");
      ASSERT_EQ(luma.size(), size_t(kWidth) * kHeight * kOutFrames);
      const int squareSamples = (square.x1 - square.x0) * (square.y1 - square.y0);
      int squareWhereNone = 0, squareMissing = 0, plateEarly = 0, plateMissing = 0;
      for (int f = 0; f < kOutFrames; ++f) {
        const bool squareShows = f < kSquareFrames && f % 2 == 1;
        const int white = whiteIn(luma, f, square);
        squareWhereNone += !squareShows && white > 0;
        squareMissing += squareShows && white < squareSamples * 9 / 10;
        const int plateWhite = whiteIn(luma, f, plate);
        plateEarly += f < 91 && plateWhite > 0;
        plateMissing += f >= 91 && plateWhite == 0;
      }
      EXPECT_EQ(squareWhereNone, 0) << "frames showing the square where it is not";
      EXPECT_EQ(squareMissing, 0);
      EXPECT_EQ(plateEarly, 0) << "frames showing the plate before it comes";
      EXPECT_EQ(plateMissing, 0);
    }
  }
}

// Scenes the shortcut does not fit are composed on the canvas: their frames
// are exactly those of --through-canvas.
TEST(HostExportOverPicture, OtherScenesGoThroughTheCanvas) {
  const struct {
    const char *name;
    std::string layers, output;
  } cases[] = {
      {"scaled video",
       R"({ "type": "video", "scale": 0.5 }, { "type": "rect", "color": "#FF0000", "width": 20, "height": 20 })",
       R"("pixelFormat": "yuv420p")"},
      {"video not opaque", R"({ "type": "video", "opacity": 0.8 })", R"("pixelFormat": "yuv420p")"},
      {"video shown late", R"({ "type": "video", "from": 3 })", R"("pixelFormat": "yuv420p")"},
      {"video over a layer",
       R"({ "type": "rect", "color": "#FF0000", "width": 20, "height": 20 }, { "type": "video" })",
       R"("pixelFormat": "yuv420p")"},
      {"BGRA output", R"({ "type": "video" })", R"("pixelFormat": "bgra")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Exported plain = exportYuv(c.layers, "", c.output),
                   canvas = exportYuv(c.layers, "--through-canvas", c.output);
    ASSERT_EQ(plain.yuv.size(), kFrameBytes * kFrames) << plain.console;
    EXPECT_TRUE(plain.yuv == canvas.yuv);
  }
}

}  // namespace
