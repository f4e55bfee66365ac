// One upload slot: CPU memory that frame writers fill (a staging texture kept
// mapped), the GPU texture the image layer draws, and the slot's bitmap over
// that texture with the host key it was made for.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/bitmap.h"
#include "platform/texture.h"

namespace ostrel::render {

inline constexpr int kSlotCount = 32;
// The slot key at load, and after a cached-image draw through slot 0.
inline constexpr int32_t kSlotKeyUnset = -100;
// The slot key after ClearCache.
inline constexpr int32_t kSlotKeyCleared = -1;

struct UploadSlot {
  std::shared_ptr<Texture> stagingTexture;
  std::shared_ptr<Texture> gpuTexture;
  // Data pointer of the current mapping of stagingTexture, or null. Rows are
  // slot width x 4 bytes apart.
  uint8_t* mappedPixels = nullptr;
  std::shared_ptr<Bitmap> bitmap;
  int32_t bitmapKey = kSlotKeyUnset;
};

}  // namespace ostrel::render
