/*
 * Turns the layers of a scene into calls of the render library, one output frame at a time.
 * prepare must succeed before drawLayers: it stores the pointer, source size and rate that the
 * draw methods read, and loads the PNGs that drawImage looks up by path. drawLayers then walks the
 * layers in scene order and sends each visible one to the method for its kind.
 */
#include "compose.h"

#include <ostrel/render.h>


#include "table_records.h"
#include "text_records.h"

namespace ostrel::host {
namespace {

// Keys of still images in the bitmap cache: one per image layer.
constexpr int32_t kFirstImageKey = 1000;
// Key of the video frame bitmap of the video slot: the bitmap shows whatever
// the slot holds when drawn, so one key serves every frame.
constexpr int32_t kVideoKey = 1;

}  // namespace

bool SceneComposer::prepare(const Scene& scene, int sourceWidth, int sourceHeight, double fps,
                            std::string& error) {
  // Only the address is kept, so the scene must outlive the composer's drawing and stay in place.
  scene_ = &scene;
  sourceWidth_ = sourceWidth;
  sourceHeight_ = sourceHeight;
  // An unknown rate becomes 25, which also keeps drawText from dividing by zero.
  fps_ = fps > 0 ? fps : 25;
  for (const Layer& layer : scene.layers) {
    // Layers that share a path share one loaded image; their cache keys still differ.
    if (layer.kind != Layer::Kind::Image || images_.count(layer.image.path)) continue;
    BgraImage image;
    if (!loadPng(layer.image.path, image, error)) return false;
    images_.emplace(layer.image.path, std::move(image));
  }
  return true;
}

void SceneComposer::drawLayers(int64_t frame) const {
  int32_t imageIndex = 0;
  for (const Layer& layer : scene_->layers) {
    const bool visible = layer.visible.covers(frame);
    switch (layer.kind) {
      case Layer::Kind::Video:
        if (visible) drawVideo(layer.video);
        break;
      case Layer::Kind::Image:
        if (visible) drawImage(layer.image, kFirstImageKey + imageIndex);
        // Counted for hidden images too, so a layer's key stays the same on every frame: the
        // second image layer has key 1001 even while the first is hidden.
        ++imageIndex;
        break;
      case Layer::Kind::Rect:
        if (visible) drawRect(layer.rect);
        break;
      case Layer::Kind::Shape:
        if (visible) drawShape(layer.shape);
        break;
      case Layer::Kind::Text:
        // Text gets the frame counted from the layer's own start: with from = 30, output frame 45
        // is passed as 15.
        if (visible) drawText(layer.text, frame - layer.visible.from);
        break;
      case Layer::Kind::Table:
        if (visible) drawTable(layer.table);
        break;
    }
  }
}

void SceneComposer::drawVideo(const VideoLayer& v) const {
  // Without a crop the whole source picture is drawn; the values are in source pixels.
  const auto crop = v.crop.value_or(std::array<float, 4>{0, 0, static_cast<float>(sourceWidth_),
                                                         static_cast<float>(sourceHeight_)});
  const Placement& p = v.place;
  DrawImageFrame(kVideoSlot, 0, kVideoKey, 1, sourceWidth_, sourceHeight_, p.width, p.height, p.x, p.y,
                 p.rotation, p.scale, p.opacity, 4, crop[0], crop[1], crop[2], crop[3]);
}

void SceneComposer::drawImage(const ImageLayer& l, int32_t key) const {
  // at() throws for a path that prepare has not loaded.
  const BgraImage& image = images_.at(l.path);
  const Placement& p = l.place;
  DrawImageFrame(kVideoSlot, reinterpret_cast<intptr_t>(image.pixels.data()), key, 0, image.width, image.height,
                 p.width, p.height, p.x, p.y, p.rotation, p.scale, p.opacity, 4, 0, 0,
                 static_cast<float>(image.width), static_cast<float>(image.height));
}

void SceneComposer::drawRect(const RectLayer& r) const {
  // Clamps to 0..1, then rounds to 0..255: 0.5 gives 127.5 + 0.5 = 128.
  auto byte = [](float v) { return static_cast<intptr_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); };
  // The first component lands in the lowest byte: (1, 0.5, 0) packs to 255 + 128 * 256 = 33023.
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
  // Stays -1 when the layer has no typewriter effect. Otherwise the fraction is cut off: frame 12
  // at 25 fps and 10 characters per second gives 4.8, so 4.
  int visibleChars = -1;
  if (t.typewriterCharsPerSecond > 0)
    visibleChars = static_cast<int>(frame / fps_ * t.typewriterCharsPerSecond);
  TextRecords records;
  buildTextRecords(t, visibleChars, records);
  DrawTextLayer(&records.layer, records.chars.data());
}

void SceneComposer::drawTable(const TableLayer& t) const {
  // The record pointer below points into this block, which has to live until the call returns.
  const std::vector<uint8_t> block = buildTableBlock(t);
  DrawTableLayer(reinterpret_cast<const TableLayerRecord*>(block.data()));
}

}  // namespace ostrel::host
