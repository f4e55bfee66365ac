// Copies a text into a caller's buffer the way every text result of the
// library is handed out: at most size - 1 bytes, then a NUL. A null buffer or
// a size of 0 or less receives nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ostrel::media {

inline void copyTruncated(std::string_view text, char* buffer, int32_t bufferSize) {
  if (!buffer || bufferSize <= 0) return;
  const size_t count = std::min(text.size(), static_cast<size_t>(bufferSize) - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
}

}  // namespace ostrel::media
