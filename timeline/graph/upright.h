// Showing a source upright at its display size: the clockwise turn and the
// pixel aspect that GetVideoDisplayInfo reports, and the boxes the stored
// picture is drawn into so that it shows that way.
#pragma once

#include <ostrel/media.h>

#include "io/media_file.h"

namespace ostrel::host {

struct Box {
  float width = 0, height = 0;
};

struct UprightPicture {
  int storedWidth = 0, storedHeight = 0;  // as converted (GetVideoInfo)
  int shownWidth = 0, shownHeight = 0;    // upright, square pixels
  int rotation = 0;                       // degrees clockwise: 0, 90, 180, 270
  bool squarePixels = true;

  bool quarterTurn() const { return rotation == 90 || rotation == 270; }
  // Turned or with non-square pixels: the stored picture is not what shows.
  bool reshaped() const { return rotation != 0 || !squarePixels; }
  // The box to draw the stored picture into, before turning it by
  // `rotation`, so that it covers `shown` upright.
  Box storedBoxFor(Box shown) const { return quarterTurn() ? Box{shown.height, shown.width} : shown; }
  // The largest box of the shown picture's aspect inside `box`.
  Box containedIn(Box box) const;
  // The smallest box of the shown picture's aspect that covers `box`.
  Box covering(Box box) const;
};

// The picture of an opened file as converted and as shown.
UprightPicture uprightPicture(const MediaFile& media);

}  // namespace ostrel::host
