/*
 * Tells whether a scene's video covers the canvas unchanged, and blends overlays straight into
 * 4:2:0 pictures. A source picture is written into the memory showRead returned, and the next
 * showRead makes it the one that compose and composeStill draw over. Both write to two output
 * buffers in turn, so a returned picture is overwritten by the second call after it.
 */
#include "overlay_export.h"

#include <algorithm>
#include <mutex>

#include "picture_place.h"

namespace ostrel::host {
namespace {

// Pictures of more rows than this are blended in two bands side by side:
// a 4K frame's 12 MB take a few milliseconds on one thread.
constexpr int kRowsForOneBand = 1200;

// One byte of luma per pixel and two chroma planes of a quarter each: 1920 x 1080 takes 3110400
// bytes.
size_t planesBytes(int width, int height) { return size_t(width) * height * 3 / 2; }

ConstYuv420Planes readPlanesOf(const uint8_t* memory, int width, int height) {
  const uint8_t* u = memory + size_t(width) * height;
  return {memory, u, u + size_t(width / 2) * (height / 2), size_t(width), size_t(width / 2)};
}

Yuv420Planes planesOf(uint8_t* memory, int width, int height) {
  uint8_t* u = memory + size_t(width) * height;
  return {memory, u, u + size_t(width / 2) * (height / 2), size_t(width), size_t(width / 2)};
}

}  // namespace

bool videoFillsCanvas(const Scene& scene, const UprightPicture& picture, int64_t frames) {
  if (scene.layers.empty() || scene.layers[0].kind != Layer::Kind::Video) return false;
  for (size_t i = 1; i < scene.layers.size(); ++i)
    if (scene.layers[i].kind == Layer::Kind::Video) return false;
  const Layer& bottom = scene.layers[0];
  // A negative `to` means no end. With 100 frames, `to` 100 passes and 99 does not, since the last
  // frame would lack the video.
  if (bottom.visible.from > 0 || (bottom.visible.to >= 0 && bottom.visible.to < frames)) return false;
  const float width = float(scene.canvasWidth), height = float(scene.canvasHeight);
  if (picture.storedWidth != scene.canvasWidth || picture.storedHeight != scene.canvasHeight) return false;
  const Placement& p = bottom.video.place;
  const PictureDraw draw = placePicture(picture, bottom.video);
  const std::array<float, 4> whole{0, 0, width, height};
  // The comparisons are exact: on a 1920 x 1080 canvas the place must be 960, 540, and any
  // fraction off, or any crop, gives false.
  return draw.rotation == 0 && p.scale == 1 && p.opacity >= 1 && p.x == width / 2 && p.y == height / 2 &&
         draw.box.width == width && draw.box.height == height && draw.crop == whole;
}

OverlayFrames::OverlayFrames(int width, int height, int matrix)
    : width_(width),
      height_(height),
      coefficients_(matrix == 1 ? common::kBt709 : common::kBt601),
      workers_(height > kRowsForOneBand ? 1 : 0) {
  for (std::vector<uint8_t>& b : source_) b.resize(planesBytes(width, height));
  for (std::vector<uint8_t>& b : out_) b.resize(planesBytes(width, height));
}

// Swaps indices instead of copying. The memory returned held the picture shown until now, so
// composing from that one must be over before this call.
void* OverlayFrames::showRead() {
  std::swap(reading_, shown_);
  return source_[reading_].data();
}

template <typename Blend>
void OverlayFrames::inBands(const Blend& blend) {
  // Bands are counted in pairs of luma rows, which share one chroma row, so two bands never write
  // the same one: 2160 rows make 1080 units.
  workers_.run(height_ / 2, int(workers_.bandCount()), blend);
}

const uint8_t* OverlayFrames::compose(const uint8_t* canvas, size_t pitch) {
  uint8_t* out = out_[nextOut_].data();
  nextOut_ ^= 1;
  const ConstYuv420Planes under = readPlanesOf(source_[shown_].data(), width_, height_);
  const Yuv420Planes into = planesOf(out, width_, height_);
  const PixelRect whole{0, 0, width_, height_};
  std::mutex inkMutex;
  PixelRect ink;
  inBands([&](int first, int end) {
    const PixelRect band =
        blendOverlay420(coefficients_, canvas, pitch, width_, height_, whole, under, into, first, end);
    // Bands may end at the same time on different threads; the lock covers just the union, so the
    // blending itself stays parallel.
    std::lock_guard<std::mutex> lock(inkMutex);
    ink = united(ink, band);
  });
  drawn_ = ink;
  return out;
}

const uint8_t* OverlayFrames::composeStill(const std::vector<SceneComposer::StillInk>& inks) {
  uint8_t* out = out_[nextOut_].data();
  nextOut_ ^= 1;
  const ConstYuv420Planes picture = readPlanesOf(source_[shown_].data(), width_, height_);
  const ConstYuv420Planes sofar = readPlanesOf(out, width_, height_);
  const Yuv420Planes into = planesOf(out, width_, height_);
  inBands([&](int first, int end) {
    // The blend runs even without inks, with an empty rectangle and no canvas, because it is what
    // fills `out` with the picture.
    if (inks.empty()) {
      blendOverlay420(coefficients_, nullptr, 0, width_, height_, PixelRect{}, picture, into, first, end);
      return;
    }
    // The first over the picture, each next one over what is in the
    // output by then.
    for (size_t i = 0; i < inks.size(); ++i) {
      // An ink's pixels begin at its own corner, so that corner is passed along with the
      // rectangle.
      const SceneComposer::StillInk& s = inks[i];
      const PixelRect rect{s.x, s.y, s.x + s.width, s.y + s.height};
      blendOverlay420(coefficients_, s.pixels, s.pitch, width_, height_, rect, i == 0 ? picture : sofar,
                      into, first, end, s.x, s.y);
    }
  });
  return out;
}

}  // namespace ostrel::host
