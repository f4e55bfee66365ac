// One upload slot: the write surface that frame writers fill (kept locked
// for them), the draw surface the image layer draws, and the slot's bitmap
// over the draw surface with the host key it was made for.
#pragma once

#include <cstdint>
#include <memory>

#include "draw/bitmap.h"
#include "draw/surface.h"

namespace ostrel::render {

inline constexpr int kSlotCount = 32;
// The slot key at load, and after a cached-image draw through slot 0.
inline constexpr int32_t kSlotKeyUnset = -100;
// The slot key after ClearCache.
inline constexpr int32_t kSlotKeyCleared = -1;

struct UploadSlot {
  std::shared_ptr<Surface> writeSurface;
  std::shared_ptr<Surface> drawSurface;
  // writeSurface's pixels while it is locked for the writers, or null. Rows are
  // slot width x 4 bytes apart.
  uint8_t* mappedPixels = nullptr;
  std::shared_ptr<Bitmap> bitmap;
  int32_t bitmapKey = kSlotKeyUnset;
};

}  // namespace ostrel::render
