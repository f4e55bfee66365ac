/*
 * Draws a scene's layers bottom to top, replacing runs of unchanging layers with bitmaps made
 * beforehand. prepare comes first: it keeps a pointer to the scene, which must outlive the
 * drawing, and loads the images that drawImage looks up. flattenStaticLayers may follow; it fills
 * flatOf_ and flats_, and without it every layer is drawn by itself. For each output frame,
 * drawLayers draws layers and flat images through the render library, while stillInksOnly hands
 * out the same flat pixels as memory.
 */
#include "graph/compose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <ostrel/render.h>


#include "graph/picture_place.h"
#include "graph/table_records.h"
#include "graph/text_records.h"

namespace ostrel::host {
namespace {

// Bitmap-cache keys: layer i caches its image under kFirstImageKey + i.
constexpr int32_t kFirstImageKey = 1000;

// Cuts a flattened image into the runs of rows that hold ink, each as wide
// as the ink of its rows: a title under a logo far above it is then two
// small bands, not one box across both.
void findInkBands(std::vector<std::array<int, 4>>& bands, const std::vector<uint8_t>& pixels, int width, int height) {
  // Bands are half-open boxes x0, y0, x1, y1. Ink in columns 5 to 9 of row 2 and 4 to 6 of row 3
  // makes one band {4, 2, 10, 4}; after an empty row the next ink starts another.
  bands.clear();
  bool open = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &pixels[static_cast<size_t>(y) * width * 4];
    int left = width, right = -1;
    for (int x = 0; x < width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      left = std::min(left, x);
      right = x;
    }
    if (right < 0) {
      open = false;
      continue;
    }
    if (!open) bands.push_back({left, y, right + 1, y + 1});
    std::array<int, 4>& b = bands.back();
    b[0] = std::min(b[0], left), b[2] = std::max(b[2], right + 1), b[3] = y + 1;
    open = true;
  }
}

// True when the layer's look does not depend on the frame number. When it is visible is a separate
// matter, which flattenStaticLayers settles with sameRange.
bool isStatic(const Layer& layer) {
  switch (layer.kind) {
    case Layer::Kind::Video: return false;
    case Layer::Kind::Text: return layer.text.typewriterCharsPerSecond <= 0;
    default: return true;
  }
}

bool sameRange(const Visibility& a, const Visibility& b) { return a.from == b.from && a.to == b.to; }

// Key of the video frame bitmap of the video slot: the bitmap shows whatever
// the slot holds when drawn, so one key serves every frame.
constexpr int32_t kVideoKey = 1;

}  // namespace

bool SceneComposer::prepare(const Scene& scene, const UprightPicture& source, double fps, std::string& error) {
  scene_ = &scene;
  source_ = source;
  // drawText divides by this rate, so it must stay above zero.
  fps_ = fps > 0 ? fps : 25;
  for (const Layer& layer : scene.layers) {
    // Layers that share a path share one loaded image, though drawLayer still gives each its own
    // cache key.
    if (layer.kind != Layer::Kind::Image || images_.count(layer.image.path)) continue;
    BgraImage image;
    if (!loadPng(layer.image.path, image, error)) return false;
    images_.emplace(layer.image.path, std::move(image));
  }
  return true;
}

bool SceneComposer::flattenStaticLayers(std::string& error) {
  const std::vector<Layer>& layers = scene_->layers;
  flatOf_.assign(layers.size(), -1);
  flats_.clear();
  const int canvasWidth = scene_->canvasWidth, canvasHeight = scene_->canvasHeight;
  if (SetCanvasSize(canvasWidth, canvasHeight) != 0) {
    error = "cannot make a canvas to flatten the still layers on";
    return false;
  }
  std::vector<uint8_t> canvas(static_cast<size_t>(canvasWidth) * canvasHeight * 4);
  // Only neighbours are merged, since joining layers across a video would change what covers what.
  // With one common range, Image, Rect, Video, Text give the runs [0, 2) and [3, 4), and flatOf_
  // becomes 0, 0, -1, 1.
  for (size_t first = 0; first < layers.size();) {
    if (!isStatic(layers[first])) {
      ++first;
      continue;
    }
    size_t end = first + 1;
    while (end < layers.size() && isStatic(layers[end]) && sameRange(layers[end].visible, layers[first].visible))
      ++end;
    // The frame starts fully transparent, so any pixel with alpha above zero afterwards is ink.
    // Frame 0 serves for all of the run, as static layers ignore the number.
    BeginFrame(0, 0, 0, 0);
    for (size_t i = first; i < end; ++i) drawLayer(i, 0);
    EndFrame();
    if (GetFramePixels(canvas.data(), static_cast<int32_t>(canvas.size())) != 0) {
      error = "cannot read the flattened layers back";
      return false;
    }
    // The ink's bounding box, so each frame blends only what is there.
    int left = canvasWidth, top = canvasHeight, right = -1, bottom = -1;
    for (int y = 0; y < canvasHeight; ++y) {
      const uint8_t* row = &canvas[static_cast<size_t>(y) * canvasWidth * 4];
      for (int x = 0; x < canvasWidth; ++x) {
        if (row[x * 4 + 3] == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    FlatImage flat;
    flat.visible = layers[first].visible;
    // Flattened runs take the keys after every layer's own.
    flat.key = kFirstImageKey + static_cast<int32_t>(layers.size() + flats_.size());
    // A run without ink leaves right at -1 and keeps an empty image. It is still recorded, so that
    // its layers count as flattened and are skipped rather than drawn one by one.
    if (right >= left) {
      flat.x = left, flat.y = top, flat.width = right - left + 1, flat.height = bottom - top + 1;
      flat.pixels.resize(static_cast<size_t>(flat.width) * flat.height * 4);
      for (int y = 0; y < flat.height; ++y)
        std::memcpy(&flat.pixels[static_cast<size_t>(y) * flat.width * 4],
                    &canvas[(static_cast<size_t>(top + y) * canvasWidth + left) * 4], flat.width * 4);
    }
    findInkBands(flat.inkBands, flat.pixels, flat.width, flat.height);
    // The index is taken before the push, when the size of flats_ is the place the new image will
    // get.
    for (size_t i = first; i < end; ++i) flatOf_[i] = static_cast<int>(flats_.size());
    flats_.push_back(std::move(flat));
    first = end;
  }
  return true;
}

void SceneComposer::drawLayers(int64_t frame, bool withVideo) const {
  const std::vector<Layer>& layers = scene_->layers;
  for (size_t i = 0; i < layers.size(); ++i) {
    const int flat = i < flatOf_.size() ? flatOf_[i] : -1;
    if (flat < 0) {
      if (layers[i].visible.covers(frame) && (withVideo || layers[i].kind != Layer::Kind::Video))
        drawLayer(i, frame);
      continue;
    }
    const FlatImage& f = flats_[flat];
    // The whole run is drawn at its first layer, which keeps its place in the stack; the later
    // layers of the run are passed over here.
    if ((i > 0 && flatOf_[i - 1] == flat) || !f.visible.covers(frame) || f.pixels.empty()) continue;
    // One to one and unturned: every canvas pixel takes exactly one image pixel.
    DrawImageFrame(kVideoSlot, reinterpret_cast<intptr_t>(f.pixels.data()), f.key, 0, f.width, f.height,
                   static_cast<float>(f.width), static_cast<float>(f.height), f.x + f.width * 0.5f,
                   f.y + f.height * 0.5f, 0, 1, 1, 4, 0, 0, static_cast<float>(f.width), static_cast<float>(f.height));
  }
}

bool SceneComposer::stillInksOnly(int64_t frame, std::vector<StillInk>& inks) const {
  inks.clear();
  const std::vector<Layer>& layers = scene_->layers;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].kind == Layer::Kind::Video) continue;
    const int flat = i < flatOf_.size() ? flatOf_[i] : -1;
    // A visible layer without a flat image has to be drawn anew, so the inks gathered so far are
    // dropped. Before flattening, this holds for each visible layer other than video.
    if (flat < 0) {
      if (!layers[i].visible.covers(frame)) continue;
      inks.clear();
      return false;
    }
    const FlatImage& f = flats_[flat];
    if ((i > 0 && flatOf_[i - 1] == flat) || !f.visible.covers(frame) || f.pixels.empty()) continue;
    const size_t pitch = static_cast<size_t>(f.width) * 4;
    for (const std::array<int, 4>& b : f.inkBands) {
      // The pointer goes to the band's first pixel inside the flat image: for a width of 100 and a
      // band starting at x 10, y 4, that is 4 * 400 + 40 = 1640 bytes in. It borrows from flats_
      // and dangles once flattenStaticLayers runs again.
      inks.push_back({f.pixels.data() + static_cast<size_t>(b[1]) * pitch + static_cast<size_t>(b[0]) * 4, pitch,
                      f.x + b[0], f.y + b[1], b[2] - b[0], b[3] - b[1]});
    }
  }
  return true;
}

void SceneComposer::drawLayer(size_t index, int64_t frame) const {
  const Layer& layer = scene_->layers[index];
  // Each image layer caches its bitmap under a key of its own.
  const int32_t imageKey = kFirstImageKey + static_cast<int32_t>(index);
  switch (layer.kind) {
    case Layer::Kind::Video: drawVideo(layer.video); break;
    case Layer::Kind::Image: drawImage(layer.image, imageKey); break;
    case Layer::Kind::Rect: drawRect(layer.rect); break;
    case Layer::Kind::Shape: drawShape(layer.shape); break;
    // Text counts its frames from the start of its own range, so typing begins when the layer
    // appears: frame 130 of a layer visible from 100 is its frame 30.
    case Layer::Kind::Text: drawText(layer.text, frame - layer.visible.from); break;
    case Layer::Kind::Table: drawTable(layer.table); break;
  }
}

void SceneComposer::drawVideo(const VideoLayer& v) const {
  const PictureDraw draw = placePicture(source_, v);
  const Placement& p = v.place;
  const std::array<float, 4>& crop = draw.crop;
  DrawImageFrame(kVideoSlot, 0, kVideoKey, 1, source_.storedWidth, source_.storedHeight, draw.box.width,
                 draw.box.height, p.x, p.y, draw.rotation, p.scale, p.opacity, 4, crop[0], crop[1], crop[2], crop[3]);
}

// The path must have been loaded by prepare, as at() throws for an unknown one.
void SceneComposer::drawImage(const ImageLayer& l, int32_t key) const {
  const BgraImage& image = images_.at(l.path);
  const Placement& p = l.place;
  DrawImageFrame(kVideoSlot, reinterpret_cast<intptr_t>(image.pixels.data()), key, 0, image.width, image.height,
                 p.width, p.height, p.x, p.y, p.rotation, p.scale, p.opacity, 4, 0, 0,
                 static_cast<float>(image.width), static_cast<float>(image.height));
}

void SceneComposer::drawRect(const RectLayer& r) const {
  auto byte = [](float v) { return static_cast<intptr_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); };
  const intptr_t packed = byte(r.color[0]) | byte(r.color[1]) << 8 | byte(r.color[2]) << 16;
  const Placement& p = r.place;
  DrawImageFrame(kVideoSlot, packed, 0, -1, 1, 1, p.width, p.height, p.x, p.y, 0, 1, r.color[3] * p.opacity, 4, 0,
                 0, 1, 1);
}

void SceneComposer::drawShape(const ShapeLayer& s) const {
  const Placement& p = s.place;
  DrawShapeFrame(0, s.kind, s.fill[0], s.fill[1], s.fill[2], s.fill[3], s.stroke[0], s.stroke[1], s.stroke[2],
                 s.strokeWidth, s.lineJoin, p.x, p.y, p.width, p.height, p.rotation, p.scale, p.opacity, s.param1,
                 s.param2, s.param3, s.seed);
}

void SceneComposer::drawText(const TextLayer& t, int64_t frame) const {
  int visibleChars = -1;
  if (t.typewriterCharsPerSecond > 0) {
    // In doubles first: far into a long range the count passes what an int holds.
    const double typed = std::floor(static_cast<double>(frame) / fps_ * t.typewriterCharsPerSecond);
    // At 25 frames and 10 characters a second, frame 30 gives floor(1.2 * 10) = 12 characters, and
    // frame 0 none. The cap keeps the cast to int defined for huge counts.
    visibleChars = static_cast<int>(std::min(typed, static_cast<double>(INT32_MAX)));
  }
  TextRecords records;
  buildTextRecords(t, visibleChars, records);
  DrawTextLayer(&records.layer, records.chars.data());
}

// The block is built afresh on each call and freed on return, so the record pointer is good only
// during the draw call. A flattened table goes through this once, not on every frame.
void SceneComposer::drawTable(const TableLayer& t) const {
  const std::vector<uint8_t> block = buildTableBlock(t);
  DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
}

}  // namespace ostrel::host
