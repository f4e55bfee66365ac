// Draws a scene's layers for one output frame through the render library.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>
#include <string>

#include "graph/png_io.h"
#include "model/scene_model.h"
#include "graph/upright.h"

namespace ostrel::host {

// Upload slot that carries the source video.
constexpr int kVideoSlot = 0;

class SceneComposer {
 public:
  // Loads the scene's still images; false with `error` when one cannot be read.
  // `source` is the picture of the video slot: its stored size and how it
  // shows upright.
  bool prepare(const Scene& scene, const UprightPicture& source, double fps, std::string& error);
  // Draws each run of consecutive layers that look the same on every frame
  // (no video, no animation, one visibility range) once onto a transparent
  // canvas of the scene's size and keeps the result as one still image, so that
  // export frames draw one bitmap instead of redoing text outlines, edges,
  // shadows and tables. Needs the render engine started and no canvas in
  // use: it sets a canvas of its own, which the caller replaces afterwards.
  // False with `error` when the canvas cannot be made.
  bool flattenStaticLayers(std::string& error);
  // Draws every layer visible on output frame `frame` (counted from the in
  // point), the video layers only `withVideo`; the caller has opened the
  // frame with BeginFrame.
  void drawLayers(int64_t frame, bool withVideo = true) const;
  // Part of a flattened run of still layers as it lies on the canvas:
  // premultiplied BGRA rows at `pitch` bytes, its top left at (x, y).
  struct StillInk {
    const uint8_t* pixels;
    size_t pitch;
    int x, y, width, height;
  };
  // The flattened runs that show on frame `frame`, bottom first, when no
  // layer but the video is drawn anew on it (each cut into the bands of
  // rows that hold ink, each band as wide as its ink); false (and `inks`
  // empty) otherwise.
  bool stillInksOnly(int64_t frame, std::vector<StillInk>& inks) const;

 private:
  void drawVideo(const VideoLayer& v) const;
  void drawImage(const ImageLayer& l, int32_t key) const;
  void drawRect(const RectLayer& r) const;
  void drawShape(const ShapeLayer& s) const;
  void drawText(const TextLayer& t, int64_t frame) const;
  void drawTable(const TableLayer& t) const;

  // Draws layer `index` of the scene as it looks on output frame `frame`.
  void drawLayer(size_t index, int64_t frame) const;

  // A run of static layers drawn once: premultiplied BGRA of its ink's
  // bounding box on the canvas.
  struct FlatImage {
    Visibility visible;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;
    int32_t key = 0;
    // The runs of rows with ink (rows between runs have none), in image
    // pixels: x0, y0, x1, y1 of each.
    std::vector<std::array<int, 4>> inkBands;
  };
  // Layer i is drawn as flat image flatOf_[i] (-1: drawn itself); the image
  // is drawn at the first layer of its run.
  std::vector<int> flatOf_;
  std::vector<FlatImage> flats_;

  const Scene* scene_ = nullptr;
  UprightPicture source_;
  double fps_ = 25;
  std::map<std::string, BgraImage> images_;
};

}  // namespace ostrel::host
