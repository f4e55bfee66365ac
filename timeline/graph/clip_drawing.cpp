/*
 * Turns a clip and its shot into at most one DrawImageFrame call. The shot's shift and opacity go
 * into a copy of the clip's placement first. A colour is then clipped by shrinking its box, a slot
 * or still by passing the result of placePicture through limitToCanvasRect.
 */
#include "graph/clip_drawing.h"

#include <algorithm>

#include <ostrel/render.h>

#include "graph/picture_place.h"

namespace ostrel::host {
namespace {

constexpr int32_t kSolid = -1, kCached = 0, kFromSlot = 1;
constexpr int32_t kBgra = 4;

bool wholeCanvas(const ClipShot& s) { return s.left <= 0 && s.top <= 0 && s.right >= 1 && s.bottom >= 1; }

// Clamps and rounds three channels to a byte each, channel 0 lowest: (1, 0.5, 0) gives 255 | 128
// << 8 = 33023. Alpha is left out; the fill multiplies it into the opacity.
intptr_t packedColour(const Color& c) {
  auto byte = [](float v) { return static_cast<intptr_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f); };
  return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16;
}

}  // namespace

void drawClipShot(const Clip& clip, const ClipShot& shot, const ClipPicture& picture, int canvasWidth,
                  int canvasHeight) {
  Placement p = clip.look.place;
  // Shifts are shares of the canvas: 0.25 on a width of 1920 moves the clip 480 pixels.
  p.x += shot.shiftX * static_cast<float>(canvasWidth);
  p.y += shot.shiftY * static_cast<float>(canvasHeight);
  p.opacity *= shot.opacity;
  if (p.opacity <= 0) return;
  const float left = shot.left * canvasWidth, top = shot.top * canvasHeight;
  const float right = shot.right * canvasWidth, bottom = shot.bottom * canvasHeight;
  if (picture.kind == ClipPicture::Kind::Color) {
    // A fill is an upright box: the wipe cuts it down to the part inside.
    float x0 = p.x - p.width * p.scale / 2, x1 = p.x + p.width * p.scale / 2;
    float y0 = p.y - p.height * p.scale / 2, y1 = p.y + p.height * p.scale / 2;
    x0 = std::max(x0, left), x1 = std::min(x1, right), y0 = std::max(y0, top), y1 = std::min(y1, bottom);
    if (x1 <= x0 || y1 <= y0) return;
    // Size and centre come from the cut edges: a box from 100 to 500 wiped at 300 is 200 wide
    // around 200. The edges already include the scale, so 1 is passed.
    DrawImageFrame(0, packedColour(clip.color), 0, kSolid, 1, 1, x1 - x0, y1 - y0, (x0 + x1) / 2, (y0 + y1) / 2, 0, 1,
                   clip.color[3] * p.opacity, kBgra, 0, 0, 1, 1);
    return;
  }
  VideoLayer look = clip.look;
  look.place = p;
  const UprightPicture& stored = picture.picture;
  PictureDraw draw = placePicture(stored, look);
  if (!wholeCanvas(shot))
    limitToCanvasRect(draw, p, stored.storedWidth, stored.storedHeight, left, top, right, bottom);
  if (draw.crop[2] <= 0 || draw.crop[3] <= 0) return;
  const bool fromSlot = picture.kind == ClipPicture::Kind::Slot;
  const intptr_t pixels = fromSlot ? 0 : reinterpret_cast<intptr_t>(picture.image->pixels.data());
  DrawImageFrame(fromSlot ? picture.slot : 0, pixels, picture.imageKey, fromSlot ? kFromSlot : kCached,
                 stored.storedWidth, stored.storedHeight, draw.box.width, draw.box.height, p.x, p.y, draw.rotation,
                 p.scale, p.opacity, kBgra, draw.crop[0], draw.crop[1], draw.crop[2], draw.crop[3]);
}

}  // namespace ostrel::host
