// Bitmaps made from host pixels, by a host-chosen key: one key space for the
// image and table layers. No limit and no eviction; entries stay until
// ClearCache or ReleaseRenderEngine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "draw/bitmap.h"

namespace ostrel::render {

class ImageCache {
 public:
  // The bitmap under exactly this key, or null.
  std::shared_ptr<Bitmap> find(int32_t key) const;
  // Stores the bitmap under the key, replacing what was there.
  void store(int32_t key, std::shared_ptr<Bitmap> bitmap);
  // Releases every bitmap in ascending key order and empties the cache.
  void clear();
  size_t size() const { return entries_.size(); }

 private:
  std::map<int32_t, std::shared_ptr<Bitmap>> entries_;
};

}  // namespace ostrel::render
