#include "export/overlay_export.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "graph/picture_place.h"

namespace ostrel::host {
namespace {

// Pictures of more rows than this are blended in two bands side by side:
// a 4K frame's 12 MB take a few milliseconds on one thread.
constexpr int kRowsForOneBand = 1200;

size_t planesBytes(int width, int height) { return size_t(width) * height * 3 / 2; }

ConstYuv420Planes readPlanesOf(const uint8_t* memory, int width, int height) {
  const uint8_t* u = memory + size_t(width) * height;
  return {memory, u, u + size_t(width / 2) * (height / 2), size_t(width), size_t(width / 2)};
}

Yuv420Planes planesOf(uint8_t* memory, int width, int height) {
  uint8_t* u = memory + size_t(width) * height;
  return {memory, u, u + size_t(width / 2) * (height / 2), size_t(width), size_t(width / 2)};
}

// Calls row(samples, count) for each row of `r` (even corners) in Y, then
// in Cb, then in Cr: the order in which what lay under the inks is kept.
template <typename Row>
void forEachRowOf(const Yuv420Planes& planes, const PixelRect& r, const Row& row) {
  const size_t lumaWidth = size_t(r.x1 - r.x0), chromaWidth = lumaWidth / 2;
  for (int y = r.y0; y < r.y1; ++y) row(planes.y + size_t(y) * planes.yPitch + size_t(r.x0), lumaWidth);
  for (uint8_t* plane : {planes.u, planes.v}) {
    for (int y = r.y0 / 2; y < r.y1 / 2; ++y)
      row(plane + size_t(y) * planes.chromaPitch + size_t(r.x0 / 2), chromaWidth);
  }
}

}  // namespace

bool videoFillsCanvas(const Scene& scene, const UprightPicture& picture, int64_t frames) {
  if (scene.layers.empty() || scene.layers[0].kind != Layer::Kind::Video) return false;
  for (size_t i = 1; i < scene.layers.size(); ++i)
    if (scene.layers[i].kind == Layer::Kind::Video) return false;
  const Layer& bottom = scene.layers[0];
  if (bottom.visible.from > 0 || (bottom.visible.to >= 0 && bottom.visible.to < frames)) return false;
  const float width = float(scene.canvasWidth), height = float(scene.canvasHeight);
  if (picture.storedWidth != scene.canvasWidth || picture.storedHeight != scene.canvasHeight) return false;
  const Placement& p = bottom.video.place;
  const PictureDraw draw = placePicture(picture, bottom.video);
  const std::array<float, 4> whole{0, 0, width, height};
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

void* OverlayFrames::showRead() {
  shown_ = reading_;
  // The third buffer: the one last handed to the writer may still be read
  // (a frame shown and passed over unseen, when the output skips, is not).
  for (int i = 0; i < 3; ++i) {
    if (i != shown_ && i != lent_) {
      reading_ = i;
      break;
    }
  }
  laid_.clear();
  keptRects_.clear();
  return source_[reading_].data();
}

template <typename Blend>
void OverlayFrames::inBands(const Blend& blend) {
  workers_.run(height_ / 2, int(workers_.bandCount()), blend);
}

bool OverlayFrames::takeBack(int buffer, const WaitForWriter& wait) {
  if (lent_ != buffer) return true;
  if (!wait()) return false;
  lent_ = -1;
  return true;
}

bool OverlayFrames::restoreShown(const WaitForWriter& wait) {
  if (keptRects_.empty()) {
    laid_.clear();
    return true;
  }
  // The buffer went to the writer with the inks in it.
  if (!takeBack(shown_, wait)) return false;
  const Yuv420Planes planes = planesOf(source_[shown_].data(), width_, height_);
  const uint8_t* from = kept_.data();
  for (const PixelRect& r : keptRects_) {
    forEachRowOf(planes, r, [&](uint8_t* samples, size_t count) {
      std::memcpy(samples, from, count);
      from += count;
    });
  }
  laid_.clear();
  keptRects_.clear();
  return true;
}

const uint8_t* OverlayFrames::compose(const uint8_t* canvas, size_t pitch, const WaitForWriter& wait) {
  if (!restoreShown(wait)) return nullptr;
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
    std::lock_guard<std::mutex> lock(inkMutex);
    ink = united(ink, band);
  });
  drawn_ = ink;
  lent_ = -1;
  return out;
}

namespace {

bool sameInks(const std::vector<SceneComposer::StillInk>& a, const std::vector<SceneComposer::StillInk>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const SceneComposer::StillInk& x, const SceneComposer::StillInk& y) {
                      return x.pixels == y.pixels && x.x == y.x && x.y == y.y && x.width == y.width &&
                             x.height == y.height;
                    });
}

}  // namespace

const uint8_t* OverlayFrames::composeStill(const std::vector<SceneComposer::StillInk>& inks,
                                           const WaitForWriter& wait) {
  uint8_t* picture = source_[shown_].data();
  // The buffer holds the picture under exactly these inks (none under none,
  // too): it goes to the writer again as it is. Otherwise what lay under the
  // inks laid before is given back, and the buffer is written only once the
  // writer no longer reads it: the picture lent as it is on the frame
  // before is the writer's until then, as much as one lent with inks.
  if (sameInks(inks, laid_)) {
    lent_ = shown_;
    return picture;
  }
  if (!restoreShown(wait) || !takeBack(shown_, wait)) return nullptr;
  const Yuv420Planes planes = planesOf(picture, width_, height_);
  // What the inks will cover, their rectangles widened to whole 2 x 2
  // blocks, is kept before any is laid.
  kept_.clear();
  for (const SceneComposer::StillInk& s : inks) {
    const PixelRect r{s.x & ~1, s.y & ~1, std::min((s.x + s.width + 1) & ~1, width_),
                      std::min((s.y + s.height + 1) & ~1, height_)};
    if (r.empty()) continue;
    keptRects_.push_back(r);
    forEachRowOf(planes, r, [&](const uint8_t* samples, size_t count) {
      kept_.insert(kept_.end(), samples, samples + count);
    });
  }
  const ConstYuv420Planes under = readPlanesOf(picture, width_, height_);
  inBands([&](int first, int end) {
    for (const SceneComposer::StillInk& s : inks) {
      const PixelRect rect{s.x, s.y, s.x + s.width, s.y + s.height};
      blendOverlay420(coefficients_, s.pixels, s.pitch, width_, height_, rect, under, planes, first, end, s.x, s.y);
    }
  });
  laid_ = inks;
  // Lent: from here until the next lend or wait returns, nothing writes into
  // this buffer (the reader, inks, what they covered given back).
  lent_ = shown_;
  return picture;
}

}  // namespace ostrel::host
