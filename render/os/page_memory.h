// Page-aligned memory in a mapping of its own. Pages given to a pipe by
// reference (spliceAll) belong to the pipe as well until its reader has read
// them: unmapping leaves them there unchanged, where heap memory, once freed,
// would be handed out and written again while the reader has yet to see it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel::render {

class PageMemory {
 public:
  PageMemory() = default;
  // `bytes` bytes of zero pages; empty when the mapping cannot be had.
  explicit PageMemory(size_t bytes);
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;
  ~PageMemory();

  uint8_t* get() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The system's page size in bytes.
size_t pageBytes();

}  // namespace ostrel::render
