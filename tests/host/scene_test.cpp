// The scene file of `ostrel export` takes each value only within its range
// and refuses the rest with the value's key path and nothing else: no value
// wraps or is cut to another, no library text, no path said twice.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "model/timeline.h"
#include "support/temp_dir.h"

namespace {

using ostrel::host::loadScene;
using ostrel::host::Scene;
using ostrel::test::TempDir;

// Loads `text` as a scene file; returns the error without the file's name
// in front ("" when it loaded).
std::string sceneError(const std::string& text, Scene* loaded = nullptr) {
  // Each call gets a directory of its own that holds nothing but the scene file. A scene whose
  // source is clip.mp4 still loads from here, so loading doesn't need the named media to exist.
  TempDir dir;
  const std::string path = dir.file("scene.json");
  // The stream is a temporary, so the text is flushed and the file closed at the end of this
  // statement. A named stream still open here could let loadScene read a file that is empty or cut
  // short.
  std::ofstream(path) << text;
  // Loading goes into a fresh Scene rather than into the caller's, so a caller that passes the
  // same object to several calls finds nothing of an earlier scene mixed into a later one.
  Scene scene;
  std::string error;
  if (loadScene(path, scene, error)) {
    // Copied out only on success. After a refusal the caller's scene keeps what it held before,
    // which is why the tests below assert on the returned text before they read any field.
    if (loaded) *loaded = scene;
    return "";
  }
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // can't be used in a function that returns a string. The rfind with position 0 matches only at
  // the very start of the error.
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  // The 2 is the length of ": " after the path. The min keeps substr from throwing when an error
  // is shorter than that prefix: the test then reports a wrong message instead of ending in an
  // exception.
  return error.substr(std::min(error.size(), path.size() + 2));
}

// Builds a whole scene around a valid source, so that the fields passed in are the only thing
// under test. `"in": -1` becomes `{ "source": "clip.mp4", "in": -1 }`; with empty fields the comma
// is left out too, since a trailing one would be a syntax error.
std::string top(const std::string& fields) {
  return R"({ "source": "clip.mp4")" + (fields.empty() ? "" : ", " + fields) + " }";
}
// Wraps the fields in a list of exactly one layer, so the key paths expected from it begin with
// layers[0]. `"type": "rect"` becomes `{ "source": "clip.mp4", "layers": [ { "type": "rect" } ]
// }`.
std::string layer(const std::string& fields) { return top(R"("layers": [ { )" + fields + " } ]"); }
// The same for the output object, whose key paths begin with "output.".
std::string output(const std::string& fields) { return top(R"("output": { )" + fields + " }"); }

// One text answers a rate out of range, a value of the wrong type and a malformed fraction alike,
// so it spells out both accepted forms. Of the two closing brackets at the end, the first belongs
// to the message and the second ends the raw string.
constexpr const char* kFpsRange =
    R"(output.fps: must be 1 to 240 frames per second, as a number (29.97) or a fraction ("30000/1001"))";

// Many of the numbers are picked to look valid once wrapped or cut. The width 4294968576 is 2^32 +
// 1280 and the crf 4294967316 is 2^32 + 20, so a reader that narrowed them to 32 bits would accept
// 1280 and 20. The in point 18446744073709551615 is 2^64 - 1, which turns into -1 as a signed
// 64-bit number, and 1e39 is beyond the largest float. The rate "3000000001/100000000" is about
// 30, well in range, but its numerator doesn't fit a signed 32-bit integer.
TEST(HostScene, RefusesEveryBadValueWithItsKeyPath) {
  // A new case needs a single fault, because the comparison is with one complete message; with two
  // faults the result would depend on the order in which the loader checks them.
  const struct {
    // An owning string, not a pointer: top, layer and output return temporaries, and a pointer
    // into one would dangle as soon as the table is built.
    std::string scene;
    std::string message;  // the whole error after the file's name
  } cases[] = {
      // The top level.
      {R"({ "in": 0 })", "source: missing"},
      {R"({ "source": 5 })", "source: must be a string, not 5"},
      {R"({ "source": "" })", "source: must not be empty"},
      {R"([ 1 ])", "must be an object, not [1]"},
      {top(R"("in": -1)"), "in: must be 0 to 1000000000000"},
      {top(R"("in": 2.5)"), "in: must be a whole number, not 2.5"},
      {top(R"("in": "3")"), R"(in: must be a whole number, not "3")"},
      {top(R"("in": 1e30)"), "in: must be 0 to 1000000000000"},
      {top(R"("in": 18446744073709551615)"), "in: must be 0 to 1000000000000"},
      {top(R"("in": 5, "out": 5)"), "out: must be greater than in"},
      {top(R"("out": -2)"), "out: must be -1 to 1000000000000"},
      {top(R"("in": 0, "in": 1)"), "in: given twice"},
      // A scene of tracks names its files in its clips, its mix may be
      // normalised, and its video is in clips.
      {R"({ "source": "clip.mp4", "tracks": [ { "clips": [ { "gap": 1 } ] } ] })",
       "source: a scene of tracks names its sources in its clips"},
      {R"({ "in": 3, "tracks": [ { "clips": [ { "gap": 1 } ] } ] })",
       "in: a scene of tracks names its sources in its clips"},
      {output(R"("loudness": -16)"), "output.loudness: only a scene of tracks has a mix to normalise"},
      {R"({ "tracks": [ { "clips": [ { "gap": 1 } ] } ], "output": { "loudness": -3 } })",
       "output.loudness: must be -70 to -5 LUFS"},
      {R"({ "tracks": [ { "clips": [ { "gap": 1 } ] } ], "layers": [ { "type": "rect" }, { "type": "video" } ] })",
       "layers[1]: a scene of tracks shows its video in clips, not in video layers"},
      {top(R"("background": "#GG0000")"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": "#-10000")"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": "#12345")"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": "red")"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": [1, "a", 0])"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": [1, 0])"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": [0, 0, 1.5])"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("background": 255)"), "background: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {top(R"("layers": {})"), "layers: must be a list of 0 to 10000, not {}"},
      {top(R"("layers": [ 5 ])"), "layers[0]: a layer must be an object"},
      // output
      {top(R"("output": 5)"), "output: must be an object, not 5"},
      {output(R"("width": 4294968576)"), "output.width: must be 16 to 7680 px"},
      {output(R"("width": 641)"), "output.width: must be even"},
      // The canvas: any size from 16 x 16 to 7680 x 4320, odd sides too.
      {top(R"("canvas": { "width": 15, "height": 1080 })"), "canvas.width: must be 16 to 7680 px"},
      {top(R"("canvas": { "width": 7681 })"), "canvas.width: must be 16 to 7680 px"},
      {top(R"("canvas": { "height": 4321 })"), "canvas.height: must be 16 to 4320 px"},
      {top(R"("canvas": { "width": 1080.5 })"), "canvas.width: must be a whole number, not 1080.5"},
      {top(R"("canvas": { "width": 1080, "depth": 3 })"), "canvas.depth: unknown key"},
      {top(R"("canvas": [1080, 1920])"), "canvas: must be an object, not [1080,1920]"},
      {output(R"("height": 8)"), "output.height: must be 16 to 4320 px"},
      {output(R"("height": 361)"), "output.height: must be even"},
      {output(R"("fit": "cover")"), R"(output.fit: must be stretch, height or width, not "cover")"},
      {output(R"("codec": "")"), "output.codec: must not be empty"},
      {output(R"("codec": "x264 -y")"), "output.codec: must be a plain name (letters, digits, _ and -)"},
      {output(R"("format": "mp4;")"), "output.format: must be a plain name (letters, digits, _ and -)"},
      {output(R"("crf": 4294967316)"), "output.crf: must be 0 to 51"},
      {output(R"("crf": -1)"), "output.crf: must be 0 to 51"},
      {output(R"("audio": 1)"), "output.audio: must be true or false, not 1"},
      // A rate: a number or a fraction of whole numbers, 1 to 240, its
      // parts 32-bit as the writer's.
      {output(R"("fps": 0)"), kFpsRange},
      {output(R"("fps": 1e39)"), kFpsRange},
      {output(R"("fps": 240.001)"), kFpsRange},
      {output(R"("fps": true)"), kFpsRange},
      {output(R"("fps": "30000/0")"), kFpsRange},
      {output(R"("fps": "1/1001")"), kFpsRange},
      {output(R"("fps": "241")"), kFpsRange},
      {output(R"("fps": "29.97")"), kFpsRange},
      {output(R"("fps": " 30000/1001")"), kFpsRange},
      {output(R"("fps": "30000/1001/2")"), kFpsRange},
      {output(R"("fps": "-30/1")"), kFpsRange},
      {output(R"("fps": "3000000001/100000000")"), kFpsRange},
      {output(R"("pixelFormat": "yuv420p;rm")"), "output.pixelFormat: must be a pixel format's name (yuv420p, yuv422p10le, ...)"},
      {output(R"("codec": "libvpx-vp9", "crf": 64)"), "output.crf: must be 0 to 63"},
      {output(R"("codec": "dnxhd", "crf": 20)"), "output.crf: dnxhd has no constant-quality mode (its size is set by bitrate)"},
      {output(R"("bitrate": 0)"), "output.bitrate: must be 1 to 1000000 kbit/s"},
      {output(R"("pixelFormat": 420)"), "output.pixelFormat: must be a string, not 420"},
      // Every layer.
      {layer(R"("x": 1)"), "layers[0].type: missing"},
      {layer(R"("type": "blob")"), R"(layers[0].type: must be video, image, rect, shape, text or table, not "blob")"},
      {layer(R"("type": "video", "from": -1)"), "layers[0].from: must be 0 to 1000000000000"},
      {layer(R"("type": "video", "to": 7.5)"), "layers[0].to: must be a whole number, not 7.5"},
      {layer(R"("type": "video", "from": 4, "to": 4)"), "layers[0].to: must be greater than from (or -1: to the end)"},
      {layer(R"("type": "video", "colour": 1)"), "layers[0].colour: unknown key"},
      // video (its placement keys are those of image, rect and shape too)
      {layer(R"("type": "video", "x": 1e6)"), "layers[0].x: must be -100000 to 100000 px"},
      {layer(R"("type": "video", "y": "top")"), R"(layers[0].y: must be a number, not "top")"},
      {layer(R"("type": "video", "width": -1)"), "layers[0].width: must be 0 to 100000 px"},
      {layer(R"("type": "video", "height": 1e39)"), "layers[0].height: must be 0 to 100000 px"},
      {layer(R"("type": "video", "rotation": 1e5)"), "layers[0].rotation: must be -36000 to 36000 degrees"},
      {layer(R"("type": "video", "scale": 101)"), "layers[0].scale: must be 0 to 100"},
      {layer(R"("type": "video", "opacity": 1.5)"), "layers[0].opacity: must be 0 to 1"},
      {layer(R"("type": "video", "crop": [0, 0, 1])"), "layers[0].crop: must be a list of 4, not of 3"},
      {layer(R"("type": "video", "crop": [0, 0, -1, 1])"), "layers[0].crop[2]: must be 0 to 100000 px"},
      {layer(R"("type": "video", "upright": "yes")"), R"(layers[0].upright: must be true or false, not "yes")"},
      {layer(R"("type": "video", "fit": "fill")"), R"(layers[0].fit: must be auto, stretch, contain or cover, not "fill")"},
      // image
      {layer(R"("type": "image")"), "layers[0].path: missing"},
      {layer(R"("type": "image", "path": "")"), "layers[0].path: must not be empty"},
      {layer(R"("type": "image", "path": "a.png", "opacity": -0.5)"), "layers[0].opacity: must be 0 to 1"},
      // rect
      {layer(R"("type": "rect", "color": "#FF00")"),
       "layers[0].color: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "rect", "scale": -1)"), "layers[0].scale: must be 0 to 100"},
      // shape
      {layer(R"("type": "shape", "kind": 9)"), "layers[0].kind: must be 0 to 8"},
      {layer(R"("type": "shape", "kind": 1.5)"), "layers[0].kind: must be a whole number, not 1.5"},
      {layer(R"("type": "shape", "kind": "hexagon")"),
       R"(layers[0].kind: must be triangle, rectangle, ellipse, arrow, balloon, star, ring, cross or focuslines, not "hexagon")"},
      {layer(R"("type": "shape", "fill": [0, 0, 0, 2])"),
       "layers[0].fill: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "shape", "stroke": "#00000")"),
       "layers[0].stroke: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "shape", "strokeWidth": -1)"), "layers[0].strokeWidth: must be 0 to 1000 px"},
      {layer(R"("type": "shape", "lineJoin": 4)"), "layers[0].lineJoin: must be 0 to 3"},
      {layer(R"("type": "shape", "param1": 1e6)"), "layers[0].param1: must be -100000 to 100000"},
      {layer(R"("type": "shape", "param2": -1e6)"), "layers[0].param2: must be -100000 to 100000"},
      {layer(R"("type": "shape", "param3": [1])"), "layers[0].param3: must be a number, not [1]"},
      {layer(R"("type": "shape", "seed": 4294967296)"), "layers[0].seed: must be -2147483648 to 2147483647"},
      // text
      {layer(R"("type": "text")"), "layers[0].text: missing"},
      {layer(R"("type": "text", "text": 5)"), "layers[0].text: must be a string, not 5"},
      {layer(R"("type": "text", "text": "a", "font": "")"), "layers[0].font: must not be empty"},
      {layer(R"("type": "text", "text": "a", "size": 0)"), "layers[0].size: must be 1 to 2000 px"},
      {layer(R"("type": "text", "text": "a", "weight": 1001)"), "layers[0].weight: must be 1 to 1000"},
      {layer(R"("type": "text", "text": "a", "style": 3)"), "layers[0].style: must be 0 to 2"},
      {layer(R"("type": "text", "text": "a", "color": "#GGGGGG")"),
       "layers[0].color: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "text", "text": "a", "x": -1e9)"), "layers[0].x: must be -100000 to 100000 px"},
      {layer(R"("type": "text", "text": "a", "y": true)"), "layers[0].y: must be a number, not true"},
      {layer(R"("type": "text", "text": "a", "align": "middle")"),
       R"(layers[0].align: must be left, center or right, not "middle")"},
      {layer(R"("type": "text", "text": "a", "rotation": -1e9)"), "layers[0].rotation: must be -36000 to 36000 degrees"},
      {layer(R"("type": "text", "text": "a", "opacity": 2)"), "layers[0].opacity: must be 0 to 1"},
      {layer(R"("type": "text", "text": "a", "letterSpacing": 5000)"), "layers[0].letterSpacing: must be -1000 to 1000 px"},
      {layer(R"("type": "text", "text": "a", "edges": {})"), "layers[0].edges: must be a list of 0 to 5, not {}"},
      {layer(R"("type": "text", "text": "a", "edges": [{}, {}, {}, {}, {}, {}])"),
       "layers[0].edges: must be a list of 0 to 5, not of 6"},
      {layer(R"("type": "text", "text": "a", "edges": [ { "width": 2 }, { "width": -2 } ])"),
       "layers[0].edges[1].width: must be 0 to 1000 px"},
      {layer(R"("type": "text", "text": "a", "edges": [ { "color": "#12" } ])"),
       "layers[0].edges[0].color: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "text", "text": "a", "edges": [ { "widht": 2 } ])"), "layers[0].edges[0].widht: unknown key"},
      {layer(R"("type": "text", "text": "a", "shadow": 1)"), "layers[0].shadow: must be an object, not 1"},
      {layer(R"("type": "text", "text": "a", "shadow": { "enabled": 1 })"),
       "layers[0].shadow.enabled: must be true or false, not 1"},
      {layer(R"("type": "text", "text": "a", "shadow": { "color": [0, 0] })"),
       "layers[0].shadow.color: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "text", "text": "a", "shadow": { "distance": -1 })"),
       "layers[0].shadow.distance: must be 0 to 10000 px"},
      {layer(R"("type": "text", "text": "a", "shadow": { "angle": 400 })"),
       "layers[0].shadow.angle: must be -360 to 360 degrees"},
      {layer(R"("type": "text", "text": "a", "shadow": { "blur": 1e39 })"), "layers[0].shadow.blur: must be 0 to 500 px"},
      {layer(R"("type": "text", "text": "a", "plate": { "enabled": "no" })"),
       R"(layers[0].plate.enabled: must be true or false, not "no")"},
      {layer(R"("type": "text", "text": "a", "plate": { "style": 5 })"), "layers[0].plate.style: must be 0 to 4"},
      {layer(R"("type": "text", "text": "a", "plate": { "fill": "#0000001" })"),
       "layers[0].plate.fill: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "text", "text": "a", "plate": { "border": [-0.1, 0, 0] })"),
       "layers[0].plate.border: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "text", "text": "a", "plate": { "borderWidth": 2000 })"),
       "layers[0].plate.borderWidth: must be 0 to 1000 px"},
      {layer(R"("type": "text", "text": "a", "plate": { "radius": -3 })"), "layers[0].plate.radius: must be 0 to 10000 px"},
      {layer(R"("type": "text", "text": "a", "plate": { "padding": 1e5 })"),
       "layers[0].plate.padding: must be 0 to 10000 px"},
      {layer(R"("type": "text", "text": "a", "typewriter": 1e39)"),
       "layers[0].typewriter: must be 0 to 1000 characters per second"},
      {layer(R"("type": "text", "text": "a", "typewriter": -1)"),
       "layers[0].typewriter: must be 0 to 1000 characters per second"},
      // table
      {layer(R"("type": "table", "rowHeights": [10])"), "layers[0].columnWidths: missing"},
      {layer(R"("type": "table", "columnWidths": [10])"), "layers[0].rowHeights: missing"},
      {layer(R"("type": "table", "columnWidths": [], "rowHeights": [10])"),
       "layers[0].columnWidths: must be a list of 1 to 64, not of 0"},
      {layer(R"("type": "table", "columnWidths": [10, -1], "rowHeights": [10])"),
       "layers[0].columnWidths[1]: must be 0 to 100000 px"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": ["a"])"),
       R"(layers[0].rowHeights[0]: must be a number, not "a")"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "cells": [["a", 1]])"),
       "layers[0].cells[0][1]: must be a string, not 1"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "cells": "a")"),
       R"(layers[0].cells: must be a list of 0 to 256, not "a")"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "x": 1e7)"),
       "layers[0].x: must be -100000 to 100000 px"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "y": null)"),
       "layers[0].y: must be a number, not null"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "font": 3)"),
       "layers[0].font: must be a string, not 3"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "fontSize": 0)"),
       "layers[0].fontSize: must be 1 to 2000 px"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "text": "white")"),
       "layers[0].text: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "back": [1, 1, 1, 1, 1])"),
       "layers[0].back: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "header": "#1234567")"),
       "layers[0].header: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "grid": "#12345G")"),
       "layers[0].grid: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "gridWidth": -1)"),
       "layers[0].gridWidth: must be 0 to 1000 px"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "opacity": 1.01)"),
       "layers[0].opacity: must be 0 to 1"},
      {layer(R"("type": "table", "columnWidths": [10], "rowHeights": [10], "caption": 5)"),
       "layers[0].caption: must be a string, not 5"},
      // Paths through more than one layer, and a key given twice deep inside.
      {top(R"("layers": [ { "type": "video" }, { "type": "rect" }, { "type": "text", "text": "a", "typewriter": 2000 } ])"),
       "layers[2].typewriter: must be 0 to 1000 characters per second"},
      {top(R"("layers": [ { "type": "video" }, { "type": "text", "text": "a", "shadow": { "blur": 1, "blur": 2 } } ])"),
       "layers[1].shadow.blur: given twice"},
  };
  // The checks in this loop are EXPECTs, so one wrong message doesn't hide the cases after it.
  for (const auto& c : cases) {
    // All cases fail at the same source line; the scene's text in the trace is what tells them
    // apart.
    SCOPED_TRACE(c.scene);
    // Comparing the whole text also catches a path said twice or library wording added at the end,
    // which a search for a part would miss. A bad scene that loads fails here as well: it gives
    // "", and no case expects an empty message.
    EXPECT_EQ(sceneError(c.scene), c.message);
  }
}

// The message may be worded freely as long as it names the line and carries none of the JSON
// library's exception identifiers.
TEST(HostScene, SyntaxErrorsSayWhereWithoutTheLibrarysCodes) {
  // The value after "in" is missing, so the parser first meets something it can't accept at the
  // closing brace on the second line. The line break has to be a real one, hence an ordinary
  // string with \n rather than a raw string.
  const std::string error = sceneError("{ \"source\": \"a.mp4\",\n  \"in\": }");
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // The library's own exception text begins with a bracketed identifier that contains both this
  // word and the one checked next. Only the spelling with the underscore is refused, so the plain
  // words "parse error" may appear.
  EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
  EXPECT_EQ(error.find("parse_error"), std::string::npos) << error;
}

// The counterpart of the refusals above: limits that are set one step too tight pass that test and
// fail this one.
TEST(HostScene, TakesEveryValueAtTheEdgesOfItsRange) {
  // Reused for the loads below. Each successful load replaces it whole, so a field read after a
  // load comes from that load alone.
  Scene scene;
  // Besides the limits, the scene holds forms that are easy to refuse by mistake: a comment inside
  // the JSON, the whole number 2.0 written with a decimal point, a text layer with empty text (an
  // empty source, by contrast, is an error), a column of width 0 and -1 as a layer's end.
  ASSERT_EQ(sceneError(R"({
      // Comments are allowed.
      "source": "/clips/a.mp4", "in": 2.0, "out": 1000000000000,
      "output": { "width": 7680, "height": 16, "fps": 240, "fit": "width",
                  "codec": "rawvideo", "pixelFormat": "bgra" },
      "background": "#ff00aa80",
      "layers": [
        { "type": "video", "from": 0, "to": -1, "crop": [0, 0, 100000, 1], "fit": "contain", "opacity": 0 },
        { "type": "shape", "kind": "focuslines", "seed": -2147483648, "fill": [0, 0.5, 1], "lineJoin": 3 },
        { "type": "shape", "kind": 8, "rotation": 36000 },
        { "type": "text", "text": "", "typewriter": 1000, "weight": 1000, "style": 2, "align": "right",
          "shadow": { "enabled": false, "blur": 500 }, "plate": { "style": 4 } },
        { "type": "table", "columnWidths": [0], "rowHeights": [100000], "cells": [["a"]] }
      ] })",
                       &scene),
            "");
  // An absolute path is kept exactly as written; only a relative one is resolved against the
  // scene's directory, as checked further down.
  EXPECT_EQ(scene.source, "/clips/a.mp4");
  // Written as 2.0. A decimal point alone is no error, while 2.5 is refused because it isn't
  // whole.
  EXPECT_EQ(scene.inFrame, 2);
  // The upper limit, 10^12, doesn't fit in 32 bits, so this fails if the frame number is narrowed
  // anywhere on its way from the file to the field.
  EXPECT_EQ(scene.outFrame, 1000000000000);
  EXPECT_EQ(scene.outputWidth, 7680);
  EXPECT_EQ(scene.outputHeight, 16);
  // The scene gives no crf and the field stays unset. That must stay distinct from 0, which is a
  // value a scene may ask for.
  EXPECT_FALSE(scene.crf);
  // Asserted before the lines below dereference it; an unset rate would otherwise be read through
  // an empty value.
  ASSERT_TRUE(scene.fps);
  // A whole number is held as a fraction over 1, the same form that decimals and fractions take.
  EXPECT_EQ(scene.fps->value.num, 240);
  EXPECT_EQ(scene.fps->value.den, 1);
  // "width" is stored as 2, its place in the list "stretch, height or width" of the error message
  // when counted from 0.
  EXPECT_EQ(scene.fitMode, 2);
  EXPECT_EQ(scene.pixelFormat, "bgra");
  // The colour #ff00aa80 is read as pairs of hex digits, each divided by 255: ff is 255 and gives
  // 1, 00 gives 0, aa is 170 and gives about 0.667.
  EXPECT_FLOAT_EQ(scene.background[0], 1);
  EXPECT_FLOAT_EQ(scene.background[1], 0);
  EXPECT_FLOAT_EQ(scene.background[2], 170 / 255.0f);
  // The fourth pair, 80, is 128, so the value is 128/255 or about 0.502, not exactly one half.
  // Dividing by 256 would give 0.5 and fail here.
  EXPECT_FLOAT_EQ(scene.background[3], 128 / 255.0f);
  // Stops the test if a layer is missing, since the lines below index the list without a check.
  ASSERT_EQ(scene.layers.size(), 5u);
  // A video layer's fit has its own set of words (auto, stretch, contain, cover), separate from
  // the output's fit above, which refuses "cover".
  EXPECT_EQ(scene.layers[0].video.fit, ostrel::host::VideoLayer::Fit::Contain);
  ASSERT_TRUE(scene.layers[0].video.crop.has_value());
  // The third of the four crop values, given at its upper limit of 100000 px.
  EXPECT_EQ((*scene.layers[0].video.crop)[2], 100000);
  // This layer names its kind as "focuslines" and the next gives the number 8; both must load as
  // the same kind. Names count from 0 in the order of the error message, from triangle at 0 to
  // focuslines at 8.
  EXPECT_EQ(scene.layers[1].shape.kind, 8);
  // The lowest 32-bit integer. It has no positive counterpart in 32 bits, so a reader that parsed
  // the digits first and negated afterwards could overflow on it.
  EXPECT_EQ(scene.layers[1].shape.seed, INT32_MIN);
  EXPECT_FLOAT_EQ(scene.layers[1].shape.fill[1], 0.5f);
  // The fill was given as three numbers, [0, 0.5, 1]; the missing fourth becomes 1, so a colour
  // without an alpha is opaque.
  EXPECT_FLOAT_EQ(scene.layers[1].shape.fill[3], 1);
  EXPECT_EQ(scene.layers[2].shape.kind, 8);
  EXPECT_EQ(scene.layers[3].text.typewriterCharsPerSecond, 1000);
  EXPECT_EQ(scene.layers[3].text.align, "right");
  // Giving a shadow object doesn't force the shadow on: an explicit false inside it is kept.
  EXPECT_FALSE(scene.layers[3].text.shadow.enabled);
  // The plate object sets only its style and says nothing of "enabled", and the plate is on.
  // Someone who writes a plate gets one without a second key.
  EXPECT_TRUE(scene.layers[3].text.plate.enabled);
  // The outer list holds the rows, so one row with one cell counts as 1. Error paths follow the
  // same order: cells[0][1] is the second cell of the first row.
  EXPECT_EQ(scene.layers[4].table.cells.size(), 1u);
  // An output preset that sizes the canvas gives it its size unless the
  // scene gives one; its keys are overridden by those beside it.
  ASSERT_EQ(sceneError(R"({ "source": "a.mp4", "output": { "preset": "vertical-1080x1920", "crf": 23 } })", &scene), "");
  // Comparing the four sizes as one list prints all of them on a failure, which shows at once
  // whether the canvas or the output is off. The preset alone supplies both sizes here.
  EXPECT_EQ(std::vector<int>({scene.canvasWidth, scene.canvasHeight, scene.outputWidth, scene.outputHeight}),
            std::vector<int>({1080, 1920, 1080, 1920}));
  EXPECT_EQ(scene.crf, 23);
  // The key "preset" serves two purposes. Once it has been taken as an output preset it must not
  // remain here as well, or its name would stand as the encoder's preset.
  EXPECT_EQ(scene.preset, "");
  ASSERT_EQ(sceneError(R"({ "source": "a.mp4", "canvas": { "width": 720, "height": 1280 },
      "output": { "preset": "vertical-1080x1920" } })",
                       &scene),
            "");
  // The canvas stays at the scene's own 720 x 1280 while the output still takes 1080 x 1920 from
  // the preset, so the preset fills in only the size that the scene left open.
  EXPECT_EQ(std::vector<int>({scene.canvasWidth, scene.canvasHeight, scene.outputWidth, scene.outputHeight}),
            std::vector<int>({720, 1280, 1080, 1920}));
  // Without an output preset, "preset" is the encoder's.
  ASSERT_EQ(sceneError(R"({ "source": "a.mp4", "output": { "preset": "veryfast" } })", &scene), "");
  // The word names no output preset, so it is neither refused nor dropped but kept for the
  // encoder.
  EXPECT_EQ(scene.preset, "veryfast");
  // A relative source is found beside the scene.
  ASSERT_EQ(sceneError(top(""), &scene), "");
  // Only the last part of the path can be compared: the directory was made inside sceneError and
  // its name isn't known here. Together with the next check this shows that "clip.mp4" was joined
  // to a directory.
  EXPECT_EQ(std::filesystem::path(scene.source).filename(), "clip.mp4");
  EXPECT_TRUE(std::filesystem::path(scene.source).is_absolute());
  // A scene of tracks: its clips' boxes are the canvas, "fps" is kept as
  // written for the timeline's rate and the loudness for the mix.
  ASSERT_EQ(sceneError(R"({ "canvas": { "width": 640, "height": 360 }, "output": { "fps": 29.97, "loudness": -16 },
      "tracks": [ { "clips": [ { "source": "a.mp4", "in": 0, "out": 5 } ] } ] })",
                       &scene),
            "");
  // Guards the dereferences below. A scene with "tracks" carries its clips here, not in a source
  // of its own.
  ASSERT_TRUE(scene.timeline);
  // The same loudness is an error in a scene of one source, which has no mix to normalise.
  EXPECT_EQ(scene.loudness, -16.0);
  // Refers into the scene, so it is valid only until the next load assigns to that object.
  const ostrel::host::Placement& box = scene.timeline->tracks[0].clips[0].look.place;
  // A placement's x and y are its centre, not its top left corner: for a 640 x 360 canvas that is
  // 640 / 2 = 320 and 360 / 2 = 180.
  EXPECT_EQ(std::vector<float>({box.x, box.y, box.width, box.height}), std::vector<float>({320, 180, 640, 360}));
  ASSERT_TRUE(scene.fps);
  // At this stage 29.97 is exactly 2997/100. Loading doesn't turn it into 30000/1001; that choice
  // is made by outputRateOf, which also needs the source's rate.
  EXPECT_EQ(scene.fps->value.num, 2997);
  EXPECT_EQ(scene.fps->value.den, 100);
  // The digits written after the decimal point. The fraction alone can't tell how precisely the
  // rate was typed, and the choice of the rate it stands for depends on that.
  EXPECT_EQ(scene.fps->places, 2);
}

// "fps" as people type it, read from a scene and taken by the one rule both
// kinds of scene use, against the rate the output would run at without it.
TEST(HostScene, FpsNamesTheRatePeopleMeanByIt) {
  using ostrel::host::outputRateOf;
  using ostrel::host::Rational;
  // The vfr rate is about 29.970021 and ntsc about 29.970030. Both round to 29.97 at two places,
  // but at five places they part into 29.97002 and 29.97003. That is why "29.97" gives ntsc even
  // for the vfr source while "29.97002" gives the source's own average.
  const Rational ntsc{30000, 1001}, film{24000, 1001}, pal{25, 1}, vfr{674805, 22516};
  // The source's rate matters in only some cases: 14.985 becomes 15000/1001 beside a source at
  // that rate but stays 2997/200 beside a 25 fps one. The whole number 30 stays 30/1 even beside
  // ntsc, and so does 30.0, although ntsc rounds to 30.0 at one place.
  const struct {
    // Goes into the JSON unchanged, so a fraction carries its own quotes and a number has none.
    const char* fps;  // as written in the scene
    Rational source, expected;
  } cases[] = {
      // The 1001 rates to the places people write them, whatever the source.
      {"29.97", pal, ntsc},
      {"29.970", pal, ntsc},
      {"29.9700", pal, ntsc},
      {"29.97003", pal, ntsc},
      {"29.97002997", pal, ntsc},
      {"23.976", pal, film},
      {"23.98", pal, film},
      {"47.952", pal, {48000, 1001}},
      {"59.94", pal, {60000, 1001}},
      {"119.88", pal, {120000, 1001}},
      // A variable-rate source averaging 29.970021: 29.97 is still the
      // standard rate; only what names its own average is that.
      {"29.97", vfr, ntsc},
      {"29.97002", vfr, vfr},
      // A decimal the source's rate rounds to at its places is that rate.
      {"14.985", {15000, 1001}, {15000, 1001}},
      {"14.99", {15000, 1001}, {15000, 1001}},
      {"12.5", {25, 2}, {25, 2}},
      // Everything else is itself: whole numbers, tenths, other decimals,
      // beyond six places rounded to six.
      {"30", ntsc, {30, 1}},
      {"30.0", ntsc, {30, 1}},
      {"24", film, {24, 1}},
      {"59.9", pal, {599, 10}},
      {"29.96", ntsc, {749, 25}},
      {"14.985", pal, {2997, 200}},
      {"29.123456789", pal, {29123457, 1000000}},
      // Fractions are exact, whole numbers in a string too.
      {R"("30000/1001")", pal, ntsc},
      {R"("2997/100")", ntsc, {2997, 100}},
      {R"("60000/2002")", pal, ntsc},
      {R"("24")", film, {24, 1}},
  };
  // Each case runs the full path from the file's text through loadScene to the chosen rate, so a
  // digit lost while the JSON number is read shows up here too.
  for (const auto& c : cases) {
    // The source's rate is part of the trace because some rates, such as 14.985, occur twice with
    // different sources and different results.
    SCOPED_TRACE(std::string(c.fps) + " from " + std::to_string(c.source.num) + "/" + std::to_string(c.source.den));
    Scene scene;
    ASSERT_EQ(sceneError(output(std::string(R"("fps": )") + c.fps), &scene), "");
    // An ASSERT leaves the whole test, not just this round of the loop, so the cases after a rate
    // that fails to load are not run.
    ASSERT_TRUE(scene.fps);
    const Rational rate = outputRateOf(*scene.fps, c.source);
    // Numerator and denominator are compared separately, so the result must also be in lowest
    // terms: "60000/2002" has to come out as 30000/1001, and 29.96 as 749/25 rather than 2996/100.
    EXPECT_EQ(rate.num, c.expected.num);
    EXPECT_EQ(rate.den, c.expected.den);
  }
}

// Without "canvas" a scene keeps the 1920 x 1080 canvas and its defaults;
// with one, whatever means the whole frame is the canvas: a layer's box and
// centre, a title's anchor, and the output's size unless it is given.
TEST(HostScene, WholeFrameDefaultsFollowTheCanvas) {
  // The first four layers give no placement and the text no anchor, so all of them rely on
  // defaults. The last gives x and width but neither y nor height, to show that each value falls
  // back on its own.
  const std::string layers = R"("layers": [ { "type": "video" }, { "type": "image", "path": "a.png" },
      { "type": "rect" }, { "type": "shape" }, { "type": "text", "text": "t" },
      { "type": "video", "x": 10, "width": 20 } ])";
  // The canvas and the output are expected separately because they can differ: with a 3840 x 2160
  // canvas and only an output width of 1280, the output is 1280 x 2160. The missing height comes
  // from the canvas and isn't scaled to keep the shape.
  const struct {
    std::string fields;
    int canvasW, canvasH, outputW, outputH;
  } cases[] = {
      {layers, 1920, 1080, 1920, 1080},
      {R"("canvas": { "width": 1080, "height": 1920 }, )" + layers, 1080, 1920, 1080, 1920},
      // An odd canvas gives an even output.
      {R"("canvas": { "width": 1081, "height": 1081 }, )" + layers, 1081, 1081, 1080, 1080},
      {R"("canvas": { "width": 3840, "height": 2160 }, "output": { "width": 1280 }, )" + layers, 3840, 2160, 1280,
       2160},
      {R"("canvas": { "height": 1440 }, )" + layers, 1920, 1440, 1920, 1440},
  };
  for (const auto& c : cases) {
    // The first 60 characters hold the canvas, if there is one, and are enough to tell the cases
    // apart without repeating the long list of layers.
    SCOPED_TRACE(c.fields.substr(0, 60));
    Scene scene;
    ASSERT_EQ(sceneError(top(c.fields), &scene), "");
    EXPECT_EQ(scene.canvasWidth, c.canvasW);
    EXPECT_EQ(scene.canvasHeight, c.canvasH);
    // A side taken from an odd canvas is rounded down, 1081 to 1080, because an output side must
    // be even. The canvas itself keeps 1081.
    EXPECT_EQ(scene.outputWidth, c.outputW);
    EXPECT_EQ(scene.outputHeight, c.outputH);
    ASSERT_EQ(scene.layers.size(), 6u);
    // Divided as floats: the middle of a 1081 px canvas is 540.5, where integer division would
    // give 540 and shift the expected centre by half a pixel.
    const float midX = c.canvasW / 2.0f, midY = c.canvasH / 2.0f;
    // Video, image, rect and shape layers share the Placement type, so one loop checks the four
    // boxes. The pointers go into this round's scene.
    for (const ostrel::host::Placement* p :
         {&scene.layers[0].video.place, &scene.layers[1].image.place, &scene.layers[2].rect.place,
          &scene.layers[3].shape.place}) {
      EXPECT_FLOAT_EQ(p->x, midX);
      EXPECT_FLOAT_EQ(p->y, midY);
      // The box is measured in canvas pixels, not output pixels. In the case with a 1280 px wide
      // output it is still 3840 wide and centred at 1920.
      EXPECT_FLOAT_EQ(p->width, c.canvasW);
      EXPECT_FLOAT_EQ(p->height, c.canvasH);
    }
    // A text layer has no box here, only an anchor point, and its default is the middle of the
    // canvas.
    EXPECT_FLOAT_EQ(scene.layers[4].text.x, midX);
    EXPECT_FLOAT_EQ(scene.layers[4].text.y, midY);
    // What the layer gives is kept; the rest follows the canvas.
    EXPECT_FLOAT_EQ(scene.layers[5].video.place.x, 10);
    EXPECT_FLOAT_EQ(scene.layers[5].video.place.width, 20);
    // This layer gives x as 10 and no y, so only y moves to the middle. A loader that applied
    // defaults to the placement as a whole would either overwrite x or leave y without the
    // canvas's centre.
    EXPECT_FLOAT_EQ(scene.layers[5].video.place.y, midY);
    EXPECT_FLOAT_EQ(scene.layers[5].video.place.height, c.canvasH);
  }
}

}  // namespace
