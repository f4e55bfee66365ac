/*
 * Lets go of bitmaps only; slot textures and mappings stay, so pointers from GetVramPtr are
 * unaffected.
 */
#include "bitmap_cache.h"

#include "render_engine.h"

namespace ostrel::render {

void clearCache() {
  RenderEngine& e = renderEngine();
  for (UploadSlot& slot : e.slots) {
    slot.bitmapKey = kSlotKeyCleared;
    slot.bitmap.reset();
  }
  e.imageCache.clear();
}

}  // namespace ostrel::render
