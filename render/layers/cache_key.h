// Keys of the text layer's caches: the fields that decide what is drawn,
// appended to a string as their bytes.
#pragma once

#include <ostrel/render.h>

#include <cstdint>
#include <string>

namespace ostrel::render {

template <typename T>
void appendBytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A family name by its text with its terminator, so "A" + "BC" never reads
// as "AB" + "C"; a null family as a marker no text gives.
inline void appendFamily(std::string& key, const OstrelChar16* family) {
  if (family == nullptr) {
    appendBytes(key, uint32_t(0xFFFFFFFFu));
    return;
  }
  for (const OstrelChar16* f = family;; ++f) {
    appendBytes(key, *f);
    if (*f == 0) break;
  }
}

}  // namespace ostrel::render
