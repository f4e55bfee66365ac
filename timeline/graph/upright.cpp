/*
 * Reads a source's stored and displayed sizes and fits boxes to the displayed shape. Both box
 * methods compare the same two aspects and pick opposite sides to keep; an empty size on either
 * side returns the box unchanged, which also avoids dividing by zero.
 */
#include "graph/upright.h"

namespace ostrel::host {

Box UprightPicture::containedIn(Box box) const {
  if (shownWidth <= 0 || shownHeight <= 0 || box.width <= 0 || box.height <= 0) return box;
  const float aspect = static_cast<float>(shownWidth) / static_cast<float>(shownHeight);
  // A 1920x1080 picture in a 1000x1000 box keeps the width and becomes 1000x562.5; covering gives
  // about 1778x1000.
  if (box.width / box.height > aspect) return {box.height * aspect, box.height};
  return {box.width, box.width / aspect};
}

Box UprightPicture::covering(Box box) const {
  if (shownWidth <= 0 || shownHeight <= 0 || box.width <= 0 || box.height <= 0) return box;
  const float aspect = static_cast<float>(shownWidth) / static_cast<float>(shownHeight);
  if (box.width / box.height > aspect) return {box.width, box.width / aspect};
  return {box.height * aspect, box.height};
}

UprightPicture uprightPicture(const MediaFile& media) {
  const VideoInfo info = media.info();
  VideoDisplayInfo display{};
  UprightPicture p;
  p.storedWidth = p.shownWidth = info.width;
  p.storedHeight = p.shownHeight = info.height;
  // On failure the picture counts as unturned with square pixels, shown as stored.
  if (GetVideoDisplayInfo(media.get(), &display) != 0) return p;
  p.rotation = display.rotation;
  p.squarePixels = display.sampleAspectNum == display.sampleAspectDen;
  p.shownWidth = display.displayWidth;
  p.shownHeight = display.displayHeight;
  return p;
}

}  // namespace ostrel::host
