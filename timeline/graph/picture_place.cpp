#include "graph/picture_place.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel::host {

PictureDraw placePicture(const UprightPicture& source, const VideoLayer& v) {
  const int storedWidth = source.storedWidth, storedHeight = source.storedHeight;
  PictureDraw draw;
  draw.crop = v.crop.value_or(
      std::array<float, 4>{0, 0, static_cast<float>(storedWidth), static_cast<float>(storedHeight)});
  std::array<float, 4>& crop = draw.crop;
  const Placement& p = v.place;
  // The placement turns and sizes the picture; an upright picture adds its
  // own turn and shape to it.
  UprightPicture shown = source;
  if (!v.upright) {
    shown.shownWidth = storedWidth, shown.shownHeight = storedHeight;
    shown.rotation = 0;
  }
  const Box layerBox{p.width, p.height};
  Box box = layerBox;
  if (v.fit == VideoLayer::Fit::Contain || (v.fit == VideoLayer::Fit::Auto && v.upright && source.reshaped())) {
    box = shown.containedIn(layerBox);
  } else if (v.fit == VideoLayer::Fit::Cover) {
    // The whole picture maps onto a box that covers the layer's; only the
    // centred part inside the layer's box is drawn: the crop that lies
    // there, in stored pixels (a quarter turn swaps the axes).
    box = shown.covering(layerBox);
    float keepX = box.width > 0 ? layerBox.width / box.width : 1;
    float keepY = box.height > 0 ? layerBox.height / box.height : 1;
    if (shown.quarterTurn()) std::swap(keepX, keepY);
    const float left = storedWidth * (1 - keepX) / 2, top = storedHeight * (1 - keepY) / 2;
    const float right = std::min(crop[0] + crop[2], left + storedWidth * keepX);
    const float bottom = std::min(crop[1] + crop[3], top + storedHeight * keepY);
    crop[0] = std::max(crop[0], left), crop[1] = std::max(crop[1], top);
    crop[2] = std::max(0.0f, right - crop[0]), crop[3] = std::max(0.0f, bottom - crop[1]);
  }
  draw.box = shown.storedBoxFor(box);
  draw.rotation = p.rotation + static_cast<float>(shown.rotation);
  return draw;
}

void limitToCanvasRect(PictureDraw& draw, const Placement& p, int storedWidth, int storedHeight, float left,
                       float top, float right, float bottom) {
  const float width = draw.box.width * p.scale, height = draw.box.height * p.scale;
  if (width <= 0 || height <= 0) return;
  // Each corner of the rectangle taken back through the turn about the
  // centre and the box's mapping into stored pixels.
  const double turn = draw.rotation * std::numbers::pi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (float cx : {left, right}) {
    for (float cy : {top, bottom}) {
      const double dx = cx - p.x, dy = cy - p.y;
      const double u = dx * c + dy * s, w = -dx * s + dy * c;
      const float sx = static_cast<float>((u / width + 0.5) * storedWidth);
      const float sy = static_cast<float>((w / height + 0.5) * storedHeight);
      x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
  }
  std::array<float, 4>& crop = draw.crop;
  const float cropRight = std::min(crop[0] + crop[2], x1), cropBottom = std::min(crop[1] + crop[3], y1);
  crop[0] = std::max(crop[0], x0), crop[1] = std::max(crop[1], y0);
  crop[2] = std::max(0.0f, cropRight - crop[0]), crop[3] = std::max(0.0f, cropBottom - crop[1]);
}

}  // namespace ostrel::host
