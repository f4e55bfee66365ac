// ClearCache: drops the cached images and the slots' bitmaps.
#pragma once

namespace ostrel::render {

void clearCache();

}  // namespace ostrel::render
