// The ostrel host end to end: run the real program on the generated media and
// check what it writes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <fstream>
#include <string>
#include <tuple>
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
using ostrel::test::runCommand;
using ostrel::test::TempDir;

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

// The B, G, R bytes of one pixel of a PNG (-1s when it cannot be read).
std::vector<int> pngPixel(const std::string& path, int x, int y) {
  std::vector<int> bgr{-1, -1, -1};
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(png) &&
      y < cairo_image_surface_get_height(png)) {
    cairo_surface_flush(png);
    const uint8_t* p = cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png) + x * 4;
    bgr = {p[0], p[1], p[2]};
  }
  cairo_surface_destroy(png);
  return bgr;
}

TEST(HostThumbs, WritesAContactSheetOfTheAskedGrid) {
  TempDir dir;
  const std::string out = dir.file("sheet.png");
  ASSERT_EQ(runCommand(ostrelCommand("thumbs " + fixturePath("h264_aac.mp4") + " " + out + " --count 6 --width 160")), 0);
  const PngSize size = pngSize(out);
  ASSERT_TRUE(size.ok);
  // 320 x 240 source at divisor 2: 160 x 120 thumbnails, 4 columns, 2 rows,
  // 8-pixel gaps and a 22-pixel label line under each.
  EXPECT_EQ(size.width, 4 * (160 + 8) + 8);
  EXPECT_EQ(size.height, 2 * (120 + 22 + 8) + 8);
}

// A 2 x 2 clip: every thumbnail is fetched into a buffer of exactly its
// size (the converter wrote past it, and freeing the sheet aborted), and
// drawn 160 pixels wide in its own colour with sharp edges, so the labels
// under the cells do not run into each other.
TEST(HostThumbs, SheetOfATwoByTwoClip) {
  TempDir dir;
  const std::string out = dir.file("sheet.png");
  const std::string printed =
      commandOutput(ostrelCommand("thumbs " + fixturePath("h264_2x2.mp4") + " " + out + " --count 4") + "; echo status=$?");
  EXPECT_NE(printed.find("4 thumbnails of 160 x 160 enlarged from 2 x 2 (0 could not be fetched)"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("status=0"), std::string::npos) << printed;
  const PngSize size = pngSize(out);
  EXPECT_EQ(size.width, 4 * (160 + 8) + 8);
  EXPECT_EQ(size.height, 160 + 22 + 2 * 8);
  // Colour 0x3060C0 from corner to corner of the first cell.
  for (int at : {8, 8 + 80, 8 + 159}) {
    const std::vector<int> bgr = pngPixel(out, at, at);
    EXPECT_NEAR(bgr[0], 0xC0, 12) << at;
    EXPECT_NEAR(bgr[2], 0x30, 12) << at;
  }
  // The gap between two cells stays background: no label reaches into it.
  for (int y = 8 + 160; y < 8 + 160 + 22; ++y) {
    const std::vector<int> gap = pngPixel(out, 8 + 160 + 4, y);
    EXPECT_EQ(gap, pngPixel(out, 2, 2)) << y;
  }
}

// Key frames 300 frames apart (x264 writes 250 by default): every thumbnail
// is fetched, also those far from their key frame.
TEST(HostThumbs, EveryThumbnailOfALongKeyFrameInterval) {
  TempDir dir;
  const std::string out = dir.file("sheet.png");
  const std::string printed = commandOutput(
      ostrelCommand("thumbs " + fixturePath("long_gop.mp4") + " " + out + " --count 12 --width 160") + "; echo status=$?");
  EXPECT_NE(printed.find("12 thumbnails of 160 x 120 (0 could not be fetched)"), std::string::npos) << printed;
  EXPECT_NE(printed.find("status=0"), std::string::npos) << printed;
}

// Thumbnails show the picture upright at its display size: a clip turned
// 90 degrees has its stored top (frame 0's black stripes) on the right and
// the grey bottom on the left; anamorphic pixels come out stretched.
TEST(HostThumbs, ShowsTurnedAndAnamorphicPicturesAsDisplayed) {
  TempDir dir;
  const std::string turned = dir.file("turned.png");
  ASSERT_EQ(runCommand(ostrelCommand("thumbs " + fixturePath("rotated_90.mp4") + " " + turned + " --count 1") +
                       " >/dev/null"),
            0);
  // 108 x 192 upright, enlarged to the narrowest thumbnail, 160 wide.
  const PngSize size = pngSize(turned);
  EXPECT_EQ(size.width, 160 + 2 * 8);
  EXPECT_EQ(size.height, 284 + 22 + 2 * 8);
  EXPECT_NEAR(pngPixel(turned, 8 + 30, 8 + 142)[1], 128, 12);  // left: the stored bottom, grey
  EXPECT_LT(pngPixel(turned, 8 + 130, 8 + 142)[1], 40);        // right: the stored top, black

  const std::string wide = dir.file("wide.png");
  ASSERT_EQ(runCommand(ostrelCommand("thumbs " + fixturePath("anamorphic_4x3.mp4") + " " + wide +
                                     " --count 1 --width 480") + " >/dev/null"),
            0);
  const PngSize wideSize = pngSize(wide);
  EXPECT_EQ(wideSize.width, 480 + 2 * 8);  // 360 stored pixels at 4:3
  EXPECT_EQ(wideSize.height, 270 + 22 + 2 * 8);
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
      {"export " + dir.file("missing.json") + " " + dir.file("out.mp4"), 1},
      {"export " + fixturePath("not_media.mp4") + " " + dir.file("out.mp4"), 1},
      {"export " + dir.file("missing.json"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(runCommand(ostrelCommand(c.args) + " >/dev/null 2>&1"), c.status);
  }
  const std::string message = commandOutput(ostrelCommand("info " + dir.file("missing.mp4")) + " 2>&1");
  EXPECT_NE(message.find("missing.mp4"), std::string::npos) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  // A file that exists but holds no media is told apart from a missing one.
  { std::ofstream(dir.file("junk.mp4")) << "not media"; }
  const std::string junk = commandOutput(ostrelCommand("info " + dir.file("junk.mp4")) + " 2>&1");
  EXPECT_NE(junk.find("not a media file"), std::string::npos) << junk;
}

TEST(HostHelp, EveryCommandDescribesItself) {
  for (const char* command : {"info", "thumbs", "export"}) {
    SCOPED_TRACE(command);
    const std::string text = commandOutput(ostrelCommand(std::string(command) + " --help"));
    EXPECT_NE(text.find("usage: ostrel"), std::string::npos) << text;
  }
}

}  // namespace

// A 2 s scene over the 25 fps fixture: the MP4 has every frame, the output
// size and a sound track, and the shape and the text plate sit where the
// scene put them (canvas 1920 x 1080 scaled to 640 x 360: a third).
TEST(HostExport, ComposesTheSceneIntoAVideoWithSound) {
  TempDir dir;
  // Two still images of different colours: each must keep its own bitmap.
  for (const auto& [name, r, g, b] : {std::tuple{"red.png", 1.0, 0.0, 0.0}, std::tuple{"magenta.png", 1.0, 0.0, 1.0}}) {
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(png);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(png, dir.file(name).c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
  }
  const std::string scene = dir.file("scene.json");
  {
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({
      "source": "%s", "in": 0, "out": 50,
      "output": { "width": 640, "height": 360, "fit": "stretch" },
      "layers": [
        { "type": "video" },
        { "type": "shape", "kind": "rectangle", "fill": "#00FF00", "x": 300, "y": 800, "width": 240, "height": 240 },
        { "type": "text", "text": "Hi", "size": 80, "x": 1500, "y": 400, "color": "#FFFFFF",
          "plate": { "style": 0, "fill": "#0000FF", "padding": 40 } },
        { "type": "image", "path": "red.png", "x": 1500, "y": 900, "width": 120, "height": 120 },
        { "type": "image", "path": "magenta.png", "x": 1750, "y": 900, "width": 120, "height": 120, "to": 40 }
      ]
    })",
                 fixturePath("h264_aac.mp4").c_str());
    std::fclose(f);
  }
  const std::string out = dir.file("out.mp4");
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " 2>/dev/null"), 0);

  const std::string streams = commandOutput(
      "ffprobe -v error -count_frames -show_entries stream=codec_type,width,height,nb_read_frames -of compact " + out);
  EXPECT_NE(streams.find("codec_type=video|width=640|height=360|nb_read_frames=50"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;

  const std::string rgb = rgbFrame(out, 25);
  ASSERT_EQ(rgb.size(), 640u * 360 * 3);
  expectNear(pixelAt(rgb, 640, 100, 267), {0, 255, 0}, 40);  // shape centre (300, 800) / 3
  expectNear(pixelAt(rgb, 640, 500, 100), {0, 0, 255}, 40);  // plate above the text's ink
  expectNear(pixelAt(rgb, 640, 500, 300), {255, 0, 0}, 40);  // red image at (1500, 900) / 3
  expectNear(pixelAt(rgb, 640, 583, 300), {255, 0, 255}, 40);  // magenta image at (1750, 900) / 3
  // The video's frame-number stripes fill the rest: frame 25 = 0b11001, so
  // the rightmost stripe is white and the one before it black.
  EXPECT_GT(pixelAt(rgb, 640, 630, 40).g, 200);
  EXPECT_LT(pixelAt(rgb, 640, 590, 40).g, 60);
}

// An in point 200 frames after its key frame: further than one ExportSeek
// reads, so the host calls it again until the frame arrives.
TEST(HostExport, InPointFarFromItsKeyFrame) {
  TempDir dir;
  const std::string scene = dir.file("scene.json");
  {
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({
      "source": "%s", "in": 200, "out": 205,
      "output": { "width": 320, "height": 240, "codec": "rawvideo", "audio": false },
      "layers": [ { "type": "video" } ]
    })",
                 fixturePath("long_gop.mp4").c_str());
    std::fclose(f);
  }
  const std::string out = dir.file("out.nut");
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " 2>/dev/null"), 0);
  const std::string streams =
      commandOutput("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of compact " + out);
  EXPECT_NE(streams.find("nb_read_frames=5"), std::string::npos) << streams;
}

// A clip without sound makes thumbnails and exports like any other; the
// export has no audio track.
TEST(HostExport, SourceWithoutSoundGivesAVideoWithoutAudioTrack) {
  TempDir dir;
  const std::string sheet = dir.file("sheet.png");
  ASSERT_EQ(runCommand(ostrelCommand("thumbs " + fixturePath("video_only.mp4") + " " + sheet + " --count 4") +
                       " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(pngSize(sheet).ok);
  const std::string scene = dir.file("scene.json");
  {
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({ "source": "%s", "in": 10, "out": 30, "output": { "width": 320, "height": 240 },
                        "layers": [ { "type": "video" } ] })",
                 fixturePath("video_only.mp4").c_str());
    std::fclose(f);
  }
  const std::string out = dir.file("out.mp4");
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " 2>/dev/null"), 0);
  const std::string streams = commandOutput(
      "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of compact " + out);
  EXPECT_NE(streams.find("codec_type=video|nb_read_frames=20"), std::string::npos) << streams;
  EXPECT_EQ(streams.find("codec_type=audio"), std::string::npos) << streams;
}

// Still layers are drawn once and reused as one image; the frames must look
// as if every layer had been drawn anew (rounding of the premultiplied
// blend aside). Raw video keeps the comparison free of coding noise.
TEST(HostExport, FlattenedStillLayersMatchLayersDrawnEachFrame) {
  TempDir dir;
  const std::string scene = dir.file("scene.json");
  {
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({
      "source": "%s", "in": 10, "out": 16,
      "output": { "width": 640, "height": 360, "codec": "rawvideo", "audio": false },
      "layers": [
        { "type": "video" },
        { "type": "shape", "kind": "star", "fill": [1, 0.8, 0.2, 0.7], "stroke": "#101010", "strokeWidth": 5,
          "x": 500, "y": 500, "width": 300, "height": 300, "rotation": 12, "param1": 5, "param2": 45 },
        { "type": "text", "text": "Still", "size": 90, "x": 1300, "y": 600, "opacity": 0.8,
          "edges": [ { "color": "#FF0000", "width": 5 } ], "shadow": { "distance": 6, "blur": 4 },
          "plate": { "style": 1, "fill": [0, 0, 0.5, 0.6], "radius": 12 } },
        { "type": "text", "text": "late", "size": 60, "x": 400, "y": 950, "from": 3 },
        { "type": "table", "x": 1200, "y": 750, "columnWidths": [200, 200], "rowHeights": [60, 60],
          "cells": [["a", "b"], ["c", "d"]], "opacity": 0.9 }
      ]
    })",
                 fixturePath("h264_aac.mp4").c_str());
    std::fclose(f);
  }
  const std::string flat = dir.file("flat.nut"), direct = dir.file("direct.nut");
  ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + flat) + " 2>/dev/null"), 0);
  ASSERT_EQ(runCommand(ostrelCommand("export --no-flatten " + scene + " " + direct) + " 2>/dev/null"), 0);
  for (int frame : {0, 2, 3, 5}) {
    SCOPED_TRACE(frame);
    const std::string a = rgbFrame(flat, frame), b = rgbFrame(direct, frame);
    ASSERT_EQ(a.size(), 640u * 360 * 3);
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const int d = std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
      worst = std::max(worst, d);
      differing += d > 0;
    }
    EXPECT_LE(worst, 3);
    EXPECT_LT(differing, a.size() / 100);
  }
}

// The export converts the canvas to 4:2:0 with the matrix the output is
// tagged with (BT.709 from 1280 x 720 up, BT.601 below), so a player that
// follows the tags shows the composed colours; raw video does so when the
// scene asks for yuv420p.
TEST(HostExport, OutputIsConvertedAndTaggedForItsSize) {
  const struct {
    int width, height;
    const char* tags;    // color_range, color_space, color_transfer, color_primaries
    const char* fields;  // more of "output"
    const char* out;
  } cases[] = {{1280, 720, "tv,bt709,bt709,bt709", "", "out.mp4"},
               {640, 360, "tv,smpte170m,smpte170m,smpte170m", "", "out.mp4"},
               {1280, 720, "tv,bt709,bt709,bt709", R"(, "codec": "rawvideo", "pixelFormat": "yuv420p")", "out.mkv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + c.fields);
    TempDir dir;
    const std::string scene = dir.file("scene.json");
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({
      "source": "%s", "in": 0, "out": 3,
      "output": { "width": %d, "height": %d, "audio": false%s },
      "layers": [
        { "type": "rect", "color": "#00FF00", "x": 320, "y": 540, "width": 640, "height": 1080 },
        { "type": "rect", "color": "#FF0000", "x": 960, "y": 540, "width": 640, "height": 1080 },
        { "type": "rect", "color": "#0000FF", "x": 1600, "y": 540, "width": 640, "height": 1080 }
      ]
    })",
                 fixturePath("h264_aac.mp4").c_str(), c.width, c.height, c.fields);
    std::fclose(f);
    const std::string out = dir.file(c.out);
    ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " 2>/dev/null"), 0);
    EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v -show_entries "
                            "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries -of csv=p=0 " +
                            out),
              "yuv420p," + std::string(c.tags) + "\n");
    const std::string rgb = rgbFrame(out, 1);
    ASSERT_EQ(rgb.size(), size_t(c.width) * c.height * 3);
    const int y = c.height / 2;
    expectNear(pixelAt(rgb, c.width, c.width / 6, y), {0, 255, 0}, 6);
    expectNear(pixelAt(rgb, c.width, c.width / 2, y), {255, 0, 0}, 6);
    expectNear(pixelAt(rgb, c.width, c.width * 5 / 6, y), {0, 0, 255}, 6);
  }
}

// A video layer of a turned source is turned and fitted inside its box by
// default, and the scene can ask for the stored picture instead; anamorphic
// pixels keep their display shape in a box of another shape.
TEST(HostExport, VideoLayerShowsTheSourceUpright) {
  struct Probe {
    int x, y;  // output pixel (640 x 360: the canvas / 3)
    Rgb want;
  };
  const Rgb blue{0, 0, 255}, grey{128, 128, 128}, black{0, 0, 0};
  const struct {
    const char* label;
    const char* fixture;
    const char* layer;
    std::vector<Probe> probes;
  } cases[] = {
      // 108 x 192 shown, fitted into 1920 x 1080: 607.5 x 1080, centred.
      {"turned, fitted", "rotated_90.mp4", R"({ "type": "video" })",
       {{100, 180, blue}, {270, 180, grey}, {400, 180, black}, {540, 180, blue}}},
      {"stored picture", "rotated_90.mp4", R"({ "type": "video", "upright": false, "fit": "stretch" })",
       {{320, 60, black}, {320, 300, grey}, {20, 240, grey}, {620, 240, grey}}},
      {"turned, stretched", "rotated_90.mp4", R"({ "type": "video", "fit": "stretch" })",
       {{20, 180, grey}, {620, 180, black}}},
      // 480 x 270 shown (16:9) in a 960 x 960 box: 960 x 540, centred.
      {"anamorphic in a square", "anamorphic_4x3.mp4", R"({ "type": "video", "width": 960, "height": 960 })",
       {{320, 50, blue}, {320, 100, black}, {320, 260, grey}, {320, 310, blue}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string scene = dir.file("scene.json");
    FILE* f = std::fopen(scene.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, R"({
      "source": "%s", "in": 0, "out": 1, "background": "#0000FF",
      "output": { "width": 640, "height": 360, "codec": "rawvideo", "audio": false },
      "layers": [ %s ]
    })",
                 fixturePath(c.fixture).c_str(), c.layer);
    std::fclose(f);
    const std::string out = dir.file("out.nut");
    ASSERT_EQ(runCommand(ostrelCommand("export " + scene + " " + out) + " 2>/dev/null"), 0);
    const std::string rgb = rgbFrame(out, 0);
    ASSERT_EQ(rgb.size(), 640u * 360 * 3);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE("at " + std::to_string(p.x) + ", " + std::to_string(p.y));
      expectNear(pixelAt(rgb, 640, p.x, p.y), p.want, 24);
    }
  }
}
