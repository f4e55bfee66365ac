// A scene as data: the source clip with its in and out frame, or "tracks"
// of clips (timeline.h); the canvas and output sizes and fit; the layers
// drawn in order on the canvas. Read from the scene file by loadScene
// (scene/scene.h); nothing here knows the file's format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/frame_rate.h"

namespace ostrel::host {

using Color = std::array<float, 4>;  // r, g, b, a in 0..1, straight alpha

struct Timeline;  // timeline/timeline.h

// Frames of the output on which a layer is drawn: [from, to), output frame
// numbers counted from the scene's in point. to < 0: to the end.
struct Visibility {
  int64_t from = 0;
  int64_t to = -1;
  bool covers(int64_t frame) const { return frame >= from && (to < 0 || frame < to); }
};

// The defaults of a scene without "canvas": its canvas's size.
constexpr int kDefaultCanvasWidth = 1920, kDefaultCanvasHeight = 1080;

struct Placement {
  // The whole canvas unless the layer says otherwise (the scene reader sets
  // the defaults from the scene's canvas).
  float x = kDefaultCanvasWidth / 2.0f, y = kDefaultCanvasHeight / 2.0f;  // centre, canvas pixels
  float width = kDefaultCanvasWidth, height = kDefaultCanvasHeight;
  float rotation = 0, scale = 1, opacity = 1;
};

struct VideoLayer {
  Placement place;
  std::optional<std::array<float, 4>> crop;  // x, y, w, h in stored source pixels
  // Turn the picture by the source's display rotation and give it its
  // display aspect (pixel aspect applied); false draws the stored picture.
  bool upright = true;
  // How the picture takes the layer's box: Stretch fills it, Contain fits
  // the whole picture inside at its shown aspect, centred, Cover fills the
  // box at the shown aspect, centred, and cuts off what overflows. Auto
  // contains a source that is turned or has non-square pixels and stretches
  // the rest.
  enum class Fit { Auto, Stretch, Contain, Cover } fit = Fit::Auto;
};

struct ImageLayer {
  std::string path;  // PNG
  Placement place;
};

struct RectLayer {
  Placement place;
  Color color{1, 1, 1, 1};
};

struct ShapeLayer {
  int kind = 1;
  Color fill{1, 1, 1, 1};
  Color stroke{0, 0, 0, 1};
  float strokeWidth = 0;
  int lineJoin = 0;
  Placement place;
  float param1 = 0, param2 = 0, param3 = 0;
  int seed = 1;
};

struct TextEdge {
  Color color{0, 0, 0, 1};
  float width = 4;
};

struct TextShadow {
  bool enabled = false;
  Color color{0, 0, 0, 0.6f};
  float distance = 6, angle = -45, blur = 8;
};

struct TextPlate {
  bool enabled = false;
  int style = 0;
  Color fill{0, 0, 0, 0.6f};
  Color border{1, 1, 1, 1};
  float borderWidth = 0, radius = 0, padding = 20;
};

struct TextLayer {
  std::string text;  // UTF-8
  std::string font = "DejaVu Sans";
  float size = 64;
  int weight = 400;
  int style = 0;  // 0 normal, 1 oblique, 2 italic
  Color color{1, 1, 1, 1};
  float x = kDefaultCanvasWidth / 2.0f, y = kDefaultCanvasHeight / 2.0f;  // anchor of the baseline; canvas centre
  std::string align = "center";  // left, center, right: where x is
  float rotation = 0, opacity = 1, letterSpacing = 0;
  std::vector<TextEdge> edges;   // innermost first, at most 5
  TextShadow shadow;
  TextPlate plate;
  float typewriterCharsPerSecond = 0;  // > 0: characters appear one by one
};

struct TableLayer {
  float x = 100, y = 100;
  std::vector<float> columnWidths, rowHeights;
  std::vector<std::vector<std::string>> cells;  // rows of cell texts
  std::string font = "DejaVu Sans";
  float fontSize = 28;
  Color text{1, 1, 1, 1}, back{0, 0, 0, 0.5f}, header{0.2f, 0.3f, 0.6f, 0.9f}, grid{1, 1, 1, 1};
  float gridWidth = 2, opacity = 1;
  std::string caption;
};

struct Layer {
  enum class Kind { Video, Image, Rect, Shape, Text, Table } kind = Kind::Video;
  Visibility visible;
  VideoLayer video;
  ImageLayer image;
  RectLayer rect;
  ShapeLayer shape;
  TextLayer text;
  TableLayer table;
};

struct Scene {
  std::string source;  // resolved against the scene file's folder
  int64_t inFrame = 0;
  int64_t outFrame = -1;  // exclusive; < 0: to the end of the source
  // The canvas the layers are composed on, in pixels; positions are its.
  int canvasWidth = kDefaultCanvasWidth, canvasHeight = kDefaultCanvasHeight;
  // The frames encoded; the canvas's size (made even) unless given.
  int outputWidth = kDefaultCanvasWidth, outputHeight = kDefaultCanvasHeight;
  int fitMode = 0;  // 0 stretch, 1 fit height, 2 fit width
  // "output": {"fps"} as written; none: the source's average rate (a
  // timeline's first source clip's). outputRateOf gives the rate it names.
  std::optional<WrittenRate> fps;
  std::string videoCodec = "libx264";
  // The stream's pixel format, any the encoder lists ("yuv420p",
  // "yuv422p10le", ...): 4:2:0 frames are converted by the compositor, every
  // other format by the writer from the canvas's BGRA. Raw video defaults
  // to bgra, an encoder without 4:2:0 (ProRes, DNxHD, GIF, PNG) to empty
  // (the encoder's own first format), every other codec to yuv420p.
  std::string pixelFormat;
  std::string format;  // container for ffmpeg's -f; empty: from the file name
  // The encoder's settings, each checked against the codec when the scene
  // is read (output keys crf, bitrate, maxrate, preset, profile, keyint).
  // No crf and no bitrate: CRF 20 for libx264, else the encoder's default.
  std::optional<int> crf;
  int64_t bitrateKbps = 0, maxrateKbps = 0;  // kbit/s; 0: not set
  std::string preset, profile;               // the encoder's own names; empty: its default
  int keyint = 0;                            // frames from key frame to key frame; 0: the encoder's
  int passes = 1;  // 2: the bitrate met by two passes (libx264)
  bool audio = true;  // false also for "audioCodec": "none"
  // The sound's encoder (aac, libopus, flac, pcm_s16le, pcm_s24le,
  // libmp3lame), its bit rate (kbit/s; 0: the codec's default here, none for
  // FLAC and PCM), the file's sample rate, and its channels (0: a source's
  // mono stays mono, everything else is stereo).
  std::string audioCodec = "aac";
  int64_t audioBitrateKbps = 160;
  int sampleRate = 48000;
  int channels = 0;
  Color background{0, 0, 0, 1};
  std::vector<Layer> layers;
  // A scene of "tracks" (no "source"): the clips one after another on each
  // track, the layers over them; their from/to count the timeline's frames.
  std::shared_ptr<Timeline> timeline;
  // "output": {"loudness"}: the integrated loudness (LUFS) the timeline's
  // mix is normalised to.
  std::optional<double> loudness;
  // "output": {"truePeak"}: the ceiling (dBTP) the timeline's mix is held
  // below by its true-peak limiter; EBU R128 and the streaming services
  // ask for -1.
  static constexpr double kDefaultTruePeakDb = -1;
  double truePeakDb = kDefaultTruePeakDb;
};

}  // namespace ostrel::host
