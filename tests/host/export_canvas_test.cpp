// `ostrel export` composes on the scene's canvas: a portrait, square or 4K
// output is drawn at its own size, nothing stretched; a turned phone clip
// fills a portrait frame upright; the cover fit fills a box; a canvas
// stretched into another aspect is announced on the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/rgb_frame.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::expectNear;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::pixelAt;
using ostrel::test::Rgb;
using ostrel::test::rgbFrame;
using ostrel::test::TempDir;

struct Exported {
  int status = -1;
  std::string console;
  std::string rgb;  // frame 0 as packed RGB
};

// Exports `scene` (JSON) as raw BGRA video without sound; frame 0 of it.
Exported exportFrame(const std::string& scene) {
  TempDir dir;
  const std::string path = dir.file("scene.json"), out = dir.file("out.nut");
  std::ofstream(path) << scene;
  Exported e;
  e.console = commandOutput(ostrelCommand("export " + path + " " + out) + " 2>&1; echo \"status=$?\"");
  const size_t at = e.console.rfind("status=");
  if (at != std::string::npos) e.status = std::stoi(e.console.substr(at + 7));
  if (e.status == 0) e.rgb = rgbFrame(out, 0);
  return e;
}

std::string scene(const std::string& source, const std::string& fields, const std::string& layers) {
  return R"({ "source": ")" + fixturePath(source) + R"(", "out": 1, )" + fields +
         R"(, "background": "#0000FF", "layers": [ )" + layers + " ] }";
}

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The bounding box of the pixels near `colour` inside [x0, x1) x [y0, y1).
Ink inkOf(const std::string& rgb, int width, Rgb colour, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb p = pixelAt(rgb, width, x, y);
      if (std::abs(p.r - colour.r) > 40 || std::abs(p.g - colour.g) > 40 || std::abs(p.b - colour.b) > 40) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// A one-source scene with a title, a shape and a table, placed in canvas
// pixels near the canvas's far edges: at the output's size each lands where
// it was put and a circle stays round.
TEST(HostExportCanvas, PortraitSquareAnd4KComeOutAtTheirSizeUnstretched) {
  const struct {
    int width, height;
  } canvases[] = {{1080, 1920}, {1080, 1080}, {3840, 2160}};
  for (const auto& c : canvases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const int w = c.width, h = c.height;
    char layers[2048];
    // The circle: 300 px about (w - 200, h - 200); the table's 2-px grid at
    // (60, h - 300); the title above the circle.
    std::snprintf(layers, sizeof layers, R"(
      { "type": "video" },
      { "type": "shape", "kind": "ellipse", "fill": "#FF0000", "x": %d, "y": %d, "width": 300, "height": 300 },
      { "type": "text", "text": "Title", "size": 80, "color": "#00FF00", "x": %d, "y": %d },
      { "type": "table", "x": 60, "y": %d, "columnWidths": [200, 200], "rowHeights": [60, 60],
        "cells": [["a", "b"], ["c", "d"]], "back": "#000000", "header": "#000000", "grid": "#FFFF00" })",
                  w - 200, h - 200, w / 2, h / 3, h - 300);
    const Exported e = exportFrame(scene("tiny.mp4", R"("canvas": { "width": )" + std::to_string(w) +
                                                         R"(, "height": )" + std::to_string(h) +
                                                         R"( }, "output": { "codec": "rawvideo", "audio": false })",
                                         layers));
    ASSERT_EQ(e.status, 0) << e.console;
    EXPECT_EQ(e.console.find("warning"), std::string::npos) << e.console;
    ASSERT_EQ(e.rgb.size(), size_t(w) * h * 3);
    const Ink circle = inkOf(e.rgb, w, {255, 0, 0}, w - 400, h - 400, w, h);
    EXPECT_NEAR(circle.left, w - 350, 1);
    EXPECT_NEAR(circle.right, w - 51, 1);
    EXPECT_NEAR(circle.top, h - 350, 1);
    EXPECT_NEAR(circle.bottom, h - 51, 1);
    const Ink grid = inkOf(e.rgb, w, {255, 255, 0}, 0, h - 400, w / 2, h);
    EXPECT_NEAR(grid.left, 59, 1);
    EXPECT_NEAR(grid.top, h - 301, 1);
    EXPECT_NEAR(grid.width(), 402, 2);
    EXPECT_NEAR(grid.height(), 122, 2);
    const Ink title = inkOf(e.rgb, w, {0, 255, 0}, 0, 0, w, h / 2);
    ASSERT_GE(title.right, 0) << "no title";
    // Centred on x, the baseline at y: 80 px type.
    EXPECT_NEAR((title.left + title.right) / 2.0, w / 2.0, 4);
    EXPECT_NEAR(title.bottom, h / 3, 3);
    EXPECT_NEAR(title.height(), 59, 4);  // the cap height of 80 px DejaVu Sans
  }
}

// The 192 x 108 phone clip turned 90 degrees shows 108 x 192 upright: on a
// 1080 x 1920 canvas a plain video layer fills the frame. Frame 0's stored
// top half is black (its stripes), the bottom half grey; upright, the
// stored top is on the right.
TEST(HostExportCanvas, TurnedPhoneClipFillsThePortraitFrameUpright) {
  const Rgb grey{128, 128, 128}, black{0, 0, 0};
  const Exported e = exportFrame(scene("rotated_90.mp4",
                                       R"("canvas": { "width": 1080, "height": 1920 },
                                          "output": { "width": 270, "height": 480, "codec": "rawvideo", "audio": false })",
                                       R"({ "type": "video" })"));
  ASSERT_EQ(e.status, 0) << e.console;
  ASSERT_EQ(e.rgb.size(), 270u * 480 * 3);
  for (int y : {2, 240, 477}) {
    SCOPED_TRACE("row " + std::to_string(y));
    expectNear(pixelAt(e.rgb, 270, 2, y), grey, 24);  // no blue background at the edges
    expectNear(pixelAt(e.rgb, 270, 100, y), grey, 24);
    expectNear(pixelAt(e.rgb, 270, 170, y), black, 24);
    expectNear(pixelAt(e.rgb, 270, 267, y), black, 24);
  }
}

// The cover fit fills the layer's box with the picture at its shown aspect
// and cuts off what overflows, centred: the 16:9 fixture in a square box
// shows its middle, the black top and grey bottom halves, with no background.
TEST(HostExportCanvas, CoverFillsTheBoxAndCutsTheOverflow) {
  const Rgb grey{128, 128, 128}, black{0, 0, 0}, blue{0, 0, 255};
  const struct {
    const char* label;
    const char* source;
    const char* layer;
    std::vector<std::pair<std::pair<int, int>, Rgb>> probes;
  } cases[] = {
      // 320 x 240 (4:3) in the 360 x 360 canvas: 480 x 360, cut left and right.
      {"landscape in a square", "h264_aac.mp4", R"({ "type": "video", "fit": "cover" })",
       {{{1, 1}, black}, {{358, 1}, black}, {{1, 358}, grey}, {{358, 358}, grey}, {{180, 170}, black}}},
      // The turned phone clip (108 x 192 upright) in a 360 x 100 box: cut
      // above and below, the grey left half and the black right half.
      {"turned in a wide box", "rotated_90.mp4",
       R"({ "type": "video", "fit": "cover", "y": 180, "height": 100 })",
       {{{2, 135}, grey}, {{2, 226}, grey}, {{357, 135}, black}, {{180, 100}, blue}, {{180, 260}, blue}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Exported e = exportFrame(scene(c.source,
                                         R"("canvas": { "width": 360, "height": 360 },
                                            "output": { "codec": "rawvideo", "audio": false })",
                                         c.layer));
    ASSERT_EQ(e.status, 0) << e.console;
    ASSERT_EQ(e.rgb.size(), 360u * 360 * 3);
    for (const auto& [at, want] : c.probes) {
      SCOPED_TRACE("at " + std::to_string(at.first) + ", " + std::to_string(at.second));
      expectNear(pixelAt(e.rgb, 360, at.first, at.second), want, 24);
    }
  }
}

// A white line 1 px wide at a whole-pixel position of the 4K canvas is one
// pixel of the 4K output; drawn on the 1080p canvas and scaled up, it is
// spread over several.
TEST(HostExportCanvas, OnePixelLineOnThe4KCanvasIsOnePixelWide) {
  const std::string output = R"("output": { "width": 3840, "height": 2160, "codec": "rawvideo", "audio": false })";
  const struct {
    const char* canvas;
    float lineX;  // the line's centre in canvas pixels
    bool sharp;
  } cases[] = {
      {R"("canvas": { "width": 3840, "height": 2160 }, )", 2000.5f, true},
      {"", 1000.5f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sharp ? "4K canvas" : "1080p canvas");
    const std::string layer = R"({ "type": "rect", "color": "#FFFFFF", "width": 1, "x": )" + std::to_string(c.lineX) + "}";
    // Black under the line: the source is not drawn.
    const Exported e = exportFrame(R"({ "source": ")" + fixturePath("tiny.mp4") + R"(", "out": 1, )" + c.canvas +
                                   output + R"(, "background": "#000000", "layers": [ )" + layer + " ] }");
    ASSERT_EQ(e.status, 0) << e.console;
    ASSERT_EQ(e.rgb.size(), 3840u * 2160 * 3);
    for (int y : {0, 1080, 2159}) {
      int lit = 0;  // columns the line brightens
      for (int x = 1990; x < 2010; ++x) lit += pixelAt(e.rgb, 3840, x, y).g > 8;
      if (c.sharp) {
        EXPECT_EQ(lit, 1) << "row " << y;
        expectNear(pixelAt(e.rgb, 3840, 2000, y), {255, 255, 255}, 0);
      } else {
        EXPECT_GE(lit, 2) << "row " << y;
      }
    }
  }
}

// A canvas stretched into an output of another aspect distorts everything:
// the console says so before rendering, and what to set; other fits and
// matching aspects say nothing.
TEST(HostExportCanvas, StretchIntoAnotherAspectIsAnnounced) {
  const struct {
    std::string fields;
    std::string warning;  // empty: none
  } cases[] = {
      {R"("output": { "width": 1080, "height": 1920, "codec": "rawvideo", "audio": false })",
       "ostrel export: warning: the 1920 x 1080 canvas is stretched into the 1080 x 1920 output, so every picture "
       "and title comes out narrowed by 68 %"},
      {R"("canvas": { "width": 1080, "height": 1920 }, "output": { "width": 1920, "height": 1080, "codec": "rawvideo", "audio": false })",
       "the 1080 x 1920 canvas is stretched into the 1920 x 1080 output, so every picture and title comes out "
       "widened by 216 %"},
      {R"("output": { "width": 1080, "height": 1920, "fit": "height", "codec": "rawvideo", "audio": false })", ""},
      {R"("output": { "width": 1280, "height": 720, "codec": "rawvideo", "audio": false })", ""},
      // 854 x 480 is 16:9 within 0.1 %.
      {R"("output": { "width": 854, "height": 480, "codec": "rawvideo", "audio": false })", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const Exported e = exportFrame(scene("tiny.mp4", c.fields, R"({ "type": "video" })"));
    ASSERT_EQ(e.status, 0) << e.console;
    const bool warned = e.console.find("is stretched into the") != std::string::npos;
    EXPECT_EQ(warned, !c.warning.empty()) << e.console;
    if (!c.warning.empty()) {
      EXPECT_NE(e.console.find(c.warning), std::string::npos) << e.console;
      EXPECT_NE(e.console.find("\"canvas\""), std::string::npos) << e.console;
      EXPECT_NE(e.console.find("\"output.fit\""), std::string::npos) << e.console;
    }
  }
}

}  // namespace
