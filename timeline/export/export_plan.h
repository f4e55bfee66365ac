// What an export will do, settled before anything is rendered: the scene,
// the source's size and rate, the range and the number of output frames,
// and the output's rate and colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/media_file.h"
#include "export/output_colour.h"
#include "scene/scene.h"
#include "graph/upright.h"

namespace ostrel::host {

struct TimelineLayout;   // timeline/timeline_layout.h
struct TimelineSources;  // timeline/timeline_probe.h

struct ExportPlan {
  Scene scene;
  std::string outPath;
  // Where the encoder writes: a temporary file beside outPath that takes
  // its name once the file is checked (staged_output.h), or outPath itself
  // for a device or the null muxer. outPath until the export stages it.
  std::string writePath;
  VideoInfo source;
  UprightPicture picture;
  double sourceFps = 25;  // the rate the source's frame numbers count at
  double fps = 25;        // the output's
  int32_t rateNum = 25, rateDen = 1;  // the output's rate as a fraction
  int64_t total = 0;      // output frames to render
  bool withSound = false;
  // The channels of the sound written: a source's mono stays mono, anything
  // else (a timeline's mix too) is written as stereo.
  int32_t soundChannels = 2;
  bool yuv = false;       // 4:2:0 output (else the canvas's BGRA, raw video only)
  OutputColour colour;
  // A scene of tracks: its files probed and its clips laid out.
  std::shared_ptr<TimelineLayout> layout;
  std::shared_ptr<TimelineSources> sources;
  // The output is written by no file (the null muxer).
  bool writesNoFile() const { return scene.format == "null"; }
};

// Loads and checks the scene, checks the output path and probes the
// source (for a scene of tracks: every file it names, and lays it out). False with a message for the user.
bool planExport(const std::string& scenePath, const std::string& outPath, long frameLimit, ExportPlan& plan,
                std::string& error);
// The planning of a scene already read into plan.scene, with no output:
// what planExport does after its checks of the output's path.
bool planLoadedScene(long frameLimit, ExportPlan& plan, std::string& error);

}  // namespace ostrel::host
