/*
 * Holds shared bitmaps in an ordered map, so a caller still using one keeps it alive after it is
 * replaced or cleared.
 */
#include "image_cache.h"

namespace ostrel::render {

std::shared_ptr<Bitmap> ImageCache::find(int32_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void ImageCache::store(int32_t key, std::shared_ptr<Bitmap> bitmap) {
  entries_[key] = std::move(bitmap);
}

void ImageCache::clear() {
  for (auto& entry : entries_) entry.second.reset();
  entries_.clear();
}

}  // namespace ostrel::render
