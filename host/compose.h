// Draws a scene's layers for one output frame through the render library.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "png_io.h"
#include "scene.h"

namespace ostrel::host {

// Upload slot that carries the source video.
constexpr int kVideoSlot = 0;

class SceneComposer {
 public:
  // Loads the scene's still images; false with `error` when one cannot be read.
  bool prepare(const Scene& scene, int sourceWidth, int sourceHeight, double fps, std::string& error);
  // Draws every layer visible on output frame `frame` (counted from the in
  // point); the caller has opened the frame with BeginFrame.
  void drawLayers(int64_t frame) const;

 private:
  void drawVideo(const VideoLayer& v) const;
  void drawImage(const ImageLayer& l, int32_t key) const;
  void drawRect(const RectLayer& r) const;
  void drawShape(const ShapeLayer& s) const;
  void drawText(const TextLayer& t, int64_t frame) const;
  void drawTable(const TableLayer& t) const;

  const Scene* scene_ = nullptr;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  double fps_ = 25;
  std::map<std::string, BgraImage> images_;
};

}  // namespace ostrel::host
