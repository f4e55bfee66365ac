// Where a picture (a video frame, a still) lands on the canvas for a video
// layer's or a clip's placement: the box the stored picture maps onto, the
// part of it drawn, and its turn. Shared by the layers and the timeline's
// clips, so both fit, crop and turn a picture the same way.
#pragma once

#include <array>

#include "model/scene_model.h"
#include "graph/upright.h"

namespace ostrel::host {

struct PictureDraw {
  Box box;  // the stored picture's box before turning, canvas pixels
  std::array<float, 4> crop;  // x, y, w, h of the stored picture drawn
  float rotation = 0;  // degrees clockwise: the placement's and the picture's own
};

// How `v` places `picture`: `upright` turns it by its display rotation and
// gives it its display aspect, `fit` takes the box (Auto contains a
// reshaped picture, stretches the rest; Cover crops the overflow), `crop`
// limits what is drawn.
PictureDraw placePicture(const UprightPicture& picture, const VideoLayer& v);

// Narrows `draw` (placed at the placement's centre and scale) to the part
// whose canvas position lies inside the canvas rectangle [left, right) x
// [top, bottom): the stored rectangle under it, exact for turns by multiples
// of 90 degrees, its bounding box for others.
void limitToCanvasRect(PictureDraw& draw, const Placement& p, int storedWidth, int storedHeight, float left,
                       float top, float right, float bottom);

}  // namespace ostrel::host
