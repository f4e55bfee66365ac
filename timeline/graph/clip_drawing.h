// Draws a timeline's clip on the open frame as its shot for that frame says
// (timeline_frame.h): the clip's placement, then the transition's opacity,
// shift and part of the canvas. A source clip's frame is in an upload slot,
// a still in the render cache under a key of its own (decoded once, drawn
// from the cache on every frame), a colour is a plain fill.
#pragma once

#include <cstdint>

#include "graph/png_io.h"
#include "model/timeline.h"
#include "model/timeline_frame.h"
#include "graph/upright.h"

namespace ostrel::host {

struct ClipPicture {
  enum class Kind { Slot, Image, Color } kind = Kind::Color;
  int32_t slot = 0;       // Slot: the upload slot that holds the frame (after PrepareSlot or SwapSlotMemory)
  int32_t imageKey = 0;   // Slot and Image: the render library's key for its bitmap
  const BgraImage* image = nullptr;  // Image: read once into the cache under imageKey
  UprightPicture picture;  // Slot and Image: stored size, and how it shows upright
};

// Draws `clip` for `shot` on a canvas of canvasWidth x canvasHeight pixels.
void drawClipShot(const Clip& clip, const ClipShot& shot, const ClipPicture& picture, int canvasWidth,
                  int canvasHeight);

}  // namespace ostrel::host
