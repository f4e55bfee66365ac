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
  // Of an export in two passes ("passes": 2): 1 the first, into the null
  // muxer, which writes the encoder's statistics to passLog, 2 the second,
  // which reads them; 0 an export in one pass.
  int pass = 0;
  std::string passLog;
  // The output is written by no file (the null muxer).
  bool writesNoFile() const { return scene.format == "null"; }
};

// The encoder options the scene's output keys ask for, "key=value:..." as
// the export writer takes them: crf (20 for libx264 when neither crf nor
// bitrate is set), with no bit rate beside it for VP9 and AV1 (their
// constant-quality mode), profile, the key frame interval and the maximum
// rate with a buffer of two seconds at that rate; in a pass of two, the
// encoder's pass and its statistics file `passLog`.
std::string encoderOptions(const Scene& scene, int pass = 0, const std::string& passLog = "");

// The output keys a refusal of the encoder or the container concerns, as
// the scene set them, and the container: "output.codec prores_ks,
// output.pixelFormat yuv420p in the mp4 container (from the name
// out.mp4)".
std::string settingsNamed(const ExportPlan& plan);

// What the summary line says was written after "OUT: N frames, WxH": the
// video's codec, profile, pixel format (when not 4:2:0) and rate control,
// the sound's format, rate and channels, the length and the file's size:
// " H.264 high CRF 20, AAC 192 kbit/s 48 kHz stereo, 8.6 s, 12.4 MB".
std::string writtenSummary(const ExportPlan& plan, int64_t frames);

// Loads and checks the scene, checks the output path and probes the
// source (for a scene of tracks: every file it names, and lays it out). False with a message for the user.
bool planExport(const std::string& scenePath, const std::string& outPath, long frameLimit, ExportPlan& plan,
                std::string& error);
// The planning of a scene already read into plan.scene, with no output:
// what planExport does after its checks of the output's path.
bool planLoadedScene(long frameLimit, ExportPlan& plan, std::string& error);

}  // namespace ostrel::host
